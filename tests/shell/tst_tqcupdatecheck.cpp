// The update check against a real update database (MariaDB), the real keyring for its password and a real FTP
// server on loopback for the archive; message boxes are answered through their buttons, and the updater is
// started through a launcher that records what it was asked to start.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "shell/tqcelevatedstart.h"
#include "shell/tqcupdatecheck.h"
#include "shell/tqcupdatedlg.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include "tests/support/connectconfigwriter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testftpserver.h"
#include "tests/support/testservices.h"
#include "tests/support/testtcpproxy.h"
#include "tests/support/ziparchivewriter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSet>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace {

// Set as the accepted server id in initTestCase and expected again in the Sid column of
// UpdatesVersions. A row in Updates that carries this id as its Sid is still not offered, as a row
// of offers_data shows.
const QString kServerId = QStringLiteral("SRV-7");
const QString kFtpUser = QStringLiteral("updater");
// The letter outside ASCII makes the password depend on the text encoding, both in the stored
// record and at the FTP login.
const QString kFtpPassword = QStringLiteral("ftp-p\u00e4ss");
// The File value insertUpdate uses when a row names none, and the name under which the tests place
// their archive in the served COMMON folder.
const QString kArchive = QStringLiteral("tqbupd_2291.zip");
const QString kLatestText = QStringLiteral("You are already using the latest version.");
const QString kNoAddressText =
    QStringLiteral("The update check cannot run: this computer's network address could not be determined.");
// The word joiner after the slash belongs to the expected text, because boxes are compared
// character by character. What it does for the layout is checked in settingNameKeptWhole.
const QString kNoServerText =
    QStringLiteral("The update check cannot run: no update server is set (the setting updatedb/\u2060server).");
const QString kQuestionText = QStringLiteral("A new version of Pelorin is available.\nDo you want to update now ?");
const QString kMissingText = QStringLiteral("Unable to find tqbupdater\nPlease contact Tormel support");
const QString kNotStartedText = QStringLiteral("Unable to start tqbupdater");

// The word is the part that tells the failures apart, for example "Network", "Download" or
// "Uncompress"; the rest of the text is the same for each.
QString updateError(const QString &word)
{
    return QStringLiteral("Update Error: %1\nPlease contact Tormel support").arg(word);
}

// The name goes in unchanged, so an empty file name leaves two quotation marks side by side, which
// is what the "empty" row of unusableFileNames expects.
QString unusableNameText(const QString &name)
{
    return QStringLiteral("The update on offer names its archive \"%1\", which is not a plain file name. The update "
                          "is not used.\nPlease contact Tormel support")
        .arg(name);
}

// "228.10" -> 228 and 10.
void splitVersion(const QString &text, int &major, int &minor)
{
    // Each part is converted by itself, so the minor number of "228.10" is 10 and not 1. A text
    // without a dot gives a minor number of 0, since an empty section converts to 0.
    major = text.section(QLatin1Char('.'), 0, 0).toInt();
    minor = text.section(QLatin1Char('.'), 1, 1).toInt();
}

// Stands in for the platform's start: keeps what it was asked to start and answers as told.
class RecordingLauncher : public TqcElevatedStart
{
public:
    // The value is the answer to each start request; false plays a refused elevation.
    explicit RecordingLauncher(bool started) : m_started(started) {}

    bool start(const QString &program) override
    {
        // Noted before answering, so a refused start is on the list too. That is how
        // handOffFailures tells a launcher that refused (one entry) from one that was not reached
        // (no entry).
        asked.append(program);
        return m_started;
    }

    QStringList asked;

private:
    bool m_started;
};

// Answers every message box that comes up, through its buttons, and keeps what each one said.
class BoxAnswerer : public QObject
{
public:
    // Close shuts the question without pressing a button, which the check has to treat like a No.
    enum Answer { Yes, No, Close };

    explicit BoxAnswerer(Answer answer) : m_answer(answer)
    {
        // A modal box runs its own event loop inside the call that opened it, and the timer keeps
        // firing there. That is how a box gets answered although the test function itself is
        // blocked in that call.
        connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start(10);
    }

