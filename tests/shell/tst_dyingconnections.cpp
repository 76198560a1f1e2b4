// The program while its database connections die under it: TormelTPX as a process with two PDF sessions on a
// MariaDB of the test's own. The server ends one of the program's idle connections every 250 ms during a burst of
// 1,000 units; in a stream of 60 units a second the database goes down for 5 s every 20 s, the link to the Quarrix
// server reset a second into each outage. The program lives through both, and every unit ends in each session
// with one "PRINT" and one "OK" row (a unit announced again after it had left the journal prints again, with rows
// of its own), beside its receipt row (one for each announcement it took). Each run prints
// one line beginning with "dying connections:". PELORIN_DYING_UNITS, PELORIN_DYING_CYCLES and PELORIN_DYING_RATE
// give another burst, another number of outages and another stream (units a second), PELORIN_DYING_PROGRAM another
// build of the program (with the test seams, for instance under a tool that runs it slower).
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"

#include "tests/support/agentrig.h"
#include "tests/support/ownmariadb.h"
#include "tests/support/programlink.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/testservices.h"
#include "tests/support/tormeltpxprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include <signal.h>

namespace {

const QByteArray kRecordKey("record key of the dying connections");
const QString kServerId = QStringLiteral("SRV-DYING");
constexpr quint32 kLot = 91;
constexpr quint32 kBurstFirst = 300001;
constexpr quint32 kStreamFirst = 400001;
constexpr int kKillEveryMs = 250;
// The storm lasts for this many kills at least (the bursts a fast machine needs, up to the most).
constexpr int kLeastKills = 40;
constexpr int kMostBursts = 10;
constexpr int kCycleMs = 20000;
constexpr int kOutageMs = 5000;
constexpr int kLinkResetAfterMs = 1000;
constexpr int kStreamTickMs = 100;

// The unit's row and its defect codes with their texts from the lot owner's table (whose name the print looks up
// in the database's list of tables): a print sends a few statements between its pages.
const char kDefinition[] =
    "<PXReport version=\"2.20\" name=\"Dying Label\" type=\"report\"><options><pagesize>A6</pagesize>"
    "<fontname>Arial</fontname><fontsize>9</fontsize></options>"
    "<datasources><datasource id=\"unit\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
    "SELECT UnitID FROM Units WHERE UnitID = $P{UnitID}</datasource>"
    "<datasource id=\"ExpCodesData\" type=\"custom\">SELECT UnitID, LotID, ProductType, HwID, ObservCodes, "
    "RObservCodes FROM Units WHERE UnitID = $P{UnitID} Transform=$P{TransformID}</datasource></datasources>"
    "<reportheader id=\"RH\" height=\"10\"><field id=\"fUnit\" posX=\"0\" posY=\"0\" width=\"80\" "
    "height=\"6\" ftype=\"tpl\">Unit $P{UnitID}</field></reportheader>"
    "<details><detail id=\"dtCodes\" height=\"7\" datasource=\"ExpCodesData\"><items>"
    "<field id=\"fTexts\" posX=\"0\" posY=\"0\" width=\"70\" height=\"6\">ExpCodesData.exCodesDescription</field>"
    "<field id=\"fTotal\" posX=\"72\" posY=\"0\" width=\"20\" height=\"6\">ExpCodesData.exCodesValueTotal</field>"
    "</items></detail></details></PXReport>";

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

int burstUnits()
{
    return setting("PELORIN_DYING_UNITS", 1000);
}

int streamRate()
{
    return setting("PELORIN_DYING_RATE", 60);
}

// However slow the machine: a bound for the ends of that many units, not a time they take.
int endsWithinMs(int units)
{
    return qMax(600000, units * 600);
}

int outageCycles()
{
#ifdef __SANITIZE_ADDRESS__
    return setting("PELORIN_DYING_CYCLES", 2);
#else
    return setting("PELORIN_DYING_CYCLES", 3);
#endif
}

// Ends one idle connection of a database user on the server every period, from a thread and a connection of its
// own, until stopped.
class ConnectionKiller
{
public:
    ConnectionKiller(const OwnMariaDb &server, const QString &user, int periodMs)
    {
        m_thread.reset(QThread::create([this, host = server.value("PELORIN_TEST_DB_HOST"), port = server.port(),
                                        admin = server.value("PELORIN_TEST_DB_USER"),
                                        password = server.value("PELORIN_TEST_DB_PASSWORD"), user, periodMs] {
            const QString name = QStringLiteral("connection-killer");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
                db.setHostName(host);
                db.setPort(port);
                db.setUserName(admin);
                db.setPassword(password);
                if (db.open()) {
                    QSqlQuery query(db);
                    while (!m_stop.load()) {
                        if (query.exec(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '%1' "
                                                      "AND COMMAND = 'Sleep' ORDER BY RAND() LIMIT 1")
                                           .arg(user))
                            && query.next()) {
                            const QString id = query.value(0).toString();
                            query.finish();
                            // Gone by itself meanwhile: not counted.
                            if (query.exec(QStringLiteral("KILL CONNECTION %1").arg(id)))
                                ++m_kills;
                        }
                        QThread::msleep(quint32(periodMs));
                    }
                }
            }
            QSqlDatabase::removeDatabase(name);
        }));
        m_thread->start();
    }
    ~ConnectionKiller() { stop(); }

    void stop()
    {
        m_stop = true;
        m_thread->wait();
    }
    int kills() const { return m_kills.load(); }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_kills{0};
};

