#include "agent/tqxpacketqueue.h"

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
        QMutexLocker locker(&m_lock);
        if (!m_stop.load() && m_pending.isEmpty())
            m_condition.wait(&m_lock);

        QList<TqxAuditData> batch;
        batch.swap(m_pending);
        // The lock stays held for the whole batch: an enqueue meanwhile waits and its unit follows the batch.
        while (!m_stop.load() && !batch.isEmpty()) {
            const TqxAuditData data = batch.takeFirst();
            emit OnQueuedPacket(data);
        }
        // Units left in the batch when stopping are dropped with it.
    }
}