    // "title|text" of each box, in order.
    QStringList boxes;
    // Filled together with boxes, so the same index in both lists means the same box.
    QList<QMessageBox::Icon> icons;
    // Runs while a box is open, before it is answered.
    std::function<void()> whileOpen;

private:
    void poll()
    {
        // The cast gives null for another kind of modal widget, so the download dialog is left
        // alone and only message boxes are answered.
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box can still be the active modal widget at the tick after its click; comparing with
        // m_last keeps it from being noted and answered twice.
        if (!box || !box->isVisible() || box == m_last)
            return;
        // Set before the callback and the click, because either may turn the event loop and bring
        // poll() in again while this box is still up.
        m_last = box;
        boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
        icons.append(box->icon());
        if (whileOpen)
            whileOpen();
        // The presence of a Yes button marks a question. Any other box gets its Ok pressed
        // whatever m_answer says, so it must have an Ok button.
        if (box->button(QMessageBox::Yes)) {
            if (m_answer == Close)
                box->close();
            else
                QTest::mouseClick(box->button(m_answer == Yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        } else {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }

    Answer m_answer;
    QTimer m_timer;
    // A guarded pointer turns null when the box is destroyed, so a later box that happens to get
    // the same address is not mistaken for one already answered.
    QPointer<QMessageBox> m_last;
};

// Watches the download dialog while it runs: the texts of its status line in order and its highest progress;
// `onStatus` runs at each new text.
class DialogWatcher : public QObject
{
public:
    // The dialog is sampled every 5 ms through its own event loop. A status text is seen if it
    // still stands when a tick comes, so statuses is a list of texts observed, in order.
    DialogWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start(5);
    }

    QStringList statuses;
    int highestProgress = 0;
    std::function<void(const QString &)> onStatus;

private:
    void poll()
    {
        // While the question box is the active modal widget the cast gives null, so nothing is
        // read before the dialog is up or after it has gone.
        auto *dialog = qobject_cast<TqcUpdateDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The two child widgets are found by object name and used without a null check: renaming
        // lbl_Status or prg_Progress in the dialog has to be followed here.
        const QString text = dialog->findChild<QLabel *>(QStringLiteral("lbl_Status"))->text();
        // Keeps the maximum, so a bar set back for another attempt does not lower the result.
        highestProgress =
            qMax(highestProgress, dialog->findChild<QProgressBar *>(QStringLiteral("prg_Progress"))->value());
        // A text that stays through several ticks is recorded once, and onStatus runs once for it.
        // The same text counts again only after a different one has come between.
        if (!statuses.isEmpty() && statuses.last() == text)
            return;
        statuses.append(text);
        // The callback runs on the GUI thread inside the dialog's loop, so it can change the
        // served file or the unpacked folder before the check goes on from there.
        if (onStatus)
            onStatus(text);
    }

    QTimer m_timer;
};

// Milliseconds of a clock that every thread reads alike.
qint64 steadyMs()
{
    // The steady clock does not jump when the system time is set, and its values can be compared
    // between the GUI thread, which stores them, and the tap that subtracts them.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The longest the GUI thread's event loop went without a turn, until the first message box shows (building the
// box is the box's time, not the check's), and the moment of its last turn for a watch on another thread.
class EventLoopGaps : public QObject
{
public:
    EventLoopGaps()
    {
        // Qt lets coarse timers drift by some percent to save wake-ups. With a precise one, a long
        // gap between two turns means a busy event loop and not a late timer.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this]() { turn(); });
        m_timer.start(10);
    }

    // From now on.
    void restart()
    {
        // Starts the measurement at this moment; otherwise the time the test spent on its proxy
        // and settings, without turning the loop, would count as the first gap.
        m_previous = steadyMs();
        m_longest = 0;
        m_boxShown = false;
    }
    qint64 longestMs() const { return m_longest; }
    // Starts at the time of construction rather than 0, so a watch that looks before the first
    // turn does not see an enormous stall. It is atomic because the GUI thread writes it while
    // another thread may read it.
    std::atomic<qint64> lastTurn{steadyMs()};

private:
    void turn()
    {
        const qint64 now = steadyMs();
        // Looked at before the gap is taken, so the gap in which the box was built is left out.
        // With turns at 0, 10 and 20 ms and a box that takes 80 ms to build, the turn at 100 ms
        // finds the box and the longest gap stays 10 ms.
        if (!m_boxShown && QApplication::activeModalWidget())
            m_boxShown = true;
        if (!m_boxShown)
            m_longest = qMax(m_longest, now - m_previous);
        // Moved on in either case, and lastTurn with it: the watch on the links still needs to
        // know that the loop turns after a box has come up.
        m_previous = now;
        lastTurn = now;
    }

    QTimer m_timer;
    qint64 m_previous = steadyMs();
    qint64 m_longest = 0;
    // Stays true once a modal widget was seen, even after it has closed, until restart() begins a
    // new measurement.
    bool m_boxShown = false;
};

// An update database that freezes: once the client's bytes on a link hold the marker (at once when it is empty),
// the server's answers on that link are held back and the link stays open. Should the GUI thread's event loop
// not turn for kStallMs meanwhile, the link is cut, so that code waiting for it on the GUI thread comes free,
// and the stall is counted.
class FreezingTap : public TestTcpTap
{
public:
    // One limit for two checks: watch() cuts a held link when the last turn is longer ago than
    // this, and frozenUpdateDatabase demands that the longest gap stays below it. The loop is due
    // every 10 ms, so about twenty turns in a row have to fail.
    static constexpr qint64 kStallMs = 200;

    // Only a reference to lastTurn is kept, so the EventLoopGaps object has to outlive the tap.
    // The tests declare it before the proxy, and it is therefore destroyed after it.
    FreezingTap(const QByteArray &marker, const std::atomic<qint64> &lastTurn) : m_marker(marker), m_lastTurn(lastTurn)
    {
    }

    // The counters are atomic because the tests read them from the GUI thread while links are
    // being served.
    std::atomic<int> links{0};
    // Goes up when a link opens and down once when it is gone, so 0 together with links above 0
    // means that the client connected and has let go again.
    std::atomic<int> openLinks{0};
    std::atomic<int> frozenLinks{0};   // ever held
    std::atomic<int> stalls{0};

    void opened(int link) override
    {
        ++links;
        ++openLinks;
        m_open.insert(link);
        // With an empty marker the link is held before any byte has passed, so not even the
        // server's greeting reaches the client.
        if (m_marker.isEmpty())
            freeze(link);
        // Made at the first link and not in the constructor, which runs on the test's thread: a
        // timer has to be started in the thread it lives in.
        if (!m_watch) {
            m_watch = new QTimer(this);
            connect(m_watch, &QTimer::timeout, this, [this]() { watch(); });
            m_watch->start(20);
        }
    }
    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        // Client bytes go on to the server even when the link is held; only the way back is
        // stopped. The block with the marker is forwarded before the freeze, so the server does
        // receive the statement it then seems not to answer.
        if (direction == ToServer) {
            forward(link, direction, bytes);
            // Each block is searched by itself, so the marker has to arrive whole in one block.
            // The markers in use are short pieces of a single SQL statement.
            if (!m_held.contains(link) && bytes.contains(m_marker))
                freeze(link);
        } else if (!m_held.contains(link)) {
            // Answers on a held link are dropped, not queued, so nothing comes through later that
            // could wake the client.
            forward(link, direction, bytes);
        }
    }
    void ended(int link, Direction direction) override
    {
        // The books are brought up to date before the end is passed on, so once the other side
        // sees the link close, openLinks already counts it as gone.
        gone(link);
        forwardEnd(link, direction);
    }

private:
    void freeze(int link)
    {
        // Nothing is closed here: to the client the connection looks alive and merely silent,
        // which is the case that leaves a blocking call waiting.
        m_held.insert(link);
        ++frozenLinks;
    }
    void gone(int link)
    {
        m_held.remove(link);
        // The set decides whether the count goes down. When watch() has already cut a link and its
        // end is reported afterwards, the second call finds nothing to remove and openLinks is not
        // lowered twice.
        if (m_open.remove(link))
            --openLinks;
    }
    void watch()
    {
        // A busy GUI thread matters only while a link is held. With the last turn at 1000 ms, a
        // look at 1200 ms leaves the links alone and one at 1201 ms cuts them.
        if (m_held.isEmpty() || steadyMs() - m_lastTurn.load() <= kStallMs)
            return;
        // A copy, because gone() takes entries out of m_held while the loop runs.
        const QList<int> held = m_held.values();
        for (int link : held) {
            ++stalls;
            gone(link);
            // The end goes to the client's side: that is where a read would be blocking the GUI
            // thread, and closing the connection makes it return. The test then fails on the stall
            // count instead of hanging.
            forwardEnd(link, ToClient);
        }
    }

    const QByteArray m_marker;
    const std::atomic<qint64> &m_lastTurn;
    QSet<int> m_open;
    QSet<int> m_held;
    QTimer *m_watch = nullptr;
};

// Puts an expected text into the "title|text" form in which BoxAnswerer keeps what it saw.
QString box(const QString &text)
{
    return QStringLiteral("Tormel Quarrix|") + text;
}

// The boxes shown against those expected, in order; an expected text that ends in "..." stands for any text that
// begins with what comes before (a reason the database words).
bool sameBoxes(const QStringList &shown, const QStringList &expected)
{
    // The count comes first, so a box too many or too few fails, and the loop can index both lists
    // alike.
    if (shown.size() != expected.size())
        return false;
    for (int i = 0; i < shown.size(); ++i) {
        const QString &want = expected.at(i);
        const bool prefix = want.endsWith(QLatin1String("..."));
        // For a pattern, the three dots are cut off and the rest must begin the shown text: "port
        // 3306 did not answer: ..." accepts whatever follows the colon and the space. Other texts
        // must be equal to the last character.
        if (prefix ? !shown.at(i).startsWith(want.chopped(3)) : shown.at(i) != want)
            return false;
    }
    return true;
}

} // namespace

// The database, the keyring entry, the global object and the FTP server are set up once and
// shared; the window, the check and the settings are new for each data row. Tests that need the
// services ask for them first and then confirm servicesReady(), while oldVersionWarning and
// credentials run without them.
class TstTqcUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void settlement_data();
    void settlement();
    void settlementRemovesOnlyItsFolder_data();
    void settlementRemovesOnlyItsFolder();
    void offers_data();
    void offers();
    void versionsCompareAsNumbers_data();
    void versionsCompareAsNumbers();
    void unusableFileNames_data();
    void unusableFileNames();
    void wholeRoad();
    void handOffFailures_data();
    void handOffFailures();
    void credentialsThatDoNotDecipher();
    void localAddressNotDetected_data();
    void localAddressNotDetected();
    void noUpdateServerIsTheFirstReason();
    void settingNameKeptWhole();
    void menuEntryChecksByHand();
    void checkAskedWhileOneRuns();
    void frozenUpdateDatabase_data();
    void frozenUpdateDatabase();
    void windowClosedWhileTheUpdateDatabaseIsFrozen();
    void oldVersionWarning_data();
    void oldVersionWarning();
    void credentials_data();
    void credentials();

private:
    // Both pointers stay null when initTestCase left early because a service was not available, so
    // this has to hold before a test touches m_db or m_global.
    bool servicesReady() const { return m_db && m_global; }
    // A check, waited for to its end (the update database answers on a thread of the check's own): true when
    // it checked and ended once.
    bool runCheck(bool manual);
    // One Updates row from "App|OS|Major|Minor|Sid|File|Checksum" (File and Checksum optional).
    bool insertUpdate(const QString &row, QString *error = nullptr) const;
    // The key enciphers the user name and password in the row. It has to be the record key set in
    // initTestCase if the check is to read them; any other key gives a row whose login cannot be
    // recovered.
    bool insertFileServer(const QString &host, int port, const QByteArray &key) const;
    // Also takes "without updates", which points the check at a database that has no Updates
    // table.
    void setUpdateServer(const QString &mode);   // "configured", "none", "unreachable"
    // The unpack folders the runs left in the temporary folder.
    QStringList unpackFolders() const;
    void removeUnpackFolders() const;

    QTemporaryDir m_root;
    QString m_temp;
    QString m_served;
    // The keyring service name of this run. It is empty when no entry was written, which
    // cleanupTestCase relies on.
    QString m_service;
    std::unique_ptr<TestDatabase> m_db;
    // Made at the first row that needs it and then kept, so the other rows do not pay for a second
    // database.
    std::unique_ptr<TestDatabase> m_otherDb;
    std::unique_ptr<TqcGlobal> m_global;
    // Listens for the whole run. A test that wants the local address not to be found points the
    // probe at a closed port and must set this one's port again afterwards.
    QTcpServer m_probe;
    TestFtpServer m_ftp;
    std::unique_ptr<QWidget> m_window;
    // Not owned here: it is created with the window and goes with it. Whoever replaces or resets
    // m_window has to set this pointer as well, or it dangles.
    TqcUpdateCheck *m_check = nullptr;
};