// Shuts the server down and starts it again on a thread of its own, so that the test's thread goes on
// streaming units meanwhile.
class ServerCycler
{
public:
    explicit ServerCycler(OwnMariaDb &server) : m_server(server) {}
    ~ServerCycler() { wait(); }

    void run(bool down)
    {
        wait();
        m_done = false;
        m_ok = false;
        m_thread.reset(QThread::create([this, down] {
            m_ok = down ? m_server.shutdown() : m_server.startAgain();
            m_done = true;
        }));
        m_thread->start();
    }
    bool done() const { return m_done.load(); }
    bool ok() const { return m_ok.load(); }
    void wait()
    {
        if (m_thread)
            m_thread->wait();
    }

private:
    OwnMariaDb &m_server;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_done{true};
    std::atomic<bool> m_ok{false};
};

} // namespace

class TstDyingConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void idleConnectionsEndedDuringABurst();
    void databaseRestartsWithTheLinkReset();

private:
    std::unique_ptr<TormelTpxProcess> startProgram(const QString &trace, QString *why);
    // What the log table holds for the units from `first` on: rows per status, per session letter and unit
    // ("RECV" under the letter "").
    using Counts = QHash<QString, QHash<quint32, int>>;
    QHash<QString, Counts> rowCounts(quint32 first, quint32 last) const;
    // Every unit has its end in both sessions.
    bool allEnded(quint32 first, quint32 last) const;
    // Waits until every unit is acknowledged and has its ends, or the program ended; false on the time-out.
    bool waitForEnds(TormelTpxProcess &program, quint32 first, quint32 last, int timeoutMs) const;
    // Waits for the ends, the journal's emptying and the program's own end at SIGTERM; then checks the rows.
    void finish(std::unique_ptr<TormelTpxProcess> program, quint32 first, quint32 last, const QString &what,
                const QElapsedTimer &clock, int kills);

    QTemporaryDir m_work;
    OwnMariaDb m_server;
    std::unique_ptr<AgentRig> m_rig;
    std::unique_ptr<ProgramLink> m_link;
    const QStringList m_letters = {QStringLiteral("A"), QStringLiteral("B")};
};

void TstDyingConnections::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(QFile::exists(QStringLiteral(PELORIN_TORMELTPX)));
    if (!qEnvironmentVariableIsEmpty("PELORIN_DYING_PROGRAM"))
        QVERIFY(QFile::exists(qEnvironmentVariable("PELORIN_DYING_PROGRAM")));
    QVERIFY(m_work.isValid());
    QString error;
    QVERIFY2(m_server.start(m_work.filePath(QStringLiteral("db")), &error), qPrintable(error));
    m_server.takeOverEnvironment();
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
    m_link = std::make_unique<ProgramLink>(*m_rig, kServerId, kRecordKey, QStringLiteral("WS-D"), kLot);
    const TestDatabase &db = m_rig->db();
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Dying Label"), ReportFormatWriter::params(1, 0),
                                       ReportFormatWriter::dataV0(QByteArray(kDefinition))));
    QVERIFY(db.insert("Lots", {{"LotID", kLot}, {"Number", "L-91"}, {"Owner", TestDatabase::errorTableOwner()}}));
    const QString codes = QStringLiteral("Clients_Errors_") + TestDatabase::errorTableOwner();
    QVERIFY(db.insert(codes, {{"Clients", "PCA"}, {"Area", "10"}, {"Type", "A"}, {"Grade", 1},
                              {"Description", "Scratch."}, {"Value", 1.5}}));
    QVERIFY(db.insert(codes, {{"Clients", "PCA"}, {"Area", "20"}, {"Type", "B"}, {"Grade", 2},
                              {"Description", "Dent."}, {"Value", 2}}));
    const int streamed = outageCycles() * kCycleMs / 1000 * qMax(streamRate(), 1000 / kStreamTickMs) * 2;
    const auto ranges = {qMakePair(kBurstFirst, burstUnits() * kMostBursts), qMakePair(kStreamFirst, streamed)};
    for (const auto &range : ranges) {
        for (int from = 0; from < range.second; from += 1000) {
            QStringList rows;
            for (int i = from; i < qMin(range.second, from + 1000); ++i)
                rows << QStringLiteral("(%1, %2, 'ann', '10A1 20B2')").arg(range.first + quint32(i)).arg(kLot);
            QVERIFY(db.exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, ObservCodes) VALUES ")
                            + rows.join(QLatin1Char(','))));
        }
    }

    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_work.filePath(QStringLiteral("config")));
    QVERIFY(m_link->saveSettings(m_work.path(), m_letters, QStringLiteral("Dying Label")));
}

