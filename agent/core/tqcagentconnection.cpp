/*
 * Runs the work for one database connection on a thread of its own and brings each result back to
 * the asking side by queued calls. A request becomes a ticket in m_asks and a queued call to
 * m_inThread; the work returns a closure, which answered() runs if the receiver still lives.
 * handOver() uses no ticket: other threads reach the worker through g_ownerThread, under
 * g_ownerLock, after a first look at g_holds. Stopping drops the tickets, then lets the queued
 * work finish before the thread quits.
 */
#include "agent/core/tqcagentconnection.h"

#include "agent/core/tqclogtable.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

namespace {

// Where others hand the owner their work, while it takes work.
QMutex g_ownerLock;
QObject *g_ownerThread = nullptr;
// The owner's thread has "TPX" registered (opened or not).
std::atomic<bool> g_holds{false};

} // namespace

TqcAgentConnection::TqcAgentConnection(QObject *parent) : QObject(parent), m_inThread(new QObject)
{
    m_thread.setObjectName(QStringLiteral("pelorin-agent-connection"));
    // Made without a parent, as moveToThread() refuses an object that has one; the destructor
    // therefore deletes it by hand.
    m_inThread->moveToThread(&m_thread);
    // The connection goes with its thread, on it, however its loop ended: no other thread ever meets it.
    connect(
        &m_thread, &QThread::finished, &m_thread,
        [] {
            TqcDatabaseConnections::removeAgentConnection();
            g_holds = false;
        },
        Qt::DirectConnection);
    QMutexLocker locker(&g_ownerLock);
    g_ownerThread = m_inThread;
}

TqcAgentConnection::~TqcAgentConnection()
{
    stop();
    // Without the application (its children go after it) no queued call is delivered any more.
    if (!QCoreApplication::instance())
        m_thread.quit();
    m_thread.wait();
    // Deleted only after wait(), when no queued call can still be running on it.
    delete m_inThread;
}

TqcAgentConnection *TqcAgentConnection::instance()
{
    // One for the program's life: it goes with the application, as its child.
    static QPointer<TqcAgentConnection> owner;
    // The QPointer turns null when the application deletes its child, so a later call never
    // returns a dangling pointer.
    if (!owner)
        owner = new TqcAgentConnection(QCoreApplication::instance());
    return owner;
}

void TqcAgentConnection::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Answers already on their way find no ticket in answered(), so none of their callbacks runs
    // after this.
    m_asks.clear();
    {
        // handOver() queues its work while holding this lock, so once g_ownerThread is cleared
        // nothing of its work can land behind the quit call below.
        QMutexLocker locker(&g_ownerLock);
        if (g_ownerThread == m_inThread)
            g_ownerThread = nullptr;
    }
    if (!m_thread.isRunning())
        return;
    // After the work already asked.
    QMetaObject::invokeMethod(
        m_inThread, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
}

bool TqcAgentConnection::post(QObject *receiver, Work work)
{
    if (m_stopped)
        return false;
    if (!m_thread.isRunning())
        m_thread.start();
    // The table and the counter have no lock: post() belongs on this object's thread, where
    // answered() runs too. The first request gets ticket 1, the next 2, even for the same
    // receiver.
    const quint64 ticket = ++m_lastAsk;
    m_asks.insert(ticket, receiver);
    QMetaObject::invokeMethod(
        m_inThread,
        [this, ticket, work] {
            const std::function<void()> then = work();
            // Told on the asker's thread; the asker's objects are touched there alone.
            QMetaObject::invokeMethod(this, [this, ticket, then] { answered(ticket, then); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void TqcAgentConnection::answered(quint64 ticket, const std::function<void()> &then)
{
    const auto it = m_asks.find(ticket);
    if (it == m_asks.end())
        return;
    const QPointer<QObject> receiver = it.value();
    // Erased before the callback runs, so a callback that asks again or stops the owner can change
    // the table freely.
    m_asks.erase(it);
    // A null receiver counts as one that has gone: the work is done, but its result is dropped.
    if (receiver && then)
        then();
}

void TqcAgentConnection::open(const TqcDatabaseConnections::Values &values, bool prepare, QObject *receiver,
                              std::function<void(const Opened &)> done)
{
    post(receiver, [values, prepare, done] {
        Opened outcome;
        const QString name = TqcDatabaseConnections::agentConnectionName();
        outcome.opened = TqcDatabaseConnections::openAgentConnection(values, outcome.errorText);
        g_holds = true;
        if (outcome.opened && prepare) {
            outcome.doubleAuditing = readDoubleAuditing(name);
            TqcLogTable(name).ensureLogTable();
        }
        return std::function<void()>([done, outcome] {
            if (done)
                done(outcome);
        });
    });
}

void TqcAgentConnection::close(QObject *receiver, std::function<void()> done)
{
    const bool taken = post(receiver, [done] {
        const QString name = TqcDatabaseConnections::agentConnectionName();
        TqcDatabaseConnections::closeDatabase(name);
        // A connection that does not open stays registered.
        g_holds = QSqlDatabase::contains(name);
        return done;
    });
    // Here `done` runs inside close() itself, before it returns, and whatever the receiver is.
    if (!taken && done)
        done();
}

bool TqcAgentConnection::handOver(const QString &connectionName, std::function<void(const QString &)> work)
{
    if (connectionName != TqcDatabaseConnections::agentConnectionName() || !g_holds)
        return false;
    // Held until the call is queued, so the owner cannot stop and delete its object between the
    // test and the use.
    QMutexLocker locker(&g_ownerLock);
    if (!g_ownerThread)
        return false;
    QMetaObject::invokeMethod(
        g_ownerThread, [connectionName, work] { work(connectionName); }, Qt::QueuedConnection);
    return true;
}

bool TqcAgentConnection::readDoubleAuditing(const QString &connectionName)
{
    bool on = false;
    QSqlQuery query(QSqlDatabase::database(connectionName));
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Clients_Params WHERE Name = 'DoubleAuditing' "))) {
        // Only a count of exactly 1 switches it on: no row or two rows with that name give false.
        while (query.next())
            on = query.value(0).toInt() == 1;
    }
    return on;
}

#ifdef PELORIN_TEST_SEAMS
void TqcAgentConnection::ask(QObject *receiver, std::function<QVariant(const QString &)> question,
                             std::function<void(const QVariant &)> answer)
{
    post(receiver, [question, answer] {
        const QVariant value = question(TqcDatabaseConnections::agentConnectionName());
        return std::function<void()>([answer, value] { answer(value); });
    });
}
#endif
