// The main window without its secrets (no keyring reachable): it does not link and says why; the About box, the
// form and the File menu's texts.
#include "agent/core/tqcunitrouter.h"
#include "service/cnsvclient.h"
#include "shell/tqcdebugwindow.h"
#include "shell/tqcmainwindow.h"

#include "tests/support/agentrig.h"
#include "tests/support/testquarrixserver.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

// Each test builds its own window and reads back its widgets, texts and recorded message boxes.
// QtTest calls initTestCase first, and its process-wide settings hold for every later test, since
// the bus address and the settings path must be in place before a window looks for them. The link
// test also runs a local server, whose connection count shows that nothing was dialled. The File
// menu test runs once per row of its data function.
class TstTqcMainWindowNoKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingChannelKeysAreReported();
    void aboutBox();
    void formOfTheWindow();
    void fileMenuShowsItsTexts_data();
    void fileMenuShowsItsTexts();

private:
    // Lives as long as the test object, so the settings path and the bus address that point into
    // it stay usable through every test. The directory is deleted with the object.
    QTemporaryDir m_settings;
};

void TstTqcMainWindowNoKeys::initTestCase()
{
    // A failure here ends the run before any test starts, so no window is built against the user's
    // real settings.
    QVERIFY(m_settings.isValid());
    // setPath does not affect QSettings objects that already exist, so it has to come before the
    // first window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // Before anything talks to a bus: the keyring is out of reach for the whole run.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settings.filePath(QStringLiteral("no-bus")).toUtf8());
    // Windows are shown and destroyed one after another; closing the last visible one must not ask
    // the application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TstTqcMainWindowNoKeys::missingChannelKeysAreReported()
{
    // No keyring at all: the window must say why it does not link, naming the secrets, and not link.
    TestQuarrixServer server;
    // The server listens and the window is pointed at its port so that a link attempt would have
    // somewhere to arrive. Without that, a count of zero at the end would prove nothing.
    QVERIFY(server.listen());
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    window.show();
    window.global()->database().setDbHost(QStringLiteral("127.0.0.1"));
    window.router()->serviceClient()->setPort(server.port());
    // The same sentence opens both reports: the box continues after a line break, the status line
    // after a space, because the label holds one line.
    const QString head = QStringLiteral("The link to the Quarrix Server cannot start: its keys are not available.");

    // Must exist before OnConnectClient, which opens a modal box that would otherwise wait for a
    // user.
    ModalAnswerer modals;
    window.router()->OnConnectClient();
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(modals.seen().first().title, QStringLiteral("Tormel Quarrix"));
    QCOMPARE(modals.seen().first().icon, QMessageBox::Critical);
    QVERIFY(modals.seen().first().text.startsWith(head + QLatin1Char('\n')));
    QVERIFY(modals.seen().first().text.count(QLatin1Char('\n')) >= 2);
    // Kept as a copy because the log entry is compared with it below.
    const QString status = window.statusLabel()->text();
    QVERIFY2(status.startsWith(head + QLatin1Char(' ')), qPrintable(status));
    for (const char *secret : {"\"channel/sendKey\"", "\"channel/receiveKey\""})
        QVERIFY2(status.contains(QLatin1String(secret)), qPrintable(status));

    // The log view shows it when it opens, and again at the next attempt; the box comes once.
    window.OnShowDebugWindow();
    // The log window is opened only after the first attempt, so finding the message here shows
    // that it was kept until there was a view to fill.
    auto *log = window.debugWindow()->findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    QVERIFY(log);
    // An empty document also has one block, so this count only rules out extra entries; the text
    // check that follows proves the message is there.
    QCOMPARE(log->document()->blockCount(), 1);
    QVERIFY2(log->toPlainText().endsWith(QStringLiteral("] ") + status), qPrintable(log->toPlainText()));
    window.router()->OnConnectClient();
    QCOMPARE(log->document()->blockCount(), 2);
    QCOMPARE(modals.seen().size(), 1);
    // Connections are made asynchronously. The event loop runs for 300 ms so that a late attempt
    // could still reach the server before the count is read.
    QTest::qWait(300);
    QCOMPARE(server.connectionCount(), 0);
}

void TstTqcMainWindowNoKeys::aboutBox()
{
    // The inputs have the layout of __DATE__ and __TIME__, where a one-digit day is padded with a
    // space. "Jan  5 2024" must therefore give 01-05-24 with a zero, and "09:03:07" loses its
    // colons to become 090307.
    QCOMPARE(TqcMainWindow::buildMark("Jan  5 2024", "09:03:07"), QStringLiteral("01-05-24-090307"));
    QCOMPARE(TqcMainWindow::buildMark("Dec 31 1999", "23:59:58"), QStringLiteral("12-31-99-235958"));
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    window.show();
    ModalAnswerer modals;
    window.OnViewAbout();
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(modals.seen().first().title, QStringLiteral("About"));
    const QString text = modals.seen().first().text;
    const QString head = QStringLiteral("<h3>Tormel Pelorin</h3><p>Version: %1</p><p>Build: ")
                             .arg(window.global()->version().versionText());
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // The build mark changes with each compilation, so only its shape is checked: what follows the
    // head must begin like 01-05-24-090307 and close its paragraph before the next heading.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d-\\d{6}</p><h3>"))
                .match(text.mid(head.size()))
                .hasMatch());
    QVERIFY(text.endsWith(QLatin1String("</p>")));
}

