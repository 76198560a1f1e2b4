// The log view: one line per received unit packet, and its Close button.
#include "agent/core/tqxauditdata.h"
#include "shell/tqcdebugwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// Feeds hand-made unit packets to the log view without a main window around it. Its static
// formatter is checked on its own with a fixed time text, so whole lines can be compared; the
// widget is then driven through OnReceiveData, which stamps the time itself, so there only the
// form and range of the time are checked. Child widgets are reached by object name, which makes
// those names part of what the tests hold fixed. Each test builds its own view, so no lines carry
// over from one to the next.
class TstTqcDebugWindow : public QObject
{
    Q_OBJECT

private slots:
    void logLine_data();
    void logLine();
    void receivedUnitsAppendLines();
    void closeAsksToBeRemoved();
    void cannotBeTypedInto();
    void keepsABoundedNumberOfLines();
    void formOfTheView();
};

namespace {

// Takes the target first, in the order the line shows it, while the constructor wants the server
// id first. Swapping the two here would exchange the first two values of every expected line.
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
    // The blank after the audit number is part of the line, and the test mark follows it. Trimming
    // the line would break the rows without a mark.
    QTest::newRow("ordinary line ends in a blank")
        << unit("Session B", "SRV1", "HW-42", "ann", 120, 458, 1)
        << "[ 2024-03-05 07:08:09 ] Session B, SRV1, HW-42, ann, 120, 458, 1 ";
    // User "test" with all three numbers 0 gives the mark. The next two rows change one thing
    // each, unit id 5 or a capital T, and lose it.
    QTest::newRow("test package marked") << unit("", "SRV1", "", "test", 0, 0, 0)
                                         << "[ 2024-03-05 07:08:09 ] , SRV1, , test, 0, 0, 0 (Test package)";
    QTest::newRow("test user with a unit id") << unit("", "SRV1", "", "test", 0, 5, 0)
                                              << "[ 2024-03-05 07:08:09 ] , SRV1, , test, 0, 5, 0 ";
    QTest::newRow("capital Test is no test package") << unit("", "", "", "Test", 0, 0, 0)
                                                     << "[ 2024-03-05 07:08:09 ] , , , Test, 0, 0, 0 ";
    // 4294967295 is the largest quint32; passed through a signed 32-bit int it would show as -1.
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

    // The view reads the clock itself, so the two calls are bracketed by times taken before and
    // after, with a second to spare on either side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    view.OnReceiveData(unit("Session A", "SRV1", "HW1", "ann", 3, 4, 1));
    view.OnReceiveData(unit("", "SRV1", "", "test", 0, 0, 0));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // Exactly two parts also means that the first append leaves no empty line above it and the
    // last no line break behind it.
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    // The second group takes everything after the bracket and one blank, so a blank at the line's
    // end is still compared below.
    const QRegularExpression form(QStringLiteral("^\\[ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\] (.*)$"));
    const QStringList rests{QStringLiteral("Session A, SRV1, HW1, ann, 3, 4, 1 "),
                            QStringLiteral(", SRV1, , test, 0, 0, 0 (Test package)")};
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = form.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        const QDateTime when = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The line holds whole seconds: a unit received at 07:08:10.700 reads back as
        // 07:08:10.000. The lower bound, 07:08:09.700, is therefore cut to 07:08:09.000 as well.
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
    // The spy must exist before the click, as it records only what is emitted after it was made.
    QSignalSpy closing(&view, &TqcDebugWindow::closeDebugWindow);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closing.count(), 1);
    // The view does not close itself: the main window removes it.
    QVERIFY(view.isVisible());
}

// The view shows what arrived; the operator can select and copy it, not change it.
void TstTqcDebugWindow::cannotBeTypedInto()
{
    TqcDebugWindow view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Gives Cut, Backspace and Delete something they could remove.
    view.OnReceiveData(unit("Session A", "SRV1", "HW1", "ann", 3, 4, 1));
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    const QString shown = text->toPlainText();
    // Without text on the clipboard, Paste would change nothing even in an editable field.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    text->setFocus();
    // The viewport is the part of a text edit that receives mouse events. The click sets the
    // cursor inside the first line, where typing would land.
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));
    QTest::keyClicks(text, QStringLiteral("typed"));
    for (const QKeySequence::StandardKey key : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo})
        QTest::keySequence(text, QKeySequence(key));
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return})
        QTest::keyClick(text, key);
    QCOMPARE(text->toPlainText(), shown);
    QVERIFY(text->isReadOnly());

    // The clipboard still holds "pasted" here, so finding the shown text there proves that the
    // copy took place.
    QTest::keySequence(text, QKeySequence::SelectAll);
    QTest::keySequence(text, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

// A plant that runs for weeks: the oldest lines go, the newest stay.
void TstTqcDebugWindow::keepsABoundedNumberOfLines()
{
    TqcDebugWindow view;
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    const int limit = TqcDebugWindow::kMaximumLines;
    QVERIFY(limit >= 1000);
    QCOMPARE(text->maximumBlockCount(), limit);
    // Each unit is one text block. With a limit of 1000, units 1 to 1025 arrive, 1 to 25 are
    // dropped, and 26 to 1025 remain, again 1000 blocks.
    for (int i = 1; i <= limit + 25; ++i)
        view.OnReceiveData(unit("", "SRV1", "", "ann", 1, quint32(i), 1));
    QCOMPARE(text->document()->blockCount(), limit);
    // Only the end is compared, because the line starts with the time of the call. The unit id,
    // 26, tells which line is now the oldest.
    QVERIFY(text->document()->firstBlock().text().endsWith(QStringLiteral(", ann, 1, 26, 1 ")));
    QVERIFY(text->document()->lastBlock().text().endsWith(QStringLiteral(", ann, 1, %1, 1 ").arg(limit + 25)));
}

void TstTqcDebugWindow::formOfTheView()
{
    TqcDebugWindow view;
    QCOMPARE(view.objectName(), QStringLiteral("TqcDebugWindow"));
    // Read without show(), so this is the size the view gives itself when it is constructed.
    QCOMPARE(view.size(), QSize(380, 350));
    auto *grid = view.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    auto *top = view.findChild<QFrame *>(QStringLiteral("frm_Top"));
    auto *bottom = view.findChild<QFrame *>(QStringLiteral("frame"));
    QVERIFY(top && bottom);
    // QCOMPARE wants the same type on both sides, hence the cast of the frame to QWidget.
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), static_cast<QWidget *>(top));
    QCOMPARE(grid->itemAtPosition(1, 0)->widget(), static_cast<QWidget *>(bottom));
    QCOMPARE(top->frameShape(), QFrame::NoFrame);
    QCOMPARE(bottom->frameShape(), QFrame::NoFrame);
    QCOMPARE(top->findChild<QGridLayout *>(QStringLiteral("gridLayout_2"))->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(bottom->maximumHeight(), 50);
    // Only the top and bottom margins are fixed; left and right may change without failing here.
    const QMargins buttonRow = bottom->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"))->contentsMargins();
    QCOMPARE(buttonRow.top(), 4);
    QCOMPARE(buttonRow.bottom(), 9);
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    QCOMPARE(text->parentWidget(), static_cast<QWidget *>(top));
    QCOMPARE(text->styleSheet(), QStringLiteral("font-size:11px;"));
    QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("btn_Close"))->minimumHeight(), 23);
}

// Widgets need a QApplication, which QTEST_MAIN creates when Qt Widgets is in use. The moc file is
// included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstTqcDebugWindow)
#include "tst_tqcdebugwindow.moc"
