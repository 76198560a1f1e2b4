// Rendering the erasure certificate of tests/fixtures/reports/render_certificate.xml (two pages, 30
// drives from MariaDB, with a Code 128 of the serial number and a QR code added to its report header)
// into one PDF file per unit, against two floors: a plain QPdfWriter loop that paints the same texts,
// shapes and barcodes (through zint) without the engine, and the same loop running the certificate's
// statements once per unit over its own connection. Each runs on 1, 4 and 8 worker threads; at the
// end the program prints milliseconds per unit for each, the ratios, how the engine scales, and the
// resident memory after 10 units and after 1000 on one worker (PELORIN_BENCH_UNITS changes the
// count; --long makes it 10,000).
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
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "tests/support/certificatereport.h"
#include "tests/support/testdatabase.h"

#include <zint.h>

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
    CertificateReport::prepare(report, g_definition, threadConnection());
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(fileName);
    report.setOutput(output, true);
    const bool ok = report.runReport() && !report.hasError();
    QFile::remove(fileName);
    return ok;
}

// A symbol encoded by zint, its dark modules painted as rectangles into rect.
void paintSymbol(QPainter &painter, const QRectF &rect, int symbology, const QByteArray &data)
{
    zint_symbol *symbol = ZBarcode_Create();
    symbol->symbology = symbology;
    if (ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char *>(data.constData()), data.size()) < ZINT_ERROR
        && symbol->rows > 0 && symbol->width > 0) {
        const double moduleWidth = rect.width() / symbol->width;
        const double rowHeight = rect.height() / symbol->rows;
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int row = 0; row < symbol->rows; ++row) {
            for (int column = 0; column < symbol->width; ++column) {
                if ((symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1)
                    painter.drawRect(QRectF(rect.x() + column * moduleWidth, rect.y() + row * rowHeight, moduleWidth,
                                            rowHeight));
            }
        }
        painter.restore();
    }
    ZBarcode_Delete(symbol);
}

// The certificate's statements, each once, over the thread's own connection: the unit, its drives,
// and each drive's erasure state.
bool runStatements()
{
    QSqlQuery query(QSqlDatabase::database(threadConnection()));
    if (!query.exec(QStringLiteral("SELECT u.UnitID, u.SerialNumber, u.Manufacturer, u.Model, l.Number AS LotNumber "
                                   "FROM Units u JOIN Lots l ON l.LotID = u.LotID WHERE u.UnitID = 1001"))
        || !query.next())
        return false;
    if (!query.exec(QStringLiteral("SELECT Didx, Category, Size, Info1 AS Serial, Erased FROM Units_Devices "
                                   "WHERE UnitID = 1001 ORDER BY Category, Didx")))
        return false;
    QList<int> drives;
    while (query.next())
        drives << query.value(0).toInt();
    for (int drive : qAsConst(drives)) {
        if (!query.exec(QStringLiteral("SELECT CASE WHEN Erased = 1 THEN 'Erased' ELSE 'NOT ERASED' END AS State "
                                       "FROM Units_Devices WHERE UnitID = 1001 AND Didx = %1")
                            .arg(drive))
            || !query.next())
            return false;
    }
    return drives.size() == 30;
}

// The same page content painted directly: texts in the same fonts and places, the same lines, the
// unit box and the barcodes, at the PDF printer's 1200 dpi.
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
    paintSymbol(painter, rect(left + 110, y + 3, 36, 12), BARCODE_CODE128, QByteArrayLiteral("SN-ABC-123"));
    paintSymbol(painter, rect(left + 150, y + 3, 20, 20), BARCODE_QRCODE, QByteArrayLiteral("SN-ABC-123"));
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
    static constexpr int Size = 8;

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

void BM_PdfWriterWithStatements(benchmark::State &state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        if (!g_pool->run(threads, std::function<bool(int)>([](int) {
                if (!runStatements())
                    return false;
                renderFloor(nextFileName());
                return true;
            }))) {
            state.SkipWithError("the statements failed");
            break;
        }
    }
    setUnitRate(state, threads);
}

const std::vector<int> Threads{1, 4, 8};

// Each benchmark on 1, 4 and 8 workers, in wall time.
void perThreads(benchmark::internal::Benchmark *run)
{
    run->ArgName("threads");
    for (int threads : Threads)
        run->Arg(threads);
    run->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EngineCertificate)->Apply(perThreads);
BENCHMARK(BM_PlainPdfWriter)->Apply(perThreads);
BENCHMARK(BM_PdfWriterWithStatements)->Apply(perThreads);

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
    for (int threads : Threads) {
        const std::string args = "threads:" + std::to_string(threads);
        const double engine = reporter.msPerUnit[{"BM_EngineCertificate", args}];
        const double floor = reporter.msPerUnit[{"BM_PlainPdfWriter", args}];
        const double statements = reporter.msPerUnit[{"BM_PdfWriterWithStatements", args}];
        if (engine > 0 && floor > 0 && statements > 0)
            std::printf("  %d thread(s): engine %.2f ms, plain QPdfWriter %.2f ms (ratio %.2f), QPdfWriter with the "
                        "statements %.2f ms (ratio %.2f)\n",
                        threads, engine, floor, engine / floor, statements, engine / statements);
    }
    const double one = reporter.msPerUnit[{"BM_EngineCertificate", "threads:1"}];
    const double eight = reporter.msPerUnit[{"BM_EngineCertificate", "threads:8"}];
    if (one > 0 && eight > 0)
        std::printf("  engine units per second on 8 threads: %.2f times those on one\n", one / eight);
}

// Resident memory after 10 units and after all of them, rendered one after the other on one worker.
int measureMemory(WorkerPool &pool, int units)
{
    long afterTen = 0;
    for (int i = 0; i < units; ++i) {
        if (!pool.run(1, std::function<bool(int)>([](int) { return renderWithEngine(nextFileName()); }))) {
            std::fprintf(stderr, "the report run failed at unit %d\n", i);
            return 1;
        }
        if (i == 9)
            afterTen = statusKilobytes("VmRSS:");
    }
    const long afterAll = statusKilobytes("VmRSS:");
    std::printf("memory on one worker: resident %ld kB after 10 units, %ld kB after %d (%+ld kB), peak %ld kB\n",
                afterTen, afterAll, units, afterAll - afterTen, statusKilobytes("VmHWM:"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    g_definition = CertificateReport::fixtureDefinition();
    if (g_definition.isEmpty()) {
        std::fprintf(stderr, "cannot read the certificate fixture\n");
        return 1;
    }
    g_definition = CertificateReport::withBarcodes(g_definition);
    TestDatabase database({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    if (!database.isValid()) {
        std::fprintf(stderr, "no test database: %s\n", qPrintable(database.errorText()));
        return 1;
    }
    g_database = &database;
    QTemporaryDir folder;
    g_folder = &folder;

    int units = qEnvironmentVariableIsSet("PELORIN_BENCH_UNITS") ? qEnvironmentVariableIntValue("PELORIN_BENCH_UNITS")
                                                                 : 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0)
            units = 10000;
    }

    int result = 0;
    {
        WorkerPool pool;
        g_pool = &pool;
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printSummary(reporter);
        if (units >= 10)
            result = measureMemory(pool, units);
        g_pool = nullptr;
    }
    return result;
}
