// The one owner of the running prints against the real MariaDB: the bound across sessions, the order of the
// waiting starts, dropping one session's waiting prints, stopping and joining at the exit with prints that
// take their time, prints that wait while the database is away, and the unit journal's part of each print.
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"
#include "unitsources/unitdatasourcefactory.h"

#include "tests/agent/core/printrecorder.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/testtcpproxy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Print threads of this process, by the name the system shows (Linux; -1 elsewhere).
int threadCount()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    int count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pelorin-print")
            ++count;
    }
    return count;
}

// The working definition, its unit's row taking that long on the database.
QString slowDefinition(const QString &seconds)
{
    QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    return definition.replace(QLatin1String("SELECT UnitID"),
                              QStringLiteral("SELECT SLEEP(%1) AS Pause, UnitID").arg(seconds));
}

// One line per number up to the count: a print that is still writing its pages for a while.
QString longDefinition(int rows)
{
    return QStringLiteral(
               "<PXReport version=\"2.20\" name=\"Long\" type=\"report\">"
               "<options><pagesize>A5</pagesize><fontname>Arial</fontname><fontsize>9</fontsize></options>"
               "<datasources><datasource id=\"rows\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
               "SELECT seq FROM seq_1_to_%1</datasource></datasources>"
               "<details><detail id=\"dtRow\" height=\"5\" datasource=\"rows\"><items>"
               "<field id=\"fRow\" posX=\"0\" posY=\"0\" width=\"60\" height=\"4\">rows.seq</field>"
               "</items></detail></details></PXReport>")
        .arg(rows);
}

// Holds back what the server says on every connection from the first silenced one on (the greeting, first of
// all): a client on it waits as for a server that does not answer, until the test lets the held bytes go
// (releaseLater) or the connection ends.
class SilentLinkTap : public TestTcpTap
{
public:
    explicit SilentLinkTap(int firstSilent) : m_firstSilent(firstSilent) {}

    bool silentLinkOpen() const { return m_open.load() > 0; }

    // From any thread: what was held, and what comes later, goes on after ms.
    void releaseLater(int ms)
    {
        QMetaObject::invokeMethod(
            this, [this, ms] { QTimer::singleShot(ms, this, [this] { release(); }); }, Qt::QueuedConnection);
    }

    void opened(int link) override
    {
        if (link >= m_firstSilent)
            ++m_open;
    }
    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (link < m_firstSilent || direction == ToServer || m_released)
            forward(link, direction, bytes);
        else
            m_held.append({link, bytes});
    }
    void ended(int link, Direction direction) override
    {
        if (link >= m_firstSilent && direction == ToServer)
            --m_open;
        forwardEnd(link, direction);
    }

private:
    void release()
    {
        m_released = true;
        for (const auto &held : qAsConst(m_held))
            forward(held.first, ToClient, held.second);
        m_held.clear();
    }

    const int m_firstSilent;
    std::atomic<int> m_open{0};
    bool m_released = false;   // the proxy's thread only
    QList<QPair<int, QByteArray>> m_held;
};

// Passes everything until the client sends what `stalls` recognises on a connection; from then on the server's
// answers on that connection are held back for good: a client waiting for one waits as for a server that froze.
class StallingTap : public TestTcpTap
{
public:
    explicit StallingTap(std::function<bool(const QByteArray &)> stalls) : m_stalls(std::move(stalls)) {}

    bool stalled() const { return m_stalled.load(); }

    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (direction == ToServer && !m_stalled.load() && m_stalls(bytes)) {
            m_link = link;
            m_stalled = true;
        }
        if (direction == ToServer || !m_stalled.load() || link != m_link)
            forward(link, direction, bytes);
    }

private:
    const std::function<bool(const QByteArray &)> m_stalls;
    std::atomic<bool> m_stalled{false};
    int m_link = 0;   // the proxy's thread only
};

// Cuts the first connection on which the client sends the marker, before the server sees it: the client finds
// the link gone in the middle of that statement.
class CuttingTap : public TestTcpTap
{
public:
    explicit CuttingTap(const QByteArray &marker) : m_marker(marker) {}

    bool cut() const { return m_cut.load(); }

    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (direction == ToServer && !m_cut.load() && bytes.contains(m_marker)) {
            m_cut = true;
            forwardEnd(link, ToServer);
            forwardEnd(link, ToClient);
            return;
        }
        forward(link, direction, bytes);
    }

private:
    const QByteArray m_marker;
    std::atomic<bool> m_cut{false};
};

} // namespace

class TstTqcPrintJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void boundAndArrivalOrder();
    void dropsTheWaitingPrintsOfOneSession();
    void sessionThatListensGoesWithAWaitingPrint();
    void stopAndJoinEndsEveryPrint();
    void printHandedOverWhileStoppingNeverRuns();
    void printWaitsForTheDatabase_data();
    void printWaitsForTheDatabase();
    void journalKeepsWhatTheExitStopped();
    void leftoversOfAKilledInstanceGo();
    void printThreadsServeTheNextPrints();
    void connectionOpenedAheadServesOnlyItsOwn();
    void endOfThePrintsLeavesNoConnection_data();
    void endOfThePrintsLeavesNoConnection();
    void endOfThePrintsEndsLinksThatDoNotAnswer_data();
    void endOfThePrintsEndsLinksThatDoNotAnswer();
    void linkLostInAStatementASourceForgivesIsNoPrint();
    void burstWithinTheServersConnectionLimit();
    void refusalForTooManyConnectionsClosesTheSpares();

private:
    // A PDF session's print of the unit into the folder, with the agent's connection of the test database.
    TqcPrintRequest request(quint32 unitId, const QString &folder, const QString &definition) const;
    QStringList filesIn(const QString &folder) const;
    // An account of the test database that the server lets have that many connections at once (the caller drops
    // it).
    bool createLimitedAccount(int connections, QString *user, QString *password) const;
    // Connections the server holds for that account.
    int accountConnections(const QString &user) const;

    QTemporaryDir m_settingsDir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_out;
};

