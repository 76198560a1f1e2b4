// The per-user default printers: the setting's text and the printer a unit's user gets.
#include "agent/tqcglobal.h"
#include "agent/tqcuserprinters.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using PrinterMap = QMap<QString, QString>;
// Lets the map be a test data column. The alias is needed because the comma in the map's full type
// would split it into two macro arguments.
Q_DECLARE_METATYPE(PrinterMap)

class TstTqcUserPrinters : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void loadReadsTheSetting();
    void printerFor_data();
    void printerFor();
};

void TstTqcUserPrinters::parse_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<PrinterMap>("printers");
    QTest::newRow("empty") << "" << PrinterMap{};
    QTest::newRow("two users") << "ann<->Front desk,bob<->Labels"
                               << PrinterMap{{"ann", "Front desk"}, {"bob", "Labels"}};
    QTest::newRow("empty entries dropped") << ",ann<->P1,," << PrinterMap{{"ann", "P1"}};
    QTest::newRow("later entry wins") << "ann<->P1,ann<->P2" << PrinterMap{{"ann", "P2"}};
    // Split at the commas, the entries have one, three and two pieces around "<->"; only the last,
    // cid with P3, is a pair.
    QTest::newRow("not two pieces") << "ann,bob<->P1<->P2,cid<->P3" << PrinterMap{{"cid", "P3"}};
    // An empty piece still counts as a piece: " ann <->" is a user with blanks and no printer,
    // "<->P4" a printer without a user.
    QTest::newRow("empty pieces kept, nothing trimmed") << " ann <->,<->P4" << PrinterMap{{" ann ", ""}, {"", "P4"}};
}

void TstTqcUserPrinters::parse()
{
    QFETCH(QString, list);
    QFETCH(PrinterMap, printers);
    QCOMPARE(TqcUserPrinters::parse(list), printers);
}

void TstTqcUserPrinters::loadReadsTheSetting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // Shows that the new settings directory starts empty, so the entry found below can only come
    // from the value set here.
    QVERIFY(TqcUserPrinters::load().isEmpty());
    TqcGlobal::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("ann<->P1"));
    QCOMPARE(TqcUserPrinters::load(), (PrinterMap{{"ann", "P1"}}));
}

void TstTqcUserPrinters::printerFor_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("error");
    QTest::newRow("assigned and available") << "ann" << "Front desk" << "";
    QTest::newRow("no entry") << "cid" << "" << "No default printer assigned to user cid";
    // The whole text is looked up and quoted in the message; it is not cut down to "ann", who has
    // a printer.
    QTest::newRow("user as received") << "ann$__$wipe" << "" << "No default printer assigned to user ann$__$wipe";
    QTest::newRow("assigned printer gone") << "bob" << ""
                                           << "Default printer (Old labels) assigned to user bob does not exist.";
    // dan is assigned "front desk" while the installed one is "Front desk", so the difference in
    // case alone makes it missing.
    QTest::newRow("printer names compared exactly") << "dan" << ""
                                                    << "Default printer (front desk) assigned to user dan does not exist.";
}

void TstTqcUserPrinters::printerFor()
{
    QFETCH(QString, user);
    QFETCH(QString, printer);
    QFETCH(QString, error);
    const PrinterMap assigned{{"ann", "Front desk"}, {"bob", "Old labels"}, {"dan", "front desk"}};
    // Starts with a leftover text so that the successful row, which expects an empty reason,
    // proves that success clears it.
    QString reason = QStringLiteral("stale");
    QCOMPARE(TqcUserPrinters::printerFor(assigned, user, {"Front desk", "Labels"}, &reason), printer);
    QCOMPARE(reason, error);
}

QTEST_MAIN(TstTqcUserPrinters)
#include "tst_tqcuserprinters.moc"
