#include "agent/core/tqcdatabaselane.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcretrypause.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

TqcDatabaseLane::TqcDatabaseLane(const QString &purpose, const QString &sourceConnection, QObject *parent)
    : QObject(parent),
      m_source(sourceConnection),
      m_connectionName(QStringLiteral("pelorin-%1-%2").arg(purpose).arg(quintptr(this), 0, 16))
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("pelorin-%1").arg(purpose));
    m_thread->start();
}

TqcDatabaseLane::~TqcDatabaseLane()
{
    stop();
    m_thread->wait();
    delete m_thread;
}

TqcDatabaseLane *TqcDatabaseLane::filters()
{
    static QPointer<TqcDatabaseLane> lane;
    // An event loop that ended stopped it; one that runs again (a test's) gets a new one.
    if (lane && lane->stopped()) {
        lane->deleteLater();
        lane = nullptr;
    }
    if (!lane) {
        lane = new TqcDatabaseLane(QStringLiteral("filters"), QStringLiteral("TPX"), QCoreApplication::instance());
        // Before the connections and the journal go: no filter query outlives the event loop.
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, lane, &TqcDatabaseLane::stop);
    }
    return lane;
}

void TqcDatabaseLane::setRetryPauses(int firstMs, int longestMs)
{
    QMutexLocker locker(&m_lock);
    m_firstPauseMs = std::max(1, firstMs);
    m_longestPauseMs = std::max(m_firstPauseMs, longestMs);
}

void TqcDatabaseLane::post(QObject *receiver, Work work)
{
    QMutexLocker locker(&m_lock);
    if (m_stop)
        return;
    m_items.push_back({receiver, std::move(work)});
    ++m_pending;
    m_wake.wakeAll();
}

void TqcDatabaseLane::retryNow()
{
    QMutexLocker locker(&m_lock);
    m_retryNow = true;
    m_wake.wakeAll();
}

void TqcDatabaseLane::stop()
{
    QMutexLocker locker(&m_lock);
    m_stop = true;
    m_pending -= int(m_items.size());
    m_items.clear();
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

bool TqcDatabaseLane::pause(int ms)
{
    return TqcRetryPause::wait(m_lock, m_wake, m_stop, m_retryNow, ms);
}

void TqcDatabaseLane::run()
{
    int pauseMs = 0;
    bool unanswered = false;
    for (;;) {
        Work work;
        {
            QMutexLocker locker(&m_lock);
            while (!m_stop && m_items.empty())
                m_wake.wait(&m_lock);
            if (m_stop)
                break;
            // Taken off only once it has run: whatever comes after waits behind it.
            work = m_items.front().work;
            if (pauseMs == 0)
                pauseMs = m_firstPauseMs;
        }
        Answer answer;
        // The agent's connection opened anew (another server, another database): the clone follows it.
        if (m_connected && m_opensSeen != TqcDatabaseConnections::databaseOpens())
            closeConnection();
        if (m_connected || openConnection()) {
            if (unanswered) {
                unanswered = false;
                emit databaseAnswers();
            }
            answer = work(m_connectionName);
        }
        if (!answer) {
            unanswered = true;
            closeConnection();
            if (!pause(pauseMs))
                break;
            QMutexLocker locker(&m_lock);
            pauseMs = std::min(pauseMs * 2, m_longestPauseMs);
            continue;
        }
        QMutexLocker locker(&m_lock);
        pauseMs = m_firstPauseMs;
        if (m_stop)
            break;
        const QPointer<QObject> receiver = m_items.front().receiver;
        m_items.pop_front();
        std::function<void()> then = std::move(*answer);
        // Told in the order the work ran, on the thread that made the lane (this object's), where the receivers
        // live; not on the lane's thread.
        QMetaObject::invokeMethod(
            this,
            [this, receiver, then] {
                {
                    QMutexLocker answered(&m_lock);
                    --m_pending;
                }
                if (receiver && then)
                    then();
            },
            Qt::QueuedConnection);
    }
    closeConnection();
}

bool TqcDatabaseLane::openConnection()
{
    closeConnection();
    m_opensSeen = TqcDatabaseConnections::databaseOpens();
    m_connected = TqcDatabaseConnections::openClone(m_source, m_connectionName, TqcDatabaseConnections::kLane);
    return m_connected;
}

void TqcDatabaseLane::closeConnection()
{
    m_connected = false;
    TqcDatabaseConnections::closeCopy(m_connectionName);
}