void TstTqcPrintJobs::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QVERIFY(slowDefinition(QStringLiteral("1")).contains(QLatin1String("SLEEP(1)")));
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QStringList rows;
    for (int id = 3001; id <= 3008; ++id)
        rows << QStringLiteral("(%1, 41, 'ann', 'SN-%1')").arg(id);
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, SerialNumber) VALUES ")
                       + rows.join(QLatin1Char(','))));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
}

void TstTqcPrintJobs::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    QCOMPARE(jobs->running() + jobs->waiting(), 0);
}

void TstTqcPrintJobs::cleanup()
{
    TqcPrintJobs::instance()->stopAndJoin(0);
    m_out.reset();
}

void TstTqcPrintJobs::cleanupTestCase()
{
    m_db.reset();
}

TqcPrintRequest TstTqcPrintJobs::request(quint32 unitId, const QString &folder, const QString &definition) const
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = false;
    conf.sPrinter = folder;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.sReportDef = definition;
    const TqxAuditData unit(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"),
                            QString(), 41, unitId, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
    return TqcPrintRequest::forUnit(unit, conf, folder, QString(), QString(), 1, QStringLiteral("S-1"),
                                    QByteArray("record key"), false, QStringLiteral("TPX"));
}

QStringList TstTqcPrintJobs::filesIn(const QString &folder) const
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool TstTqcPrintJobs::createLimitedAccount(int connections, QString *user, QString *password) const
{
    static int made = 0;
    *user = QStringLiteral("tpxlimit%1x%2").arg(QCoreApplication::applicationPid()).arg(++made);
    *password = QStringLiteral("limit-%1").arg(made);
    return m_db->exec(QStringLiteral("CREATE USER '%1'@'%%' IDENTIFIED BY '%2' WITH MAX_USER_CONNECTIONS %3")
                          .arg(*user, *password)
                          .arg(connections))
           && m_db->exec(
               QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%%'").arg(m_db->databaseName(), *user));
}

int TstTqcPrintJobs::accountConnections(const QString &user) const
{
    return m_db->select(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1'")
                            .arg(user))
        .value(0)
        .value(0)
        .toInt();
}

// Two prints at once across two sessions; the others start in the order they arrived, a delayed one once its
// delay has ended, behind those that were waiting before.
void TstTqcPrintJobs::boundAndArrivalOrder()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 2);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    const QString definition = slowDefinition(QStringLiteral("0.3"));
    QObject sessionA, sessionB;
    PrintRecorder recorder;
    int mostAtAStart = 0;
    connect(jobs, &TqcPrintJobs::printStarted, &recorder,
            [&] { mostAtAStart = qMax(mostAtAStart, jobs->running()); });

    QList<quint64> arrival;
    arrival << recorder.start(request(3001, m_out->path(), definition), 0, &sessionA);
    arrival << recorder.start(request(3002, m_out->path(), definition), 0, &sessionB);
    arrival << recorder.start(request(3003, m_out->path(), definition), 0, &sessionA);
    const quint64 delayed = recorder.start(request(3004, m_out->path(), definition), 200, &sessionB);
    arrival << recorder.start(request(3005, m_out->path(), definition), 0, &sessionB);
    arrival << recorder.start(request(3006, m_out->path(), definition), 0, &sessionA);
    arrival << delayed;
    QCOMPARE(jobs->running(), 2);
    QCOMPARE(jobs->waiting(), 4);

    int most = 0;
    QElapsedTimer clock;
    clock.start();
    while (!recorder.allReported() && clock.elapsed() < 60000) {
        QTest::qWait(10);
        most = qMax(most, jobs->running());
    }
    QVERIFY(recorder.allReported());
    QTRY_COMPARE_WITH_TIMEOUT(jobs->running(), 0, 10000);
    QCOMPARE(mostAtAStart, 2);
    QVERIFY(most <= 2);
    QCOMPARE(recorder.started(), arrival);
    QCOMPARE(recorder.finishedCount(), 6);
    QCOMPARE(recorder.results().size(), 6);
    for (const PrintRecorder::Result &result : recorder.results())
        QVERIFY2(result.success, qPrintable(result.message));
    QCOMPARE(filesIn(m_out->path()),
             (QStringList{"3001.pdf", "3002.pdf", "3003.pdf", "3004.pdf", "3005.pdf", "3006.pdf"}));
}

// Closing one session drops its prints that wait for their turn or their delay; its running print and the other
// session's prints go on.
void TstTqcPrintJobs::dropsTheWaitingPrintsOfOneSession()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    const QString definition = slowDefinition(QStringLiteral("0.5"));
    QTemporaryDir outA, outB;
    QVERIFY(outA.isValid() && outB.isValid());
    QObject sessionA, sessionB;
    PrintRecorder recorder;

    const quint64 runningA = recorder.start(request(3001, outA.path(), definition), 0, &sessionA);
    const quint64 turnA = recorder.start(request(3002, outA.path(), definition), 0, &sessionA);
    const quint64 turnB = recorder.start(request(3003, outB.path(), definition), 0, &sessionB);
    const quint64 delayA = recorder.start(request(3004, outA.path(), definition), 60000, &sessionA);
    const quint64 delayB = recorder.start(request(3005, outB.path(), definition), 60000, &sessionB);
    QCOMPARE(jobs->running(), 1);
    QCOMPARE(jobs->waiting(), 4);

    QCOMPARE(jobs->dropWaiting(&sessionA), 2);
    QCOMPARE(recorder.notStarted(), (QList<quint64>{turnA, delayA}));
    QCOMPARE(jobs->running(), 1);
    QCOMPARE(jobs->waiting(), 2);
    QCOMPARE(jobs->dropWaiting(&sessionA), 0);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.results().size(), 2, 30000);
    QCOMPARE(recorder.started(), (QList<quint64>{runningA, turnB}));
    for (const PrintRecorder::Result &result : recorder.results())
        QVERIFY2(result.success, qPrintable(result.message));
    QCOMPARE(recorder.results().at(1).unitId, 3003u);
    QTRY_COMPARE_WITH_TIMEOUT(jobs->running(), 0, 10000);
    QCOMPARE(jobs->waiting(), 1);
    QCOMPARE(filesIn(outA.path()), QStringList{"3001.pdf"});
    QCOMPARE(filesIn(outB.path()), QStringList{"3003.pdf"});

    QCOMPARE(jobs->dropWaiting(&sessionB), 1);
    QCOMPARE(recorder.notStarted(), (QList<quint64>{turnA, delayA, delayB}));
    QCOMPARE(jobs->waiting(), 0);
    QCOMPARE(recorder.finishedCount(), 5);
}

