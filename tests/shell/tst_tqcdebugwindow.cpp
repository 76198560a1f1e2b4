// The log view: one line per received unit packet, and its Close button.
#include "agent/tqxauditdata.h"
#include "shell/tqcdebugwindow.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

class TstTqcDebugWindow : public QObject
{
    Q_OBJECT

private slots:
    void logLine_data();
    void logLine();
    void receivedUnitsAppendLines();
    void closeAsksToBeRemoved();
};

namespace {

TqxAuditData unit(const QString &target, const QString &serverId, const QString &hwId, const QString &user,
                  quint32 lotId, quint32 unitId, quint32 audit)
{
    // The fields the line leaves out are set, so that a line showing them fails.
    return TqxAuditData(serverId, target, hwId, user, QStringLiteral("LOT-9"), lotId, unitId, audit, 7, 8, 9, 0);
}

} // namespace

void TstTqcDebugWindow::logLine_data()
{
    QTest::addColumn<TqxAuditData>("data");
    QTest::addColumn<QString>("line");
    QTest::newRow("ordinary line ends in a blank")
        << unit("Session B", "SRV1", "HW-42", "ann", 120, 458, 1)
        << "[ 2024-03-05 07:08:09 ] Session B, SRV1, HW-42, ann, 120, 458, 1 ";
    QTest::newRow("test package marked") << unit("", "SRV1", "", "test", 0, 0, 0)
                                         << "[ 2024-03-05 07:08:09 ] , SRV1, , test, 0, 0, 0 (Test package)";
    QTest::newRow("test user with a unit id") << unit("", "SRV1", "", "test", 0, 5, 0)
                                              << "[ 2024-03-05 07:08:09 ] , SRV1, , test, 0, 5, 0 ";
    QTest::newRow("capital Test is no test package") << unit("", "", "", "Test", 0, 0, 0)
                                                     << "[ 2024-03-05 07:08:09 ] , , , Test, 0, 0, 0 ";
    QTest::newRow("largest numbers in decimal")
        << unit("", "", "", "bob", 4294967295u, 4294967295u, 2)
        << "[ 2024-03-05 07:08:09 ] , , , bob, 4294967295, 4294967295, 2 ";
    // Values are shown as received, never taken for placeholders of the line.
    QTest::newRow("placeholders inside values stay") << unit("%9", "%2", "%1", "a%5b", 1, 2, 1)
                                                     << "[ 2024-03-05 07:08:09 ] %9, %2, %1, a%5b, 1, 2, 1 ";
}

void TstTqcDebugWindow::logLine()
{
    QFETCH(TqxAuditData, data);
    QFETCH(QString, line);
    QCOMPARE(TqcDebugWindow::logLine(data, QStringLiteral("2024-03-05 07:08:09")), line);
}

void TstTqcDebugWindow::receivedUnitsAppendLines()
{
    TqcDebugWindow view;
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), QString());
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    view.OnReceiveData(unit("Session A", "SRV1", "HW1", "ann", 3, 4, 1));
    view.OnReceiveData(unit("", "SRV1", "", "test", 0, 0, 0));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    const QRegularExpression form(QStringLiteral("^\\[ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\] (.*)$"));
    const QStringList rests{QStringLiteral("Session A, SRV1, HW1, ann, 3, 4, 1 "),
                            QStringLiteral(", SRV1, , test, 0, 0, 0 (Test package)")};
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = form.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        const QDateTime when = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY2(when >= before.addMSecs(-before.time().msec()) && when <= after, qPrintable(match.captured(1)));
        QCOMPARE(match.captured(2), rests.at(i));
    }
}

void TstTqcDebugWindow::closeAsksToBeRemoved()
{
    TqcDebugWindow view;
    auto *close = view.findChild<QPushButton *>(QStringLiteral("btn_Close"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QSignalSpy closing(&view, &TqcDebugWindow::closeDebugWindow);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closing.count(), 1);
    // The view does not close itself: the main window removes it.
    QVERIFY(view.isVisible());
}

QTEST_MAIN(TstTqcDebugWindow)
#include "tst_tqcdebugwindow.moc"
