#ifndef PXREPORTSCRIPTRUNNER_H
#define PXREPORTSCRIPTRUNNER_H

#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <memory>

class QScriptEngine;
class QThread;
class QTimer;

// The script engine of one report run: created at the first script, kept for the run, so that
// globals and functions one script defines stay visible to every later one.
//
// An engine is never handed on to the next run (about 0.2 ms a run to make one): nothing in the
// script engine takes a run's traces out again. A pushed context keeps assignments to undeclared
// names in the global object; a new global object still reaches the same built-ins, so a changed
// Array.prototype and the last match of a regular expression (RegExp.$1, a unit's serial number)
// would reach the next unit.
//
// An evaluation is watched where the engine can stop it: before each statement and whenever the
// engine processes the thread's events (loops without statements). It is aborted once it has run
// for the time limit, measured on a monotonic clock (never before), or once the script engine has
// taken more than the memory limit from the system on this thread while it runs. Only the
// engine's own memory counts, so what other threads allocate never stops a script (Linux: the
// engine library's calls for system memory go through a per-thread count). The engine's allocator
// keeps what it frees for any thread's next request: when an engine that took much (or passed its
// bound) goes, that free memory is given back to the system, so that the next run's is counted
// again. Where the count cannot be installed, the process's growth while the script runs is
// sampled instead, and a warning says so once.
//
// The engine's own functions that build one large result in a single call (joining an array,
// replacing in a text, escaping, JSON) cannot be stopped while they run; the join is done here
// and the others are given their arguments only once the result they can make fits the bound. A
// single request that is larger than all the engine holds and than what is left of the bound (a
// text made flat from its pieces, or a new large buffer) is refused; the engine reports that as
// running out of memory, and the evaluation ends with the memory message. Smaller requests are
// never refused, as the engine ends the process when its tables are: a statement that grows one
// array or object passes the bound by at most that one step of growth (half its size again)
// before the next statement stops it. Code a script compiles itself (eval) is looked at once it
// is parsed.
class PXReportScriptRunner
{
public:
    enum Outcome {
        Value,     // the value is the script's value
        Undefined, // the script gave no value; the value is unchanged
        Error,     // the value is the error's text
        Aborted    // stopped at a limit; the value is the message saying which
    };

    PXReportScriptRunner();
    ~PXReportScriptRunner();

    PXReportScriptRunner(const PXReportScriptRunner &) = delete;
    PXReportScriptRunner &operator=(const PXReportScriptRunner &) = delete;

    Outcome run(const QString &code, QVariant &value);

    // Milliseconds; 0 or less: no limit.
    int timeLimit() const { return m_timeLimit; }
    void setTimeLimit(int milliseconds) { m_timeLimit = milliseconds; }
    // Bytes; 0 or less: no limit.
    qint64 memoryLimit() const { return m_memoryLimit; }
    void setMemoryLimit(qint64 bytes) { m_memoryLimit = bytes; }

private:
    class Watchdog;
    class Bounded;
    enum class Abort { None, Time, Memory };

    void createEngine();
    void watch();
    // Where the engine's memory is not counted: reads the process's growth, at most so often.
    void sampleMemory(bool now);
    void abort(Abort reason);
    // Whether the evaluation has run out of time, and whether it could take so many more bytes.
    bool outOfTime() const;
    bool fits(double bytes) const;

    QScriptEngine *m_engine = nullptr;
    std::unique_ptr<Bounded> m_bounded;
    QTimer *m_eventHook = nullptr;
    QThread *m_engineThread = nullptr;
    qint64 m_memoryAtCreation = 0;
    qint64 m_residentAtStart = -1;
    qint64 m_nextSample = 0;
    bool m_passedBound = false;
    QElapsedTimer m_clock;
    bool m_watching = false;
    Abort m_abort = Abort::None;
    int m_timeLimit = 0;
    qint64 m_memoryLimit = 0;
};

#endif // PXREPORTSCRIPTRUNNER_H