// A session is often a listener of the owner too (a session view is): when it goes with a print still waiting,
// the print is taken off at once and reported afterwards, never to the half destroyed session itself.
void TstTqcPrintJobs::sessionThatListensGoesWithAWaitingPrint()
{
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    quint64 id = 0;
    QList<int> outcomes;
    QList<QObject *> sessions;
    QObject observer;
    connect(jobs, &TqcPrintJobs::printFinished, &observer,
            [&](QObject *session, const TqcPrintRequest &request, int outcome, const QString &) {
                if (request.nId != id)
                    return;
                outcomes << outcome;
                sessions << session;
            });
    {
        // It has heard of a print of its own already.
        PrintRecorder listening;
        TqcPrintRequest refused = request(3007, m_out->path(), slowDefinition(QStringLiteral("0")));
        refused.sDbPassword = QStringLiteral("not-the-password");
        listening.start(refused);
        QTRY_COMPARE_WITH_TIMEOUT(listening.results().size(), 1, 20000);
        id = listening.start(request(3007, m_out->path(), slowDefinition(QStringLiteral("0"))), 60000);
        QCOMPARE(jobs->waiting(), 1);
    }
    QCOMPARE(jobs->waiting(), 0);
    QTRY_COMPARE(outcomes, QList<int>{TqcPrintJobs::NotStarted});
    QCOMPARE(sessions, QList<QObject *>{nullptr});
    // The refused print's thread may still be on its way out.
    QTRY_COMPARE_WITH_TIMEOUT(jobs->running(), 0, 20000);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(filesIn(m_out->path()), QStringList());
}

// At the exit a print that ends within the wait is printed; those that take longer are stopped, one in its
// query and one while it writes its file (an ERROR that says so, the file it was writing removed); one waiting
// for its turn is dropped. When the call returns, every print has been reported once, no print thread runs and
// no print connection is left.
void TstTqcPrintJobs::stopAndJoinEndsEveryPrint()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 3);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    const QStringList connections = QSqlDatabase::connectionNames();
    QTemporaryDir longOut;
    QVERIFY(longOut.isValid());
    PrintRecorder recorder;

    // The long one begins its file first: a slow machine takes longer to reach its first page than the
    // quick one takes to end, which must still be running when the stop comes.
    const quint64 writing = recorder.start(request(3003, longOut.path(), longDefinition(1000000)));
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(longOut.path()).size() == 1, 20000);
    QVERIFY2(filesIn(longOut.path()).first().endsWith(QLatin1String(".part")),
             qPrintable(filesIn(longOut.path()).join(QLatin1Char(' '))));
    const quint64 quick = recorder.start(request(3001, m_out->path(), slowDefinition(QStringLiteral("0.8"))));
    const quint64 inQuery = recorder.start(request(3002, m_out->path(), slowDefinition(QStringLiteral("3"))));
    const quint64 waiting = recorder.start(request(3004, m_out->path(), slowDefinition(QStringLiteral("3"))));
    QCOMPARE(jobs->running(), 3);
    QCOMPARE(jobs->waiting(), 1);
    QVERIFY(recorder.results().isEmpty());

    QElapsedTimer clock;
    clock.start();
    jobs->stopAndJoin(1500);
    QVERIFY(clock.elapsed() >= 1500);

    // Nothing more is delivered afterwards: it all happened within the call.
    QCOMPARE(jobs->running(), 0);
    QCOMPARE(jobs->waiting(), 0);
    QCOMPARE(recorder.finishedCount(), 4);
    QCOMPARE(recorder.notStarted(), QList<quint64>{waiting});
    QCOMPARE(recorder.results().size(), 3);
    QMap<quint64, PrintRecorder::Result> byId;
    for (const PrintRecorder::Result &result : recorder.results())
        byId.insert(result.id, result);
    QCOMPARE(byId.value(quick).outcome, int(TqcPrintJobs::Printed));
    for (quint64 id : {inQuery, writing}) {
        QCOMPARE(byId.value(id).outcome, int(TqcPrintJobs::Stopped));
        QVERIFY(!byId.value(id).success);
        QCOMPARE(byId.value(id).message, TqcSessionWorker::stoppedMessage());
    }
    QCOMPARE(recorder.started(), (QList<quint64>{writing, quick, inQuery}));
    QCOMPARE(filesIn(m_out->path()), QStringList{"3001.pdf"});
    QCOMPARE(filesIn(longOut.path()), QStringList());
    QCOMPARE(QSqlDatabase::connectionNames(), connections);

    QTest::qWait(50);
    QCOMPARE(recorder.finishedCount(), 4);

    // The owner takes prints again afterwards.
    const quint64 later = recorder.start(request(3005, m_out->path(),
                                                 TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"))));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount(), 5, 30000);
    QCOMPARE(recorder.results().last().id, later);
    QVERIFY2(recorder.results().last().success, qPrintable(recorder.results().last().message));
}

// A print handed over from a report of the stop itself (a session that tries a stopped unit again) is dropped:
// when the stop returns nothing runs, and nothing starts later.
void TstTqcPrintJobs::printHandedOverWhileStoppingNeverRuns()
{
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    PrintRecorder recorder;
    QList<quint64> again;
    connect(jobs, &TqcPrintJobs::printFinished, &recorder,
            [&](QObject *, const TqcPrintRequest &stopped, int outcome, const QString &) {
                if (outcome == TqcPrintJobs::Stopped)
                    again << recorder.start(stopped);
            });
    const quint64 first = recorder.start(request(3006, m_out->path(), slowDefinition(QStringLiteral("2"))));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.started(), QList<quint64>{first}, 20000);
    QCOMPARE(jobs->running(), 1);

    jobs->stopAndJoin(0);
    QCOMPARE(recorder.results().size(), 1);
    QCOMPARE(recorder.results().first().id, first);
    QCOMPARE(recorder.results().first().outcome, int(TqcPrintJobs::Stopped));
    QCOMPARE(again.size(), 1);
    QCOMPARE(recorder.notStarted(), again);
    QCOMPARE(jobs->running() + jobs->waiting(), 0);
    QTest::qWait(200);
    QCOMPARE(jobs->running() + jobs->waiting(), 0);
    QCOMPARE(recorder.started(), QList<quint64>{first});
    QCOMPARE(filesIn(m_out->path()), QStringList());
}

