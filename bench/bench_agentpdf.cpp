// Units through the running program: TormelTPX is started as a process against the private services, with one
// saved PDF session (the demo plant's erasure certificate), no start delay and print logging on, and restored
// with -s; the test Quarrix server in this process accepts it and announces units. Measured on disk: the time
// from the announcement to the unit's finished PDF, one unit at a time (median and 95th percentile), and units
// per second when a burst of units is announced in one write. For the comparison the same certificate is
// printed in this process on a warm thread, after each unit of the first: the whole print as the program's
// print thread runs it (its own connection, the checks, the report, the file put in place) and the report alone
// on an open connection; the last line says what the program's road takes beside the render.
//
// --rtt-ms N puts the database across a network of N ms round trip as well: a second TormelTPX, whose database
// is behind a proxy (bench/latencyproxy.h) that delays each direction by half of it, takes a unit after each
// unit of the first (started through unshare --ipc: the mark of a running instance is the system's), and the
// in-process print and render follow over connections behind a proxy of their own. The last lines give, in
// addition, the times at that round trip beside loopback's and the round trips per unit: the whole unit's through
// the program (everything it sent from the unit's announcement to the next's), the print's and the render's.
// --rtt-log lists the statements of one whole unit.
//
// Needs the MariaDB and the keyring of scripts/services: it creates the demo plant's database there, and the
// agent's database user with the password the keyring holds.
//
//   eval "$(scripts/services start /tmp/pelorin-bench mariadb,keyring)"
//   build/bench/bench_agentpdf            (PELORIN_BENCH_AGENT=<another TormelTPX> to measure that one)
//   build/bench/bench_agentpdf --rtt-ms 1 --rtt-log
//   scripts/services stop /tmp/pelorin-bench
//
// The program runs in this environment; its PDF sessions never ask the print server anything.
#include <benchmark/benchmark.h>

#include "agent/core/tqcsessionworker.h"
#include "bench/latencyproxy.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "service/fieldcodec.h"
#include "tests/support/demo/demoplant.h"
#include "tests/support/testquarrixserver.h"
#include "unitsources/unitdatasourcefactory.h"

#include <QGuiApplication>
#include <QPrinter>
#include <QSqlDatabase>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 kUnits = 1200;
constexpr int kTimeoutMs = 60000;

// One TormelTPX process with its own settings, Quarrix server and PDF folder, on the demo plant's database.
class Agent
{
public:
    ~Agent()
    {
        if (m_agent && m_agent->state() != QProcess::NotRunning) {
            m_agent->terminate();
            if (!m_agent->waitForFinished(10000))
                m_agent->kill();
            m_agent->waitForFinished(5000);
        }
    }

