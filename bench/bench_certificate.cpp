// Rendering the erasure certificate of tests/fixtures/reports/render_certificate.xml (two pages, 30
// drives from MariaDB, with a Code 128 of the serial number and a QR code added to its report header)
// into one PDF file per unit, against two floors: a plain QPdfWriter loop that paints the same texts,
// shapes and barcodes (through zint) without the engine, and the same loop running the certificate's
// statements once per unit over its own connection, sent as the engine sends them (the unit's and the drives'
// in one request, the 30 drives' states in a second). The connections allow statements together, as the
// print's does.
//
// Every worker renders each kind first, so that no thread's first unit (fonts, connections, caches)
// is timed. Then each round runs each kind on 1, 4 and 8 worker threads, the kinds in an order that
// turns from round to round, so that a change of the machine's load falls on all of them alike. At the
// end the program prints, from that one run, milliseconds per unit (the median of the rounds) for
// each kind and thread count, the ratios of the engine to each floor (the median of each round's own
// ratio), how each kind scales to 8 threads, what one unit waits on one worker (its wall time off the
// processor and its sleeps: the database's answers, the disk), its processor time and page faults (pages it
// had to be given), the instructions one unit takes on one worker (user space, where the system counts them),
// and the resident memory after 10 units and after 1000 on one worker. PELORIN_BENCH_ROUNDS (default 15) and
// PELORIN_BENCH_BATCHES (units per thread in a round, default 6) set the amount; PELORIN_BENCH_UNITS changes the memory count, --long makes it 10,000.
// PELORIN_BENCH_PROFILE=N renders, after the warm-up and instead of the rounds, N units of one kind
// (PELORIN_BENCH_PROFILE_KIND: engine, the default, plain or statements) on one worker inside
// profiledUnits(), for a profiler that counts that function alone, for example
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledUnits*'. With
// PELORIN_BENCH_PROFILE_BETWEEN=1 the other kinds take their turns between, as in the rounds on one worker:
// PELORIN_BENCH_BATCHES units of each kind in an order that turns, the profiled kind's inside profiledUnits(), so
// that a count of what its units do again after the others is beside the count of them alone; it prints the
// kind's processor time, time off the processor and page faults per unit, and the processor time of the first
// unit of a batch beside the others'. The rounds' units on one worker run inside
// profiledUnits() too, so the same profiler counts them there.
//
// --rtt-ms N puts the database across a network of N ms round trip as well: the engine and the floor with the
// statements also run over connections through a proxy (bench/latencyproxy.h) that delays each direction by half
// of it, in the same rounds as the others, and the program prints, in addition, the round trips of one unit on
// one worker and the milliseconds per unit at that round trip beside those on loopback and the plain floor's.
// --rtt-log lists the statements of such a unit.
//
// Needs the test MariaDB: run it in the environment of scripts/services (PELORIN_TEST_DB_*).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFont>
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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef Q_OS_LINUX
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "bench/latencyproxy.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportsqldialect.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "tests/support/certificatereport.h"
#include "tests/support/testdatabase.h"

#include <zint.h>

namespace {

TestDatabase *g_database = nullptr;
// With --rtt-ms: the database across a network.
LatencyProxy *g_proxy = nullptr;
bool g_logCommands = false;
QTemporaryDir *g_folder = nullptr;
QString g_definition;
QAtomicInt g_fileCounter;

QString nextFileName()
{
    return g_folder->filePath(QStringLiteral("unit-%1.pdf").arg(g_fileCounter.fetchAndAddRelaxed(1)));
}

// The connections of the calling thread, as each session worker has its own: to the database, and to it across
// the network.
thread_local QString t_connection;
thread_local QString t_connectionAcross;

QString threadConnection()
{
    if (t_connection.isEmpty()) {
        t_connection = QUuid::createUuid().toString(QUuid::Id128);
        PXReportSQLDataSource::allowStatementBatches(g_database->connection(t_connection));
    }
    return t_connection;
}

QString threadConnectionAcross()
{
    if (t_connectionAcross.isEmpty()) {
        t_connectionAcross = QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = QSqlDatabase::cloneDatabase(QSqlDatabase::database(threadConnection(), false),
                                                      t_connectionAcross);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(g_proxy->port());
        // As the thread's other connection is set up.
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("SET NAMES utf8mb4"));
        PXReportSQLDataSource::allowStatementBatches(db);
    }
    return t_connectionAcross;
}