void TstTqcMainWindowNoKeys::formOfTheWindow()
{
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    QCOMPARE(window.objectName(), QStringLiteral("TqcMainWindow"));
    // Read before the window is shown, while no window manager can have changed the size.
    QCOMPARE(window.size(), QSize(495, 424));
    QCOMPARE(window.windowTitle(), QStringLiteral("Form"));
    auto *column = qobject_cast<QVBoxLayout *>(window.layout());
    QVERIFY(column);
    QCOMPARE(column->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(column->spacing(), 0);
    QCOMPARE(column->contentsMargins(), QMargins(1, 0, 1, 0));
    auto *header = window.findChild<QFrame *>(QStringLiteral("frm_Header"));
    auto *status = window.findChild<QFrame *>(QStringLiteral("frm_Status"));
    QVERIFY(header && status);
    // The layout order is header, pages, status, at positions 0, 1 and 2. The casts give QCOMPARE
    // two operands of the same type.
    QCOMPARE(column->itemAt(0)->widget(), static_cast<QWidget *>(header));
    // The stacked area between them scrolls when a page is taller than the room (the tabs and the status line
    // stay in view): it is held by a scroll area of its own.
    auto *pages = qobject_cast<QScrollArea *>(column->itemAt(1)->widget());
    QVERIFY(pages);
    QCOMPARE(pages->objectName(), QStringLiteral("MainScroll"));
    QCOMPARE(pages->widget(), static_cast<QWidget *>(window.mainArea()));
    // With this set, the page area grows to fill a larger window; otherwise it would keep its own
    // size inside the scroll area.
    QVERIFY(pages->widgetResizable());
    QCOMPARE(pages->frameShape(), QFrame::NoFrame);
    QCOMPARE(column->itemAt(2)->widget(), static_cast<QWidget *>(status));
    QCOMPARE(window.mainArea()->objectName(), QStringLiteral("wgt_MainArea"));
    QCOMPARE(window.mainArea()->frameShape(), QFrame::NoFrame);
    // Equal minimum and maximum fix the height, so extra room goes to the pages. The status frame
    // does the same at 25.
    QCOMPARE(header->minimumHeight(), 35);
    QCOMPARE(header->maximumHeight(), 35);
    QCOMPARE(header->styleSheet(), QStringLiteral("border: 0px;\nbackground-color: #0063B1;"));
    QCOMPARE(header->frameShape(), QFrame::NoFrame);
    QCOMPARE(status->minimumHeight(), 25);
    QCOMPARE(status->maximumHeight(), 25);
    // The #frm_Status selector limits the border and margin to the frame itself. The header's
    // sheet has no selector, so its rules also reach the widgets inside it.
    QCOMPARE(status->styleSheet(),
             QStringLiteral("#frm_Status { background-color: #F1F3F5; border-top: 1px solid white; "
                            "margin-bottom: 1px; }"));
    QCOMPARE(status->frameShape(), QFrame::Panel);
    QCOMPARE(status->frameShadow(), QFrame::Raised);
    auto *row = qobject_cast<QHBoxLayout *>(status->layout());
    QCOMPARE(row->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(row->spacing(), 4);
    QCOMPARE(row->contentsMargins(), QMargins(20, 0, 20, 0));
    QCOMPARE(window.statusLabel()->objectName(), QStringLiteral("lbl_Status"));
    QCOMPARE(window.statusLabel()->minimumHeight(), 20);
    QCOMPARE(window.statusLabel()->maximumHeight(), 20);
    QCOMPARE(window.statusLabel()->text(), QString());

    // The tab bar in the header: movable tabs that do not close or stretch.
    QTabBar *tabs = window.tabBar();
    QCOMPARE(tabs->parentWidget(), static_cast<QWidget *>(header));
    QVERIFY(tabs->isMovable());
    QVERIFY(!tabs->tabsClosable());
    QVERIFY(!tabs->expanding());
    QVERIFY(!tabs->documentMode());
    // Under this policy a right click on the bar emits customContextMenuRequested, leaving the
    // menu to whoever is connected.
    QCOMPARE(tabs->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(header->layout()->spacing(), 1);
    QCOMPARE(header->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // The tray: the icon, Restore, a separator and Exit.
    QVERIFY(window.trayIcon()->isVisible());
    const QList<QAction *> tray = window.trayIcon()->contextMenu()->actions();
    QCOMPARE(tray.size(), 3);
    QCOMPARE(tray.at(0)->text(), QStringLiteral("Restore"));
    QVERIFY(tray.at(1)->isSeparator());
    QCOMPARE(tray.at(2)->text(), QStringLiteral("&Exit"));
    // The spy must be attached before the trigger. One recorded signal shows that Restore is wired
    // to OnRestore, and only once.
    QSignalSpy restore(&window, &TqcMainWindow::OnRestore);
    tray.at(0)->trigger();
    QCOMPARE(restore.size(), 1);
}

void TstTqcMainWindowNoKeys::fileMenuShowsItsTexts_data()
{
    // Positions count from 0 in menu order, and the seven rows cover every entry the test expects.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");      // the text without its mnemonic mark
    QTest::addColumn<QString>("mnemonic");   // the key it gives, if any
    // An empty mnemonic means that QKeySequence::mnemonic finds no marked letter and gives an
    // empty sequence.
    QTest::newRow("Connection options") << 0 << "Connection options" << "";
    QTest::newRow("Options") << 1 << "Options" << "";
    QTest::newRow("Assign printers") << 2 << "Assign printers to users" << "Alt+P";
    // The "&" is the text's own, not a mark for the next key.
    QTest::newRow("Reload formats & printers") << 3 << "Reload formats & printers" << "";
    QTest::newRow("Manual units") << 4 << "Manual units" << "";
    QTest::newRow("Log view") << 5 << "Log view" << "Alt+L";
    QTest::newRow("Exit") << 6 << "Exit" << "Alt+E";
}

void TstTqcMainWindowNoKeys::fileMenuShowsItsTexts()
{
    QFETCH(int, position);
    QFETCH(QString, shown);
    QFETCH(QString, mnemonic);
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    QMenu *file = nullptr;
    const QList<QMenu *> menus = window.findChildren<QMenu *>();
    // title() keeps the mnemonic mark, so the comparison includes it. If no menu matches, file
    // stays null and the check below ends the test before it is used.
    for (QMenu *menu : menus) {
        if (menu->title() == QLatin1String("&File"))
            file = menu;
    }
    QVERIFY(file);
    const QList<QAction *> entries = file->actions();
    // Guards the at() call, which needs a position below the size. Separators would count as
    // actions too, so seven also means there are none.
    QCOMPARE(entries.size(), 7);
    const QAction *entry = entries.at(position);
    // Without an icon text of its own, an action derives it from text(): a single "&" is dropped,
    // a doubled one becomes a literal "&", and "..." is removed. The marks are therefore checked
    // separately through the mnemonic.
    QCOMPARE(entry->iconText(), shown);
    QCOMPARE(QKeySequence::mnemonic(entry->text()).toString(QKeySequence::PortableText), mnemonic);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TstTqcMainWindowNoKeys)
#include "tst_tqcmainwindownokeys.moc"
