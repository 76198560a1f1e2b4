#ifndef PXREPORTSCRIPTRUNNER_H
#define PXREPORTSCRIPTRUNNER_H

#include <QElapsedTimer>
#include <QString>
#include <QVariant>

class QScriptEngine;
class QTimer;

// The script engine of one report run: created at the first script, kept for the run, so that
// globals and functions one script defines stay visible to every later one.
//
// An evaluation is watched where the engine can stop it: before each statement and whenever the
// engine processes the thread's events (loops without statements). It is aborted once it has run
// for the time limit, measured on a monotonic clock (never before), or once the process has grown
// by more than the memory limit while it runs (measured from its first moments on, where the
// system tells the process's memory: Linux).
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
    enum class Abort { None, Time, Memory };

    void watch();

    QScriptEngine *m_engine = nullptr;
    QTimer *m_eventHook = nullptr;
    QElapsedTimer m_clock;
    bool m_watching = false;
    Abort m_abort = Abort::None;
    qint64 m_memoryAtStart = -1;
    qint64 m_nextMemorySample = 0;
    int m_timeLimit = 0;
    qint64 m_memoryLimit = 0;
};

#endif // PXREPORTSCRIPTRUNNER_H
