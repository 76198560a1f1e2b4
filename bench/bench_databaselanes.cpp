// What the agent's database connections cost the units of one session when another is slow, and a burst of
// prints when the server allows few connections, against the private MariaDB (scripts/services):
//
//   - BM_OtherSessionBesideASlowCondition: a unit for a session whose SQL condition takes 12 s (SLEEP(12)), then
//     one for a session without a condition; the time is until the second is decided (slow_ms: the first).
//   - BM_BurstWithinTwelveConnections: 40 prints into PDF files at once, as many running together as the
//     owner allows (two per core), by an account the server lets have 12 connections; the time is until the
//     last has ended. waited: prints that waited for the database in a pause of their own; failed: prints
//     that did not print. The first round meets no connection opened ahead, the later ones meet those the
//     idle print threads opened.
//
//     build/bench/bench_databaselanes
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcsessionfilter.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

TestDatabase *g_database = nullptr;
QTemporaryDir *g_folder = nullptr;
QString g_limitedUser;
QString g_limitedPassword;
int g_bursts = 0;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

TqxAuditData unit(quint32 unitId)
{
    return TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW-1"), QStringLiteral("ann"), QString(),
                        41, unitId, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
}

void BM_OtherSessionBesideASlowCondition(benchmark::State &state)
{
    TqxSessionConf slow;
    slow.sName = QStringLiteral("Session A");
    slow.sSQLQuery = QStringLiteral("SLEEP(12) = 0");
    TqxSessionConf other;
    other.sName = QStringLiteral("Session B");
    double slowMs = 0;
    for (auto _ : state) {
        QObject receiver;
        std::optional<qint64> slowDecided;
        std::optional<qint64> otherDecided;
        QElapsedTimer clock;
        clock.start();
        TqcSessionFilter::decideOffThread(&receiver, slow, unit(3001), true,
                                          [&](const TqxAuditData &, bool) { slowDecided = clock.elapsed(); });
        TqcSessionFilter::decideOffThread(&receiver, other, unit(3002), true,
                                          [&](const TqxAuditData &, bool) { otherDecided = clock.elapsed(); });
        if (!waitFor([&] { return otherDecided.has_value(); }, 60000)) {
            state.SkipWithError("the other session's unit was not decided within 60 s");
            return;
        }
        state.SetIterationTime(double(*otherDecided) / 1000.0);
        if (!waitFor([&] { return slowDecided.has_value(); }, 60000)) {
            state.SkipWithError("the slow session's unit was not decided within 60 s");
            return;
        }
        slowMs += double(*slowDecided);
    }
    state.counters["slow_ms"] = benchmark::Counter(slowMs, benchmark::Counter::kAvgIterations);
}

void BM_BurstWithinTwelveConnections(benchmark::State &state)
{
    TqcPrintJobs *jobs = TqcPrintJobs::instance();
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = false;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.sReportDef = definition;
    int waited = 0;
    int failed = 0;
    QObject::connect(jobs, &TqcPrintJobs::printWaiting, jobs, [&] { ++waited; });
    for (auto _ : state) {
        const QString folder = g_folder->filePath(QStringLiteral("burst%1").arg(++g_bursts));
        QDir().mkpath(folder);
        conf.sPrinter = folder;
        int finished = 0;
        const QMetaObject::Connection counting = QObject::connect(
            jobs, &TqcPrintJobs::printFinished, jobs, [&](QObject *, const TqcPrintRequest &, int outcome) {
                ++finished;
                if (outcome != TqcPrintJobs::Printed)
                    ++failed;
            });
        QObject session;
        QElapsedTimer clock;
        clock.start();
        for (quint32 id = 3101; id <= 3140; ++id) {
            TqcPrintRequest print =
                TqcPrintRequest::forUnit(unit(id), conf, folder, QString(), QString(), 1, QStringLiteral("S-1"),
                                         QByteArray("record key"), false, QStringLiteral("TPX"));
            print.sDbUser = g_limitedUser;
            print.sDbPassword = g_limitedPassword;
            jobs->start(print, &session);
        }
        const bool done = waitFor([&] { return finished == 40; }, 300000);
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        QObject::disconnect(counting);
        if (!done) {
            state.SkipWithError("the burst did not end within 300 s");
            return;
        }
        // The idle threads open their connections ahead before the next round.
        const QString opened =
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1'").arg(g_limitedUser);
        waitFor([&] { return g_database->select(opened).value(0).value(0).toInt() > 0; }, 5000);
    }
    state.counters["waited"] = waited;
    state.counters["failed"] = failed;
    jobs->stopAndJoin(0);
}

} // namespace

int main(int argc, char **argv)
{
    // The prints render their pages: fonts need the GUI application, on no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath(QStringLiteral("settings")));

    TestDatabase database({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    if (!database.isValid()) {
        std::fprintf(stderr, "no test database: %s\n", qPrintable(database.errorText()));
        return 1;
    }
    g_database = &database;
    QStringList rows;
    for (int id = 3001; id <= 3140; ++id)
        rows << QStringLiteral("(%1, 41, 'ann', 'SN-%1')").arg(id);
    g_limitedUser = QStringLiteral("tpxbench%1").arg(QCoreApplication::applicationPid());
    g_limitedPassword = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    QString error;
    if (!database.exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, SerialNumber) VALUES ")
                           + rows.join(QLatin1Char(',')),
                       &error)
        || !database.exec(QStringLiteral("CREATE USER '%1'@'%%' IDENTIFIED BY '%2' WITH MAX_USER_CONNECTIONS 12")
                              .arg(g_limitedUser, g_limitedPassword),
                          &error)
        || !database.exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%%'")
                              .arg(database.databaseName(), g_limitedUser),
                          &error)
        || !database.connection(QStringLiteral("TPX")).isOpen()) {
        std::fprintf(stderr, "the database is not ready: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::RegisterBenchmark("BM_OtherSessionBesideASlowCondition", BM_OtherSessionBesideASlowCondition)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BurstWithinTwelveConnections", BM_BurstWithinTwelveConnections)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    database.exec(QStringLiteral("DROP USER '%1'@'%%'").arg(g_limitedUser));
    return 0;
}
