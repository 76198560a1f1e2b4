#ifndef PELORIN_AGENT_CORE_TQCRETRYPAUSE_H
#define PELORIN_AGENT_CORE_TQCRETRYPAUSE_H

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

// The pause of a worker thread between two tries at the database: it ends early when the worker is told to
// stop or to try again at once (the flag is taken). The flags are guarded by the lock.
struct TqcRetryPause
{
    // False when the worker was told to stop.
    static bool wait(QMutex &lock, QWaitCondition &wake, const bool &stop, bool &retryNow, int ms)
    {
        QMutexLocker locker(&lock);
        QDeadlineTimer deadline(ms);
        while (!stop && !retryNow && !deadline.hasExpired())
            wake.wait(&lock, deadline);
        retryNow = false;
        return !stop;
    }
};

#endif
