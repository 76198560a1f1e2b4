// The default-printers dialog: its form, the users and printers it lists, what a click on either shows or
// changes, and the stored text Save writes, also for names the plain stored form cannot hold. The printers are
// the private CUPS server's, with two queues of the test's own whose names hold "," and "<->".
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcuserprinters.h"
#include "agent/widgets/tqcdefprinterdlg.h"
#include "tests/support/filterlane.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// Drives the dialog with simulated clicks and compares what it shows and what Save leaves in the
// settings. Each test gets its own settings directory, and those that list users also get a fresh
// database, opened as "TPX" before the dialog is built. The users arrive through the forms'
// database lane, so these tests wait for it to settle before they look or click. The CUPS queues
// are shared by all tests: they are added once before the first and removed after the last.
class TstTqcDefPrinterDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void form();
    void listsUsersAndPrinters();
    void userClickShowsPrinter_data();
    void userClickShowsPrinter();
    void saveStoresAssignments_data();
    void saveStoresAssignments();
    void cancelStoresNothing();
    void namesThePlainFormCannotHold();
    void deadDatabaseListsNoUsers();

private:
    // A fresh database with these users open as "TPX"; false when the services are missing.
    bool openUsers(const QStringList &users = {QStringLiteral("carl"), QStringLiteral("ann"), QStringLiteral("Bob")});
    // Adds or removes a queue of the private CUPS server; its device is /dev/null.
    static bool addQueue(const QString &name);
    static bool removeQueue(const QString &name);
    // Reads the setting through a QSettings of its own rather than the program's accessor. A
    // missing key and a stored empty text both come back empty, so a test that cares must also ask
    // whether the key exists.
    static QString storedText()
    {
        return QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication())
            .value(QStringLiteral("DefPrinters/List"))
            .toString();
    }
    static QListWidget *list(QWidget &dialog, const char *name)
    {
        return dialog.findChild<QListWidget *>(QLatin1String(name));
    }
    // Clicks the first item of that text; false when the list has none.
    static bool clickItem(QListWidget *list, const QString &text);
    // The current item, which Qt keeps apart from the selection; empty when there is none.
    static QString current(QListWidget *list)
    {
        return list->currentItem() ? list->currentItem()->text() : QString();
    }
    static QStringList texts(QListWidget *list)
    {
        QStringList result;
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    }

    // Replaced for each test, so no assignment stored by one test reaches the next.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<TestDatabase> m_db;
    QStringList m_queues;   // "," and "<->" in their names
};