void TstTqcUpdateCheck::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Has to come before the first QSettings object, so that the tests clear and write settings in
    // their own folder and not those of the user who runs them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    m_served = m_root.filePath(QStringLiteral("served"));
    QVERIFY(QDir().mkpath(m_temp));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    // Qt takes its temporary folder from this variable on Unix. It is set before the global object
    // exists, so downloads and unpacking stay below m_root and folder listings hold nothing
    // foreign.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    // The local-address probe reaches a listener of the test's own instead of a public name server.
    QVERIFY(m_probe.listen(QHostAddress::LocalHost));

    // Returns without failing, so the tests that need neither database nor keyring still run.
    if (!TestServices::available("mariadb") || !TestServices::available("keyring"))
        return;
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("updatedb.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    // The process id and a random number keep two runs on one machine from overwriting or deleting
    // each other's keyring entry.
    m_service = QStringLiteral("TormelTPX-test-update-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QRandomGenerator::global()->bounded(100000));
    QString error;
    // The password is in the keyring before the global object is made with the same service name;
    // hasSecret then confirms that the object finds it there.
    QVERIFY2(TqcCredentialStore(m_service).write(TqcCredentialStore::updateDbPasswordKey(), m_db->password().toUtf8(),
                                                 &error),
             qPrintable(error));
    m_global = std::make_unique<TqcGlobal>(m_service);
    QVERIFY(m_global->secrets().hasSecret(TqcCredentialStore::updateDbPasswordKey()));
    // The same key under which the usual ConnectConfig rows are enciphered; the match is what lets
    // the check read the FTP login.
    m_global->serverAccept().setRecordKey(ConnectConfigWriter::testRecordKey());
    m_global->serverAccept().setServerId(kServerId);
    m_global->localAddress().setLocalIp(QStringLiteral("192.0.2.10"));
    // Comes back in the Rid column of the installed-version report without its colons, as
    // 001A2B3C4D5E.
    m_global->localAddress().setMacAddress(QStringLiteral("00:1A:2B:3C:4D:5E"));
    m_global->localAddress().setProbeServers({QStringLiteral("127.0.0.1")});
    m_global->localAddress().setProbePort(m_probe.serverPort());

    if (TestFtpServer::available())
        QVERIFY2(m_ftp.start(m_served, kFtpUser, kFtpPassword), qPrintable(m_ftp.errorText()));
}

void TstTqcUpdateCheck::init()
{
    {
        // The block ends before the check is created, so the emptied settings are written and the
        // object is closed by the time anything else reads them.
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        settings.clear();
        settings.sync();
    }
    m_window = std::make_unique<QWidget>();
    m_check = new TqcUpdateCheck(m_window.get());
    if (m_db) {
        // Every row starts with a working update database and empty tables. A test that wants
        // another state changes it after this.
        setUpdateServer(QStringLiteral("configured"));
        for (const char *table : {"Updates", "ConnectConfig", "UpdatesVersions"})
            QVERIFY(m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
    }
}

void TstTqcUpdateCheck::cleanup()
{
    // The window goes first and takes the check along, because the next lines test what the check
    // leaves behind: its named database connection has to be gone. The unpack folders are removed
    // last, since some rows rightly leave one.
    m_window.reset();
    m_check = nullptr;
    QVERIFY(!QSqlDatabase::contains(TqcUpdateCheck::connectionName()));
    removeUnpackFolders();
}

void TstTqcUpdateCheck::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
    // The store is opened anew by name, as the global object is already gone. With an empty name
    // nothing was written and there is nothing to remove.
    if (!m_service.isEmpty())
        TqcCredentialStore(m_service).remove(TqcCredentialStore::updateDbPasswordKey());
    m_otherDb.reset();
    m_db.reset();
}

bool TstTqcUpdateCheck::runCheck(bool manual)
{
    // The spy exists before the check starts, so an end that comes within the call itself is
    // caught too.
    QSignalSpy ended(m_check, &TqcUpdateCheck::checkEnded);
    const bool checked = m_check->checkForUpdates(manual);
    // An end already recorded must not be waited for again: wait() looks for a new signal and
    // would run into its 60 seconds.
    if (ended.isEmpty() && !ended.wait(60000))
        return false;
    // Needs both the true answer and exactly one end signal, so a check that reports its end twice
    // fails every test that uses this helper.
    return checked && ended.count() == 1;
}

// Writes host, port, database and user in every mode, so nothing of an earlier mode stays behind.
// The password is not among the settings; it comes from the keyring.
void TstTqcUpdateCheck::setUpdateServer(const QString &mode)
{
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/server"),
                                mode == QLatin1String("none") ? QString() : m_db->host());
    int port = m_db->port();
    if (mode == QLatin1String("unreachable")) {
        // Listening lets the system choose a free port, and the listener closes at the end of the
        // block. What remains is the number of a port that refuses connections.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    QString database = m_db->databaseName();
    if (mode == QLatin1String("without updates")) {
        // A database of the same server that holds no Updates table.
        if (!m_otherDb)
            m_otherDb = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql")});
        database = m_otherDb->databaseName();
    }
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/port"), port);
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/database"), database);
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/user"), m_db->user());
}

bool TstTqcUpdateCheck::insertUpdate(const QString &row, QString *error) const
{
    // The defaults below stand in only for fields that are absent. "TPX|2|229|1|COMMON" takes
    // kArchive as its file, while "TPX|2|229|1|COMMON|" has a sixth field that is empty and stores
    // an empty file name; the "empty" row of unusableFileNames depends on that.
    const QStringList f = row.split(QLatin1Char('|'));
    return m_db->insert(QStringLiteral("Updates"),
                        {{"App", f.value(0)},
                         {"OS", f.value(1).toInt()},
                         {"MajorVersion", f.value(2).toInt()},
                         {"MinorVersion", f.value(3).toInt()},
                         {"Sid", f.value(4)},
                         {"File", f.value(5, kArchive)},
                         {"Checksum", f.value(6, QString(64, QLatin1Char('0')))}},
                        error);
}

bool TstTqcUpdateCheck::insertFileServer(const QString &host, int port, const QByteArray &key) const
{
    return m_db->insert(QStringLiteral("ConnectConfig"),
                        {{"Host", host}, {"Port", port}, {"Data", ConnectConfigWriter::data(kFtpUser, kFtpPassword, key)}});
}

QStringList TstTqcUpdateCheck::unpackFolders() const
{
    // Found by the name prefix and returned as bare names, without the path. The folder wholeRoad
    // adds beside the real one has the same prefix, so it is listed and cleaned up too.
    return QDir(m_temp).entryList({QStringLiteral("tqbupdate-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

void TstTqcUpdateCheck::removeUnpackFolders() const
{
    const QStringList folders = unpackFolders();
    for (const QString &folder : folders)
        TqcFiles::removeDirRecursive(m_temp + QLatin1Char('/') + folder);
}

void TstTqcUpdateCheck::settlement_data()
{
    QTest::addColumn<QVariant>("stored");   // "Update/Version"; invalid: not stored
    QTest::addColumn<QString>("pair");      // "Update/MajorVersion" and "Update/MinorVersion"; empty: not stored
    QTest::addColumn<QString>("running");   // the running program; empty: this one, 228.2
    QTest::addColumn<bool>("settled");

    // Records of an older program hold only the joined number: the running one joins to 2282.
    QTest::newRow("nothing stored: the query runs") << QVariant() << QString() << QString() << false;
    // 228.2 joins to 2282, equal to the stored number, so the update has not taken effect: the
    // record is dropped and the query runs again.
    QTest::newRow("same version: not installed, asked again") << QVariant(2282u) << QString() << QString() << false;
    QTest::newRow("newer than running") << QVariant(2283u) << QString() << QString() << false;
    QTest::newRow("older: installed") << QVariant(2281u) << QString() << QString() << true;
    // As text "999" sorts after "2282"; as a number it is smaller, so the update counts as
    // installed.
    QTest::newRow("older by number though longer as text") << QVariant(QStringLiteral("999")) << QString()
                                                           << QString() << true;
    QTest::newRow("unreadable counts as 0") << QVariant(QStringLiteral("v2")) << QString() << QString() << true;
    // What this program records: the version numbers themselves, compared as numbers.
    QTest::newRow("same major and minor") << QVariant(2282u) << "228.2" << QString() << false;
    // The joined numbers would say the opposite, 22810 against 2290. The stored pair decides:
    // major 228 is below 229, so the update is settled.
    QTest::newRow("228.10 downloaded, 229.0 running") << QVariant(22810u) << "228.10" << "229.0" << true;
    QTest::newRow("227.10 downloaded, 228.2 running") << QVariant(22710u) << "227.10" << QString() << true;
    // With equal majors the minors are compared as numbers, 9 below 10; compared as text, "9"
    // would come after "10".
    QTest::newRow("228.9 downloaded, 228.10 running") << QVariant(2289u) << "228.9" << "228.10" << true;
    // The reverse: 10 is above 9, so the running program is older than the recorded one and
    // nothing is settled.
    QTest::newRow("228.10 downloaded, 228.9 running") << QVariant(22810u) << "228.10" << "228.9" << false;
}

void TstTqcUpdateCheck::settlement()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QVariant, stored);
    QFETCH(QString, pair);
    QFETCH(QString, running);
    QFETCH(bool, settled);
    // The version the check has when setRunningVersion is not called; the expectations below use
    // it for rows with an empty "running" column.
    int runningMajor = 228;
    int runningMinor = 2;
    if (!running.isEmpty()) {
        splitVersion(running, runningMajor, runningMinor);
        m_check->setRunningVersion(runningMajor, runningMinor);
    }
    // The folder exists in every row, also when no setting names it, so the first row shows that a
    // folder nobody recorded is left alone.
    const QString source = m_global->files().tempDir() + QStringLiteral("tqbupd_228");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(TestFiles::write(source + QStringLiteral("/tqbupdater.exe"), "MZ"));
    if (stored.isValid()) {
        TqcSettings::setSettingsValue(QStringLiteral("Update/Version"), stored);
        TqcSettings::setSettingsValue(QStringLiteral("Update/Source"), source);
    }
    // Rows without a pair play a record that has just the joined number, and the comparison then
    // has to rest on that.
    if (!pair.isEmpty()) {
        int major = 0;
        int minor = 0;
        splitVersion(pair, major, minor);
        TqcSettings::setSettingsValue(QStringLiteral("Update/MajorVersion"), quint32(major));
        TqcSettings::setSettingsValue(QStringLiteral("Update/MinorVersion"), quint32(minor));
    }

    BoxAnswerer answers(BoxAnswerer::No);
    QVERIFY(runCheck(true));

    // Whatever was stored is gone; the next check queries.
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    // The whole group has to be empty, so a key that a change adds to the record and does not
    // clear again fails here too.
    settings.beginGroup(QStringLiteral("Update"));
    QCOMPARE(settings.childKeys(), QStringList());
    QCOMPARE(QFileInfo::exists(source), !settled);
    // A manual check answers: the query finds nothing and says so, after a settlement too (the service link's
    // settlement asks nothing, as the whole road shows).
    QCOMPARE(answers.boxes, QStringList{box(kLatestText)});
    const QList<QVariantList> rows =
        m_db->select(QStringLiteral("SELECT Sid, Cip, App, OS, Version, Rid, DATE(Date) = CURDATE() FROM UpdatesVersions"));
    if (settled) {
        QCOMPARE(rows.size(), 1);
        // Version holds the major number by itself, 228 and not 2282. The last column is 1 when
        // the database's own date of the entry is today.
        QCOMPARE(rows.at(0), (QVariantList{kServerId, QStringLiteral("192.0.2.10"), QStringLiteral("TPX"), 2u,
                                           quint32(runningMajor), QStringLiteral("001A2B3C4D5E"), 1}));
    } else {
        QCOMPARE(rows.size(), 0);
    }
    QVERIFY(!m_check->manualCheck());
    // Rows that do not settle leave the folder, and the next row uses the same path.
    TqcFiles::removeDirRecursive(source);
}

void TstTqcUpdateCheck::settlementRemovesOnlyItsFolder_data()
{
    QTest::addColumn<QString>("recorded");   // which folder the settings name (see the test)
    QTest::addColumn<QString>("key");        // where they name it
    QTest::addColumn<bool>("removed");

    QTest::newRow("its unpack folder") << "own" << "Update/Folder" << true;
    QTest::newRow("an older program's updater folder") << "own" << "Update/Source" << true;
    QTest::newRow("the temporary folder itself") << "temp" << "Update/Folder" << false;
    QTest::newRow("the temporary folder, written with a dot") << "temp/." << "Update/Source" << false;
    QTest::newRow("outside the temporary folder") << "outside" << "Update/Folder" << false;
    QTest::newRow("climbing out of it") << "climb" << "Update/Folder" << false;
    // By its text this path lies below the temporary folder, but the link leads outside, so
    // comparing strings would not be enough to rule it out.
    QTest::newRow("reached through a link") << "through link" << "Update/Folder" << false;
    // The link points to the unpack folder that could be removed under its own name; recorded by
    // way of the link, it has to stay.
    QTest::newRow("a link itself") << "link" << "Update/Source" << false;
}

void TstTqcUpdateCheck::settlementRemovesOnlyItsFolder()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, recorded);
    QFETCH(QString, key);
    QFETCH(bool, removed);
    // Folders of this row's own: an unpack folder in the temporary folder holding a link out, a folder beside the
    // temporary folder, and links in the temporary folder to each of them.
    const QString tag = QStringLiteral("s%1-").arg(QRandomGenerator::global()->generate());
    const QString own = m_temp + QLatin1Char('/') + tag + QStringLiteral("own");
    const QString outside = m_root.filePath(tag + QStringLiteral("outside"));
    const QString linkOut = m_temp + QLatin1Char('/') + tag + QStringLiteral("linkout");
    const QString linkIn = m_temp + QLatin1Char('/') + tag + QStringLiteral("linkin");
    QVERIFY(QDir().mkpath(own + QStringLiteral("/tqbupd_229")));
    QVERIFY(TestFiles::write(own + QStringLiteral("/tqbupd_229/tqbupdater.exe"), "MZ"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/sub")));
    QVERIFY(TestFiles::write(outside + QStringLiteral("/sub/keep.txt"), "keep"));
    // A link inside the folder that does get removed: the removal has to take the link and not
    // follow it, which the look at keep.txt below confirms.
    QVERIFY(QFile::link(outside, own + QStringLiteral("/out")));
    QVERIFY(QFile::link(outside, linkOut));
    QVERIFY(QFile::link(own, linkIn));
    // "climb" names the same folder as "outside", but its text begins with the temporary folder
    // and leaves it through "..".
    const QMap<QString, QString> paths{{"own", own},
                                       {"temp", m_temp},
                                       {"temp/.", m_temp + QStringLiteral("/.")},
                                       {"outside", outside},
                                       {"climb", m_temp + QStringLiteral("/../") + QFileInfo(outside).fileName()},
                                       {"through link", linkOut + QStringLiteral("/sub")},
                                       {"link", linkIn}};
    // 2281 is below the running 2282, so the settlement runs in every row and only the recorded
    // folder varies.
    TqcSettings::setSettingsValue(QStringLiteral("Update/Version"), 2281u);
    TqcSettings::setSettingsValue(key, paths.value(recorded));
    // System is needed in the filter because linkIn points nowhere once the own folder is removed,
    // and QDir lists broken links only with that flag. Without it the two listings would differ by
    // the link.
    QStringList expected = QDir(m_temp).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (removed)
        expected.removeAll(QFileInfo(own).fileName());

    BoxAnswerer answers(BoxAnswerer::No);
    QVERIFY(runCheck(false));

    // The settlement itself runs in every case: the installed version is reported.
    QCOMPARE(answers.boxes, QStringList());
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM UpdatesVersions")).value(0).value(0).toInt(), 1);
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
    // The folder itself is tested as well as the listing, since in the rows that refuse the
    // removal it must still be there.
    QCOMPARE(QFileInfo::exists(own), !removed);
    // Nothing else goes: not the temporary folder, not what a link points to.
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), expected);
    QCOMPARE(QFile(outside + QStringLiteral("/sub/keep.txt")).size(), qint64(4));
    // The links go first and by themselves: QFile::remove deletes the link and not what it points
    // to.
    QFile::remove(linkOut);
    QFile::remove(linkIn);
    TqcFiles::removeDirRecursive(own);
    TqcFiles::removeDirRecursive(outside);
}

void TstTqcUpdateCheck::offers_data()
{
    QTest::addColumn<QString>("row");       // App|OS|Major|Minor|Sid
    QTest::addColumn<QString>("server");    // the update database: configured, none, unreachable
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");

    const QStringList offered{box(kQuestionText)};
    const QStringList latest{box(kLatestText)};
    const QString on = QStringLiteral("configured");
    QTest::newRow("newer minor version") << "TPX|2|228|3|COMMON" << on << true << int(BoxAnswerer::No) << offered;
    QTest::newRow("newer major version") << "TPX|2|229|0|COMMON" << on << true << int(BoxAnswerer::No) << offered;
    QTest::newRow("same version") << "TPX|2|228|2|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("older version") << "TPX|2|227|9|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    // The minor 5 is larger than the running 2, but it counts only between equal majors, and 227
    // is below 228.
    QTest::newRow("older major with a larger minor") << "TPX|2|227|5|COMMON" << on << true << int(BoxAnswerer::No)
                                                     << latest;
    QTest::newRow("another program") << "TQM|2|229|0|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("another system") << "TPX|1|229|0|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    // The channel is the common one: the server's own id is not looked at.
    QTest::newRow("the server's own id") << "TPX|2|229|0|SRV-7" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("another channel") << "TPX|2|229|0|OTHER" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("nothing new on an automatic check is silent")
        << "TPX|2|228|2|COMMON" << on << false << int(BoxAnswerer::No) << QStringList();
    // An operator's check that could not ask says why, not that the version is the latest.
    QTest::newRow("no update database") << "TPX|2|229|0|COMMON" << "none" << true << int(BoxAnswerer::No)
                                        << QStringList{box(kNoServerText)};
    QTest::newRow("update database unreachable")
        << "TPX|2|229|0|COMMON" << "unreachable" << true << int(BoxAnswerer::No)
        << QStringList{box(QStringLiteral("The update check cannot run: the update database on ..."))};
    QTest::newRow("update database without its table")
        << "TPX|2|229|0|COMMON" << "without updates" << true << int(BoxAnswerer::No)
        << QStringList{box(QStringLiteral("The update check cannot run: the update database did not answer: ..."))};
    QTest::newRow("no update database on an automatic check is silent")
        << "TPX|2|229|0|COMMON" << "none" << false << int(BoxAnswerer::No) << QStringList();
    QTest::newRow("update database unreachable on an automatic check is silent")
        << "TPX|2|229|0|COMMON" << "unreachable" << false << int(BoxAnswerer::No) << QStringList();
    // Silence on an automatic check covers the "nothing new" and "could not ask" cases. An offer
    // is shown all the same, and closing it counts as a refusal.
    QTest::newRow("question box closed") << "TPX|2|229|0|COMMON" << on << false << int(BoxAnswerer::Close)
                                         << offered;
}

void TstTqcUpdateCheck::offers()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, row);
    QFETCH(QString, server);
    QFETCH(bool, manual);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QString error;
    // The row goes into the usual database in every mode, so when the server is then set to
    // another state, a newer version does exist and the box shows that the check could not see it.
    QVERIFY2(insertUpdate(row, &error), qPrintable(error));
    setUpdateServer(server);
    const int transfersBefore = m_ftp.retrievedPaths().size();

    BoxAnswerer answers{BoxAnswerer::Answer(answer)};
    QVERIFY(runCheck(manual));
    QVERIFY2(sameBoxes(answers.boxes, boxes), qPrintable(answers.boxes.join(QLatin1Char('\n'))));
    if (!boxes.isEmpty()) {
        // Starts from Warning, which fits every text that gives a reason; only the offer and the
        // "latest version" text have icons of their own.
        QMessageBox::Icon icon = QMessageBox::Warning;   // the check could not ask
        if (boxes.at(0) == box(kQuestionText))
            icon = QMessageBox::Question;
        else if (boxes.at(0) == box(kLatestText))
            icon = QMessageBox::Information;
        QCOMPARE(answers.icons.at(0), icon);
    }
    // A refused offer downloads nothing.
    QCOMPARE(m_ftp.retrievedPaths().size(), transfersBefore);
    // A refusal records nothing, so the next check does not take it for a pending update and can
    // offer it again.
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
}

