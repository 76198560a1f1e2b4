// Comparisons decided without the script engine must be decided as the engine decides them: each
// code is run by a script engine of its own and by the evaluator, whose comparisons of two numbers
// or two strings take the short way and everything else the engine.
#include <QtTest>

#include <QScriptEngine>

#include "engine/evaluation/pxreportevaluator.h"
#include "engine/evaluation/pxreportplaincomparison.h"

class TstPlainComparison : public QObject
{
    Q_OBJECT

private slots:
    void decidesAsTheEngine_data();
    void decidesAsTheEngine();
};

void TstPlainComparison::decidesAsTheEngine_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("shortWay");

    const auto row = [](const QString &code, bool shortWay) { QTest::newRow(qPrintable(code)) << code << shortWay; };
    // What print conditions become: numbers as values go in, negative ones in parentheses.
    row(QStringLiteral("1 != 1"), true);
    row(QStringLiteral("0 != 1"), true);
    row(QStringLiteral("1 == 1.0"), true);
    row(QStringLiteral("(-0) == 0"), true);
    row(QStringLiteral("(-2.5) < (-2)"), true);
    row(QStringLiteral("10 > 9"), true);
    row(QStringLiteral("1e3 === 1000"), true);
    row(QStringLiteral("0.1 >= 0.10000000000000001"), true);
    row(QStringLiteral("9007199254740993 == 9007199254740992"), true);
    row(QStringLiteral("\t3 <= 3 "), true);
    row(QStringLiteral("2 !== 2"), true);
    // Strings by their code units, with the escapes values get.
    row(QStringLiteral("'10' < '9'"), true);
    row(QStringLiteral("\"Erased\" == 'Erased'"), true);
    row(QStringLiteral("'NOT ERASED' != \"Erased\""), true);
    row(QStringLiteral("'a' < 'B'"), true);
    row(QString::fromUtf8("'\xc3\xa4' > 'z'"), true);
    row(QStringLiteral("'\\u00e4' == '\\u00E4'"), true);
    row(QStringLiteral("'O\\'Neil' == \"O'Neil\""), true);
    row(QStringLiteral("'a\\\\b' == 'a\\\\b'"), true);
    row(QStringLiteral("'\\u0024D' == '$D'"), true);
    row(QStringLiteral("'' == ''"), true);
    row(QStringLiteral("'line\\nbreak' > 'line'"), true);
    // Left to the engine: other kinds meet, other readings of numbers, other escapes, more code.
    row(QStringLiteral("'1' == 1"), false);
    row(QStringLiteral("'' == 0"), false);
    row(QStringLiteral("true == 1"), false);
    row(QStringLiteral("010 == 8"), false);
    row(QStringLiteral("08 == 8"), false);
    row(QStringLiteral("0x10 == 16"), false);
    row(QStringLiteral("-1 < 0"), false);
    row(QStringLiteral("1. == 1"), false);
    row(QStringLiteral("1e400 > 1"), false);
    row(QStringLiteral("'\\x41' == 'A'"), false);
    row(QStringLiteral("'\\101' == 'A'"), false);
    row(QStringLiteral("1 != 1;"), false);
    row(QStringLiteral("1 != 1 // no"), false);
    row(QStringLiteral("1 < 2 < 3"), false);
    row(QStringLiteral("1 << 2"), false);
    row(QStringLiteral("1 = 1"), false);
    row(QStringLiteral("'a'.length == 1"), false);
    row(QStringLiteral("'a' == 'a'.toUpperCase()"), false);
    row(QStringLiteral("1\n!= 1"), false);
    row(QStringLiteral("'unterminated == 'x"), false);
}

void TstPlainComparison::decidesAsTheEngine()
{
    QFETCH(QString, code);
    QFETCH(bool, shortWay);

    QScriptEngine engine;
    const QScriptValue expected = engine.evaluate(code);
    const bool engineFailed = engine.hasUncaughtException();

    bool result = false;
    QCOMPARE(PXReportPlainComparison::evaluate(code, result), shortWay);
    if (shortWay) {
        QVERIFY(expected.isBool());
        QCOMPARE(result, expected.toBool());
    }

    PXReportEvaluator evaluator;
    QVariant value;
    QCOMPARE(evaluator.evaluateScript(code, value), !engineFailed);
    if (!engineFailed)
        QCOMPARE(value, expected.toVariant());
}

QTEST_MAIN(TstPlainComparison)
#include "tst_plaincomparison.moc"