void TstTqcPrintJobs::printWaitsForTheDatabase_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("waits");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("database away, back in time") << "away" << true << int(TqcPrintJobs::Printed) << QString();
    QTest::newRow("link lost in the run, back in time") << "lost" << true << int(TqcPrintJobs::Printed) << QString();
    QTest::newRow("database away for longer than the time")
        << "gone" << true << int(TqcPrintJobs::Failed) << "Unable to open database connection";
    // A wrong login is no outage: the same values fail the same way at once.
    QTest::newRow("wrong login") << "login" << false << int(TqcPrintJobs::Failed)
                                 << "Unable to open database connection";
}

// A print whose database does not answer is not failed: it waits (the journal says until when) without its
// render slot, so that another print goes on meanwhile, and prints once the database is back; only when the
// time for waiting is up is it an ERROR. The journal follows it to its end.
void TstTqcPrintJobs::printWaitsForTheDatabase()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("the pauses between the tries are set through a test seam");
#else
    QFETCH(QString, how);
    QFETCH(bool, waits);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcSettings::setSettingsValue(TqcPrintJobs::retrySettingKey(), how == QLatin1String("gone") ? 0.03 : 2);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    jobs->setRetryPauses(300, 600);
    const auto pauses = qScopeGuard([jobs] { jobs->setRetryPauses(5000, 60000); });
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()));
    QVERIFY(proxy.up());

    TqcUnitJournal journal(m_out->filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });
    TqcPrintRequest viaProxy = request(3001, m_out->path(),
                                       how == QLatin1String("lost") ? slowDefinition(QStringLiteral("2"))
                                                                    : slowDefinition(QStringLiteral("0")));
    viaProxy.sDbHost = QStringLiteral("127.0.0.1");
    viaProxy.nDbPort = proxy.port();
    viaProxy.sJournalSession = QStringLiteral("Session A");
    if (how == QLatin1String("login"))
        viaProxy.sDbPassword = QStringLiteral("not-the-password");
    TqxSessionConf session;
    session.sName = viaProxy.sJournalSession;
    QCOMPARE(journal.recordUnit(viaProxy.pUnit, {session}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(viaProxy.pUnit, session.sName, TqcUnitJournal::Accepted));

    QStringList waited;
    QList<TqcUnitJournal::State> states;
    PrintRecorder recorder;
    // The recorder is the context: the lambda reads this row's locals and must go with them.
    connect(jobs, &TqcPrintJobs::printWaiting, &recorder,
            [&](QObject *, const TqcPrintRequest &request, const QString &text, const QDateTime &retryAt) {
                waited << text;
                // The step is written on the journal's own thread.
                QVERIFY(TqcUnitWay::instance()->flush(20000));
                const QList<TqcUnitJournal::Unit> units = journal.pendingUnits();
                if (units.size() == 1 && units.first().sessions.size() == 1) {
                    states << units.first().sessions.first().state;
                    QVERIFY(units.first().sessions.first().retryAt == retryAt);
                }
                QCOMPARE(request.pUnit.nUnitID, 3001u);
                QVERIFY(retryAt > QDateTime::currentDateTime().addSecs(-1));
            });
    if (how != QLatin1String("lost") && how != QLatin1String("login"))
        proxy.down();
    recorder.start(viaProxy);
    if (how == QLatin1String("lost")) {
        // Its report waits on the database: the link goes in the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.connectionCount() == 1, 20000);
        const auto inItsQuery = [&] {
            return !m_db->select(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST "
                                                "WHERE INFO LIKE 'SELECT SLEEP(%'"))
                        .isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(inItsQuery(), 20000);
        QVERIFY(recorder.results().isEmpty());
        proxy.down();
    }

    if (waits) {
        QTRY_VERIFY_WITH_TIMEOUT(!waited.isEmpty(), 30000);
        QVERIFY(recorder.results().isEmpty());
        QCOMPARE(states.first(), TqcUnitJournal::Waiting);
        // It holds no render slot: another print runs meanwhile.
        QCOMPARE(jobs->running(), 0);
        const quint64 other = recorder.start(request(3002, m_out->path(), slowDefinition(QStringLiteral("0"))));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.results().isEmpty(), 30000);
        QCOMPARE(recorder.results().first().id, other);
        QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));
        if (how != QLatin1String("gone"))
            QVERIFY(proxy.up());
    }
    QTRY_VERIFY_WITH_TIMEOUT(recorder.allReported() && jobs->running() + jobs->waiting() == 0, 60000);
    const PrintRecorder::Result result = recorder.results().first().unitId == 3001 ? recorder.results().first()
                                                                                    : recorder.results().last();
    QCOMPARE(result.unitId, 3001u);
    QCOMPARE(result.outcome, outcome);
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    QCOMPARE(waited.isEmpty(), !waits);
    for (const QString &text : qAsConst(waited))
        QVERIFY2(how == QLatin1String("lost") || text == QLatin1String("Unable to open database connection"),
                 qPrintable(text));
    QCOMPARE(filesIn(m_out->path()).contains(QStringLiteral("3001.pdf")), outcome == TqcPrintJobs::Printed);
    QVERIFY(!filesIn(m_out->path()).join(QLatin1Char(' ')).contains(QLatin1String(".part")));
    // One "PRINT" row for the print, also when its report ran twice.
    QCOMPARE(recorder.preIntents().count(3001), outcome == TqcPrintJobs::Printed ? 1 : 0);
    // Printed or failed for good: the unit has left the journal.
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal.unitCount(), 0);
#endif
}