void TstTqcUpdateCheck::versionsCompareAsNumbers_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("offered");

    // Joined as text, 228.10 would be 22810 and pass for newer than 229.0 (2290).
    QTest::newRow("228.10 running, 229.0 on offer") << "228.10" << "229.0" << true;
    // The joined numbers, 2290 and 22810, would offer this one; compared by major number first,
    // 228 is below 229 and nothing is offered.
    QTest::newRow("229.0 running, 228.10 on offer") << "229.0" << "228.10" << false;
    QTest::newRow("228.10 running, 228.9 on offer") << "228.10" << "228.9" << false;
    QTest::newRow("228.9 running, 228.10 on offer") << "228.9" << "228.10" << true;
    QTest::newRow("228.10 running, 228.10 on offer") << "228.10" << "228.10" << false;
}

void TstTqcUpdateCheck::versionsCompareAsNumbers()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, running);
    QFETCH(QString, row);
    QFETCH(bool, offered);
    int major = 0;
    int minor = 0;
    splitVersion(running, major, minor);
    // The running version is handed over before major and minor are used again for the version on
    // offer.
    m_check->setRunningVersion(major, minor);
    splitVersion(row, major, minor);
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|%1|%2|COMMON").arg(major).arg(minor), &error), qPrintable(error));

    BoxAnswerer answers(BoxAnswerer::No);
    QVERIFY(runCheck(true));
    QCOMPARE(answers.boxes, QStringList{box(offered ? kQuestionText : kLatestText)});
}

