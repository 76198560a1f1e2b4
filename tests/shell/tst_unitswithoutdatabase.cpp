// The road from a packet to its acknowledgement waits for no database: with the agent's database frozen
// (SIGSTOP) or stopped, units announced to sessions of each filter kind are acknowledged at once, wait as Taken
// in the journal, and once the database answers again each is filtered and printed exactly once per session
// that takes it. A PRMDM packet, whose unit is in the database alone, waits for it without holding back the
// others. Nor do the restore of the saved sessions and the resume of the journal's units at the accept answer. Only
// the link, dropped, waits for the database before it connects again. Nor does the window: with the database
// frozen and another program holding the journal its event loop is never held for 200 ms.
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqclogwriter.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvpacket.h"
#include "shell/tqcmainwindow.h"

#include "tests/support/agentrig.h"
#include "tests/support/journalholder.h"
#include "tests/support/ownmariadb.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/stallmeter.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSet>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QByteArray kRecordKey("record key without database");
const QString kServerId = QStringLiteral("SRV-NODB");
const QString kFormat = QStringLiteral("Nodb Label");

const char kDefinition[] =
    "<PXReport version=\"2.20\" name=\"Nodb Label\" type=\"report\"><options><pagesize>A6</pagesize>"
    "<fontname>Arial</fontname><fontsize>9</fontsize></options>"
    "<datasources><datasource id=\"unit\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
    "SELECT UnitID FROM Units WHERE UnitID = $P{UnitID}</datasource></datasources>"
    "<reportheader id=\"RH\" height=\"20\"><field id=\"fUnit\" posX=\"0\" posY=\"0\" width=\"80\" height=\"6\" "
    "ftype=\"tpl\">Unit $P{UnitID}</field></reportheader></PXReport>";

// Units 9101-9106 of lot 91; the odd ones have an erased storage drive with its record, 9101-9103 belong to ann.
constexpr quint32 kFirst = 9101;
constexpr quint32 kLast = 9106;
constexpr quint32 kMdmUnit = 9107;   // of bob, no drive

QStringList pdfsIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    return names;
}

QStringList pdfNames(const QList<quint32> &units)
{
    QStringList names;
    for (quint32 unit : units)
        names << QString::number(unit) + QStringLiteral(".pdf");
    names.sort();
    return names;
}

} // namespace

class TstUnitsWithoutDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unitsAreAcknowledgedAndPrintedOnceTheDatabaseAnswers_data();
    void unitsAreAcknowledgedAndPrintedOnceTheDatabaseAnswers();
    void restoreAndResumeWaitForNoDatabase();
    void linkComesBackOnlyOnceTheDatabaseAnswers();
    void windowAnswersWhileTheDatabaseIsFrozenAndTheJournalHeld();

private:
    QTemporaryDir m_work;
    OwnMariaDb m_server;
    std::unique_ptr<AgentRig> m_rig;
    int m_connections = 0;
};

void TstUnitsWithoutDatabase::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(m_work.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_work.filePath(QStringLiteral("config")));
    QApplication::setQuitOnLastWindowClosed(false);
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
    QString error;
    QVERIFY2(m_server.start(m_work.filePath(QStringLiteral("db")), &error), qPrintable(error));
    m_server.takeOverEnvironment();
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
    const TestDatabase &db = m_rig->db();
    QVERIFY(ReportFormatWriter::insert(db, 1, kFormat, ReportFormatWriter::params(1, 0),
                                       ReportFormatWriter::dataV0(QByteArray(kDefinition))));
    QVERIFY(db.insert("Lots", {{"LotID", 91}, {"Number", "L-91"}}));
    for (quint32 unit = kFirst; unit <= kMdmUnit; ++unit) {
        const QString user = unit <= kFirst + 2 ? QStringLiteral("ann") : QStringLiteral("bob");
        QVERIFY(db.insert("Units", {{"UnitID", unit}, {"LotID", 91}, {"User", user}}));
        if (unit % 2 == 1 && unit != kMdmUnit)
            QVERIFY(db.insert("Units_Devices", {{"UnitID", unit}, {"Category", "STORAGE"}, {"Erased", 4},
                                                {"Data", "record"}}));
    }
}

void TstUnitsWithoutDatabase::cleanupTestCase()
{
    m_server.thaw();
    m_rig.reset();
}

void TstUnitsWithoutDatabase::unitsAreAcknowledgedAndPrintedOnceTheDatabaseAnswers_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("frozen") << true;
    QTest::newRow("stopped") << false;
}