namespace {

QString testPrinter()
{
    return qEnvironmentVariable("PELORIN_TEST_PRINTER");
}

// Must match the text of the dialog's last printer row, as tests both compare with it and click it
// by text.
const char kNone[] = "<NO DEFAULT PRINTER>";

// True only when the command started, ended within 30 seconds, did not crash and returned 0.
bool lpadmin(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("lpadmin"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

bool TstTqcDefPrinterDlg::addQueue(const QString &name)
{
    // After -p, the -E option enables the queue and lets it accept jobs; before it, the same
    // option would ask for encryption.
    return lpadmin({QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("file:///dev/null"), QStringLiteral("-m"),
                    QStringLiteral("lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd")});
}

bool TstTqcDefPrinterDlg::removeQueue(const QString &name)
{
    return lpadmin({QStringLiteral("-x"), name});
}

void TstTqcDefPrinterDlg::initTestCase()
{
    // Without CUPS no queue is made, yet the tests that need none, such as form(), can still run.
    if (!TestServices::available("cups"))
        return;
    // The process id keeps the names apart from those of another run on the same server.
    const QString id = QString::number(QCoreApplication::applicationPid());
    for (const QString &name : {QStringLiteral("Front,desk-") + id, QStringLiteral("Lab<->2-") + id}) {
        QVERIFY2(addQueue(name), qPrintable(name));
        // Noted only once the queue exists, so the cleanup removes no queue that was never added.
        m_queues << name;
    }
}

void TstTqcDefPrinterDlg::cleanupTestCase()
{
    for (const QString &name : qAsConst(m_queues))
        QVERIFY2(removeQueue(name), qPrintable(name));
}

void TstTqcDefPrinterDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    // Applies to QSettings objects created from here on, so it has to come before a test stores or
    // reads anything.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void TstTqcDefPrinterDlg::cleanup()
{
    // Its connections point at this test's database, which goes now; the next test's lane opens its own.
    TqcDatabaseLane::forms()->stop();
    m_db.reset();
    // deadDatabaseListsNoUsers() registers "TPX" itself, without a TestDatabase, so the name is
    // freed here for the next test.
    if (QSqlDatabase::contains(QStringLiteral("TPX")))
        QSqlDatabase::removeDatabase(QStringLiteral("TPX"));
    m_settingsDir.reset();
}

bool TstTqcDefPrinterDlg::openUsers(const QStringList &users)
{
    m_db = std::make_unique<TestDatabase>();
    if (!m_db->isValid()) {
        qWarning("%s", qPrintable(m_db->errorText()));
        return false;
    }
    // The default names go in as carl, ann, Bob, which is not the order the list is expected to
    // show; insertion order would be noticed.
    for (const QString &user : users) {
        if (!m_db->insert(QStringLiteral("Users"), {{QStringLiteral("Username"), user}}))
            return false;
    }
    return m_db->connection(QStringLiteral("TPX")).isOpen();
}

bool TstTqcDefPrinterDlg::clickItem(QListWidget *list, const QString &text)
{
    // Case counts, so a test that means "Bob" cannot click a "bob".
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (items.isEmpty())
        return false;
    // A row outside the visible part has a rectangle outside the viewport, and the click would
    // miss it.
    list->scrollToItem(items.first());
    // Item views take their mouse events on the viewport, and visualItemRect() gives its
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    return true;
}

void TstTqcDefPrinterDlg::form()
{
    TqcDefPrinterDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TqcDefPrinterDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Assign printers to users"));
    QCOMPARE(dialog.size(), QSize(604, 469));
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(9, 9, 9, 9));
    QVERIFY(dialog.findChild<QFrame *>(QStringLiteral("frm_Top")));

    // Serves labels and buttons alike. A widget that is not there yields "(missing)", which fails
    // the comparison instead of following a null pointer.
    const auto text = [&](const char *name) {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
        return label ? label->text() : button ? button->text() : QStringLiteral("(missing)");
    };
    QCOMPARE(text("lbl_User"), QStringLiteral("User"));
    QCOMPARE(text("lbl_Printer"), QStringLiteral("Default printer"));
    QCOMPARE(text("btn_Save"), QStringLiteral("Save"));
    QCOMPARE(text("btn_Cancel"), QStringLiteral("Cancel"));

    // Users on the left, printers on the right with a gap between; the buttons in the row below.
    dialog.show();
    // The layout has placed the widgets only once the window is shown, so the positions are
    // compared after this.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget *users = list(dialog, "lwg_Users");
    QListWidget *printers = list(dialog, "lwg_Printers");
    QVERIFY(printers->x() - (users->x() + users->width()) >= 20);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("btn_Save"))->y() > users->y() + users->height());
    for (QListWidget *list : {users, printers}) {
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        // A selection stays visible while the list has no focus.
        QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0x0F, 0x82, 0xDC));
        QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::white));
    }

    // The focus chain is a ring: the walk starts at Save and ends when it is back there. Widgets
    // that Tab does not stop at are passed over, and the limit of ten ends the loop should the
    // order be far too long.
    QStringList order;
    QWidget *start = dialog.findChild<QPushButton *>(QStringLiteral("btn_Save"));
    QWidget *widget = start;
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start && order.size() < 10);
    QCOMPARE(order, (QStringList{"btn_Save", "btn_Cancel", "lwg_Users", "lwg_Printers"}));
}

void TstTqcDefPrinterDlg::listsUsersAndPrinters()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QVERIFY(openUsers());

    TqcDefPrinterDlg dialog;
    // The users are read on the lane, so the list is complete only after it has settled.
    QVERIFY(formsSettled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Assign printers to users"));
    // The database's order (its collation ignores case).
    QCOMPARE(texts(list(dialog, "lwg_Users")), (QStringList{"ann", "Bob", "carl"}));
    QStringList printers = TqcUserPrinters::availablePrinters();
    QVERIFY(printers.contains(testPrinter()));
    for (const QString &queue : qAsConst(m_queues))
        QVERIFY2(printers.contains(queue), qPrintable(queue));
    // The dialog lists the printers in reverse, with the row for no printer last: available A, B,
    // C are shown as C, B, A and then that row.
    std::reverse(printers.begin(), printers.end());
    QCOMPARE(texts(list(dialog, "lwg_Printers")), printers << QLatin1String(kNone));
    QVERIFY(list(dialog, "lwg_Users")->selectedItems().isEmpty());
    QVERIFY(list(dialog, "lwg_Printers")->selectedItems().isEmpty());
}

