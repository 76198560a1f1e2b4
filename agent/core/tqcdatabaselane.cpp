/*
 * Runs posted work on one thread per stream, with one mutex, one wait condition and one running
 * number shared by them all. post() queues a piece and starts the stream's thread on first use. On
 * that thread run() waits until startable() lets the front piece go, runs it outside the lock on
 * the stream's own connection, and queues its answer to the lane's thread. A piece leaves its
 * queue and m_unfinished only once it has ended, which keeps the order within a stream and the
 * barriers across streams.
 */
#include "agent/core/tqcdatabaselane.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcretrypause.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSqlDatabase>

#include <algorithm>

TqcDatabaseLane::TqcDatabaseLane(const QString &purpose, const QString &sourceConnection, QObject *parent)
    : QObject(parent), m_purpose(purpose), m_source(sourceConnection)
{
}

TqcDatabaseLane::~TqcDatabaseLane()
{
    // stop() only asks the threads to end. They still use this object and their Stream, so each is
    // waited for before anything is freed.
    stop();
    for (const auto &entry : m_streams) {
        entry.second->thread->wait();
        delete entry.second->thread;
    }
}

TqcDatabaseLane *TqcDatabaseLane::filters()
{
    // Turns null by itself when the application deletes the lane as its child. It has no lock of
    // its own.
    static QPointer<TqcDatabaseLane> lane;
    // An event loop that ended stopped it; one that runs again (a test's) gets a new one.
    if (lane && lane->stopped()) {
        // Nothing sets m_stop back to false, so a stopped lane would drop whatever is posted to
        // it.
        lane->deleteLater();
        lane = nullptr;
    }
    if (!lane) {
        lane = new TqcDatabaseLane(QStringLiteral("filters"), QStringLiteral("TPX"), QCoreApplication::instance());
        lane->setStatementLimit(kFilterStatementSeconds);
        // Before the connections and the journal go: no filter query outlives the event loop.
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, lane, &TqcDatabaseLane::stop);
    }
    return lane;
}

TqcDatabaseLane *TqcDatabaseLane::forms()
{
    // A lane apart from filters(), with its own streams and barriers: neither waits for the
    // other's work.
    static QPointer<TqcDatabaseLane> lane;
    if (lane && lane->stopped()) {
        lane->deleteLater();
        lane = nullptr;
    }
    if (!lane) {
        lane = new TqcDatabaseLane(QStringLiteral("forms"), QStringLiteral("TPX"), QCoreApplication::instance());
        lane->setStatementLimit(kFilterStatementSeconds);
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, lane, &TqcDatabaseLane::stop);
    }
    return lane;
}

void TqcDatabaseLane::setRetryPauses(int firstMs, int longestMs)
{
    QMutexLocker locker(&m_lock);
    // At least 1, because doubling a pause of 0 would never make it grow. (800, 300) becomes 800
    // and 800.
    m_firstPauseMs = std::max(1, firstMs);
    m_longestPauseMs = std::max(m_firstPauseMs, longestMs);
}

void TqcDatabaseLane::setStatementLimit(int seconds)
{
    QMutexLocker locker(&m_lock);
    m_statementSeconds = std::max(0, seconds);
}

void TqcDatabaseLane::setIdleCloseMs(int ms)
{
    QMutexLocker locker(&m_lock);
    m_idleCloseMs = std::max(1, ms);
}

void TqcDatabaseLane::post(QObject *receiver, Work work)
{
    post(QString(), receiver, std::move(work));
}

void TqcDatabaseLane::post(const QString &stream, QObject *receiver, Work work)
{
    QMutexLocker locker(&m_lock);
    if (m_stop)
        return;
    std::unique_ptr<Stream> &entry = m_streams[stream];
    if (!entry) {
        entry = std::make_unique<Stream>();
        entry->name = stream;
        // The lane's address and the stream's index keep the name unique in the process. The entry
        // is already in the map here, hence the - 1: the second stream of a "filters" lane at
        // 0x7f10 gets "pelorin-filters-7f10-1".
        entry->connectionName = QStringLiteral("pelorin-%1-%2-%3")
                                    .arg(m_purpose)
                                    .arg(quintptr(this), 0, 16)
                                    .arg(m_streams.size() - 1);
        Stream *made = entry.get();
        entry->thread = QThread::create([this, made] { run(made); });
        entry->thread->setObjectName(QStringLiteral("pelorin-%1").arg(m_purpose));
        entry->thread->start();
    }
    const quint64 seq = ++m_lastSeq;
    entry->items.push_back({seq, receiver, std::move(work)});
    m_unfinished.insert(seq);
    if (stream.isEmpty())
        m_barriers.insert(seq);
    ++m_pending;
    // All streams wait on this one condition, so waking a single thread could wake the wrong one.
    m_wake.wakeAll();
}

void TqcDatabaseLane::retryNow()
{
    QMutexLocker locker(&m_lock);
    for (const auto &entry : m_streams)
        entry.second->retryNow = true;
    m_wake.wakeAll();
}

void TqcDatabaseLane::stop()
{
    QMutexLocker locker(&m_lock);
    m_stop = true;
    for (const auto &entry : m_streams) {
        // The piece in hand is still in its queue and is discounted here too, so run() must not
        // count it again. Answers already queued to the lane's thread stay counted until they are
        // delivered.
        m_pending -= int(entry.second->items.size());
        entry.second->items.clear();
    }
    m_unfinished.clear();
    m_barriers.clear();
    m_wake.wakeAll();
}