bool renderWithEngine(const QString &fileName, const QString &connection)
{
    PXReport report;
    CertificateReport::prepare(report, g_definition, connection);
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(fileName);
    report.setOutput(output, true);
    const bool ok = report.runReport() && !report.hasError();
    QFile::remove(fileName);
    return ok;
}

// A symbol encoded by zint, its dark modules painted as rectangles into rect. A linear symbol's
// human-readable text goes under its bars, in the font the barcode documents name (as the engine's item
// draws it: a third font in the file).
void paintSymbol(QPainter &painter, const QRectF &rect, int symbology, const QByteArray &data)
{
    zint_symbol *symbol = ZBarcode_Create();
    symbol->symbology = symbology;
    if (ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char *>(data.constData()), data.size()) < ZINT_ERROR
        && symbol->rows > 0 && symbol->width > 0) {
        const bool withText = symbol->rows == 1;
        // Code 128's bars take 50 of its 59 units of height; the text stands in the rest.
        const double barsHeight = withText ? rect.height() * 50 / 59 : rect.height();
        const double moduleWidth = rect.width() / symbol->width;
        const double rowHeight = barsHeight / symbol->rows;
        if (withText) {
            QFont font(QStringLiteral("Helvetica"));
            font.setPixelSize(qMax(1, qRound(rect.height() * 7 / 59)));
            painter.setFont(font);
            painter.drawText(QRectF(rect.x(), rect.y() + barsHeight, rect.width(), rect.height() - barsHeight),
                             Qt::AlignHCenter | Qt::AlignTop,
                             QString::fromUtf8(reinterpret_cast<const char *>(symbol->text)));
        }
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

// The certificate's statements, each once, over the thread's own connection, sent as the engine sends
// them: the unit's and its drives' in one request, then each drive's erasure state, all 30 in a second.
bool runStatements(const QString &connection)
{
    const QString separator = PXReportSqlDialect::batchSeparator();
    QSqlQuery query(QSqlDatabase::database(connection));
    if (!query.exec(QStringLiteral("SELECT u.UnitID, u.SerialNumber, u.Manufacturer, u.Model, l.Number AS LotNumber "
                                   "FROM Units u JOIN Lots l ON l.LotID = u.LotID WHERE u.UnitID = 1001")
                    + separator
                    + QStringLiteral("SELECT Didx, Category, Size, Info1 AS Serial, Erased FROM Units_Devices "
                                     "WHERE UnitID = 1001 ORDER BY Category, Didx"))
        || !query.next() || !query.nextResult())
        return false;
    QStringList states;
    while (query.next()) {
        states << QStringLiteral("SELECT CASE WHEN Erased = 1 THEN 'Erased' ELSE 'NOT ERASED' END AS State "
                                 "FROM Units_Devices WHERE UnitID = 1001 AND Didx = %1")
                      .arg(query.value(0).toInt());
    }
    if (states.size() != 30 || !query.exec(states.join(separator)))
        return false;
    for (int i = 0; i < states.size(); ++i) {
        if ((i > 0 && !query.nextResult()) || !query.next())
            return false;
    }
    return true;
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
            for (const QString &name : {threadConnection(), t_connectionAcross}) {
                if (name.isEmpty())
                    continue;
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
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

// The kinds after KindCount run over the connections across the network, with --rtt-ms only.
enum Kind { Engine, Plain, Statements, KindCount, EngineAcross = KindCount, StatementsAcross, AllKinds };
const char *const KindNames[AllKinds] = {"engine", "plain QPdfWriter", "QPdfWriter with the statements",
                                         "engine across the network",
                                         "QPdfWriter with the statements across the network"};
const std::array<int, 3> Threads{1, 4, 8};
// The kinds the rounds run.
int g_kinds = KindCount;

bool renderUnit(Kind kind)
{
    switch (kind) {
    case Engine:
        return renderWithEngine(nextFileName(), threadConnection());
    case EngineAcross:
        return renderWithEngine(nextFileName(), threadConnectionAcross());
    case Plain:
        renderFloor(nextFileName());
        return true;
    case Statements:
    case StatementsAcross:
        if (!runStatements(kind == Statements ? threadConnection() : threadConnectionAcross()))
            return false;
        renderFloor(nextFileName());
        return true;
    case AllKinds:
        break;
    }
    return false;
}

// The instructions the calling thread runs in user space, from the system's counter; -1 where there
// is none.
class InstructionCounter
{
public:
    InstructionCounter()
    {
#ifdef Q_OS_LINUX
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
    }
    ~InstructionCounter()
    {
#ifdef Q_OS_LINUX
        if (m_fd >= 0)
            close(m_fd);
#endif
    }
    long long read() const
    {
        long long value = -1;
#ifdef Q_OS_LINUX
        if (m_fd < 0 || ::read(m_fd, &value, sizeof value) != sizeof value)
            return -1;
#endif
        return value;
    }

private:
    int m_fd = -1;
};

// The calling thread's wall time, processor time and voluntary sleeps at one moment: what a unit
// waits for (the database, the disk) is the wall time the processor did not run it.
struct ThreadClock
{
    double wallMs = 0;
    double cpuMs = 0;
    long sleeps = 0;
    long faults = 0;

    static ThreadClock now()
    {
        ThreadClock clock;
        clock.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
#ifdef Q_OS_LINUX
        timespec cpu;
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            clock.cpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
        rusage usage;
        if (getrusage(RUSAGE_THREAD, &usage) == 0) {
            clock.sleeps = usage.ru_nvcsw;
            clock.faults = usage.ru_minflt + usage.ru_majflt;
        }
#endif
        return clock;
    }
    double waitMsSince(const ThreadClock &before) const { return (wallMs - before.wallMs) - (cpuMs - before.cpuMs); }
    double sleepsSince(const ThreadClock &before) const { return double(sleeps - before.sleeps); }
    double faultsSince(const ThreadClock &before) const { return double(faults - before.faults); }
    double cpuMsSince(const ThreadClock &before) const { return cpuMs - before.cpuMs; }
};

struct Samples
{
    std::vector<double> msPerUnit[AllKinds][Threads.size()];
    std::vector<double> instructions[AllKinds];
    // Wall time the unit's thread spent off the processor, and how often it went to sleep.
    std::vector<double> waitMs[AllKinds];
    std::vector<double> sleeps[AllKinds];
    // The pages the unit's thread had to be given (first touches of fresh memory) and its processor time.
    std::vector<double> faults[AllKinds];
    std::vector<double> cpuMs[AllKinds];
    // Across the network: what one unit on one worker sent, and (--rtt-log) the statements of the last.
    std::vector<LatencyProxy::Counts> roundTrips[AllKinds];
    QVector<LatencyProxy::Command> commands[AllKinds];
    // What one statement's round trip costs on one worker, through the proxy and on loopback, once a round.
    std::vector<double> roundTripMs[2];
    QString error;
};

Samples g_samples;
int g_batches = 6;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool profiledUnits(Kind kind, int units);

// Each round: every kind on 1, 4 and 8 workers, g_batches units on each worker.
void BM_CertificateRounds(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        double seconds = 0;
        for (size_t t = 0; t < Threads.size() && g_samples.error.isEmpty(); ++t) {
            for (int k = 0; k < g_kinds; ++k) {
                const Kind kind = Kind((k + round) % g_kinds);
                const int threads = Threads[t];
                const auto start = std::chrono::steady_clock::now();
                for (int batch = 0; batch < g_batches; ++batch) {
                    const bool ok = g_pool->run(threads, std::function<bool(int)>([kind, threads](int) {
                        if (threads > 1)
                            return renderUnit(kind);
                        thread_local InstructionCounter counter;
                        const bool across = kind >= KindCount;
                        const LatencyProxy::Counts sentBefore = across ? g_proxy->counts() : LatencyProxy::Counts();
                        if (across && g_logCommands)
                            g_proxy->takeCommands();
                        const long long before = counter.read();
                        const ThreadClock clockBefore = ThreadClock::now();
                        // Inside profiledUnits(), so that a profiler counting that function counts the units
                        // of one worker in the rounds as well.
                        const bool result = profiledUnits(kind, 1);
                        const ThreadClock clockAfter = ThreadClock::now();
                        const long long after = counter.read();
                        if (across) {
                            g_samples.roundTrips[kind].push_back(g_proxy->counts() - sentBefore);
                            if (g_logCommands)
                                g_samples.commands[kind] = g_proxy->takeCommands();
                        }
                        g_samples.waitMs[kind].push_back(clockAfter.waitMsSince(clockBefore));
                        g_samples.sleeps[kind].push_back(clockAfter.sleepsSince(clockBefore));
                        g_samples.faults[kind].push_back(clockAfter.faultsSince(clockBefore));
                        g_samples.cpuMs[kind].push_back(clockAfter.cpuMsSince(clockBefore));
                        if (before >= 0 && after >= before)
                            g_samples.instructions[kind].push_back(double(after - before));
                        return result;
                    }));
                    if (!ok) {
                        g_samples.error = QStringLiteral("a unit of the %1 failed").arg(QLatin1String(KindNames[kind]));
                        break;
                    }
                }
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                seconds += elapsed.count();
                g_samples.msPerUnit[kind][t].push_back(elapsed.count() * 1000.0 / (g_batches * threads));
            }
        }
        if (g_proxy && g_samples.error.isEmpty()) {
            g_pool->run(1, std::function<void(int)>([](int) {
                g_samples.roundTripMs[0].push_back(LatencyProxy::msPerRoundTrip(threadConnectionAcross(), 20));
                g_samples.roundTripMs[1].push_back(LatencyProxy::msPerRoundTrip(threadConnection(), 20));
            }));
        }
        if (!g_samples.error.isEmpty()) {
            state.SkipWithError(qPrintable(g_samples.error));
            break;
        }
        state.SetIterationTime(seconds);
        ++round;
    }
}

// Kept out of line, so that a profiler can count from its entry to its return.
Q_NEVER_INLINE bool profiledUnits(Kind kind, int units)
{
    bool ok = true;
    for (int i = 0; i < units && ok; ++i)
        ok = renderUnit(kind);
    return ok;
}

// The profiled kind's processor time per unit: the first unit of each batch, and the others.
std::vector<double> g_firstOfBatchMs;
std::vector<double> g_laterInBatchMs;

// One unit of the profiled kind, its processor time, time off the processor and page faults kept.
bool profiledUnit(Kind kind, bool firstOfBatch)
{
    const ThreadClock before = ThreadClock::now();
    const bool ok = profiledUnits(kind, 1);
    const ThreadClock after = ThreadClock::now();
    (firstOfBatch ? g_firstOfBatchMs : g_laterInBatchMs).push_back(after.cpuMsSince(before));
    g_samples.cpuMs[kind].push_back(after.cpuMsSince(before));
    g_samples.waitMs[kind].push_back(after.waitMsSince(before));
    g_samples.faults[kind].push_back(after.faultsSince(before));
    return ok;
}

// The units of one kind one after the other, or in batches with the other kinds' batches between them in an
// order that turns.
bool profileKind(Kind kind, int units, bool between)
{
    for (int round = 0; units > 0; ++round) {
        for (int k = 0; k < g_kinds && units > 0; ++k) {
            const Kind turn = Kind((k + round) % g_kinds);
            if (turn != kind && !between)
                continue;
            for (int i = 0; i < g_batches && (turn != kind || units > 0); ++i) {
                if (turn == kind)
                    --units;
                if (!(turn == kind ? profiledUnit(kind, i == 0) : renderUnit(turn)))
                    return false;
            }
        }
    }
    return true;
}

// Every worker has rendered each kind once, twice, before anything is timed.
bool warmWorkers()
{
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < g_kinds; ++k) {
            if (!g_pool->run(WorkerPool::Size, std::function<bool(int)>([k](int) { return renderUnit(Kind(k)); })))
                return false;
        }
    }
    return true;
}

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