void TstTqcUpdateCheck::unusableFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("manual");

    QTest::newRow("climbs out") << QStringLiteral("../tqbupd_2291.zip") << false;
    QTest::newRow("folder part") << QStringLiteral("COMMON/tqbupd_2291.zip") << true;
    QTest::newRow("backslash folder part") << QStringLiteral("..\\tqbupd_2291.zip") << false;
    // An absolute path inside the test's own root, so that even a write to it would stay in the
    // temporary area.
    QTest::newRow("root") << m_root.filePath(QStringLiteral("tqbupd_2291.zip")) << false;
    QTest::newRow("drive") << QStringLiteral("C:tqbupd_2291.zip") << false;
    QTest::newRow("parent itself") << QStringLiteral("..") << true;
    QTest::newRow("empty") << QString() << true;
}

void TstTqcUpdateCheck::unusableFileNames()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, file);
    QFETCH(bool, manual);
    // The newest row counts, even with an older one that would do.
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON|tqbupd_2290.zip"), &error), qPrintable(error));
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|") + file, &error), qPrintable(error));
    // The file server is set up and reachable, so the fact that nothing is fetched comes from the
    // name and not from a lack of a place to fetch it.
    QVERIFY(insertFileServer(QStringLiteral("127.0.0.1"), m_ftp.port(), ConnectConfigWriter::testRecordKey()));
    const int transfersBefore = m_ftp.retrievedPaths().size();
    const QStringList tempBefore = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Answers Yes on purpose: if the question came up after all, the check would go on to the
    // download and both the box list and the transfer count would show it.
    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(runCheck(manual));
    // No update, and the operator is told why; nothing is asked or fetched.
    QCOMPARE(answers.boxes, QStringList{box(unusableNameText(file))});
    // The warning is shown on automatic checks too, unlike the reasons a check could not ask,
    // because here the database did answer with an update.
    QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY(!m_check->manualCheck());
    QCOMPARE(m_ftp.retrievedPaths().size(), transfersBefore);
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempBefore);
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
}

void TstTqcUpdateCheck::wholeRoad()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    PELORIN_REQUIRE_FTP();
    QVERIFY(servicesReady());

    using W = ZipArchiveWriter;
    // Random bytes hardly compress, so the archive keeps a size of about 200 KiB.
    const QByteArray readme = TestFiles::randomBytes(200 * 1024);
    const QString archive = m_served + QStringLiteral("/COMMON/") + kArchive;
    QVERIFY(W::write(archive, {W::folder("tqbupd_229/"), W::file("tqbupd_229/readme.bin", readme),
                               W::file("tqbupd_229/tqbupdater.exe", "MZ-updater")}));
    QFile archiveFile(archive);
    QVERIFY(archiveFile.open(QIODevice::ReadOnly));
    // Kept in memory because the served file is overwritten next; the checksum in the Updates row
    // and the third attempt both need these bytes.
    const QByteArray right = archiveFile.readAll();
    archiveFile.close();
    // The first two transfers bring something else; the third the archive.
    QVERIFY(TestFiles::write(archive, TestFiles::randomBytes(right.size())));
    QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/tqbold_2290.zip"), "older archive"));
    QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/tqbtxt_22810.zip"), "joined as text the largest"));

    // Three archives on offer: the newest is neither the first row nor the last, nor the largest joined as text
    // (228.10 gives 22810); its checksum is in capitals.
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON|tqbold_2290.zip|") +
                              TestFiles::sha256Hex("older archive"),
                          &error),
             qPrintable(error));
    // The highest version by number, 229.1, so this is the archive that has to be fetched. The
    // checksum in capitals makes sure that its comparison ignores case.
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|%1|%2").arg(kArchive, TestFiles::sha256Hex(right).toUpper()),
                          &error),
             qPrintable(error));
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|228|10|COMMON|tqbtxt_22810.zip|") +
                              TestFiles::sha256Hex("joined as text the largest"),
                          &error),
             qPrintable(error));
    // Two file servers: a later row overwrites an earlier one.
    QVERIFY(insertFileServer(QStringLiteral("nonexistent..invalid"), 1, ConnectConfigWriter::testRecordKey()));
    QVERIFY(insertFileServer(QStringLiteral("127.0.0.1"), m_ftp.port(), ConnectConfigWriter::testRecordKey()));
    const QStringList transfersBefore = m_ftp.retrievedPaths();

    RecordingLauncher launcher(true);
    m_check->setLauncher(&launcher);
    QSignalSpy exits(m_check, &TqcUpdateCheck::exitRequested);
    DialogWatcher watcher;
    // Swaps the served file between attempts: new random bytes after the first failure, the right
    // archive after the second. The texts, with their spelling, must match the dialog's status
    // line exactly, or the swap does not happen and the third attempt fails as well.
    watcher.onStatus = [&](const QString &status) {
        if (status == QLatin1String("Failed: Attemp 1 to download updater"))
            TestFiles::write(archive, TestFiles::randomBytes(right.size()));
        else if (status == QLatin1String("Failed: Attemp 2 to download updater"))
            TestFiles::write(archive, right);
    };
    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(runCheck(false));

    // Retried for a while because the server may note a transfer slightly after the client has
    // finished. Only the paths added since transfersBefore count, as the server is shared by the
    // tests.
    QTRY_COMPARE(m_ftp.retrievedPaths().mid(transfersBefore.size()),
             (QStringList{QStringLiteral("/COMMON/") + kArchive, QStringLiteral("/COMMON/") + kArchive,
                          QStringLiteral("/COMMON/") + kArchive}));
    QVERIFY2(watcher.statuses.contains(QStringLiteral("Failed: Attemp 1 to download updater")),
             qPrintable(watcher.statuses.join(QLatin1Char('|'))));
    QVERIFY(watcher.statuses.contains(QStringLiteral("Failed: Attemp 2 to download updater")));
    QVERIFY(!watcher.statuses.contains(QStringLiteral("Failed: Attemp 3 to download updater")));
    QCOMPARE(watcher.statuses.last(), QStringLiteral("Uncompressed"));
    QCOMPARE(watcher.highestProgress, 100);
    QCOMPARE(answers.boxes, QStringList{box(kQuestionText)});

    // Unpacked into a folder of its own below the temporary folder, and recorded.
    const QString folder = TqcSettings::settingsValue(QStringLiteral("Update/Folder")).toString();
    QVERIFY(TqcUpdateFiles::isFolderStrictlyUnder(folder, m_global->files().tempDir()));
    // Exactly one unpack folder: the two failed attempts leave none of their own.
    QCOMPARE(unpackFolders(), QStringList{QFileInfo(folder).fileName()});
    const QString source = folder + QStringLiteral("/tqbupd_229");
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/Source")).toString(), source);
    // The record holds the version that did the download, 228.2, and not the 229.1 on offer. After
    // the restart the program is newer than the record, and this is how the settlement knows that
    // the updater has done its work.
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2282u);
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/MajorVersion")).toUInt(), 228u);
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/MinorVersion")).toUInt(), 2u);
    QVERIFY(!QFileInfo::exists(m_global->files().tempDir() + QStringLiteral("tqbupd_229")));
    {
        // The settings file beside the updater carries the program's folders, so the check has to
        // have written it before the updater is started.
        QSettings conf(source + QStringLiteral("/tqbapp.conf"), QSettings::IniFormat);
        QCOMPARE(conf.value(QStringLiteral("tqbu/apath")).toString(), QCoreApplication::applicationDirPath());
        QCOMPARE(conf.value(QStringLiteral("tqbu/rpath")).toString(), m_global->files().appDir());
    }
    // The launcher was asked to start the unpacked updater, and the program ends.
    QCOMPARE(launcher.asked, QStringList{source + QStringLiteral("/tqbupdater.exe")});
    QTRY_COMPARE(exits.count(), 1);

    // The updater has done its work; the program runs again as 229.1 and settles the update.
    const QString beside = m_global->files().tempDir() + QStringLiteral("tqbupdate-keep");
    // Has the name prefix of an unpack folder but is recorded nowhere, so it shows that the
    // settlement goes by the recorded path and does not sweep by name.
    QVERIFY(QDir().mkpath(beside));
    // Plays the restart: replacing the window destroys the old one with its check, while the
    // settings and the files stay as the first run left them.
    m_window = std::make_unique<QWidget>();
    m_check = new TqcUpdateCheck(m_window.get());
    // The running version now equals the newest on offer, so after the settlement the query finds
    // nothing newer and no box appears.
    m_check->setRunningVersion(229, 1);
    const int transfersBeforeRestart = m_ftp.retrievedPaths().size();
    BoxAnswerer restarted(BoxAnswerer::Yes);
    QVERIFY(runCheck(false));

    QCOMPARE(restarted.boxes, QStringList());
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo(beside).isDir());
    // The archive went with the unpacking; the temporary folder never held it.
    QVERIFY(!QFileInfo::exists(m_global->files().tempDir() + kArchive));
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    settings.beginGroup(QStringLiteral("Update"));
    QCOMPARE(settings.childKeys(), QStringList());
    const QList<QVariantList> rows = m_db->select(QStringLiteral("SELECT Sid, App, OS, Version FROM UpdatesVersions"));
    QCOMPARE(rows, (QList<QVariantList>{{kServerId, QStringLiteral("TPX"), 2u, 229u}}));
    QCOMPARE(m_ftp.retrievedPaths().size(), transfersBeforeRestart);
}