// Prints dropped or stopped at the exit keep their parts in the journal, as they were, for the next start; one
// that ended within the wait has left it.
void TstTqcPrintJobs::journalKeepsWhatTheExitStopped()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 2);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    TqcUnitJournal journal(m_out->filePath(QStringLiteral("journal/unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });
    TqxSessionConf session;
    session.sName = QStringLiteral("Session A");
    PrintRecorder recorder;
    const QStringList seconds = {QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("0")};
    QList<TqcPrintRequest> requests;
    for (int i = 0; i < seconds.size(); ++i) {
        TqcPrintRequest print = request(3001 + quint32(i), m_out->path(), slowDefinition(seconds.at(i)));
        print.sJournalSession = session.sName;
        QCOMPARE(journal.recordUnit(print.pUnit, {session}), TqcUnitJournal::Recorded);
        QVERIFY(journal.setState(print.pUnit, session.sName, TqcUnitJournal::Accepted));
        requests << print;
    }
    recorder.start(requests.at(0));
    recorder.start(requests.at(1));
    recorder.start(requests.at(2), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.results().size(), 1, 20000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal.unitCount(), 2);

    jobs->stopAndJoin(300);
    QCOMPARE(recorder.results().size(), 2);
    QCOMPARE(recorder.results().last().outcome, int(TqcPrintJobs::Stopped));
    QCOMPARE(recorder.notStarted().size(), 1);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::Unit> left = journal.pendingUnits();
    QCOMPARE(left.size(), 2);
    QCOMPARE(left.at(0).data.nUnitID, 3002u);
    QCOMPARE(left.at(0).sessions.first().state, TqcUnitJournal::Printing);
    QCOMPARE(left.at(1).data.nUnitID, 3003u);
    QCOMPARE(left.at(1).sessions.first().state, TqcUnitJournal::Accepted);
}

// Half-written files of a killed instance go from the PDF folders of the saved sessions and of the sessions the
// journal holds units for; a user's files, and a file a print of this process is writing, stay.
void TstTqcPrintJobs::leftoversOfAKilledInstanceGo()
{
    const QString saved = m_out->filePath(QStringLiteral("saved"));
    const QString journaled = m_out->filePath(QStringLiteral("journaled"));
    const QString elsewhere = m_out->filePath(QStringLiteral("elsewhere"));
    const auto write = [](const QString &folder, const QString &name, bool old) {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4 cut short") < 0 || !file.flush())
            return false;
        return !old || file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    };
    const QString killedPart = QStringLiteral(".7.pdf.0123456789ab.part");
    QVERIFY(write(saved, killedPart, true));
    QVERIFY(write(saved, QStringLiteral("7.pdf"), true));
    QVERIFY(write(saved, QStringLiteral("notes.part"), true));
    QVERIFY(write(journaled, QStringLiteral(".8.pdf.0123456789ab.part"), true));
    QVERIFY(write(journaled, QStringLiteral(".9.pdf.0123456789ab.part"), false));
    QVERIFY(write(elsewhere, killedPart, true));

    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = false;
    conf.sPrinter = saved;
    TqxSessionStore::save({conf});
    const auto unsave = qScopeGuard([] { TqxSessionStore::save({}); });
    TqcUnitJournal journal(m_out->filePath(QStringLiteral("journal/leftovers.db")));
    QVERIFY(journal.open());
    conf.sName = QStringLiteral("Session B");
    conf.sPrinter = journaled;
    TqxAuditData unit;
    unit.nUnitID = 8;
    QCOMPARE(journal.recordUnit(unit, {conf}), TqcUnitJournal::Recorded);

    QStringList removed = TqcPrintJobs::removeLeftoverFiles(&journal);
    removed.sort();
    QCOMPARE(removed, (QStringList{QDir(journaled).filePath(QStringLiteral(".8.pdf.0123456789ab.part")),
                                   QDir(saved).filePath(killedPart)}));
    QCOMPARE(filesIn(saved), (QStringList{QStringLiteral("7.pdf"), QStringLiteral("notes.part")}));
    QCOMPARE(filesIn(journaled), QStringList{QStringLiteral(".9.pdf.0123456789ab.part")});
    QCOMPARE(filesIn(elsewhere), QStringList{killedPart});
}

// A print thread that has ended its print takes the next one instead of a new thread starting for each (a new
// thread loads its fonts again); the threads never outnumber the bound, and none is left after stopAndJoin.
void TstTqcPrintJobs::printThreadsServeTheNextPrints()
{
    if (threadCount() < 0)
        QSKIP("the threads of the process cannot be counted here");
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 2);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    QTRY_COMPARE(threadCount(), 0);
    const int before = 0;
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    PrintRecorder recorder;

    // One after another: one thread serves them all.
    for (quint32 unit = 3001; unit <= 3004; ++unit) {
        recorder.start(request(unit, m_out->path(), definition));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount(), int(unit - 3000), 20000);
        QTRY_COMPARE(jobs->running(), 0);
        QCOMPARE(threadCount(), before + 1);
    }
    // Six at once under a bound of two.
    for (quint32 unit = 3001; unit <= 3006; ++unit)
        recorder.start(request(unit, m_out->path(), slowDefinition(QStringLiteral("0.1"))));
    int most = 0;
    QElapsedTimer clock;
    clock.start();
    while (!recorder.allReported() && clock.elapsed() < 30000) {
        most = qMax(most, threadCount() - before);
        QTest::qWait(5);
    }
    QVERIFY(recorder.allReported());
    QTRY_COMPARE(jobs->running(), 0);
    QCOMPARE(most, 2);
    QCOMPARE(threadCount(), before + 2);
    for (const PrintRecorder::Result &result : recorder.results())
        QVERIFY2(result.success, qPrintable(result.message));
    QCOMPARE(recorder.results().size(), 10);

    jobs->stopAndJoin(0);
    // Joined; the system may show a thread a moment longer as it exits.
    QTRY_COMPARE(threadCount(), before);
}