void printSummary()
{
    double load[3] = {0, 0, 0};
#ifdef Q_OS_LINUX
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
#endif
    std::printf("\nms per unit, median of %zu rounds of %d units per worker (load average %.2f %.2f %.2f):\n",
                g_samples.msPerUnit[Engine][0].size(), g_batches, load[0], load[1], load[2]);
    double ratioMedian[Threads.size()][KindCount] = {};
    for (size_t t = 0; t < Threads.size(); ++t) {
        const double engine = median(g_samples.msPerUnit[Engine][t]);
        const double plain = median(g_samples.msPerUnit[Plain][t]);
        const double statements = median(g_samples.msPerUnit[Statements][t]);
        for (int floor : {Plain, Statements}) {
            std::vector<double> ratios;
            for (size_t r = 0; r < g_samples.msPerUnit[Engine][t].size(); ++r)
                ratios.push_back(g_samples.msPerUnit[Engine][t][r] / g_samples.msPerUnit[floor][t][r]);
            ratioMedian[t][floor] = median(ratios);
        }
        std::printf("  %d thread(s): engine %.2f ms, plain QPdfWriter %.2f ms (ratio %.2f), QPdfWriter with the "
                    "statements %.2f ms (ratio %.2f)\n",
                    Threads[t], engine, plain, ratioMedian[t][Plain], statements, ratioMedian[t][Statements]);
    }
    std::printf("units per second on 8 threads against one:");
    for (int k = 0; k < KindCount; ++k) {
        const double one = median(g_samples.msPerUnit[k][0]);
        const double eight = median(g_samples.msPerUnit[k][Threads.size() - 1]);
        std::printf(" %s %.2f%s", KindNames[k], eight > 0 ? one / eight : 0, k + 1 < KindCount ? "," : "\n");
    }
    std::printf("waiting per unit on one worker (wall time off the processor, sleeps):");
    for (int k = 0; k < KindCount; ++k)
        std::printf(" %s %.2f ms, %.0f%s", KindNames[k], median(g_samples.waitMs[k]), median(g_samples.sleeps[k]),
                    k + 1 < KindCount ? ";" : "\n");
    std::printf("processor time and page faults per unit on one worker:");
    for (int k = 0; k < KindCount; ++k)
        std::printf(" %s %.2f ms, %.0f%s", KindNames[k], median(g_samples.cpuMs[k]), median(g_samples.faults[k]),
                    k + 1 < KindCount ? ";" : "\n");
    const double engineInstructions = median(g_samples.instructions[Engine]);
    if (engineInstructions > 0) {
        const double plain = median(g_samples.instructions[Plain]);
        const double statements = median(g_samples.instructions[Statements]);
        std::printf("instructions per unit on one worker (user space, millions): engine %.1f, plain QPdfWriter %.1f "
                    "(ratio %.2f), QPdfWriter with the statements %.1f (ratio %.2f)\n",
                    engineInstructions / 1e6, plain / 1e6, engineInstructions / plain, statements / 1e6,
                    engineInstructions / statements);
    } else {
        // A virtual machine often has no hardware counters; callgrind with PELORIN_BENCH_PROFILE counts them.
        std::printf("instructions per unit: not counted, the system gives this program no counter\n");
    }
}

