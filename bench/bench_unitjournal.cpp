// What the unit journal costs a unit: recorded with two sessions, each moved through Accepted and Printing to
// Ok, the unit leaving with the last (seven commits); and one log row queued in the outbox (one commit). Both
// with synchronous=FULL (durable across a power cut, what the program uses) and synchronous=NORMAL.
//
// The journal lives in a folder under the current directory (PELORIN_BENCH_DIR names another): a temporary
// folder may be memory, where a commit never waits for a disk. Run with repetitions for the median:
//
//     build/bench/bench_unitjournal --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QTemporaryDir *g_folder = nullptr;
int g_journals = 0;

std::unique_ptr<TqcUnitJournal> openJournal(benchmark::State &state)
{
    const auto durability = state.range(0) ? TqcUnitJournal::Durable : TqcUnitJournal::Normal;
    auto journal = std::make_unique<TqcUnitJournal>(
        g_folder->filePath(QStringLiteral("journal-%1/unitjournal.db").arg(++g_journals)), durability);
    QString message;
    if (!journal->open(&message)) {
        state.SkipWithError(qPrintable(message));
        return nullptr;
    }
    state.SetLabel(state.range(0) ? "synchronous=FULL" : "synchronous=NORMAL");
    return journal;
}

TqxSessionConf session(const QString &name, bool printer)
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = printer;
    conf.sPrinter = printer ? QStringLiteral("Label printer 2") : QStringLiteral("/srv/pelorin/certificates");
    conf.sLayout = printer ? QStringLiteral("Drive Label") : QStringLiteral("Erasure Certificate");
    conf.sSQLQuery = QStringLiteral("HwID NOT LIKE 'RZ-%'");
    return conf;
}

void BM_UnitThroughTwoSessions(benchmark::State &state)
{
    const std::unique_ptr<TqcUnitJournal> journal = openJournal(state);
    if (!journal)
        return;
    const QList<TqxSessionConf> sessions = {session(QStringLiteral("Session A"), true),
                                            session(QStringLiteral("Session B"), false)};
    const QStringList names = {QStringLiteral("Session A"), QStringLiteral("Session B")};
    quint32 unitId = 0;
    for (auto _ : state) {
        const TqxAuditData unit(QStringLiteral("QX-SERVER-01"), QString(), QStringLiteral("HW-0123456789"),
                                QStringLiteral("auditor"), QString(), 1201, ++unitId, 1, 3, 1, 2, 0);
        bool ok = journal->recordUnit(unit, sessions) == TqcUnitJournal::Recorded;
        for (const QString &name : names) {
            ok = ok && journal->setState(unit, name, TqcUnitJournal::Accepted)
                 && journal->setState(unit, name, TqcUnitJournal::Printing)
                 && journal->setState(unit, name, TqcUnitJournal::Ok);
        }
        if (!ok) {
            state.SkipWithError(qPrintable(journal->lastError()));
            break;
        }
    }
    if (journal->unitCount() != 0)
        state.SkipWithError("units were left in the journal");
}
BENCHMARK(BM_UnitThroughTwoSessions)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueueLogRow(benchmark::State &state)
{
    const std::unique_ptr<TqcUnitJournal> journal = openJournal(state);
    if (!journal)
        return;
    const TqcLogTable::Row row = TqcLogTable::printRow(QStringLiteral("Session A"), 987654, false, false,
                                                       QStringLiteral("Printer \"Label printer 2\" is not available."));
    for (auto _ : state) {
        if (!journal->enqueueLogRow(row)) {
            state.SkipWithError(qPrintable(journal->lastError()));
            break;
        }
    }
}
BENCHMARK(BM_QueueLogRow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const QString base = qEnvironmentVariableIsSet("PELORIN_BENCH_DIR") ? qEnvironmentVariable("PELORIN_BENCH_DIR")
                                                                         : QDir::currentPath();
    QTemporaryDir folder(base + QStringLiteral("/bench-unitjournal-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_unitjournal: cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    g_folder = &folder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