void TstDyingConnections::cleanupTestCase()
{
    m_link.reset();
    m_rig.reset();
}

std::unique_ptr<TormelTpxProcess> TstDyingConnections::startProgram(const QString &trace, QString *why)
{
    const QString other = qEnvironmentVariable("PELORIN_DYING_PROGRAM");
    return m_link->start(m_work.path(), trace, why, other.isEmpty() ? QStringLiteral(PELORIN_TORMELTPX) : other);
}

QHash<QString, TstDyingConnections::Counts> TstDyingConnections::rowCounts(quint32 first, quint32 last) const
{
    QHash<QString, Counts> counts;
    // A connection of its own each time: the test's others died with the server it stopped.
    QSqlQuery rows(m_rig->db().connection(QStringLiteral("dying-reader")));
    if (!rows.exec(QStringLiteral("SELECT Status, ErrorCode, UnitID, COUNT(*) FROM Cust_TPXLog WHERE UnitID BETWEEN %1 "
                                  "AND %2 GROUP BY Status, ErrorCode, UnitID")
                       .arg(first)
                       .arg(last)))
        return counts;
    while (rows.next()) {
        const QString status = rows.value(0).toString();
        const QString letter = status == QLatin1String("RECV") ? QString() : rows.value(1).toString();
        counts[status][letter][rows.value(2).toUInt()] += rows.value(3).toInt();
    }
    return counts;
}

bool TstDyingConnections::allEnded(quint32 first, quint32 last) const
{
    const QHash<QString, Counts> counts = rowCounts(first, last);
    for (const QString &letter : m_letters) {
        int ended = 0;
        for (const QString &status : {QStringLiteral("OK"), QStringLiteral("ERROR")})
            ended += counts.value(status).value(letter).size();
        if (ended < int(last - first + 1))
            return false;
    }
    return true;
}

bool TstDyingConnections::waitForEnds(TormelTpxProcess &program, quint32 first, quint32 last,
                                      int timeoutMs) const
{
    QElapsedTimer sinceLook;
    sinceLook.start();
    return QTest::qWaitFor(
        [&] {
            if (program.process().state() != QProcess::Running)
                return true;
            // The log table is read a few times a second, not at every turn.
            if (sinceLook.elapsed() < 250 || !m_link->unacknowledged().isEmpty())
                return false;
            sinceLook.restart();
            return allEnded(first, last);
        },
        timeoutMs);
}