void TstTqcUpdateCheck::handOffFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes");   // after the question
    QTest::addColumn<int>("transfers");
    QTest::addColumn<bool>("launcherAsked");
    QTest::addColumn<bool>("folderStays");   // the unpack folder after the check

    // Nothing is served under the name, so the server's list of retrieved files stays empty and
    // the failure is one of the network, not of the checksum.
    QTest::newRow("not on the file server") << "missing" << QStringList{box(updateError("Network"))} << 0 << false
                                            << false;
    QTest::newRow("local file cannot be made") << "notemp" << QStringList{box(updateError("Unable to open file"))}
                                               << 0 << false << false;
    // Three transfers are the limit: the dialog gives up after the third wrong checksum, and what
    // was fetched is removed.
    QTest::newRow("checksum never matches") << "checksum" << QStringList{box(updateError("Download"))} << 3 << false
                                            << false;
    QTest::newRow("entry with ..") << "climb" << QStringList{box(updateError("Uncompress"))} << 1 << false << false;
    QTest::newRow("absolute entry") << "absolute" << QStringList{box(updateError("Uncompress"))} << 1 << false
                                    << false;
    QTest::newRow("not an archive") << "notzip" << QStringList{box(updateError("Uncompress"))} << 1 << false
                                    << false;
    QTest::newRow("archive without the updater") << "noupdater" << QStringList{box(kMissingText)} << 1 << false
                                                 << false;
    // The updater was unpacked and recorded before the launcher said no, so its folder stays for a
    // later settlement to remove.
    QTest::newRow("launcher refuses (elevation refused)") << "refused" << QStringList{box(kNotStartedText)} << 1
                                                          << true << true;
    // The unpacking succeeded, but the updater's bytes have changed since. The check has to notice
    // before it asks the launcher, hence one transfer and no request.
    QTest::newRow("updater swapped after unpacking") << "swapped" << QStringList{box(kNotStartedText)} << 1 << false
                                                     << true;
}

void TstTqcUpdateCheck::handOffFailures()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    PELORIN_REQUIRE_FTP();
    QVERIFY(servicesReady());
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    QFETCH(int, transfers);
    QFETCH(bool, launcherAsked);
    QFETCH(bool, folderStays);

    using W = ZipArchiveWriter;
    const QString archive = m_served + QStringLiteral("/COMMON/") + kArchive;
    const QString absoluteEntry = m_root.filePath(QStringLiteral("evil-absolute.txt"));
    QList<W::Entry> entries{W::folder("tqbupd_229/"), W::file("tqbupd_229/tqbupdater.exe", "MZ-updater")};
    if (kind == QLatin1String("noupdater"))
        entries = {W::folder("tqbupd_229/"), W::file("tqbupd_229/readme.txt", "read me")};
    else if (kind == QLatin1String("climb"))
        entries.append(W::file("tqbupd_229/../../evil.txt", "x"));
    else if (kind == QLatin1String("absolute"))
        entries.append(W::file(absoluteEntry, "x"));
    // The file of the row before is still there and would turn the "missing" row into a successful
    // download.
    QFile::remove(archive);
    if (kind == QLatin1String("notzip"))
        QVERIFY(TestFiles::write(archive, "not an archive"));
    else if (kind != QLatin1String("missing"))
        QVERIFY(W::write(archive, entries));
    QFile served(archive);
    // The condition stops at the first true part, so the "checksum" row does not even open the
    // file and the "missing" row fails to open it. Both get 64 times "f", which no served archive
    // here matches.
    const QString checksum = kind == QLatin1String("checksum") || !served.open(QIODevice::ReadOnly)
                                 ? QString(64, QLatin1Char('f'))
                                 : TestFiles::sha256Hex(served.readAll());
    served.close();
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|%1|%2").arg(kArchive, checksum), &error),
             qPrintable(error));
    QVERIFY(insertFileServer(QStringLiteral("127.0.0.1"), m_ftp.port(), ConnectConfigWriter::testRecordKey()));
    const QStringList transfersBefore = m_ftp.retrievedPaths();

    RecordingLauncher launcher(kind != QLatin1String("refused"));
    m_check->setLauncher(&launcher);
    QSignalSpy exits(m_check, &TqcUpdateCheck::exitRequested);
    DialogWatcher watcher;
    if (kind == QLatin1String("swapped")) {
        // The status "Uncompressed" marks the moment between unpacking and start. Update/Source
        // has to be recorded by then, because the path of the updater to overwrite is read from
        // it.
        watcher.onStatus = [](const QString &status) {
            if (status == QLatin1String("Uncompressed"))
                TestFiles::write(TqcSettings::settingsValue(QStringLiteral("Update/Source")).toString() +
                              QStringLiteral("/tqbupdater.exe"),
                          "MZ-something-else");
        };
    }
    // Without the temporary folder no folder of the download's own can be made there.
    const QString away = m_temp + QStringLiteral("-away");
    // Renamed instead of deleted, so that later rows get the same folder back. It is put back
    // right after the check, ahead of the comparisons, because a failing comparison leaves the
    // function at once.
    if (kind == QLatin1String("notemp"))
        QVERIFY(QDir().rename(m_temp, away));
    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(runCheck(false));
    if (kind == QLatin1String("notemp"))
        QVERIFY(QDir().rename(away, m_temp));

    QCOMPARE(answers.boxes, QStringList{box(kQuestionText)} + boxes);
    // Failures after the operator has said Yes are shown as critical; those that keep the check
    // from asking are warnings.
    QCOMPARE(answers.icons.last(), QMessageBox::Critical);
    QTRY_COMPARE(m_ftp.retrievedPaths().mid(transfersBefore.size()).size(), transfers);
    QCOMPARE(launcher.asked.size(), launcherAsked ? 1 : 0);
    // The folder goes after every failure up to the unpacking and stays once an updater was ready
    // to start.
    QCOMPARE(unpackFolders().size(), folderStays ? 1 : 0);
    if (launcherAsked)
        QCOMPARE(launcher.asked.first(), TqcSettings::settingsValue(QStringLiteral("Update/Source")).toString() +
                                             QStringLiteral("/tqbupdater.exe"));
    // Only a started updater ends the program.
    QCOMPARE(exits.count(), 0);
    QVERIFY(!QFileInfo::exists(absoluteEntry));
    // The climbing entry goes up two levels. From an unpack folder it would land in the temporary
    // folder, and from an archive unpacked straight into the temporary folder it would land in
    // m_root, so both places are looked at.
    QVERIFY(!QFileInfo::exists(m_root.filePath(QStringLiteral("evil.txt"))));
    QVERIFY(!QFileInfo::exists(m_temp + QStringLiteral("/evil.txt")));
}

