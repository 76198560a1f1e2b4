// Rendering the erasure certificate of tests/fixtures/reports/render_certificate.xml (two pages, 30
// drives from MariaDB) into one PDF file per unit, against the floor: a plain QPdfWriter loop that
// paints the same texts and shapes without the engine. Both run single-threaded and on 4 threads;
// at the end the program prints milliseconds per unit for both, their ratio, and the peak memory
// after rendering 1000 units (PELORIN_BENCH_UNITS changes the count).
//
// Needs the test MariaDB: run it in the environment of scripts/services (PELORIN_TEST_DB_*).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QThread>
#include <QPrinter>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "tests/support/testdatabase.h"

namespace {

TestDatabase *g_database = nullptr;
QTemporaryDir *g_folder = nullptr;
QString g_definition;
QAtomicInt g_fileCounter;

QString nextFileName()
{
    return g_folder->filePath(QStringLiteral("unit-%1.pdf").arg(g_fileCounter.fetchAndAddRelaxed(1)));
}

// The connection of the calling thread, as each session worker has its own.
QString threadConnection()
{
    thread_local QString name;
    if (name.isEmpty()) {
        name = QUuid::createUuid().toString(QUuid::Id128);
        g_database->connection(name);
    }
    return name;
}

bool renderWithEngine(const QString &fileName)
{
    PXReport report;
    report.reset(true);
    report.setConnectionInfo(QStringLiteral("S1"), QByteArray("record key"), threadConnection());
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(g_definition);
    source.setFileName(QStringLiteral("Erasure Certificate"));
    report.setReportSource(source);
    report.addParameter(QStringLiteral("UnitID"), QStringLiteral("1001"));
    report.addParameter(QStringLiteral("CompanyName"), QStringLiteral("Quarrix Refurbishing"));
    report.addParameter(QStringLiteral("Operator"), QStringLiteral("Ann O'Neil"));
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(fileName);
    report.setOutput(output, true);
    const bool ok = report.runReport() && !report.hasError();
    QFile::remove(fileName);
    return ok;
}

// The same page content painted directly: texts in the same fonts and places, the same lines and
// the unit box, at the PDF printer's 1200 dpi.
void renderFloor(const QString &fileName)
{
    QPdfWriter writer(fileName);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    const double px = 1200 / 25.4;
    const auto rect = [px](double x, double y, double w, double h) { return QRectF(x * px, y * px, w * px, h * px); };
    QFont body(QStringLiteral("Arial"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(16);
    QFont small = body;
    small.setPointSizeF(7);
    const double left = 18;
    const double width = 174;

    const auto header = [&](double &y) {
        painter.setFont(title);
        painter.drawText(rect(left, y + 2, width, 9), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Certificate of Data Erasure"));
        painter.setFont(body);
        painter.drawText(rect(left, y + 14, width, 6), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Quarrix Refurbishing"));
        painter.setPen(QPen(QColor(0x1f, 0x3a, 0x5f), 0.4 * px));
        painter.drawLine(QPointF(left * px, (y + 26) * px), QPointF((left + width) * px, (y + 26) * px));
        y += 30;
    };
    const auto footer = [&](int page) {
        painter.setPen(QPen(Qt::black, 0.2 * px));
        painter.drawLine(QPointF(left * px, 273 * px), QPointF((left + width) * px, 273 * px));
        painter.setFont(small);
        painter.drawText(rect(left, 275, 100, 6), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Issued by the Pelorin print agent"));
        painter.setFont(body);
        painter.drawText(rect(left + 120, 275, 54, 6), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Page %1 of 2").arg(page));
    };
    const auto groupHeader = [&](double &y, const QString &kind) {
        painter.setFont(bold);
        painter.drawText(rect(left, y + 1.5, 100, 6), Qt::AlignLeft | Qt::AlignVCenter, kind);
        painter.setPen(QPen(Qt::black, 0.2 * px));
        painter.drawLine(QPointF(left * px, (y + 8) * px), QPointF((left + width) * px, (y + 8) * px));
        y += 9;
    };

    double y = 15;
    int page = 1;
    header(y);
    painter.setPen(QPen(QColor(0x1f, 0x3a, 0x5f), 0.3 * px));
    painter.setBrush(QColor(0xee, 0xf2, 0xf7));
    painter.drawRect(rect(left, y, width, 32));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    painter.setFont(body);
    const QStringList labels{"Serial number:", "Model:", "Lot:", "Operator:"};
    const QStringList values{"SN-ABC-123", "Contoso Server 14", "L-2024-07", "Ann O'Neil"};
    for (int i = 0; i < 4; ++i) {
        painter.drawText(rect(left + 3, y + 3 + 7 * i, 40, 6), Qt::AlignLeft | Qt::AlignVCenter, labels.at(i));
        painter.drawText(rect(left + 45, y + 3 + 7 * i, 120, 6), Qt::AlignLeft | Qt::AlignVCenter, values.at(i));
    }
    y += 36;
    QString kind;
    int inKind = 0;
    for (int drive = 1; drive <= 30; ++drive) {
        const QString driveKind = drive <= 18 ? QStringLiteral("HDD") : QStringLiteral("SSD");
        if (driveKind != kind) {
            if (!kind.isEmpty()) {
                painter.setFont(body);
                painter.drawText(rect(left + 80, y + 1, 94, 6), Qt::AlignRight | Qt::AlignVCenter,
                                 QStringLiteral("Drives of this kind: %1").arg(inKind));
                y += 8;
            }
            kind = driveKind;
            inKind = 0;
            groupHeader(y, kind);
        }
        if (y + 7 > 272) {
            footer(page++);
            writer.newPage();
            y = 15;
            header(y);
            groupHeader(y, kind);
        }
        painter.setPen(Qt::black);
        painter.setFont(body);
        painter.drawText(rect(left + 3, y + 0.5, 12, 6), Qt::AlignLeft | Qt::AlignVCenter, QString::number(drive));
        painter.drawText(rect(left + 17, y + 0.5, 60, 6), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("DRV-%1").arg(drive * 37, 4, 10, QLatin1Char('0')));
        painter.drawText(rect(left + 80, y + 0.5, 40, 6), Qt::AlignLeft | Qt::AlignVCenter,
                         driveKind == QLatin1String("HDD") ? QStringLiteral("500 GB") : QStringLiteral("256 GB"));
        painter.drawText(rect(left + 122, y + 0.5, 30, 6), Qt::AlignLeft | Qt::AlignVCenter,
                         drive == 7 ? QStringLiteral("NOT ERASED") : QStringLiteral("Erased"));
        if (drive == 7) {
            painter.setFont(bold);
            painter.drawText(rect(left + 154, y + 0.5, 20, 6), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("see log"));
        }
        ++inKind;
        y += 7;
    }
    painter.setFont(body);
    painter.drawText(rect(left + 80, y + 1, 94, 6), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Drives of this kind: %1").arg(inKind));
    y += 8;
    painter.setPen(QPen(Qt::black, 0.4 * px));
    painter.drawLine(QPointF(left * px, (y + 1) * px), QPointF((left + width) * px, (y + 1) * px));
    painter.drawText(rect(left, y + 4, width, 6), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Drives: 30, erased: 29"));
    painter.drawText(rect(left, y + 12, width, 6), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Signed by the erasure operator"));
    footer(page);
    painter.end();
    QFile::remove(fileName);
}

// Worker threads that live for the whole program, as the agent's workers are QThreads with a
// database connection each; a batch runs one unit on each of the first n threads at once.
class WorkerPool
{
public:
    static constexpr int Size = 4;

    WorkerPool()
    {
        for (int i = 0; i < Size; ++i) {
            m_contexts[i].moveToThread(&m_threads[i]);
            m_threads[i].start();
        }
    }
    ~WorkerPool()
    {
        // Connections belong to their threads: close them there.
        run(Size, [](int) {
            const QString name = threadConnection();
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        });
        for (QThread &thread : m_threads) {
            thread.quit();
            thread.wait();
        }
    }

    // Runs work(i) on threads 0..n-1 at once; true when every call returned true.
    bool run(int n, const std::function<bool(int)> &work)
    {
        QSemaphore done;
        QAtomicInt failures;
        for (int i = 0; i < n; ++i) {
            QMetaObject::invokeMethod(&m_contexts[i], [&, i] {
                if (!work(i))
                    failures.ref();
                done.release();
            }, Qt::QueuedConnection);
        }
        done.acquire(n);
        return failures.loadRelaxed() == 0;
    }
    bool run(int n, const std::function<void(int)> &work)
    {
        return run(n, std::function<bool(int)>([&work](int i) {
            work(i);
            return true;
        }));
    }

private:
    QThread m_threads[Size];
    QObject m_contexts[Size];
};

WorkerPool *g_pool = nullptr;

void setUnitRate(benchmark::State &state, int threads)
{
    state.counters["units/s"] = benchmark::Counter(double(state.iterations()) * threads, benchmark::Counter::kIsRate);
}

void BM_EngineCertificate(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        if (!g_pool->run(threads, std::function<bool(int)>([](int) { return renderWithEngine(nextFileName()); }))) {
            state.SkipWithError("the report run failed");
            break;
        }
    }
    setUnitRate(state, threads);
}

void BM_PlainPdfWriter(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state)
        g_pool->run(threads, std::function<void(int)>([](int) { renderFloor(nextFileName()); }));
    setUnitRate(state, threads);
}

BENCHMARK(BM_EngineCertificate)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPdfWriter)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the throughput of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto counter = run.counters.find("units/s");
            if (counter != run.counters.end() && counter->second.value > 0)
                msPerUnit[{run.run_name.function_name, run.run_name.args}] = 1000.0 / counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::pair<std::string, std::string>, double> msPerUnit;
};

long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void printSummary(SummaryReporter &reporter)
{
    std::printf("\nms per unit (wall time over all threads' units):\n");
    for (int threads : {1, 4}) {
        const std::string args = "threads:" + std::to_string(threads);
        const double engine = reporter.msPerUnit[{"BM_EngineCertificate", args}];
        const double floor = reporter.msPerUnit[{"BM_PlainPdfWriter", args}];
        if (engine > 0 && floor > 0)
            std::printf("  %d thread(s): engine %.2f ms, plain QPdfWriter %.2f ms, ratio %.2f\n", threads, engine, floor,
                        engine / floor);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QFile fixture(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/render_certificate.xml"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fixture.fileName()));
        return 1;
    }
    g_definition = QString::fromUtf8(fixture.readAll());
    TestDatabase database({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    if (!database.isValid()) {
        std::fprintf(stderr, "no test database: %s\n", qPrintable(database.errorText()));
        return 1;
    }
    g_database = &database;
    QTemporaryDir folder;
    g_folder = &folder;

    int result = 0;
    {
        WorkerPool pool;
        g_pool = &pool;
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printSummary(reporter);

        const int units = qEnvironmentVariableIsSet("PELORIN_BENCH_UNITS") ? qEnvironmentVariableIntValue("PELORIN_BENCH_UNITS")
                                                                             : 1000;
        long rssAfterTen = 0;
        for (int i = 0; i < units && result == 0; ++i) {
            if (!pool.run(1, std::function<bool(int)>([](int) { return renderWithEngine(nextFileName()); }))) {
                std::fprintf(stderr, "the report run failed at unit %d\n", i);
                result = 1;
            }
            if (i == 9)
                rssAfterTen = statusKilobytes("VmRSS:");
        }
        std::printf("memory after %d units on one worker: peak %ld kB, resident %ld kB (resident after 10 units: %ld kB)\n",
                    units, statusKilobytes("VmHWM:"), statusKilobytes("VmRSS:"), rssAfterTen);
        g_pool = nullptr;
    }
    return result;
}