void TstUnitsWithoutDatabase::unitsAreAcknowledgedAndPrintedOnceTheDatabaseAnswers()
{
    QFETCH(bool, frozen);
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_rig->writeDatabaseSettings();
    TqcPrintJobs::instance()->setRetryPauses(200, 1000);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    TqcUnitJournal journal(out.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });

    int startDelay = 0;
    auto window = std::make_unique<TqcMainWindow>(nullptr, startDelay, false);
    m_rig->attach(*window);
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return window->tabTexts().contains(QStringLiteral("Main")); }, 20000));
    QVERIFY(m_rig->accept(++m_connections, kServerId, kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->global()->serverAccept().serverId(), kServerId, 20000);

    // Every unit, the units with removed disks, the units of ann by the operator's condition.
    struct Session
    {
        QString letter;
        bool removedDisks;
        QString condition;
        QList<quint32> printed;
    };
    const QList<Session> sessions = {
        {QStringLiteral("A"), false, QString(), {9101, 9102, 9103, 9104, 9105, 9106, kMdmUnit}},
        {QStringLiteral("B"), true, QString(), {9101, 9103, 9105}},
        {QStringLiteral("C"), false, QStringLiteral("Units.User = 'ann'"), {9101, 9102, 9103}}};
    for (const Session &session : sessions) {
        TqxSessionConf conf;
        conf.sName = QStringLiteral("Session ") + session.letter;
        conf.bIsPrinter = false;
        conf.sPrinter = out.filePath(session.letter);
        QVERIFY(QDir().mkpath(conf.sPrinter));
        conf.sLayout = kFormat;
        conf.sReportDef = QString::fromLatin1(kDefinition);
        conf.nCopies = 1;
        conf.sUser = QStringLiteral("All");
        conf.bPrintForRemoved = session.removedDisks;
        conf.sSQLQuery = session.condition;
        window->OnCreateNewSession(conf);
    }
    m_rig->server().clearReceived();

    QVERIFY(frozen ? m_server.freeze() : m_server.shutdown());
    // Should the GUI thread wait for the database, it is let go after a while and the test fails, not hangs.
    std::thread release([this, frozen] {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        if (frozen)
            m_server.thaw();
    });
    const auto joinRelease = qScopeGuard([&] { release.join(); });

    QElapsedTimer clock;
    clock.start();
    CNSVPacket::MdmPacket mdm;
    mdm.sServerId = kServerId;
    mdm.nUnitId = kMdmUnit;
    mdm.nFlag = 1;
    QVERIFY(m_rig->server().sendMdmPacket(mdm));
    for (quint32 unit = kFirst; unit <= kLast; ++unit) {
        const QString user = unit <= kFirst + 2 ? QStringLiteral("ann") : QStringLiteral("bob");
        QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL,
                                               AgentRig::unitPacket(kServerId, QStringLiteral("WS-1"), user, 91, unit)));
    }
    const QList<quint32> announced = {9101, 9102, 9103, 9104, 9105, 9106};
    QTRY_VERIFY_WITH_TIMEOUT(QSet<quint32>(announced.cbegin(), announced.cend())
                                 .subtract([&] {
                                     const QList<quint32> acked = m_rig->server().acknowledgedUnitIds();
                                     return QSet<quint32>(acked.cbegin(), acked.cend());
                                 }())
                                 .isEmpty(),
                             20000);
    const qint64 acknowledgedAfter = clock.elapsed();
    QVERIFY2(acknowledgedAfter < 2500,
             qPrintable(QStringLiteral("acknowledged after %1 ms").arg(acknowledgedAfter)));

    // While the database does not answer nothing is decided: every part waits as Taken, nothing is printed.
    QTest::qWait(frozen ? 500 : 1500);
    const QList<TqcUnitJournal::Unit> pending = journal.pendingUnits();
    QCOMPARE(pending.size(), announced.size());
    for (const TqcUnitJournal::Unit &unit : pending) {
        QCOMPARE(unit.sessions.size(), sessions.size());
        for (const TqcUnitJournal::SessionPart &part : unit.sessions)
            QCOMPARE(int(part.state), int(TqcUnitJournal::Taken));
    }
    QVERIFY(!m_rig->server().acknowledgedUnitIds().contains(kMdmUnit));
    for (const Session &session : sessions)
        QCOMPARE(pdfsIn(out.filePath(session.letter)), QStringList());

    QVERIFY(frozen ? m_server.thaw() : m_server.startAgain());
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->server().acknowledgedUnitIds().contains(kMdmUnit), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(journal.unitCount(), 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() + TqcPrintJobs::instance()->waiting() == 0, 30000);
    // Exactly once: a second print would have moved the first file aside as "<unit>_1.pdf".
    for (const Session &session : sessions)
        QCOMPARE(pdfsIn(out.filePath(session.letter)), pdfNames(session.printed));
    QCOMPARE(m_rig->server().acknowledgedUnitIds().count(kMdmUnit), 1);

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The database freezes right after the link connects: the accept answer's restore of the saved sessions and the
// resume of the journal's units load their formats without holding the window, so the units announced then are
// acknowledged while the database is still frozen; once it answers each is printed by its session.
void TstUnitsWithoutDatabase::restoreAndResumeWaitForNoDatabase()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_rig->writeDatabaseSettings();
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const auto session = [&](const QString &letter) {
        TqxSessionConf conf;
        conf.sName = QStringLiteral("Session ") + letter;
        conf.bIsPrinter = false;
        conf.sPrinter = out.filePath(letter);
        conf.sLayout = kFormat;
        conf.nCopies = 1;
        conf.sUser = QStringLiteral("All");
        return conf;
    };
    const TqxSessionConf saved = session(QStringLiteral("A"));
    const TqxSessionConf gone = session(QStringLiteral("Q"));
    QVERIFY(QDir().mkpath(saved.sPrinter) && QDir().mkpath(gone.sPrinter));
    {
        QSettings store(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        TqxSessionStore::save(store, {saved});
    }
    TqcUnitJournal journal(out.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    // Taken at an earlier start for a session that is not open now.
    const TqxAuditData held(kServerId, QStringLiteral("WS-1"), QStringLiteral("HW"), QStringLiteral("bob"), QString(), 91,
                            9105, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
    QCOMPARE(journal.recordUnit(held, {gone}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(held, gone.sName, TqcUnitJournal::Accepted));
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });

    int startDelay = 0;
    auto window = std::make_unique<TqcMainWindow>(nullptr, startDelay, true);
    m_rig->attach(*window);
    window->show();
    QVERIFY(m_rig->server().waitForConnection(20000, m_connections));
    m_rig->server().clearReceived();

    QVERIFY(m_server.freeze());
    // Should the window wait for the database, it is let go after a while and the test fails, not hangs.
    std::atomic<bool> thawed{false};
    QSemaphore finished;
    std::thread release([this, &thawed, &finished] {
        (void)finished.tryAcquire(1, 20000);
        thawed = true;
        m_server.thaw();
    });
    const auto joinRelease = qScopeGuard([&] {
        finished.release();
        release.join();
    });
    QVERIFY(m_rig->accept(++m_connections, kServerId, kRecordKey));
    const QList<quint32> announced = {9101, 9102, 9103, 9104};
    for (quint32 unit : announced)
        QVERIFY(m_rig->server().sendUnitPacket(
            CNSVPacket::CodePRNCL, AgentRig::unitPacket(kServerId, QStringLiteral("WS-1"), QStringLiteral("ann"), 91, unit)));
    const auto acknowledged = [&] { return m_rig->server().acknowledgedUnitIds().size() >= announced.size(); };
    QVERIFY(QTest::qWaitFor(acknowledged, 30000));
    QVERIFY2(!thawed, "the units were acknowledged only once the database answered");
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), announced);
    QVERIFY(window->sessionView(QStringLiteral("Session A")));

    QVERIFY(m_server.thaw());
    QTRY_COMPARE_WITH_TIMEOUT(pdfsIn(saved.sPrinter), pdfNames(announced), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(pdfsIn(gone.sPrinter), pdfNames({9105}), 60000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(journal.unitCount(), 0, 60000);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The database freezes and the server drops the link: the link comes back only once the database answers (a server
// routes units to the agents connected to it). Connected again, the units announced while the database is frozen
// once more are acknowledged, and once it answers each is printed.
void TstUnitsWithoutDatabase::linkComesBackOnlyOnceTheDatabaseAnswers()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_rig->writeDatabaseSettings();
    QTemporaryDir out;
    QVERIFY(out.isValid());
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = false;
    conf.sPrinter = out.filePath(QStringLiteral("A"));
    conf.sLayout = kFormat;
    conf.nCopies = 1;
    conf.sUser = QStringLiteral("All");
    QVERIFY(QDir().mkpath(conf.sPrinter));
    {
        QSettings store(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        TqxSessionStore::save(store, {conf});
    }
    TqcUnitJournal journal(out.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });

    int startDelay = 0;
    auto window = std::make_unique<TqcMainWindow>(nullptr, startDelay, true);
    m_rig->attach(*window);
    window->router()->setTickIntervals(20, 1000);
    window->show();
    QVERIFY(m_rig->server().waitForConnection(20000, m_connections));
    QVERIFY(m_rig->accept(++m_connections, kServerId, kRecordKey));
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionView(QStringLiteral("Session A")), 20000);

    // The link drops while the database is frozen: each countdown ends with the database asked off the window's
    // thread, and with no answer the next countdown starts; the server sees no connection meanwhile.
    QVERIFY(m_server.freeze());
    const auto thawAtEnd = qScopeGuard([this] { m_server.thaw(); });
    m_rig->server().abortConnection();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->databaseRefusals() >= 2, 120000);
    QCOMPARE(m_rig->server().connectionCount(), m_connections);
    QVERIFY(m_server.thaw());
    QVERIFY(m_rig->server().waitForConnection(60000, m_connections));
    QVERIFY(m_rig->accept(++m_connections, kServerId, kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: ") + kServerId, 20000);

    // Connected, the units it brings are acknowledged from the journal while the database is frozen again, and
    // printed once it answers.
    QVERIFY(m_server.freeze());
    std::atomic<bool> thawed{false};
    QSemaphore finished;
    std::thread release([this, &thawed, &finished] {
        (void)finished.tryAcquire(1, 30000);
        thawed = true;
        m_server.thaw();
    });
    const auto joinRelease = qScopeGuard([&] {
        finished.release();
        release.join();
    });
    m_rig->server().clearReceived();
    const QList<quint32> announced = {9101, 9102};
    for (quint32 unit : announced)
        QVERIFY(m_rig->server().sendUnitPacket(
            CNSVPacket::CodePRNCL, AgentRig::unitPacket(kServerId, QStringLiteral("WS-1"), QStringLiteral("ann"), 91, unit)));
    QVERIFY(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= announced.size(); }, 20000));
    QVERIFY2(!thawed, "the units were acknowledged only once the database answered");
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), announced);

    QVERIFY(m_server.thaw());
    QTRY_COMPARE_WITH_TIMEOUT(pdfsIn(conf.sPrinter), pdfNames(announced), 60000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(journal.unitCount(), 0, 60000);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Units arrive and print while another program holds the journal past its busy time-out, then the database
// freezes too: their rows and the receipts of test packets wait for the journal, and a timer on the GUI thread
// never finds its event loop held for 200 ms. Once both answer again every unit is printed and every row is in
// Cust_TPXLog, each once. The log writer is wired as the program wires it.
void TstUnitsWithoutDatabase::windowAnswersWhileTheDatabaseIsFrozenAndTheJournalHeld()
{
    const QList<quint32> printedWhileHeld = {9101, 9102, 9103};
    const QList<quint32> announcedWhileFrozen = {9104, 9105, 9106};
    constexpr int kTestPackets = 3;
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_rig->writeDatabaseSettings();
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcPrintJobs::instance()->setRetryPauses(200, 1000);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    TqcUnitJournal journal(out.filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });

    int startDelay = 0;
    auto window = std::make_unique<TqcMainWindow>(nullptr, startDelay, false);
    m_rig->attach(*window);
    // As the program has it: the writer follows the database's answers.
    auto writer = std::make_unique<TqcLogWriter>(&journal);
    const auto stopWriter = qScopeGuard([&] { writer.reset(); });
    QObject::connect(window->router(), &TqcUnitRouter::databaseOpened, writer.get(), &TqcLogWriter::retryNow);
    writer->followDatabaseAnswers(TqcDatabaseLane::filters());
    writer->start();
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return window->tabTexts().contains(QStringLiteral("Main")); }, 20000));
    QVERIFY(m_rig->accept(++m_connections, kServerId, kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->global()->serverAccept().serverId(), kServerId, 20000);
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = false;
    conf.sPrinter = out.filePath(QStringLiteral("A"));
    QVERIFY(QDir().mkpath(conf.sPrinter));
    conf.sLayout = kFormat;
    conf.sReportDef = QString::fromLatin1(kDefinition);
    conf.nCopies = 1;
    conf.sUser = QStringLiteral("All");
    window->OnCreateNewSession(conf);
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionView(conf.sName), 20000);
    m_rig->server().clearReceived();
    // Each log row since now as "<status> <unit>", on a connection of its own: the earlier tests' connections
    // died with the server they stopped.
    const auto logRows = [this](qint64 afterId) {
        QStringList rows;
        QSqlQuery query(m_rig->db().connection(QStringLiteral("stall-readback")));
        if (query.exec(QStringLiteral("SELECT ID, Status, UnitID FROM Cust_TPXLog WHERE ID > %1").arg(afterId))) {
            while (query.next())
                rows << query.value(1).toString() + QLatin1Char(' ') + query.value(2).toString();
        }
        rows.sort();
        return rows;
    };
    qint64 rowsBefore = 0;
    {
        QSqlQuery last(m_rig->db().connection(QStringLiteral("stall-readback")));
        QVERIFY(last.exec(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM Cust_TPXLog")) && last.next());
        rowsBefore = last.value(0).toLongLong();
    }
    const auto announce = [this](quint32 unit, const QString &user) {
        return m_rig->server().sendUnitPacket(
            CNSVPacket::CodePRNCL,
            AgentRig::unitPacket(kServerId, QStringLiteral("WS-1"), user, unit == 0 ? 0 : 91, unit));
    };
    const auto acknowledged = [this](quint32 unit) { return m_rig->server().acknowledgedUnitIds().count(unit); };

    // Units in the journal when another program takes it: they print while it holds it, their rows waiting.
    for (quint32 unit : printedWhileHeld)
        QVERIFY(announce(unit, QStringLiteral("ann")));
    QTRY_VERIFY_WITH_TIMEOUT(acknowledged(printedWhileHeld.last()) == 1, 20000);
    // Counted here, on this thread: the way tells of its failed commits from its own.
    int failed = 0;
    QObject counter;
    QObject::connect(TqcUnitWay::instance(), &TqcUnitWay::commitFailed, &counter, [&failed] { ++failed; },
                     Qt::QueuedConnection);
    JournalHolder holder;
    QString error;
    QVERIFY2(holder.hold(journal.path(), &error), qPrintable(error));
    StallMeter meter;
    meter.start();
    QTRY_COMPARE_WITH_TIMEOUT(pdfsIn(conf.sPrinter), pdfNames(printedWhileHeld), 60000);

    // Then the database freezes too. Should the window wait for it, it is let go after a while and the test
    // fails, not hangs.
    QVERIFY(m_server.freeze());
    QSemaphore finished;
    std::thread release([this, &finished] {
        (void)finished.tryAcquire(1, 60000);
        m_server.thaw();
    });
    const auto joinRelease = qScopeGuard([&] {
        finished.release();
        release.join();
    });
    const int failedBefore = failed;
    // Test packets are acknowledged without the journal, their receipt rows waiting for it alone; the units after
    // them wait for the journal unacknowledged.
    for (int i = 0; i < kTestPackets; ++i)
        QVERIFY(announce(0, QStringLiteral("test")));
    for (quint32 unit : announcedWhileFrozen)
        QVERIFY(announce(unit, QStringLiteral("ann")));
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged(0), kTestPackets, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(failed >= failedBefore + 2, 60000);
    QCOMPARE(acknowledged(announcedWhileFrozen.first()), 0);
    meter.stop();
    qInfo("The longest stall of the GUI thread's event loop: %lld ms", meter.longestMs());

    QVERIFY(m_server.thaw());
    holder.release();
    QTRY_VERIFY_WITH_TIMEOUT(acknowledged(announcedWhileFrozen.last()) == 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(pdfsIn(conf.sPrinter), pdfNames(printedWhileHeld + announcedWhileFrozen), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(journal.unitCount(), 0, 60000);
    QVERIFY(TqcUnitWay::instance()->flush(60000));
    QTRY_COMPARE_WITH_TIMEOUT(journal.logRowCount(), 0, 60000);
    QStringList expected;
    for (int i = 0; i < kTestPackets; ++i)
        expected << QStringLiteral("RECV 0");
    for (quint32 unit : printedWhileHeld + announcedWhileFrozen)
        expected << QStringLiteral("RECV %1").arg(unit) << QStringLiteral("PRINT %1").arg(unit)
                 << QStringLiteral("OK %1").arg(unit);
    expected.sort();
    const QStringList rows = logRows(rowsBefore);
    QCOMPARE(rows, expected);
    QVERIFY2(meter.longestMs() < 200, qPrintable(QStringLiteral("the window stalled %1 ms").arg(meter.longestMs())));

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char *argv[])
{
    const int held = JournalHolder::holdIfAsked(argc, argv);
    if (held >= 0)
        return held;
    QTEST_MAIN_IMPL(TstUnitsWithoutDatabase)
}
#include "tst_unitswithoutdatabase.moc"