// After a print its thread opens the connection for its next one. That connection serves only a print with
// the same connection values (a wrong login still fails), and one that died meanwhile is replaced at once
// rather than taken for the database's absence.
void TstTqcPrintJobs::connectionOpenedAheadServesOnlyItsOwn()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    const QStringList before = QSqlDatabase::connectionNames();
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    PrintRecorder recorder;
    int waits = 0;
    connect(jobs, &TqcPrintJobs::printWaiting, &recorder, [&] { ++waits; });
    auto printed = [&](const TqcPrintRequest &print) {
        const int count = recorder.finishedCount();
        recorder.start(print);
        return QTest::qWaitFor([&] { return recorder.finishedCount() > count; }, 20000);
    };
    auto aheadOpened = [&] {
        return QTest::qWaitFor([&] { return QSqlDatabase::connectionNames().size() == before.size() + 1; }, 5000);
    };

    QVERIFY(printed(request(3001, m_out->path(), definition)));
    QVERIFY(aheadOpened());
    TqcPrintRequest wrongLogin = request(3002, m_out->path(), definition);
    wrongLogin.sDbPassword = QStringLiteral("not-the-password");
    QVERIFY(printed(wrongLogin));
    QCOMPARE(recorder.results().last().outcome, int(TqcPrintJobs::Failed));
    QCOMPARE(recorder.results().last().message, QStringLiteral("Unable to open database connection"));

    // Killed on the server while it waits.
    QVERIFY(printed(request(3003, m_out->path(), definition)));
    QVERIFY(aheadOpened());
    const QList<QVariantList> own = m_db->select(QStringLiteral("SELECT CONNECTION_ID()"));
    QSqlQuery tpx(m_db->connection(QStringLiteral("TPX")));
    QVERIFY(tpx.exec(QStringLiteral("SELECT CONNECTION_ID()")) && tpx.next());
    const QString idleQuery =
        QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND COMMAND = 'Sleep' "
                       "AND ID NOT IN (%2, %3)")
            .arg(m_db->databaseName(), own.value(0).value(0).toString(), tpx.value(0).toString());
    // The last print's own connection leaves the server's list a moment after the print has closed it.
    QList<QVariantList> idle;
    QTRY_COMPARE_WITH_TIMEOUT((idle = m_db->select(idleQuery)).size(), 1, 30000);
    QVERIFY(m_db->exec(QStringLiteral("KILL %1").arg(idle.first().first().toString())));
    QVERIFY(printed(request(3004, m_out->path(), definition)));
    QVERIFY2(recorder.results().last().success, qPrintable(recorder.results().last().message));
    QCOMPARE(waits, 0);
    QCOMPARE(filesIn(m_out->path()), (QStringList{"3001.pdf", "3003.pdf", "3004.pdf"}));

    jobs->stopAndJoin(0);
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

// The end of the prints leaves no connection of theirs registered and no print thread, also with a connection in
// flight: a thread whose last connection was not kept opens none ahead for its next print; a print whose server
// does not greet its connection ends as its connect gives up; one greeted while the end waits for it closes it.
void TstTqcPrintJobs::endOfThePrintsLeavesNoConnection_data()
{
    QTest::addColumn<bool>("ownOpen");    // the print itself is opening when the end comes, else idle
    QTest::addColumn<int>("greetAfterMs");   // -1: the server never greets it

    QTest::newRow("after a print whose connection was not kept") << false << -1;
    QTest::newRow("a print's open that is never greeted") << true << -1;
    QTest::newRow("a print's open greeted while the end waits") << true << 300;
}