void TstTqcUpdateCheck::credentialsThatDoNotDecipher()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    PELORIN_REQUIRE_FTP();
    QVERIFY(servicesReady());
    const QString archive = m_served + QStringLiteral("/COMMON/") + kArchive;
    // The content does not matter here, but the archive exists and its checksum in the row is
    // right, so the refused login is what remains as the cause.
    QVERIFY(ZipArchiveWriter::write(archive, {ZipArchiveWriter::folder("tqbupd_229/")}));
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|%1|").arg(kArchive) +
                              QString::fromLatin1(TqcFiles::fileSha256Hex(archive)),
                          &error),
             qPrintable(error));
    // Enciphered under another key: no user name and password, and the server refuses an anonymous login.
    QVERIFY(insertFileServer(QStringLiteral("127.0.0.1"), m_ftp.port(), "another key"));

    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(runCheck(false));
    QCOMPARE(answers.boxes, (QStringList{box(kQuestionText), box(updateError(QStringLiteral("Network")))}));
    // Nothing was unpacked, so there must be no record that the next check would try to settle.
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
}

void TstTqcUpdateCheck::localAddressNotDetected_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("the operator's check says why it cannot run") << true << QStringList{box(kNoAddressText)};
    QTest::newRow("the service link's check stays silent") << false << QStringList();
}

void TstTqcUpdateCheck::localAddressNotDetected()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(bool, manual);
    QFETCH(QStringList, boxes);
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON"), &error), qPrintable(error));
    // A record the settlement would clear if it ran: finding it unchanged afterwards proves that
    // the check stopped before that step.
    TqcSettings::setSettingsValue(QStringLiteral("Update/Version"), 2281u);
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    // The listener has closed at the end of its block, so the probe is refused and no local
    // address is found.
    m_global->localAddress().setProbePort(closedPort);

    BoxAnswerer answers(BoxAnswerer::No);
    const bool checked = m_check->checkForUpdates(manual);
    // Set back before the first comparison, so a failure here does not carry over to the tests
    // that follow and share the global object.
    m_global->localAddress().setProbePort(m_probe.serverPort());
    QVERIFY(!checked);
    // Neither the settlement nor the query ran.
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2281u);
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM UpdatesVersions")).value(0).value(0).toInt(), 0);
    QCOMPARE(answers.boxes, boxes);
    if (manual)
        QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY(!m_check->manualCheck());
    // Once the address is found again, the operator's check runs as ever.
    if (manual) {
        // With the address found again, this check also settles the stored 2281 and then goes on
        // to offer 229.0, which is why the question follows the first box.
        QVERIFY(runCheck(true));
        QCOMPARE(answers.boxes, boxes + QStringList{box(kQuestionText)});
    }
}

// In a plant without an update server whose address cannot be found either, the operator's check names the
// missing server: the first reason that applies. The service link's check stays silent.
void TstTqcUpdateCheck::noUpdateServerIsTheFirstReason()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    setUpdateServer(QStringLiteral("none"));
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    m_global->localAddress().setProbePort(closedPort);
    // The guard sets the port back on every way out, including a comparison that fails and returns
    // early.
    const auto probeAgain = qScopeGuard([this] { m_global->localAddress().setProbePort(m_probe.serverPort()); });
    BoxAnswerer answers(BoxAnswerer::No);
    // What counts here is the box, so the return value is left aside; the automatic check below is
    // the one tested for answering false.
    m_check->checkForUpdates(true);
    QCOMPARE(answers.boxes, QStringList{box(kNoServerText)});
    QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY(!m_check->checkForUpdates(false));
    // The list is unchanged, so the automatic check added no second box.
    QCOMPARE(answers.boxes, QStringList{box(kNoServerText)});
    QVERIFY(!m_check->manualCheck());
}

// However the box wraps its text, the name of the setting to set stays on one line: no line may break inside it,
// and what keeps it whole draws nothing.
void TstTqcUpdateCheck::settingNameKeptWhole()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    setUpdateServer(QStringLiteral("none"));
    const QString name = QStringLiteral("updatedb/server");
    QString text;
    QFont font;
    BoxAnswerer answers(BoxAnswerer::No);
    // The text and the font are copied while the box is open, since the label is gone once it has
    // been answered.
    answers.whileOpen = [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // This is the object name Qt itself gives the text label of a message box.
        QLabel *label = box ? box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")) : nullptr;
        if (label) {
            text = label->text();
            font = label->font();
        }
    };
    m_check->checkForUpdates(true);
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 1, 20000);

    // Where the name stands in the text, whatever invisible marks lie between its letters.
    int start = -1;
    int end = -1;
    // Tries each position as a start and walks along the text and the name together. The name has
    // 15 characters; with one joiner after the slash the match covers 16, so end becomes start +
    // 16 while matched stops at 15.
    for (int at = 0; at < text.size() && end < 0; ++at) {
        int matched = 0;
        int i = at;
        for (; i < text.size() && matched < name.size(); ++i) {
            // Format characters are skipped only once a letter has matched, so start falls on the
            // first letter of the name and not on a mark before it.
            if (matched > 0 && text.at(i).category() == QChar::Other_Format)
                continue;
            if (text.at(i) != name.at(matched))
                break;
            ++matched;
        }
        if (matched == name.size()) {
            start = at;
            end = i;
        }
    }
    QVERIFY2(start >= 0, qPrintable(text));
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    lines.setPosition(start);
    // The first place after the start where a line may break. -1 means there is none; otherwise it
    // must not come before the end of the name. A break allowed right behind the slash would be at
    // start + 9 and fail.
    const int next = lines.toNextBoundary();
    QVERIFY2(next < 0 || next >= end, qPrintable(QStringLiteral("a line may break after \"%1\"")
                                                     .arg(text.mid(start, next - start))));
    const QFontMetrics metrics(font);
    // Equal widths in the box's own font show that the extra characters take no room, so the
    // operator sees the plain name.
    QCOMPARE(metrics.horizontalAdvance(text.mid(start, end - start)), metrics.horizontalAdvance(name));
}

void TstTqcUpdateCheck::menuEntryChecksByHand()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QAction *action = m_check->checkAction();
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Check for updates"));
    // Nothing on offer: only a check by hand says so.
    BoxAnswerer answers(BoxAnswerer::No);
    // One spy watches both runs, so the count goes from 1 to 2. trigger() returns no result, which
    // is why the end signal is waited for instead of using runCheck.
    QSignalSpy ended(m_check, &TqcUpdateCheck::checkEnded);
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QCOMPARE(answers.boxes, QStringList{box(kLatestText)});
    QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Information});
    QVERIFY(!m_check->manualCheck());
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|228|3|COMMON"), &error), qPrintable(error));
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 60000);
    QCOMPARE(answers.boxes, (QStringList{box(kLatestText), box(kQuestionText)}));
}

void TstTqcUpdateCheck::checkAskedWhileOneRuns()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON"), &error), qPrintable(error));
    BoxAnswerer answers(BoxAnswerer::No);
    int nested = 0;
    // A reconnection's check while the question is open, and the operator's.
    answers.whileOpen = [&]() {
        // A check asked while one is under way answers true but joins the running one: nested
        // reaches 1, and there is still a single box and a single end signal.
        if (m_check->checkForUpdates(false))
            ++nested;
        m_check->checkAction()->trigger();
        m_check->checkUpdates();
    };
    QVERIFY(runCheck(false));
    QCOMPARE(nested, 1);
    QCOMPARE(answers.boxes, QStringList{box(kQuestionText)});
    QVERIFY(!QSqlDatabase::contains(TqcUpdateCheck::connectionName()));
    // Once it has ended, a check runs again.
    answers.whileOpen = nullptr;
    // The callback had to be cleared first, or it would ask for nested checks again and nested
    // would no longer tell about the first run alone.
    QVERIFY(runCheck(false));
    QCOMPARE(answers.boxes, (QStringList{box(kQuestionText), box(kQuestionText)}));
    // Checks asked while the update database is asked: one question still.
    QSignalSpy ended(m_check, &TqcUpdateCheck::checkEnded);
    // Here the first check has only just been started and no box is open yet. The three calls
    // after it must not start a second one, so one end signal and one further box are expected for
    // all four.
    QVERIFY(m_check->checkForUpdates(false));
    QVERIFY(m_check->checkForUpdates(true));
    m_check->checkUpdates();
    QVERIFY(m_check->reportInstalledVersion());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QCOMPARE(answers.boxes, (QStringList{box(kQuestionText), box(kQuestionText), box(kQuestionText)}));
    // No downloaded version is on record, so even reportInstalledVersion() has nothing to write.
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM UpdatesVersions")).value(0).value(0).toInt(), 0);
}

