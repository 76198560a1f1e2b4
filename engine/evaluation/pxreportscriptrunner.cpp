#include "engine/evaluation/pxreportscriptrunner.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QScriptEngineAgent>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// How often a running evaluation reads the process's memory (it costs a system call or three).
constexpr qint64 MemorySampleInterval = 10;

// The memory the process holds in RAM, in bytes; -1 where the system does not tell.
qint64 residentMemory()
{
#ifdef Q_OS_LINUX
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[128];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return -1;
    buffer[length] = '\0';
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(buffer, "%llu %llu", &size, &resident) != 2)
        return -1;
    return qint64(resident) * qint64(::sysconf(_SC_PAGESIZE));
#else
    return -1;
#endif
}

} // namespace

// Sees every statement the engine is about to run: a loop whose statements each take long (or
// call back from a native function, as a sort's comparison does) reaches the engine's own event
// processing too seldom to be stopped in time.
class PXReportScriptRunner::Watchdog : public QScriptEngineAgent
{
public:
    Watchdog(QScriptEngine *engine, PXReportScriptRunner &runner) : QScriptEngineAgent(engine), m_runner(runner) {}

    void positionChange(qint64, int, int) override { m_runner.watch(); }

private:
    PXReportScriptRunner &m_runner;
};

PXReportScriptRunner::PXReportScriptRunner() = default;

PXReportScriptRunner::~PXReportScriptRunner()
{
    delete m_eventHook;
    delete m_engine; // and its watchdog
}

void PXReportScriptRunner::watch()
{
    if (!m_watching || m_abort != Abort::None)
        return;
    const qint64 elapsed = m_clock.elapsed();
    if (m_timeLimit > 0 && elapsed >= m_timeLimit) {
        m_abort = Abort::Time;
        m_engine->abortEvaluation();
        return;
    }
    if (m_memoryLimit <= 0 || elapsed < m_nextMemorySample)
        return;
    m_nextMemorySample = elapsed + MemorySampleInterval;
    const qint64 memory = residentMemory();
    if (memory < 0)
        return;
    if (m_memoryAtStart < 0) {
        m_memoryAtStart = memory;
    } else if (memory - m_memoryAtStart > m_memoryLimit) {
        m_abort = Abort::Memory;
        m_engine->abortEvaluation();
    }
}

PXReportScriptRunner::Outcome PXReportScriptRunner::run(const QString &code, QVariant &value)
{
    if (!m_engine) {
        m_engine = new QScriptEngine;
        m_engine->setAgent(new Watchdog(m_engine, *this));
        // Fires each time the engine lets the thread's events run.
        m_eventHook = new QTimer;
        m_eventHook->setInterval(0);
        QObject::connect(m_eventHook, &QTimer::timeout, [this] { watch(); });
    }
    const bool limited = m_timeLimit > 0 || m_memoryLimit > 0;
    m_engine->setProcessEventsInterval(limited ? qBound(10, m_timeLimit / 20, 50) : -1);
    m_abort = Abort::None;
    m_memoryAtStart = -1;
    m_nextMemorySample = MemorySampleInterval;
    m_watching = limited;
    if (limited) {
        m_clock.start();
        m_eventHook->start();
    }
    const QScriptValue result = m_engine->evaluate(code, QString(), 1);
    m_eventHook->stop();
    m_watching = false;

    switch (m_abort) {
    case Abort::None:
        break;
    case Abort::Time:
        m_engine->clearExceptions();
        value = QCoreApplication::translate("PXReportEvaluator", "Script evaluation aborted after %1 ms.").arg(m_timeLimit);
        return Aborted;
    case Abort::Memory:
        m_engine->clearExceptions();
        m_engine->collectGarbage();
        value = QCoreApplication::translate("PXReportEvaluator",
                                            "Script evaluation aborted: it took more than %1 MB of memory.")
                    .arg(m_memoryLimit / (1024 * 1024));
        return Aborted;
    }
    if (m_engine->hasUncaughtException() || result.isError()) {
        value = result.toString();
        m_engine->clearExceptions();
        return Error;
    }
    if (result.isUndefined())
        return Undefined;
    value = result.toVariant();
    return Value;
}
