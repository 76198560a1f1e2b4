#ifndef PELORIN_AGENT_CORE_TQXPACKETQUEUE_H
#define PELORIN_AGENT_CORE_TQXPACKETQUEUE_H

#include "agent/core/tqxauditdata.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Hands units from the GUI thread through a thread of its own back to the GUI thread, in arrival order, one
// OnQueuedPacket per unit. The object lives in the GUI thread; only run() executes on the queue thread.
// The thread is woken through the GUI thread's event loop, so units enqueued in one pass of that loop leave
// together as one batch.
class TqxPacketQueue : public QThread
{
    Q_OBJECT

public:
    explicit TqxPacketQueue(QObject *parent = nullptr);
    // Stops the thread (a batch being emitted ends after its current unit), waits for it, drops what is left.
    ~TqxPacketQueue() override;

    // GUI thread.
    void enqueue(TqxAuditData data);

    // Set once, when the queue is being destroyed.
    bool stopRequested() const { return m_stop.load(); }

signals:
    void OnQueuedPacket(TqxAuditData baData);

public slots:
    void OnQueueWakeUp();

protected:
    void run() override;

private:
    QList<TqxAuditData> m_pending;
    // Read by the thread between two emissions of a batch, while the lock is held; so it is atomic and the
    // destructor sets it before it takes the lock.
    std::atomic<bool> m_stop{false};
    bool m_wakePending = false;
    QMutex m_lock;
    QWaitCondition m_condition;
};

#endif