void TstTqcDefPrinterDlg::userClickShowsPrinter_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");   // "@" stands for the test printer
    QTest::newRow("nothing stored") << "" << "ann" << kNone;
    QTest::newRow("assigned printer") << "Bob<->@" << "Bob" << "@";
    QTest::newRow("another user's printer") << "Bob<->@" << "ann" << kNone;
    QTest::newRow("printer no longer installed") << "ann<->Gone printer" << "ann" << kNone;
    // "@X" becomes the test printer's name with an X added. No such printer is expected, and a
    // match on the beginning of the name would wrongly show the test printer.
    QTest::newRow("printer names compared exactly") << "ann<->@X" << "ann" << kNone;
}

void TstTqcDefPrinterDlg::userClickShowsPrinter()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QFETCH(QString, stored);
    QFETCH(QString, user);
    QFETCH(QString, shown);
    stored.replace(QLatin1Char('@'), testPrinter());
    shown.replace(QLatin1Char('@'), testPrinter());
    QVERIFY(openUsers());
    // Stored before the dialog is built, so that it finds the assignments when it loads them.
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), stored);

    TqcDefPrinterDlg dialog;
    QVERIFY(formsSettled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget *printers = list(dialog, "lwg_Printers");
    // A printer already current must not hide a missing switch.
    printers->setCurrentRow(0);
    QVERIFY(clickItem(list(dialog, "lwg_Users"), user));
    QCOMPARE(current(printers), shown);
    // Current and selected are separate states in Qt, so the one selected row is checked as well
    // as the current one.
    QCOMPARE(printers->selectedItems().size(), 1);
    QCOMPARE(printers->selectedItems().first()->text(), shown);
    // Showing changes nothing: the stored text comes back as it was.
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_Save")), Qt::LeftButton);
    // This matters most for "ann<->Gone printer": the dialog shows no printer for ann, but Save
    // must still write the entry it could not show.
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("DefPrinters/List")).toString(), stored);
}

void TstTqcDefPrinterDlg::saveStoresAssignments_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("clicks");   // "u:<user>" or "p:<printer>", in order; "@" the test printer
    QTest::addColumn<QString>("saved");
    QTest::newRow("first assignment") << "" << QStringList{"u:carl", "p:@"} << "carl<->@";
    // The text is sorted by character code, not as the users list is: capital B comes before small
    // a, so Bob precedes ann although the list shows ann first.
    QTest::newRow("entries in user order") << "carl<->@" << QStringList{"u:Bob", "p:@", "u:ann", "p:@"}
                                           << "Bob<->@,ann<->@,carl<->@";
    QTest::newRow("no default printer drops the entry")
        << "ann<->@,carl<->@" << QStringList{"u:ann", QStringLiteral("p:") + kNone} << "carl<->@";
    QTest::newRow("no default printer drops the last entry")
        << "Bob<->@" << QStringList{"u:Bob", QStringLiteral("p:") + kNone} << "";
    QTest::newRow("picked again after no default printer")
        << "" << QStringList{"u:ann", QStringLiteral("p:") + kNone, "p:@"} << "ann<->@";
    QTest::newRow("printer click without a user changes nothing") << "" << QStringList{"p:@"} << "";
    // zed is not in the Users table and cannot be clicked, but the entry outlives the Save and is
    // sorted in after ann's.
    QTest::newRow("user no longer in the database kept") << "zed<->Old,ann<->Gone"
                                                         << QStringList{"u:ann", "p:@"} << "ann<->@,zed<->Old";
    // Nothing is clicked, so this is load and Save alone. "junk" has one piece and bob's entry
    // three, so both go; of carl's two printers P2 stays. Neither Gone nor P2 has to be installed.
    QTest::newRow("broken pieces dropped, later entry wins")
        << ",,ann<->Gone,junk,bob<->A<->B,carl<->P1,carl<->P2" << QStringList{} << "ann<->Gone,carl<->P2";
}

void TstTqcDefPrinterDlg::saveStoresAssignments()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QFETCH(QString, stored);
    QFETCH(QStringList, clicks);
    QFETCH(QString, saved);
    stored.replace(QLatin1Char('@'), testPrinter());
    saved.replace(QLatin1Char('@'), testPrinter());
    QVERIFY(openUsers());
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), stored);

    TqcDefPrinterDlg dialog;
    QVERIFY(formsSettled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QString click : clicks) {
        click.replace(QLatin1Char('@'), testPrinter());
        // The prefix chooses the list, and mid(2) below cuts it off: "u:ann" clicks "ann" among
        // the users.
        QListWidget *target = list(dialog, click.startsWith(QLatin1String("u:")) ? "lwg_Users" : "lwg_Printers");
        QVERIFY2(clickItem(target, click.mid(2)), qPrintable(click));
    }
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_Save")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(storedText(), saved);
    // Where the expected text is empty, this tells a stored empty list from a key that was never
    // written or was removed.
    QVERIFY(TqcSettings::settingsContains(QStringLiteral("DefPrinters/List")));
}