    // databasePort: where the program finds the database, when not where the plant has it (0). beside: another
    // program runs already, whose mark of a running instance is the system's: this one gets objects of its own.
    bool start(DemoPlant &plant, quint16 databasePort, bool beside, quint32 firstUnit, QString *error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        m_server = std::make_unique<TestQuarrixServer>(plant.agentSendKey(), plant.agentReceiveKey());
        if (!m_server->listen())
            return fail(error, QStringLiteral("the Quarrix server does not listen"));
        const QByteArray recordKey = plant.recordKey();
        QObject::connect(m_server.get(), &TestQuarrixServer::payloadReceived, [this, recordKey](QByteArray payload) {
            TestQuarrixServer::Packet packet;
            packet.nClass = readUInt32(payload);
            packet.nCode = readUInt32(payload);
            packet.baFields = payload;
            TestQuarrixServer::Hello hello;
            if (TestQuarrixServer::parseHello(packet, hello))
                m_server->sendAcceptAnswer(DemoPlant::acceptAnswer(recordKey));
        });

        const QString config = m_dir.filePath(QStringLiteral("config"));
        m_pdfDir = m_dir.filePath(QStringLiteral("pdf"));
        QList<TqxSessionConf> sessions;
        for (TqxSessionConf conf : DemoPlant::demoSessions(m_pdfDir)) {
            if (conf.sLayout == QLatin1String("Demo Erasure Certificate")) {
                conf.sName = QStringLiteral("Session A");
                conf.sPrinter = m_pdfDir;
                // Every unit, also those whose removed drives the demo certifies with a format of their own.
                conf.sSQLQuery.clear();
                sessions << conf;
            }
        }
        if (!plant.writeAgentSettings(config, m_server->port(), sessions))
            return fail(error, plant.errorText());
        if (databasePort != 0) {
            QSettings settings(QDir(config).filePath(QStringLiteral("Tormel/TormelTPX.conf")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("dbserver/address"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("dbserver/port"), QString::number(databasePort));
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return fail(error, QStringLiteral("cannot write %1").arg(settings.fileName()));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        // The program's unit journal, which a plant keeps on its disk: in the benchmark's folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // A private temporary folder: another agent on this machine does not count as already started.
        const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
            const QString runtime = m_dir.filePath(QStringLiteral("xdg"));
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_agent = std::make_unique<QProcess>();
        m_agent->setProcessEnvironment(env);
        m_agent->setProcessChannelMode(QProcess::ForwardedChannels);
        // PELORIN_BENCH_AGENT: another build of the program, to compare it with this one.
        const QString program = qEnvironmentVariableIsEmpty("PELORIN_BENCH_AGENT")
                                    ? QStringLiteral(PELORIN_TORMELTPX)
                                    : qEnvironmentVariable("PELORIN_BENCH_AGENT");
        const QStringList arguments{QStringLiteral("-s"), QStringLiteral("restore")};
        if (!beside) {
            m_agent->start(program, arguments);
        } else {
            QStringList unshare{QStringLiteral("--ipc")};
#ifdef Q_OS_LINUX
            if (::geteuid() != 0)
                unshare << QStringLiteral("--map-root-user");
#endif
            m_agent->start(QStringLiteral("unshare"), unshare << program << arguments);
        }
        if (!m_agent->waitForStarted(10000))
            return fail(error, QStringLiteral("TormelTPX does not start%1: %2")
                                   .arg(beside ? QStringLiteral(" (through unshare --ipc)") : QString(),
                                        m_agent->errorString()));
        if (!waitFor([this] { return m_server->connectionCount() > 0; }))
            return fail(error, QStringLiteral("TormelTPX does not connect"));
        // The first unit loads fonts and the report format: it is not measured.
        if (!announce({firstUnit}) || !waitFor([&] { return pdfDone(firstUnit); }))
            return fail(error, QStringLiteral("the first unit gives no PDF"));
        return true;
    }

    // All units in one write, as the server sends a burst.
    bool announce(const std::vector<quint32> &units)
    {
        QByteArray bytes;
        for (quint32 unit : units)
            bytes += m_server->frameFor(TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, DemoPlant::announcement(unit)));
        return m_server->sendRaw(bytes);
    }

    // Finished: the file is there and ends with the end-of-file mark.
    bool pdfDone(quint32 unit) const
    {
        QFile file(m_pdfDir + QStringLiteral("/%1.pdf").arg(unit));
        if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
            return false;
        file.seek(file.size() - 64);
        return file.read(64).contains("%%EOF");
    }

    bool running() const
    {
        return m_agent && m_agent->state() != QProcess::NotRunning;
    }

    template<typename Done>
    bool waitFor(Done done, int timeoutMs = kTimeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs || !running())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        return true;
    }

private:
    static bool fail(QString *error, const QString &text)
    {
        *error = text;
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestQuarrixServer> m_server;
    std::unique_ptr<QProcess> m_agent;
    QString m_pdfDir;
};

// The program under measurement and what it talks to.
class Plant
{
public:
    bool start(QString *error)
    {
        if (!m_plant.useStoredSecrets() || !m_plant.createDatabase() || !m_plant.insertUnits(1, kUnits)) {
            *error = m_plant.errorText();
            return false;
        }
        return m_agent.start(m_plant, 0, false, nextUnit(), error);
    }

    // A second program, whose database is behind a proxy on databasePort.
    bool startAcross(Agent *agent, quint16 databasePort, QString *error)
    {
        return agent->start(m_plant, databasePort, true, nextUnit(), error);
    }
    const DemoPlant &demo() const
    {
        return m_plant;
    }

    quint32 nextUnit()
    {
        return m_next++;
    }
    bool unitsLeft(quint32 count) const
    {
        return m_next + count <= kUnits + 1;
    }

    bool announce(const std::vector<quint32> &units)
    {
        return m_agent.announce(units);
    }
    bool pdfDone(quint32 unit) const
    {
        return m_agent.pdfDone(unit);
    }

    // The print of a unit as one of the program's print threads runs it, into folder.
    TqcPrintRequest printRequest(quint32 unit, const QString &folder)
    {
        return m_plant.pdfPrintRequest(QStringLiteral("Demo Erasure Certificate"), unit, folder);
    }

    bool agentRunning() const
    {
        return m_agent.running();
    }

    template<typename Done>
    bool waitFor(Done done, int timeoutMs = kTimeoutMs) const
    {
        return m_agent.waitFor(done, timeoutMs);
    }

private:
    DemoPlant m_plant;
    Agent m_agent;
    quint32 m_next = 1;
};

Plant *g_plant = nullptr;
// Medians of the kinds, for the last line.
double g_announcementMs = 0, g_printMs = 0, g_renderMs = 0;

// Units the in-process prints use.
constexpr quint32 kLocalUnits = 20;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void reportLatencies(benchmark::State &state, const std::vector<double> &ms)
{
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["max_ms"] = percentile(ms, 1.0);
}

// The same certificate printed in this process, on this (warm) thread: the whole print as a print thread of
// the program runs it, and the report alone on a connection opened once. Their units are printed over and over;
// the program is not told of them.
class LocalPrints
{
public:
    // Through the proxy, when there is one: its round trips are counted for each print and each render.
    explicit LocalPrints(LatencyProxy *proxy = nullptr)
        : m_proxy(proxy), m_connection(proxy ? QStringLiteral("bench-render-across") : QStringLiteral("bench-render"))
    {
    }

    bool start(QString *error)
    {
        if (!m_out.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        for (quint32 unit = 1; unit <= kLocalUnits; ++unit) {
            m_requests.push_back(g_plant->printRequest(unit, m_out.path()));
            if (m_proxy) {
                m_requests.back().sDbHost = QStringLiteral("127.0.0.1");
                m_requests.back().nDbPort = m_proxy->port();
            }
        }
        bool unreachable = false;
        if (!TqcSessionWorker::openDatabase(m_requests.front(), m_connection, 1, [] { return false; }, &unreachable))
            return fail(error, QStringLiteral("the database does not open"));
        // The first of each loads fonts and the format: not measured.
        double ms = 0;
        const bool warm = print(&ms, error) && render(&ms, error);
        m_printSent.clear();
        m_renderSent.clear();
        return warm;
    }
    ~LocalPrints()
    {
        if (QSqlDatabase::contains(m_connection))
            QSqlDatabase::removeDatabase(m_connection);
    }

    bool print(double *ms, QString *error)
    {
        const TqcPrintRequest &request = next();
        bool success = false;
        const Sent sent(m_proxy, &m_printSent);
        const Clock::time_point start = Clock::now();
        {
            TqcSessionWorker worker(request);
            QObject::connect(&worker, &TqcSessionWorker::reportFinished,
                             [&](uint, uint, uint, uint, bool ok, const QString &text) {
                                 success = ok;
                                 *error = text;
                             });
            worker.OnRunReport();
        }
        *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        QFile::remove(pdfOf(request));
        return success;
    }

    bool render(double *ms, QString *error)
    {
        const TqcPrintRequest &request = next();
        const Sent sent(m_proxy, &m_renderSent);
        const Clock::time_point start = Clock::now();
        bool success = false;
        {
            PXReport report;
            TqcSessionWorker::prepareReport(&report, request, m_connection);
            auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
            output->setFileName(pdfOf(request));
            report.setOutput(output, true);
            success = report.runReport() && !report.hasError();
            if (!success)
                *error = report.lastErrorMsg();
        }
        *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        QFile::remove(pdfOf(request));
        return success;
    }

    // What each print and each render sent, apart from the first of each.
    const std::vector<LatencyProxy::Counts> &printSent() const { return m_printSent; }
    const std::vector<LatencyProxy::Counts> &renderSent() const { return m_renderSent; }
    const QString &connectionName() const { return m_connection; }

private:
    // Adds what the proxy passed from its construction to its end.
    class Sent
    {
    public:
        Sent(LatencyProxy *proxy, std::vector<LatencyProxy::Counts> *into)
            : m_proxy(proxy), m_into(into), m_before(proxy ? proxy->counts() : LatencyProxy::Counts())
        {
        }
        ~Sent()
        {
            if (m_proxy)
                m_into->push_back(m_proxy->counts() - m_before);
        }

    private:
        LatencyProxy *m_proxy;
        std::vector<LatencyProxy::Counts> *m_into;
        LatencyProxy::Counts m_before;
    };

    const TqcPrintRequest &next() { return m_requests[m_at++ % m_requests.size()]; }
    QString pdfOf(const TqcPrintRequest &request) const
    {
        return m_out.filePath(QStringLiteral("%1.pdf").arg(request.pUnit.nUnitID));
    }
    static bool fail(QString *error, const QString &text)
    {
        *error = text;
        return false;
    }

    LatencyProxy *m_proxy;
    QTemporaryDir m_out;
    std::vector<TqcPrintRequest> m_requests;
    size_t m_at = 0;
    const QString m_connection;
    std::vector<LatencyProxy::Counts> m_printSent;
    std::vector<LatencyProxy::Counts> m_renderSent;
};

// With --rtt-ms: a second program whose database is across a network, behind one proxy, and the prints in this
// process over connections behind another, so that each one's round trips are counted apart.
struct Across
{
    Across(const DemoPlant &plant, const LatencyProxy::Options &options)
        : agentProxy(plant.databaseHost(), quint16(plant.databasePort()), options.roundTripMs, options.log),
          localProxy(plant.databaseHost(), quint16(plant.databasePort()), options.roundTripMs), log(options.log)
    {
    }

    LatencyProxy agentProxy;
    LatencyProxy localProxy;
    Agent agent;
    const bool log;
    // Each measured unit's, as BM_AnnouncementToPdf takes them, and the same on loopback.
    std::vector<double> latencies, prints, renders;
    std::vector<double> loopbackLatencies, loopbackPrints, loopbackRenders;
    // What the program sent for each unit but the last: all it sent from the unit's announcement to the next's.
    std::vector<LatencyProxy::Counts> unitSent;
    QVector<LatencyProxy::Command> unitCommands;
    LatencyProxy::Counts sentBefore;
    bool announced = false;
    // One statement's round trip in this process, through the proxy and on loopback.
    std::vector<double> roundTripMs[2];
    std::vector<LatencyProxy::Counts> printSent, renderSent;
};
Across *g_across = nullptr;

// The across program's unit: from the announcement to the PDF. What the program sent since the last
// announcement belongs to the unit before.
bool acrossUnit(QString *error)
{
    Across &across = *g_across;
    if (!g_plant->unitsLeft(1)) {
        *error = QStringLiteral("out of demo units");
        return false;
    }
    const quint32 unit = g_plant->nextUnit();
    const LatencyProxy::Counts sent = across.agentProxy.counts();
    const QVector<LatencyProxy::Command> commands = across.agentProxy.takeCommands();
    if (across.announced) {
        across.unitSent.push_back(sent - across.sentBefore);
        across.unitCommands = commands;
    }
    across.announced = true;
    across.sentBefore = sent;
    const Clock::time_point start = Clock::now();
    if (!across.agent.announce({unit}) || !across.agent.waitFor([unit] { return g_across->agent.pdfDone(unit); })) {
        *error = QStringLiteral("a unit gave no PDF across the network");
        return false;
    }
    across.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return true;
}

// One unit at a time: the announcement is written, then the benchmark waits for its PDF. After each unit the
// same certificate is printed and rendered in this process (not in the time measured), so that all three are
// sampled alike through the machine's changes of load; with --rtt-ms the same follows across the network.
void BM_AnnouncementToPdf(benchmark::State &state)
{
    LocalPrints local;
    QString error;
    if (!local.start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::unique_ptr<LocalPrints> localAcross;
    if (g_across) {
        localAcross = std::make_unique<LocalPrints>(&g_across->localProxy);
        if (!localAcross->start(&error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    std::vector<double> latencies, prints, renders;
    for (auto _ : state) {
        if (!g_plant->unitsLeft(1)) {
            state.SkipWithError("out of demo units");
            break;
        }
        const quint32 unit = g_plant->nextUnit();
        const Clock::time_point start = Clock::now();
        if (!g_plant->announce({unit}) || !g_plant->waitFor([unit] { return g_plant->pdfDone(unit); })) {
            state.SkipWithError("a unit gave no PDF");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        latencies.push_back(elapsed.count() * 1000.0);

        state.PauseTiming();
        double printMs = 0, renderMs = 0;
        bool printed = local.print(&printMs, &error) && local.render(&renderMs, &error);
        if (printed && g_across) {
            double printAcrossMs = 0, renderAcrossMs = 0;
            printed = acrossUnit(&error) && localAcross->print(&printAcrossMs, &error)
                      && localAcross->render(&renderAcrossMs, &error);
            g_across->prints.push_back(printAcrossMs);
            g_across->renders.push_back(renderAcrossMs);
            g_across->roundTripMs[0].push_back(LatencyProxy::msPerRoundTrip(localAcross->connectionName(), 20));
            g_across->roundTripMs[1].push_back(LatencyProxy::msPerRoundTrip(local.connectionName(), 20));
        }
        state.ResumeTiming();
        if (!printed) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        prints.push_back(printMs);
        renders.push_back(renderMs);
    }
    if (localAcross) {
        g_across->printSent = localAcross->printSent();
        g_across->renderSent = localAcross->renderSent();
        g_across->loopbackLatencies = latencies;
        g_across->loopbackPrints = prints;
        g_across->loopbackRenders = renders;
    }
    state.SetItemsProcessed(int64_t(latencies.size()));
    reportLatencies(state, latencies);
    g_announcementMs = percentile(latencies, 0.5);
    g_printMs = percentile(prints, 0.5);
    g_renderMs = percentile(renders, 0.5);
    state.counters["print_ms"] = g_printMs;
    state.counters["render_ms"] = g_renderMs;
}
BENCHMARK(BM_AnnouncementToPdf)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The median of each unit's own difference, across the network against loopback.
double medianDifference(const std::vector<double> &across, const std::vector<double> &loopback)
{
    std::vector<double> differences;
    for (size_t i = 0; i < across.size() && i < loopback.size(); ++i)
        differences.push_back(across[i] - loopback[i]);
    return percentile(differences, 0.5);
}

double medianSent(const std::vector<LatencyProxy::Counts> &sent, qint64 LatencyProxy::Counts::*field)
{
    std::vector<double> values;
    for (const LatencyProxy::Counts &counts : sent)
        values.push_back(double(counts.*field));
    return percentile(values, 0.5);
}

void printAcross()
{
    const Across &across = *g_across;
    if (across.latencies.empty())
        return;
    std::printf("\nthrough a round trip of %.2f ms (a second TormelTPX and the prints in this process, with the database "
                "behind a proxy that delays each direction by half):\n",
                across.agentProxy.roundTripMs());
    std::printf("  one round trip in this process (SELECT 1, median): through the proxy %.3f ms, on loopback %.3f ms\n",
                percentile(across.roundTripMs[0], 0.5), percentile(across.roundTripMs[1], 0.5));
    std::printf("  announcement to PDF %.2f ms (median of %zu; loopback %.2f ms, %+.2f), 95th percentile %.2f ms; the "
                "render %.2f ms (loopback %.2f ms, %+.2f), the print on a warm thread %.2f ms (loopback %.2f ms, %+.2f)\n",
                percentile(across.latencies, 0.5), across.latencies.size(), percentile(across.loopbackLatencies, 0.5),
                medianDifference(across.latencies, across.loopbackLatencies), percentile(across.latencies, 0.95),
                percentile(across.renders, 0.5), percentile(across.loopbackRenders, 0.5),
                medianDifference(across.renders, across.loopbackRenders), percentile(across.prints, 0.5),
                percentile(across.loopbackPrints, 0.5), medianDifference(across.prints, across.loopbackPrints));
    using C = LatencyProxy::Counts;
    std::printf("  round trips per unit (median): the whole unit through the program %.0f (connections opened %.0f, "
                "their handshake packets %.0f; without answer %.0f), the print on a warm thread %.0f (connections opened "
                "%.0f), the render %.0f\n",
                medianSent(across.unitSent, &C::roundTrips), medianSent(across.unitSent, &C::connections),
                medianSent(across.unitSent, &C::handshakePackets), medianSent(across.unitSent, &C::unanswered),
                medianSent(across.printSent, &C::roundTrips), medianSent(across.printSent, &C::connections),
                medianSent(across.renderSent, &C::roundTrips));
    const qint64 unreadable = across.agentProxy.counts().unreadable + across.localProxy.counts().unreadable;
    if (unreadable > 0)
        std::printf("  %lld connection(s) could not be read (TLS or compression): their round trips are not counted\n",
                    static_cast<long long>(unreadable));
    if (across.log) {
        std::printf("  the statements of the last unit but one through the program, from its announcement to the "
                    "next's:\n");
        LatencyProxy::printCommands(stdout, across.unitCommands, "    ");
    }
}

// A burst in one write: the time until every unit's PDF is on disk gives units per second; the latencies are
// those of each unit from the write to its own PDF.
void BM_BurstToPdfs(benchmark::State &state)
{
    const quint32 count = quint32(state.range(0));
    std::vector<double> latencies;
    int64_t units = 0;
    for (auto _ : state) {
        if (!g_plant->unitsLeft(count)) {
            state.SkipWithError("out of demo units");
            break;
        }
        std::vector<quint32> burst;
        for (quint32 i = 0; i < count; ++i)
            burst.push_back(g_plant->nextUnit());
        std::vector<quint32> pending = burst;
        const Clock::time_point start = Clock::now();
        if (!g_plant->announce(burst)) {
            state.SkipWithError("the burst was not sent");
            break;
        }
        const bool done = g_plant->waitFor([&] {
            for (auto it = pending.begin(); it != pending.end();) {
                if (g_plant->pdfDone(*it)) {
                    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            return pending.empty();
        });
        if (!done) {
            const std::string text = QStringLiteral("%1 of %2 units gave no PDF%3")
                                         .arg(pending.size())
                                         .arg(count)
                                         .arg(g_plant->agentRunning() ? QString() : QStringLiteral("; TormelTPX ended"))
                                         .toStdString();
            state.SkipWithError(text.c_str());
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        units += count;
    }
    state.SetItemsProcessed(units);
    reportLatencies(state, latencies);
}
BENCHMARK(BM_BurstToPdfs)->ArgName("units")->Arg(50)->Arg(200)->Iterations(2)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    LatencyProxy::Options acrossOptions;
    QString optionError;
    if (!LatencyProxy::takeOptions(argc, argv, &acrossOptions, &optionError)) {
        std::fprintf(stderr, "bench_agentpdf: %s\n", qPrintable(optionError));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The in-process prints paint their fonts as the program does, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The unit sources of the certificate, as the program has them.
    UnitDataSourceFactory::install();
    QString error;
    Plant plant;
    if (!plant.start(&error)) {
        std::fprintf(stderr, "bench_agentpdf: %s\n", qPrintable(error));
        return 1;
    }
    g_plant = &plant;
    std::unique_ptr<Across> across;
    if (acrossOptions.enabled()) {
        across = std::make_unique<Across>(plant.demo(), acrossOptions);
        if (!across->agentProxy.up() || !across->localProxy.up()) {
            std::fprintf(stderr, "bench_agentpdf: the proxy does not listen\n");
            return 1;
        }
        if (!plant.startAcross(&across->agent, across->agentProxy.port(), &error)) {
            std::fprintf(stderr, "bench_agentpdf: across the network: %s\n", qPrintable(error));
            return 1;
        }
        g_across = across.get();
    }
    benchmark::RunSpecifiedBenchmarks();
    g_plant = nullptr;
    if (g_announcementMs > 0 && g_renderMs > 0)
        std::printf("announcement to PDF %.2f ms (median): the render %.2f ms, the print on a warm thread %.2f ms; "
                    "beside the render %.2f ms, beside the print %.2f ms\n",
                    g_announcementMs, g_renderMs, g_printMs, g_announcementMs - g_renderMs,
                    g_announcementMs - g_printMs);
    if (g_across)
        printAcross();
    g_across = nullptr;
    benchmark::Shutdown();
    return 0;
}
