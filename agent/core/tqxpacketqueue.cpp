#include "agent/core/tqxpacketqueue.h"

#include <QMetaObject>
#include <QMutexLocker>

TqxPacketQueue::TqxPacketQueue(QObject *parent) : QThread(parent)
{
    TqxAuditData::registerMetaType();
}

TqxPacketQueue::~TqxPacketQueue()
{
    m_stop.store(true);
    {
        QMutexLocker locker(&m_lock);
        m_condition.wakeAll();
    }
    wait();
    m_pending.clear();
}

void TqxPacketQueue::enqueue(TqxAuditData data)
{
    QMutexLocker locker(&m_lock);
    m_pending.append(data);
    if (!m_wakePending) {
        m_wakePending = true;
        QMetaObject::invokeMethod(this, "OnQueueWakeUp", Qt::QueuedConnection);
    }
}

void TqxPacketQueue::OnQueueWakeUp()
{
    QMutexLocker locker(&m_lock);
    m_wakePending = false;
    m_condition.wakeOne();
}

void TqxPacketQueue::run()
{
    while (!m_stop.load()) {
        QList<TqxAuditData> batch;
        {
            QMutexLocker locker(&m_lock);
            if (!m_stop.load() && m_pending.isEmpty())
                m_condition.wait(&m_lock);
            batch.swap(m_pending);
        }
        // Emitted without the lock, so a receiver may enqueue from its slot; what is enqueued meanwhile waits in
        // m_pending and follows the batch.
        while (!m_stop.load() && !batch.isEmpty())
            emit OnQueuedPacket(batch.takeFirst());
        // Units left in the batch when stopping are dropped with it.
    }
}
