#include "engine/evaluation/pxreportscriptrunner.h"

#include "engine/evaluation/pxreportscriptbounded.h"
#include "engine/evaluation/pxreportscriptmemory.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QScriptEngineAgent>
#include <QThread>
#include <QTimer>

#include <mutex>

using namespace PXReportScriptMemory;

namespace {

// Where the engine's memory is not counted: how often the process's resident memory is read.
constexpr qint64 MemorySampleInterval = 10;
// An engine that left at least so much in its allocator's store has its free memory given back
// when it goes, as has one that passed its bound.
constexpr qint64 GiveBackAfter = 32LL * 1024 * 1024;

} // namespace

// Sees every statement the engine is about to run: a loop whose statements each take long (or
// call back from a native function, as a sort's comparison does) reaches the engine's own event
// processing too seldom to be stopped in time.
class PXReportScriptRunner::Watchdog : public QScriptEngineAgent
{
public:
    Watchdog(QScriptEngine *engine, PXReportScriptRunner &runner) : QScriptEngineAgent(engine), m_runner(runner) {}

    void positionChange(qint64, int, int) override { m_runner.watch(); }
    // Code a script compiles itself (eval, new Function): what its parse took is looked at
    // before it runs.
    void scriptLoad(qint64, const QString &, const QString &, int) override { m_runner.watch(); }

private:
    PXReportScriptRunner &m_runner;
};

PXReportScriptRunner::PXReportScriptRunner() = default;

PXReportScriptRunner::~PXReportScriptRunner()
{
    m_bounded.reset(); // its values before their engine
    delete m_eventHook;
    if (!m_engine)
        return;
    delete m_engine; // and its watchdog
    // What it freed stays in the allocator's store for the next run, on any thread, to use unseen.
    if (m_passedBound
        || (QThread::currentThread() == m_engineThread && t_memory.mapped - m_memoryAtCreation >= GiveBackAfter))
        returnFreeMemory();
}

void PXReportScriptRunner::createEngine()
{
    static std::once_flag routing;
    std::call_once(routing, [] {
        const bool counted = countEngineMemory();
        g_counted.store(counted, std::memory_order_release);
        if (!counted)
            qWarning("Script memory: the script engine's calls for memory cannot be counted on their own thread "
                     "here; a script's memory bound is the whole process's growth while it runs.");
    });
    m_engineThread = QThread::currentThread();
    m_memoryAtCreation = t_memory.mapped;
    m_engine = new QScriptEngine;
    m_engine->setAgent(new Watchdog(m_engine, *this));
    m_bounded.reset(new Bounded(*m_engine, *this));
    // Fires each time the engine lets the thread's events run.
    m_eventHook = new QTimer;
    m_eventHook->setInterval(0);
    QObject::connect(m_eventHook, &QTimer::timeout, [this] { watch(); });
}

bool PXReportScriptRunner::outOfTime() const
{
    return m_watching && m_timeLimit > 0 && m_clock.elapsed() >= m_timeLimit;
}

bool PXReportScriptRunner::fits(double bytes) const
{
    const ThreadScriptMemory &memory = t_memory;
    return !m_watching || memory.limit <= 0 || double(memory.used()) + bytes <= double(memory.limit);
}

void PXReportScriptRunner::abort(Abort reason)
{
    if (m_abort != Abort::None)
        return;
    m_abort = reason;
    m_engine->abortEvaluation();
}

void PXReportScriptRunner::sampleMemory(bool now)
{
    ThreadScriptMemory &memory = t_memory;
    if (memory.counted || memory.limit <= 0 || m_residentAtStart < 0)
        return;
    const qint64 elapsed = m_clock.elapsed();
    if (!now && elapsed < m_nextSample)
        return;
    m_nextSample = elapsed + MemorySampleInterval;
    const qint64 resident = residentMemory();
    if (resident >= 0)
        memory.sampled = qMax<qint64>(0, resident - m_residentAtStart);
}

void PXReportScriptRunner::watch()
{
    if (!m_watching || m_abort != Abort::None)
        return;
    sampleMemory(false);
    if (outOfTime())
        abort(Abort::Time);
    else if (t_memory.refused || !fits(0))
        abort(Abort::Memory);
}

PXReportScriptRunner::Outcome PXReportScriptRunner::run(const QString &code, QVariant &value)
{
    if (!m_engine)
        createEngine();
    const bool limited = m_timeLimit > 0 || m_memoryLimit > 0;
    m_engine->setProcessEventsInterval(limited ? qBound(10, m_timeLimit / 20, 50) : -1);
    m_abort = Abort::None;
    QScriptValue result;
    {
        const EvaluationBound bound(m_memoryLimit,
                                    QThread::currentThread() == m_engineThread ? m_memoryAtCreation : -1);
        m_watching = limited;
        if (limited) {
            m_clock.start();
            m_eventHook->start();
        }
        m_residentAtStart = !t_memory.counted && t_memory.limit > 0 ? residentMemory() : -1;
        m_nextSample = MemorySampleInterval;
        result = m_engine->evaluate(code, QString(), 1);
        sampleMemory(true);
        m_eventHook->stop();
        m_watching = false;
        // A refused request ends in the engine's own error, and a last step may have passed the
        // bound after the last look.
        if (m_abort == Abort::None && (bound.refused() || bound.passed()))
            m_abort = Abort::Memory;
    }

    switch (m_abort) {
    case Abort::None:
        break;
    case Abort::Time:
        m_engine->clearExceptions();
        value = QCoreApplication::translate("PXReportEvaluator", "Script evaluation aborted after %1 ms.").arg(m_timeLimit);
        return Aborted;
    case Abort::Memory:
        m_passedBound = true;
        m_engine->clearExceptions();
        result = QScriptValue();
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