// The medians of each round's own difference between two kinds.
double medianDifference(Kind kind, Kind floor, size_t t)
{
    std::vector<double> differences;
    for (size_t r = 0; r < g_samples.msPerUnit[kind][t].size() && r < g_samples.msPerUnit[floor][t].size(); ++r)
        differences.push_back(g_samples.msPerUnit[kind][t][r] - g_samples.msPerUnit[floor][t][r]);
    return median(differences);
}

// Across the network: the round trips of one unit, and each thread count's times beside loopback's and the plain
// floor's.
void printAcross()
{
    const auto sent = [](Kind kind, qint64 LatencyProxy::Counts::*field) {
        std::vector<double> values;
        for (const LatencyProxy::Counts &counts : g_samples.roundTrips[kind])
            values.push_back(double(counts.*field));
        return median(values);
    };
    std::printf("\nthrough a round trip of %.2f ms (a proxy before the database delays each direction by half):\n",
                g_proxy->roundTripMs());
    std::printf("  round trips per unit on one worker (median): engine %.0f (connections opened %.0f, without answer "
                "%.0f), QPdfWriter with the statements %.0f (connections opened %.0f, without answer %.0f)\n",
                sent(EngineAcross, &LatencyProxy::Counts::roundTrips),
                sent(EngineAcross, &LatencyProxy::Counts::connections),
                sent(EngineAcross, &LatencyProxy::Counts::unanswered),
                sent(StatementsAcross, &LatencyProxy::Counts::roundTrips),
                sent(StatementsAcross, &LatencyProxy::Counts::connections),
                sent(StatementsAcross, &LatencyProxy::Counts::unanswered));
    std::printf("  one round trip on one worker (SELECT 1, median): through the proxy %.3f ms, on loopback %.3f ms\n",
                median(g_samples.roundTripMs[0]), median(g_samples.roundTripMs[1]));
    if (g_proxy->counts().unreadable > 0)
        std::printf("  %lld connection(s) could not be read (TLS or compression): their round trips are not counted\n",
                    static_cast<long long>(g_proxy->counts().unreadable));
    for (size_t t = 0; t < Threads.size(); ++t) {
        std::printf("  %d thread(s): engine %.2f ms (loopback %.2f ms, %+.2f), QPdfWriter with the statements %.2f ms "
                    "(loopback %.2f ms, %+.2f); the engine over the plain QPdfWriter (%.2f ms) %+.2f ms\n",
                    Threads[t], median(g_samples.msPerUnit[EngineAcross][t]), median(g_samples.msPerUnit[Engine][t]),
                    medianDifference(EngineAcross, Engine, t), median(g_samples.msPerUnit[StatementsAcross][t]),
                    median(g_samples.msPerUnit[Statements][t]), medianDifference(StatementsAcross, Statements, t),
                    median(g_samples.msPerUnit[Plain][t]), medianDifference(EngineAcross, Plain, t));
    }
    std::printf("  units per second on 8 threads against one: engine %.2f, QPdfWriter with the statements %.2f\n",
                median(g_samples.msPerUnit[EngineAcross][0]) / median(g_samples.msPerUnit[EngineAcross][Threads.size() - 1]),
                median(g_samples.msPerUnit[StatementsAcross][0])
                    / median(g_samples.msPerUnit[StatementsAcross][Threads.size() - 1]));
    if (g_logCommands) {
        std::printf("  the statements of the last engine unit on one worker:\n");
        LatencyProxy::printCommands(stdout, g_samples.commands[EngineAcross], "    ");
    }
}