void TstTqcDefPrinterDlg::cancelStoresNothing()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QVERIFY(openUsers());
    TqcDefPrinterDlg dialog;
    QVERIFY(formsSettled());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(clickItem(list(dialog, "lwg_Users"), QStringLiteral("ann")));
    QVERIFY(clickItem(list(dialog, "lwg_Printers"), testPrinter()));
    // Proves that the clicks did change the dialog's own assignments, so the missing setting below
    // is due to Cancel and not to clicks that missed.
    QCOMPARE(dialog.assignments().value(QStringLiteral("ann")), testPrinter());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_Cancel")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("DefPrinters/List")));
}

void TstTqcDefPrinterDlg::namesThePlainFormCannotHold()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    QCOMPARE(m_queues.size(), 2);
    const QString comma = m_queues.at(0);
    const QString separator = m_queues.at(1);
    // The user names hold the separators too, so both sides of an entry are put to the test.
    QVERIFY(openUsers({QStringLiteral("ann"), QStringLiteral("Smith, J"), QStringLiteral("x<->y")}));
    // Written by an earlier version: stays in its plain form.
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("ann<->") + testPrinter());

    {
        // The block destroys this dialog before the text is read back, so the checks below rest on
        // the settings alone.
        TqcDefPrinterDlg dialog;
        QVERIFY(formsSettled());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(clickItem(list(dialog, "lwg_Users"), QStringLiteral("Smith, J")));
        QVERIFY(clickItem(list(dialog, "lwg_Printers"), separator));
        QVERIFY(clickItem(list(dialog, "lwg_Users"), QStringLiteral("x<->y")));
        QVERIFY(clickItem(list(dialog, "lwg_Printers"), comma));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_Save")), Qt::LeftButton);
    }
    const QString stored = storedText();
    // Cut at every comma, the text must still have ann's plain entry as a piece of its own,
    // however the other two names are written.
    QVERIFY2(stored.split(QLatin1Char(',')).contains(QStringLiteral("ann<->") + testPrinter()), qPrintable(stored));
    const QMap<QString, QString> read = TqcUserPrinters::load();
    // The pairs are crossed: the user with a comma has the printer with "<->", and the other way
    // round. Each entry thus holds both separators, one in each name.
    QCOMPARE(read, (QMap<QString, QString>{{"ann", testPrinter()}, {"Smith, J", separator}, {"x<->y", comma}}));
    // The sessions find each user's own printer among the installed ones.
    QString error;
    QCOMPARE(TqcUserPrinters::printerFor(read, QStringLiteral("Smith, J"), TqcUserPrinters::availablePrinters(),
                                         &error),
             separator);
    QCOMPARE(error, QString());
    QCOMPARE(TqcUserPrinters::printerFor(read, QStringLiteral("x<->y"), TqcUserPrinters::availablePrinters(),
                                         &error),
             comma);

    // The next dialog shows them again.
    TqcDefPrinterDlg again;
    // The clicks below need the users in the list, which this second dialog also gets through the
    // lane.
    QVERIFY(formsSettled());
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(clickItem(list(again, "lwg_Users"), QStringLiteral("Smith, J")));
    QCOMPARE(current(list(again, "lwg_Printers")), separator);
    QVERIFY(clickItem(list(again, "lwg_Users"), QStringLiteral("x<->y")));
    QCOMPARE(current(list(again, "lwg_Printers")), comma);
}

void TstTqcDefPrinterDlg::deadDatabaseListsNoUsers()
{
    // "TPX" points at a port where no server listens: the users list stays empty, the stored assignments
    // survive a Save.
    QSqlDatabase tpx = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("TPX"));
    // The numeric address makes the client use TCP; for "localhost" it would take the local socket
    // and ignore the port.
    tpx.setHostName(QStringLiteral("127.0.0.1"));
    tpx.setPort(9);
    // Limits the wait for a connection to two seconds.
    tpx.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2"));
    // Lets go of the handle while the connection stays registered under its name; removeDatabase()
    // in cleanup() would otherwise find it still in use.
    tpx = QSqlDatabase();
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("ann<->P1"));

    TqcDefPrinterDlg dialog;
    QCOMPARE(list(dialog, "lwg_Users")->count(), 0);
    QCOMPARE(texts(list(dialog, "lwg_Printers")).last(), QLatin1String(kNone));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_Save")), Qt::LeftButton);
    // Save writes the assignments that were loaded, not just those of listed users, so an empty
    // users list does not erase ann's.
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("DefPrinters/List")).toString(), QStringLiteral("ann<->P1"));
}

QTEST_MAIN(TstTqcDefPrinterDlg)
#include "tst_tqcdefprinterdlg.moc"