void TstDyingConnections::finish(std::unique_ptr<TormelTpxProcess> program, quint32 first, quint32 last,
                                 const QString &what, const QElapsedTimer &clock, int kills)
{
    QVERIFY2(program->process().state() == QProcess::Running, qPrintable(program->dump()));
    TqcUnitJournal journal(program->journalPath());
    QVERIFY(journal.open());
    const bool emptied = QTest::qWaitFor(
        [&] { return journal.unitCount() == 0 && journal.logRowCount() == 0; }, 120000);
    QVERIFY2(program->process().state() == QProcess::Running, "the program ended by itself");
    QVERIFY(::kill(pid_t(program->process().processId()), SIGTERM) == 0);
    QVERIFY(program->process().waitForFinished(60000));
    const bool clean = program->process().exitStatus() == QProcess::NormalExit && program->process().exitCode() == 0;

    // Each unit in each session: one "PRINT" and one "OK" row, no "ERROR" row, its PDF; one receipt row for an
    // announcement, no more than one for each announcement. A unit announced again after it had left the journal
    // is printed again (a "PRINT" and an "OK" row for each print, no more prints than announcements).
    const QHash<QString, Counts> counts = rowCounts(first, last);
    int notOnce = 0;
    int receiptsWrong = 0;
    int errors = 0;
    int missingFiles = 0;
    QString example;
    const auto note = [&example](const QString &text) {
        if (example.isEmpty())
            example = text;
    };
    for (quint32 unit = first; unit <= last; ++unit) {
        const int receipts = counts.value(QStringLiteral("RECV")).value(QString()).value(unit);
        const int announcements = m_link->announced().value(unit);
        if (receipts < 1 || receipts > announcements || (announcements == 1 && receipts != 1)) {
            ++receiptsWrong;
            note(QStringLiteral("unit %1: %2 receipt rows for %3 announcements")
                     .arg(unit)
                     .arg(receipts)
                     .arg(announcements));
        }
        for (const QString &letter : m_letters) {
            const int intents = counts.value(QStringLiteral("PRINT")).value(letter).value(unit);
            const int ok = counts.value(QStringLiteral("OK")).value(letter).value(unit);
            const int failed = counts.value(QStringLiteral("ERROR")).value(letter).value(unit);
            errors += failed;
            const bool once = announcements == 1 ? intents == 1 && ok == 1
                                                 : intents == ok && ok >= 1 && ok <= announcements;
            if (!once || failed != 0) {
                ++notOnce;
                note(QStringLiteral("unit %1 in session %2: %3 PRINT, %4 OK, %5 ERROR rows")
                         .arg(unit)
                         .arg(letter)
                         .arg(intents)
                         .arg(ok)
                         .arg(failed));
            }
            if (!QFile::exists(m_work.filePath(QStringLiteral("%1/%2.pdf").arg(letter).arg(unit))))
                ++missingFiles;
        }
    }
    const QString summary = QStringLiteral("dying connections: %1: units %2, killed connections %3, pairs without "
                                           "exactly one PRINT and one OK row %4 (ERROR rows %5), receipt rows "
                                           "wrong %6, PDFs missing %7, seconds %8")
                                .arg(what)
                                .arg(last - first + 1)
                                .arg(kills)
                                .arg(notOnce)
                                .arg(errors)
                                .arg(receiptsWrong)
                                .arg(missingFiles)
                                .arg(clock.elapsed() / 1000.0, 0, 'f', 1);
    std::printf("%s\n", qPrintable(summary));
    std::fflush(stdout);
    QVERIFY2(emptied, qPrintable(QStringLiteral("the journal still holds %1 unit(s) and %2 log row(s)")
                                     .arg(journal.unitCount())
                                     .arg(journal.logRowCount())));
    QVERIFY2(clean, qPrintable(QStringLiteral("exit status %1, code %2")
                                   .arg(int(program->process().exitStatus()))
                                   .arg(program->process().exitCode())));
    QVERIFY2(notOnce == 0, qPrintable(example));
    QVERIFY2(receiptsWrong == 0, qPrintable(example));
    QCOMPARE(missingFiles, 0);
}

// The server ends one of the program's idle connections every 250 ms (its kept print connections, its lanes',
// its log writer's, its own) while it prints a burst of units in two sessions (more bursts while the storm has
// ended fewer than kLeastKills).
void TstDyingConnections::idleConnectionsEndedDuringABurst()
{
    QElapsedTimer clock;
    clock.start();
    QString why;
    std::unique_ptr<TormelTpxProcess> program = startProgram(QStringLiteral("trace-kills.txt"), &why);
    QVERIFY2(program, qPrintable(why));
    ConnectionKiller killer(m_server, m_rig->user(), kKillEveryMs);
    const auto alive = [&] { return program->process().state() == QProcess::Running; };
    // A machine that prints a burst within a few kills takes another, so that the storm meets the prints long
    // enough.
    quint32 last = kBurstFirst - 1;
    bool ended = true;
    for (int burst = 0; burst < kMostBursts && alive() && ended && (burst == 0 || killer.kills() < kLeastKills);
         ++burst) {
        QList<quint32> units;
        for (int i = 0; i < burstUnits(); ++i)
            units << ++last;
        m_link->announce(units);
        ended = waitForEnds(*program, kBurstFirst, last, endsWithinMs(burstUnits()));
    }
    killer.stop();
    QVERIFY2(alive(), qPrintable(QStringLiteral("the program ended (exit status %1, code %2) after %3 killed "
                                                "connections\n")
                                     .arg(int(program->process().exitStatus()))
                                     .arg(program->process().exitCode())
                                     .arg(killer.kills())
                                 + QString::fromUtf8(program->dump())));
    QVERIFY2(ended, qPrintable(QStringLiteral("%1 units not acknowledged, not every unit ended")
                                   .arg(m_link->unacknowledged().size())));
    QVERIFY(killer.kills() > 0);
    finish(std::move(program), kBurstFirst, last, QStringLiteral("kills every 250 ms"), clock, killer.kills());
}