bool TqcDatabaseLane::stopped() const
{
    QMutexLocker locker(&m_lock);
    return m_stop;
}

int TqcDatabaseLane::pending() const
{
    QMutexLocker locker(&m_lock);
    return m_pending;
}

bool TqcDatabaseLane::pause(Stream *stream, int ms)
{
    return TqcRetryPause::wait(m_lock, m_wake, m_stop, stream->retryNow, ms);
}

bool TqcDatabaseLane::startable(const Stream &stream) const
{
    if (stream.items.empty())
        return false;
    // With A posted as 1, a barrier as 2 and B as 3: A starts, as the first barrier, 2, is above
    // 1. The barrier waits until 1 has left m_unfinished, and B until 2 has left m_barriers.
    const quint64 seq = stream.items.front().seq;
    // A barrier waits for everything before it; anything else only for the barriers before it.
    if (stream.name.isEmpty())
        return *m_unfinished.begin() == seq;
    return m_barriers.empty() || *m_barriers.begin() > seq;
}

void TqcDatabaseLane::run(Stream *stream)
{
    int pauseMs = 0;
    bool unanswered = false;
    for (;;) {
        // Filled with a copy, since a piece that gets no answer must still be in the queue to run
        // again.
        Work work;
        {
            QMutexLocker locker(&m_lock);
            // A fixed point in time, so wake-ups meant for other streams do not prolong the idle
            // time.
            QDeadlineTimer idle(m_idleCloseMs);
            while (!m_stop && !startable(*stream)) {
                // Not kept open on the server for a stream that has nothing to do.
                if (stream->connected && stream->items.empty() && idle.hasExpired()) {
                    // Closing goes on without the lock, so other threads can post meanwhile. The
                    // loop then tests everything again.
                    locker.unlock();
                    closeConnection(stream);
                    locker.relock();
                    continue;
                }
                m_wake.wait(&m_lock, stream->connected && stream->items.empty() ? idle
                                                                               : QDeadlineTimer(QDeadlineTimer::Forever));
            }
            if (m_stop)
                break;
            // Taken off only once it has run: whatever comes after waits behind it.
            work = stream->items.front().work;
            if (pauseMs == 0)
                pauseMs = m_firstPauseMs;
        }
        // Stays empty when the connection does not open as well as when the work returns
        // std::nullopt; both lead to a retry. An empty function inside it still counts as an
        // answer.
        Answer answer;
        // The agent's connection opened anew (another server, another database): the clone follows it.
        if (stream->connected && stream->opensSeen != TqcDatabaseConnections::databaseOpens())
            closeConnection(stream);
        if (stream->connected || openConnection(stream)) {
            if (unanswered) {
                unanswered = false;
                emit databaseAnswers();
            }
            answer = work(stream->connectionName);
        }
        if (!answer) {
            unanswered = true;
            closeConnection(stream);
            if (!pause(stream, pauseMs))
                break;
            QMutexLocker locker(&m_lock);
            // With the default limits the pauses run 500, 1000, 2000, 4000, then 5000 ms.
            pauseMs = std::min(pauseMs * 2, m_longestPauseMs);
            continue;
        }
        QMutexLocker locker(&m_lock);
        pauseMs = m_firstPauseMs;
        // stop() may have emptied the queue while the work ran, so this must come before front().
        if (m_stop)
            break;
        const Item done = std::move(stream->items.front());
        stream->items.pop_front();
        m_unfinished.erase(done.seq);
        m_barriers.erase(done.seq);
        // What waited for it may start.
        m_wake.wakeAll();
        const QPointer<QObject> receiver = done.receiver;
        std::function<void()> then = std::move(*answer);
        // Told in the order the work ended, on the thread that made the lane (this object's), where the
        // receivers live; not on the stream's thread. Posted under the lock: a barrier's answer comes after those
        // of the work it waited for.
        QMetaObject::invokeMethod(
            this,
            [this, receiver, then] {
                {
                    // Counted down even when the receiver is gone. The lock ends before then()
                    // runs, because an answer that posts more work takes the same mutex.
                    QMutexLocker answered(&m_lock);
                    --m_pending;
                }
                if (receiver && then)
                    then();
            },
            Qt::QueuedConnection);
    }
    // Done here because a Qt SQL connection may only be used on the thread that made it.
    closeConnection(stream);
}

bool TqcDatabaseLane::openConnection(Stream *stream)
{
    closeConnection(stream);
    int statementSeconds = 0;
    {
        QMutexLocker locker(&m_lock);
        statementSeconds = m_statementSeconds;
    }
    // Read before cloning: if the agent's connection is opened anew meanwhile, the count differs
    // and run() clones again.
    stream->opensSeen = TqcDatabaseConnections::databaseOpens();
    stream->connected =
        TqcDatabaseConnections::openClone(m_source, stream->connectionName, TqcDatabaseConnections::kLane);
    if (stream->connected && statementSeconds > 0) {
        QSqlDatabase db = QSqlDatabase::database(stream->connectionName, false);
        TqcDatabaseConnections::limitStatements(db, statementSeconds);
    }
    return stream->connected;
}

void TqcDatabaseLane::closeConnection(Stream *stream)
{
    stream->connected = false;
    TqcDatabaseConnections::closeCopy(stream->connectionName);
}