void TstTqcPrintJobs::endOfThePrintsLeavesNoConnection()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("a thread without its last print's connection needs the test-only seams");
#else
    QFETCH(bool, ownOpen);
    QFETCH(int, greetAfterMs);
    if (threadCount() < 0)
        QSKIP("the threads of the process cannot be counted here");
    // The thread's last connection is not kept, as when its session could not be made fresh.
    TqcDatabaseConnections::setKeepsConnections(false);
    const auto keepAgain = qScopeGuard([] { TqcDatabaseConnections::setKeepsConnections(true); });
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    QTRY_COMPARE(threadCount(), 0);
    const QStringList before = QSqlDatabase::connectionNames();
    // The first connection through the proxy is the first print's; the server says nothing on the others.
    auto *tap = new SilentLinkTap(2);
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()), tap);
    QVERIFY(proxy.up());
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    auto viaProxy = [&](quint32 unit, int connectSeconds) {
        TqcPrintRequest print = request(unit, m_out->path(), definition);
        print.sDbHost = QStringLiteral("127.0.0.1");
        print.nDbPort = proxy.port();
        print.sDbOptions = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(connectSeconds);
        return print;
    };
    PrintRecorder recorder;
    recorder.start(viaProxy(3001, 120));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount(), 1, 20000);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));

    if (!ownOpen) {
        // A connection opened ahead would be on its way within a moment; the end must not leave it behind.
        (void)QTest::qWaitFor([&] { return proxy.connectionCount() >= 2; }, 2000);
    } else {
        // Long enough that only the server's greeting, or the end of the prints, ends that connect.
        recorder.start(viaProxy(3002, greetAfterMs < 0 ? 3 : 60));
        QTRY_VERIFY_WITH_TIMEOUT(tap->silentLinkOpen(), 20000);
        QCOMPARE(jobs->running(), 1);
        if (greetAfterMs >= 0)
            tap->releaseLater(greetAfterMs);
    }
    jobs->stopAndJoin(0);
    QCOMPARE(QSqlDatabase::connectionNames(), before);
    QCOMPARE(jobs->running(), 0);
    QVERIFY(recorder.allReported());
    // Joined; the system may show a thread a moment longer as it exits.
    QTRY_COMPARE(threadCount(), 0);
    if (ownOpen) {
        QCOMPARE(recorder.results().size(), 2);
        const PrintRecorder::Result last = recorder.results().last();
        QVERIFY2(last.outcome == TqcPrintJobs::Stopped
                     || (greetAfterMs >= 0 && last.outcome == TqcPrintJobs::Printed),
                 qPrintable(last.message));
    }
#endif
}

void TstTqcPrintJobs::endOfThePrintsEndsLinksThatDoNotAnswer_data()
{
    QTest::addColumn<bool>("inPrint");   // the print itself waits, else its thread making its connection fresh

    QTest::newRow("a print's statement") << true;
    QTest::newRow("a kept connection made fresh") << false;
}

// The server stops answering a connection of the prints, whose read time-out is far off: the end of the prints
// ends that link rather than wait for it, and leaves nothing behind.
void TstTqcPrintJobs::endOfThePrintsEndsLinksThatDoNotAnswer()
{
    QFETCH(bool, inPrint);
    if (threadCount() < 0)
        QSKIP("the threads of the process cannot be counted here");
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    QTRY_COMPARE(threadCount(), 0);
    const QStringList before = QSqlDatabase::connectionNames();
    // The report's own statement, or the character set set again once the session is made fresh (the first time
    // it is set as the connection opens).
    auto *tap = new StallingTap([inPrint, names = 0](const QByteArray &bytes) mutable {
        names += bytes.contains("SET NAMES utf8mb4") ? 1 : 0;
        return inPrint ? bytes.contains("SLEEP(0)") : names == 2;
    });
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()), tap);
    QVERIFY(proxy.up());
    TqcPrintRequest print = request(3001, m_out->path(), slowDefinition(QStringLiteral("0")));
    print.sDbHost = QStringLiteral("127.0.0.1");
    print.nDbPort = proxy.port();
    print.sDbOptions =
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=900;MYSQL_OPT_READ_TIMEOUT=900;MYSQL_OPT_WRITE_TIMEOUT=900");
    PrintRecorder recorder;
    recorder.start(print);
    QTRY_VERIFY_WITH_TIMEOUT(tap->stalled(), 20000);
    if (!inPrint) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount(), 1, 20000);
        // The result comes before its worker has gone; the print is over once it has.
        QTRY_COMPARE_WITH_TIMEOUT(jobs->running(), 0, 20000);
    }

    jobs->stopAndJoin(0);
    QCOMPARE(recorder.finishedCount(), 1);
    const PrintRecorder::Result result = recorder.results().first();
    QCOMPARE(result.outcome, int(inPrint ? TqcPrintJobs::Stopped : TqcPrintJobs::Printed));
    QCOMPARE(QSqlDatabase::connectionNames(), before);
    QTRY_COMPARE(threadCount(), 0);
}

// A print whose link is lost in the statement of the defect codes' texts, a failure the defect-code source takes
// for no texts: the report ends, but the print is not taken for printed; it waits for the database and prints the
// texts on its next try.
void TstTqcPrintJobs::linkLostInAStatementASourceForgivesIsNoPrint()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("the pauses between the tries are set through a test seam");
#else
    QVERIFY(m_db->insert("Clients_Errors_Demo", {{"Clients", "PCA"}, {"Area", "10"}, {"Type", "A"}, {"Grade", 1},
                                                 {"Description", "Scratch on the lid."}, {"Value", 1.5}}));
    QVERIFY(m_db->insert("Units", {{"UnitID", 3901}, {"LotID", 41}, {"User", "ann"}, {"ObservCodes", "10A1"}}));
    const auto cleanUp = qScopeGuard([this] {
        m_db->exec(QStringLiteral("DELETE FROM Units WHERE UnitID = 3901"));
        m_db->exec(QStringLiteral("DELETE FROM Clients_Errors_Demo"));
    });
    // The program has them from its configuration.
    UnitDataSourceFactory::install();
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    jobs->setRetryPauses(300, 600);
    const auto pauses = qScopeGuard([jobs] { jobs->setRetryPauses(5000, 60000); });
    auto *tap = new CuttingTap("FROM Clients_Errors_Demo");
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()), tap);
    QVERIFY(proxy.up());
    const QString definition = QStringLiteral(
        "<PXReport version=\"2.20\" name=\"Codes\" type=\"report\">"
        "<options><pagesize>A5</pagesize><fontname>Arial</fontname><fontsize>9</fontsize></options>"
        "<datasources><datasource id=\"ExpCodesData\" type=\"custom\">SELECT UnitID, LotID, ProductType, HwID, "
        "ObservCodes, RObservCodes FROM Units WHERE UnitID = $P{UnitID} Transform=$P{TransformID}</datasource>"
        "</datasources><details><detail id=\"dtCodes\" height=\"7\" datasource=\"ExpCodesData\"><items>"
        "<field id=\"fTexts\" posX=\"0\" posY=\"0\" width=\"120\" height=\"6\">"
        "ExpCodesData.exCodesDescription</field></items></detail></details></PXReport>");
    TqcPrintRequest print = request(3901, m_out->path(), definition);
    print.sDbHost = QStringLiteral("127.0.0.1");
    print.nDbPort = proxy.port();
    QStringList waited;
    PrintRecorder recorder;
    connect(jobs, &TqcPrintJobs::printWaiting, &recorder,
            [&waited](QObject *, const TqcPrintRequest &, const QString &text) { waited << text; });
    recorder.start(print);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.allReported() && jobs->running() + jobs->waiting() == 0, 60000);
    QVERIFY(tap->cut());
    QCOMPARE(waited, QStringList{TqcSessionWorker::linkLostMessage()});
    QCOMPARE(recorder.results().size(), 1);
    QVERIFY2(recorder.results().first().success, qPrintable(recorder.results().first().message));
    const QString text = PdfReadback::text(m_out->filePath(QStringLiteral("3901.pdf")));
    QVERIFY2(text.contains(QLatin1String("Scratch on the lid.")), qPrintable(text));