// A stream of units while the database goes down for 5 s every 20 s, the link to the Quarrix server reset a
// second into each outage (what the server had not seen acknowledged it announces again).
void TstDyingConnections::databaseRestartsWithTheLinkReset()
{
    QElapsedTimer clock;
    clock.start();
    TestQuarrixServer &server = m_rig->server();
    QString why;
    std::unique_ptr<TormelTpxProcess> program = startProgram(QStringLiteral("trace-restarts.txt"), &why);
    QVERIFY2(program, qPrintable(why));
    const auto alive = [&] { return program->process().state() == QProcess::Running; };
    const auto died = [&] {
        const QString state = alive() ? QStringLiteral("the program runs")
                                      : QStringLiteral("the program ended (exit status %1, code %2)")
                                            .arg(int(program->process().exitStatus()))
                                            .arg(program->process().exitCode());
        return state + QLatin1Char('\n') + QString::fromUtf8(program->dump());
    };

    // The stream: a tenth of the units of a second every 100 ms while the link is accepted.
    quint32 next = kStreamFirst;
    bool linked = true;
    QTimer stream;
    stream.setInterval(kStreamTickMs);
    connect(&stream, &QTimer::timeout, this, [&] {
        if (!linked)
            return;
        QList<quint32> units;
        for (int i = 0; i < qMax(1, streamRate() * kStreamTickMs / 1000); ++i)
            units << next++;
        m_link->announce(units);
    });
    stream.start();

    ServerCycler cycler(m_server);
    const auto pass = [&](qint64 untilMs) {
        return QTest::qWaitFor([&] { return !alive() || clock.elapsed() >= untilMs; }, int(untilMs) + 60000);
    };
    const int cycles = outageCycles();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QVERIFY(pass(qint64(cycle + 1) * kCycleMs - kOutageMs));
        QVERIFY2(alive(), qPrintable(died()));
        cycler.run(true);
        QVERIFY(QTest::qWaitFor([&] { return cycler.done(); }, 60000));
        QVERIFY(cycler.ok());
        const qint64 down = clock.elapsed();
        QVERIFY(pass(down + kLinkResetAfterMs));
        // What the server had not seen acknowledged goes out again on the next link, which the program may
        // connect while the database is away, or only once it answers again.
        linked = false;
        server.closeConnection();
        const auto relink = [&] {
            linked = true;
            m_link->announce(m_link->unacknowledged());
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!linked && m_link->acceptWaiting())
                    relink();
                return !alive() || clock.elapsed() >= down + kOutageMs;
            },
            kOutageMs + 60000));
        cycler.run(false);
        QVERIFY(QTest::qWaitFor([&] { return cycler.done(); }, 60000));
        QVERIFY(cycler.ok());
        if (!linked) {
            QVERIFY2(m_link->acceptNext(*program), qPrintable(died()));
            relink();
        }
    }
    stream.stop();
    const quint32 last = next - 1;
    QVERIFY2(QTest::qWaitFor([&] { return !alive() || m_link->unacknowledged().isEmpty(); }, 60000),
             qPrintable(QStringLiteral("%1 units not acknowledged").arg(m_link->unacknowledged().size())));
    const bool ended = waitForEnds(*program, kStreamFirst, last, endsWithinMs(int(last - kStreamFirst + 1)));
    QVERIFY2(alive(), qPrintable(died()));
    QVERIFY2(ended, "not every unit ended");
    finish(std::move(program), kStreamFirst, last, QStringLiteral("%1 outages of 5 s").arg(cycles), clock, 0);
}

QTEST_MAIN(TstDyingConnections)
#include "tst_dyingconnections.moc"