// Resident memory after 10 units and after all of them, rendered one after the other on one worker.
int measureMemory(WorkerPool &pool, int units)
{
    long afterTen = 0;
    for (int i = 0; i < units; ++i) {
        if (!pool.run(1, std::function<bool(int)>([](int) {
                return renderWithEngine(nextFileName(), threadConnection());
            }))) {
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
    LatencyProxy::Options across;
    QString optionError;
    if (!LatencyProxy::takeOptions(argc, argv, &across, &optionError)) {
        std::fprintf(stderr, "%s\n", qPrintable(optionError));
        return 1;
    }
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
    std::unique_ptr<LatencyProxy> proxy;
    if (across.enabled()) {
        proxy = std::make_unique<LatencyProxy>(database.host(), quint16(database.port()), across.roundTripMs,
                                               across.log);
        if (!proxy->up()) {
            std::fprintf(stderr, "the proxy does not listen\n");
            return 1;
        }
        g_proxy = proxy.get();
        g_logCommands = across.log;
        g_kinds = AllKinds;
    }
    QTemporaryDir folder;
    g_folder = &folder;

    int units = qEnvironmentVariableIsSet("PELORIN_BENCH_UNITS") ? qEnvironmentVariableIntValue("PELORIN_BENCH_UNITS")
                                                                 : 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0)
            units = 10000;
    }

    const int rounds = qEnvironmentVariableIsSet("PELORIN_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("PELORIN_BENCH_ROUNDS")
                                                                      : 15;
    if (qEnvironmentVariableIsSet("PELORIN_BENCH_BATCHES"))
        g_batches = qMax(1, qEnvironmentVariableIntValue("PELORIN_BENCH_BATCHES"));

    int result = 0;
    {
        WorkerPool pool;
        g_pool = &pool;
        if (!warmWorkers()) {
            std::fprintf(stderr, "a unit failed while the workers warmed up\n");
            return 1;
        }
        if (qEnvironmentVariableIsSet("PELORIN_BENCH_PROFILE")) {
            const int profiled = qMax(1, qEnvironmentVariableIntValue("PELORIN_BENCH_PROFILE"));
            const QByteArray kindName = qgetenv("PELORIN_BENCH_PROFILE_KIND");
            const Kind kind = kindName == "plain" ? Plain : kindName == "statements" ? Statements : Engine;
            const bool between = qEnvironmentVariableIntValue("PELORIN_BENCH_PROFILE_BETWEEN") != 0;
            if (!pool.run(1, std::function<bool(int)>([kind, profiled, between](int) {
                    return profileKind(kind, profiled, between);
                }))) {
                std::fprintf(stderr, "a profiled unit failed\n");
                return 1;
            }
            std::printf("%s, %d units%s, per unit (median): processor %.2f ms, off the processor %.2f ms, page "
                        "faults %.0f\n",
                        KindNames[kind], profiled, between ? " between the other kinds" : "",
                        median(g_samples.cpuMs[kind]), median(g_samples.waitMs[kind]), median(g_samples.faults[kind]));
            std::printf("processor time per unit (median): the first of a batch of %d %.2f ms, the others %.2f ms\n",
                        g_batches, median(g_firstOfBatchMs), median(g_laterInBatchMs));
            g_pool = nullptr;
            return 0;
        }
        if (rounds > 0) {
            benchmark::RegisterBenchmark("BM_CertificateRounds", BM_CertificateRounds)
                ->Iterations(rounds)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RunSpecifiedBenchmarks();
            if (!g_samples.error.isEmpty())
                return 1;
            printSummary();
            if (g_proxy)
                printAcross();
        }
        if (units >= 10)
            result = measureMemory(pool, units);
        g_pool = nullptr;
    }
    return result;
}