#endif
}

// A burst of prints, as many at once as the owner allows, against an account the server lets have 12
// connections: the connections opened ahead by idle print threads give way to the prints at once, and no print
// waits for the database in a pause of its own.
void TstTqcPrintJobs::burstWithinTheServersConnectionLimit()
{
    QString user, password;
    QVERIFY(createLimitedAccount(12, &user, &password));
    const auto dropUser = qScopeGuard([&] { m_db->exec(QStringLiteral("DROP USER '%1'@'%%'").arg(user)); });
    QStringList rows;
    for (int id = 3101; id <= 3140; ++id)
        rows << QStringLiteral("(%1, 41, 'ann', 'SN-%1')").arg(id);
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, SerialNumber) VALUES ")
                       + rows.join(QLatin1Char(','))));
    const auto dropUnits = qScopeGuard([&] { m_db->exec(QStringLiteral("DELETE FROM Units WHERE UnitID > 3100")); });

    // More prints at once than the account has connections.
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 24);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    PrintRecorder recorder;
    int waits = 0;
    connect(jobs, &TqcPrintJobs::printWaiting, &recorder, [&] { ++waits; });
    auto burst = [&](int round) {
        const QString folder = m_out->filePath(QStringLiteral("round%1").arg(round));
        QDir().mkpath(folder);
        const int before = recorder.finishedCount();
        QElapsedTimer clock;
        clock.start();
        for (quint32 unit = 3101; unit <= 3140; ++unit) {
            TqcPrintRequest print = request(unit, folder, definition);
            print.sDbUser = user;
            print.sDbPassword = password;
            recorder.start(print);
        }
        const bool done = QTest::qWaitFor([&] { return recorder.finishedCount() == before + 40; }, 120000);
        qInfo("burst %d: 40 prints in %lld ms, %d waited for the database", round, clock.elapsed(), waits);
        return done && filesIn(folder).size() == 40;
    };
    // The first burst leaves idle threads that open connections ahead, up to the account's limit; the second
    // meets them.
    QVERIFY(burst(1));
    QTRY_VERIFY_WITH_TIMEOUT(accountConnections(user) > 0, 20000);
    QVERIFY(burst(2));
    QCOMPARE(waits, 0);
    for (const PrintRecorder::Result &result : recorder.results())
        QVERIFY2(result.success, qPrintable(result.message));
    jobs->stopAndJoin(0);
}

// Idle print threads whose connections opened ahead fill the account's every connection: a print that the
// server refuses for too many connections closes them and is let in at once, on its first try.
void TstTqcPrintJobs::refusalForTooManyConnectionsClosesTheSpares()
{
    QString user, password;
    QVERIFY(createLimitedAccount(4, &user, &password));
    const auto dropUser = qScopeGuard([&] { m_db->exec(QStringLiteral("DROP USER '%1'@'%%'").arg(user)); });
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 4);
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    jobs->stopAndJoin(0);
    PrintRecorder recorder;
    auto limited = [&](quint32 unit) {
        TqcPrintRequest print = request(unit, m_out->path(), slowDefinition(QStringLiteral("0.5")));
        print.sDbUser = user;
        print.sDbPassword = password;
        return print;
    };
    for (quint32 unit = 3001; unit <= 3004; ++unit)
        recorder.start(limited(unit));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount(), 4, 30000);
    for (const PrintRecorder::Result &result : recorder.results())
        QVERIFY2(result.success, qPrintable(result.message));
    // The idle threads have opened theirs (one after another, each within its short connect time-out); the test
    // takes whatever room is left, once no spare is still opening to take it back.
    QTRY_VERIFY_WITH_TIMEOUT(accountConnections(user) > 0, 20000);
    (void)QTest::qWaitFor([&] { return accountConnections(user) >= 4; }, 30000);
    QStringList held;
    bool full = false;
    for (int i = 0; i < 5 && !full; ++i) {
        const QString name = QStringLiteral("held-%1").arg(i);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(m_db->host());
        db.setPort(m_db->port());
        db.setDatabaseName(m_db->databaseName());
        db.setUserName(user);
        db.setPassword(password);
        held << name;
        if (!db.open())
            full = TqcDatabaseConnections::isTooManyConnections(db.lastError());
    }
    const auto closeHeld = qScopeGuard([&] {
        for (const QString &name : qAsConst(held))
            TqcDatabaseConnections::closeCopy(name);
    });
    QVERIFY(full);

    bool unreachable = false;
    const QString name = QStringLiteral("refused-print");
    QVERIFY(TqcSessionWorker::openDatabase(limited(3005), name, 1, [] { return false; }, &unreachable));
    TqcDatabaseConnections::closeCopy(name);
    jobs->stopAndJoin(0);
}

QTEST_MAIN(TstTqcPrintJobs)
#include "tst_tqcprintjobs.moc"
