// One print session taking units for a long time: units go through a session view's filters and each gets its
// table row at once (a per-user printer session where no user has a printer, so no print runs and no database
// is needed). First the program prints the resident memory of one view after 10,000 units and after 100,000
// (PELORIN_BENCH_UNITS changes the larger count); then the benchmark gives the time per unit for 10,000 and
// 100,000 units into a fresh view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqcsessionview.h"

namespace {

TqxSessionConf userPrinterSession()
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session A");
    conf.bIsPrinter = true;
    conf.sPrinter = QStringLiteral("<Assigned to users>");
    conf.sLayout = QStringLiteral("Certificate");
    conf.sReportDef = QStringLiteral("<PXReport version=\"2.20\"/>");
    return conf;
}

void feed(TqcSessionView &view, quint32 first, quint32 count)
{
    for (quint32 id = first; id < first + count; ++id)
        view.OnReceiveDataPacket(TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW-%1").arg(id),
                                              QStringLiteral("ann"), QStringLiteral("L-7"), 7, id, 1, 0, 0, 0,
                                              TqxAuditData::FromServicePacket));
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void BM_SessionViewUnits(benchmark::State &state)
{
    const auto units = quint32(state.range(0));
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        TqcSessionView view(userPrinterSession());
        clock.start();
        feed(view, 1, units);
        nanoseconds += clock.nsecsElapsed();
        benchmark::DoNotOptimize(view.findChild<QTableWidget *>(QStringLiteral("tbl_Units"))->rowCount());
    }
    state.counters["us_per_unit"] = double(nanoseconds) / 1000.0 / double(units) / double(state.iterations());
}
BENCHMARK(BM_SessionViewUnits)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of one view after 10,000 units and after all of them.
void measureMemory(quint32 units)
{
    TqcSessionView view(userPrinterSession());
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
    feed(view, 1, 10000);
    const long afterTenThousand = residentKilobytes();
    feed(view, 10001, units - 10000);
    const long afterAll = residentKilobytes();
    std::printf("one session view: resident %ld kB after 10000 units, %ld kB after %u (%+ld kB); %d table rows, "
                "%d accepted units kept\n",
                afterTenThousand, afterAll, units, afterAll - afterTenThousand, table->rowCount(),
                view.acceptedUnits().size());
}

// The filters ask the database, which is not there: each unit would warn.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No printer server is asked, and no settings of the user are read.
    qunsetenv("CUPS_SERVER");
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    TqxAuditData::registerMetaType();
    benchmark::Initialize(&argc, argv);

    // First, while the heap holds nothing of the benchmarks' views.
    const int units = qEnvironmentVariableIsSet("PELORIN_BENCH_UNITS")
                          ? qEnvironmentVariableIntValue("PELORIN_BENCH_UNITS")
                          : 100000;
    if (units > 10000)
        measureMemory(quint32(units));
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