void TstTqcUpdateCheck::frozenUpdateDatabase_data()
{
    QTest::addColumn<QString>("marker");   // what the client sends last before the server stops answering
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("settle");      // an installed update to report first
    QTest::addColumn<QString>("told");     // what the operator is told (%1: the port); empty: nothing

    // The empty marker holds the link from its opening, so the client waits for the greeting; this
    // failure names host and port, unlike the one during the query.
    QTest::newRow("frozen before it greets")
        << QString() << true << false
        << QStringLiteral("The update check cannot run: the update database on 127.0.0.1 port %1 did not answer: ...");
    QTest::newRow("frozen when asked for updates")
        << QStringLiteral("FROM Updates") << true << false
        << QStringLiteral("The update check cannot run: the update database did not answer: ...");
    // An automatic check tells the operator nothing, and with the link silent at the report it
    // does not get as far as the offer either.
    QTest::newRow("frozen when told the installed version")
        << QStringLiteral("INTO UpdatesVersions") << false << true << QString();
}

// The window goes on while the update database does not answer; the check gives up after its time-out, closes
// its link, and the operator's check says why.
void TstTqcUpdateCheck::frozenUpdateDatabase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, marker);
    QFETCH(bool, manual);
    QFETCH(bool, settle);
    QFETCH(QString, told);
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON"), &error), qPrintable(error));
    if (settle)
        TqcSettings::setSettingsValue(QStringLiteral("Update/Version"), 2281u);
    EventLoopGaps gaps;
    auto *tap = new FreezingTap(marker.toLatin1(), gaps.lastTurn);
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()), tap);
    QVERIFY(proxy.up());
    // A numeric address, because the MariaDB client takes "localhost" for the local socket and
    // would go past the proxy.
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/server"), QStringLiteral("127.0.0.1"));
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/port"), proxy.port());

    BoxAnswerer answers(BoxAnswerer::No);
    // Called last before the check, so only the loop's behaviour during the check is measured.
    gaps.restart();
    m_check->checkForUpdates(manual);
    // The check gives up and closes its link to the update database, and the operator is told.
    QTRY_VERIFY_WITH_TIMEOUT(tap->links.load() > 0 && tap->openLinks.load() == 0, 120000);
    if (!told.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QSqlDatabase::contains(TqcUpdateCheck::connectionName()), 20000);

    // Makes sure that the marker was met; otherwise the check would have run normally and the rest
    // would prove nothing.
    QVERIFY(tap->frozenLinks.load() > 0);
    // Two views of the same demand: no link had to be cut because the GUI thread stood still, and
    // the longest measured gap is below the same 200 ms.
    QCOMPARE(tap->stalls.load(), 0);
    QVERIFY2(gaps.longestMs() < FreezingTap::kStallMs, qPrintable(QString::number(gaps.longestMs())));
    // Only the text of the connect failure has a place for the port; arg() on a text without one
    // would just print a warning.
    const QString text = told.contains(QLatin1String("%1")) ? told.arg(proxy.port()) : told;
    const QStringList expected = told.isEmpty() ? QStringList() : QStringList{box(text)};
    QVERIFY2(sameBoxes(answers.boxes, expected), qPrintable(answers.boxes.join(QLatin1Char('\n'))));
    // Also holds for the row that settles: the record is gone although the server's answer to the
    // report never arrived.
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
    QVERIFY(!m_check->manualCheck());
}

// The program may end while the update database does not answer: the check's thread gives up within its
// time-outs, and nothing of the check comes after the window.
void TstTqcUpdateCheck::windowClosedWhileTheUpdateDatabaseIsFrozen()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    EventLoopGaps gaps;
    auto *tap = new FreezingTap(QByteArray(), gaps.lastTurn);
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()), tap);
    QVERIFY(proxy.up());
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/server"), QStringLiteral("127.0.0.1"));
    TqcSettings::setSettingsValue(QStringLiteral("updatedb/port"), proxy.port());
    BoxAnswerer answers(BoxAnswerer::No);
    QVERIFY(m_check->checkForUpdates(true));
    // Waits until the check's thread is really stuck on the silent link, so the window is closed
    // in the middle of the wait and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(tap->frozenLinks.load() > 0, 20000);
    QCOMPARE(tap->stalls.load(), 0);

    m_window.reset();
    m_check = nullptr;
    // The connection name has to be free as soon as the window is gone, not just when the time-out
    // has passed.
    QVERIFY(!QSqlDatabase::contains(TqcUpdateCheck::connectionName()));
    // Delivers whatever the check's thread may still have posted to the GUI thread, so a box that
    // came after the window would show up in the next comparison.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answers.boxes, QStringList());
    // The link itself may close later than the window, but it does have to close: the 20 seconds
    // leave room for the client's own time-out.
    QTRY_COMPARE_WITH_TIMEOUT(tap->openLinks.load(), 0, 20000);
}

void TstTqcUpdateCheck::oldVersionWarning_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no minimum") << 0 << false;
    QTest::newRow("the running major version") << 228 << false;
    QTest::newRow("older minimum") << 100 << false;
    QTest::newRow("newer minimum") << 229 << true;
    // Taken as an unsigned 32-bit number, -1 is 4294967295, far above 228, so the warning appears.
    QTest::newRow("negative compares unsigned") << -1 << true;
}

void TstTqcUpdateCheck::oldVersionWarning()
{
    QFETCH(int, minimum);
    QFETCH(bool, warned);
    std::unique_ptr<TqcGlobal> own;
    TqcGlobal *global = m_global.get();
    // This test needs neither database nor keyring, so when the shared object was not made it
    // brings its own for the length of the row.
    if (!global) {
        own = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-update-none"));
        global = own.get();
    }
    global->serverAccept().setMinVersion(minimum);
    BoxAnswerer answers(BoxAnswerer::No);
    m_check->checkForOldVersion();
    // The shared object outlives the row, and a minimum left in it would reach the tests that
    // follow.
    global->serverAccept().setMinVersion(0);
    QCOMPARE(answers.boxes,
             warned ? QStringList{box(QStringLiteral(
                          "You are using an old version of the program. Please contact Tormel support."))}
                    : QStringList());
}

void TstTqcUpdateCheck::credentials_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const QByteArray key = ConnectConfigWriter::testRecordKey();
    QTest::newRow("user and password") << ConnectConfigWriter::data(QStringLiteral("j\u00fcrgen"), kFtpPassword, key)
                                       << true << QStringLiteral("j\u00fcrgen") << kFtpPassword;
    // The stored form is hexadecimal text, and its letters must be read in either case.
    QTest::newRow("lower-case hexadecimal")
        << ConnectConfigWriter::data(kFtpUser, kFtpPassword, key).toLower() << true << kFtpUser << kFtpPassword;
    // The record can be read as such, so the answer is true, but the names do not decipher: both
    // come back empty instead of keeping their old values.
    QTest::newRow("enciphered under another key") << ConnectConfigWriter::data(kFtpUser, kFtpPassword, "other")
                                                  << true << QString() << QString();
    // Refused as a record: the answer is false and the caller's two strings are not touched, which
    // the word "kept" makes visible.
    QTest::newRow("not a stored record") << QStringLiteral("0011223344556677") << false << "kept" << "kept";
    QTest::newRow("empty") << QString() << false << "kept" << "kept";
}

void TstTqcUpdateCheck::credentials()
{
    QFETCH(QString, data);
    QFETCH(bool, restored);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // Filled beforehand so that "left alone" can be told from "set to empty", the two outcomes the
    // failing rows differ in.
    QString gotUser = QStringLiteral("kept");
    QString gotPassword = QStringLiteral("kept");
    // Called on the class, without a window, database or keyring, so these rows run on every
    // machine.
    QCOMPARE(TqcUpdateCheck::decodeCredentials(data.toLatin1(), 3, ConnectConfigWriter::testRecordKey(), gotUser,
                                               gotPassword),
             restored);
    QCOMPARE(gotUser, user);
    QCOMPARE(gotPassword, password);
}

// Builds the QApplication that the widgets and message boxes need. The .moc file is included below
// because the test class with its Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TstTqcUpdateCheck)
#include "tst_tqcupdatecheck.moc"
