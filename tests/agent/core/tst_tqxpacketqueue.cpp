// The packet queue: order, wake-ups through the GUI thread's event loop, destruction in every state, volume.
#include "agent/core/tqxpacketqueue.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

TqxAuditData unit(quint32 id)
{
    return TqxAuditData(QStringLiteral("SRV-1"), QString(), QStringLiteral("HW%1").arg(id), QStringLiteral("ann"),
                        QString(), 7, id, 1, 0, 0, 0, 0);
}

// Collects units in the GUI thread, through the queued signal as the main window receives them.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<TqxAuditData> units;
    QList<quint32> ids() const
    {
        QList<quint32> out;
        for (const TqxAuditData &u : units)
            out.append(u.nUnitID);
        return out;
    }
public slots:
    void take(TqxAuditData data) { units.append(data); }
};

// Counts queued calls that reach the queue object (its wake-ups).
class MetaCallCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// Sees units on the queue thread, while the batch is being emitted.
class ThreadSideProbe
{
public:
    QMutex lock;
    QList<quint32> ids;
    QSemaphore delivered;
    void record(const TqxAuditData &data)
    {
        {
            QMutexLocker locker(&lock);
            ids.append(data.nUnitID);
        }
        delivered.release();
    }
    QList<quint32> seen()
    {
        QMutexLocker locker(&lock);
        return ids;
    }
};

QList<quint32> range(quint32 from, quint32 to)
{
    QList<quint32> out;
    for (quint32 i = from; i <= to; ++i)
        out.append(i);
    return out;
}

} // namespace

class TstTqxPacketQueue : public QObject
{
    Q_OBJECT

private slots:
    void orderAcrossBatchesKeepsEveryField();
    void oneWakeUpForOnePass();
    void unitEnqueuedDuringBatchFollowsIt();
    void receiverMayEnqueueFromItsSlot();
    void destroyWhileWaiting();
    void destroyDuringBatchStopsAfterCurrentUnit();
    void destroyNeverStarted();
    void stressFromGuiThread();
};

void TstTqxPacketQueue::orderAcrossBatchesKeepsEveryField()
{
    TqxPacketQueue queue;
    Receiver receiver;
    connect(&queue, &TqxPacketQueue::OnQueuedPacket, &receiver, &Receiver::take);
    queue.start(QThread::LowestPriority);

    const TqxAuditData full(QStringLiteral("SRV-9"), QStringLiteral("Session B"), QStringLiteral("HW-X"),
                            QStringLiteral("ann$__$plug"), QStringLiteral("LOT-4"), 4, 1, 2, 3, 4, 5,
                            TqxAuditData::FromKavrithPacket);
    queue.enqueue(full);
    queue.enqueue(unit(2));
    queue.enqueue(unit(3));
    QTRY_COMPARE(receiver.units.size(), 3);
    queue.enqueue(unit(4));
    queue.enqueue(unit(5));
    QTRY_COMPARE(receiver.units.size(), 5);
    QCOMPARE(receiver.ids(), range(1, 5));

    const TqxAuditData &got = receiver.units.first();
    QCOMPARE(got.sServerID, full.sServerID);
    QCOMPARE(got.sTarget, full.sTarget);
    QCOMPARE(got.sHwID, full.sHwID);
    QCOMPARE(got.sUser, full.sUser);
    QCOMPARE(got.sLotNumber, full.sLotNumber);
    QCOMPARE(got.nLotID, 4u);
    QCOMPARE(got.nAuditNumber, 2u);
    QCOMPARE(got.nOverwrite, 3u);
    QCOMPARE(got.nAuditStat, 4u);
    QCOMPARE(got.nAuditType, 5u);
    QCOMPARE(got.nSource, quint32(TqxAuditData::FromKavrithPacket));
}

void TstTqxPacketQueue::oneWakeUpForOnePass()
{
    TqxPacketQueue queue;
    MetaCallCounter wakeUps;
    queue.installEventFilter(&wakeUps);
    Receiver receiver;
    connect(&queue, &TqxPacketQueue::OnQueuedPacket, &receiver, &Receiver::take);
    queue.start();

    // One pass of the event loop: three units, one wake-up call.
    queue.enqueue(unit(1));
    queue.enqueue(unit(2));
    queue.enqueue(unit(3));
    QTRY_COMPARE(receiver.units.size(), 3);
    QCOMPARE(wakeUps.count, 1);
    QCOMPARE(receiver.ids(), range(1, 3));

    // The next pass posts the next one.
    queue.enqueue(unit(4));
    QTRY_COMPARE(receiver.units.size(), 4);
    QCOMPARE(wakeUps.count, 2);
}

void TstTqxPacketQueue::unitEnqueuedDuringBatchFollowsIt()
{
    TqxPacketQueue queue;
    ThreadSideProbe probe;
    QSemaphore batchStarted;
    QSemaphore releaseBatch;
    connect(&queue, &TqxPacketQueue::OnQueuedPacket, &queue, [&](TqxAuditData data) {
        probe.record(data);
        if (data.nUnitID == 1) {
            batchStarted.release();
            releaseBatch.tryAcquire(1, 10000);
        }
    }, Qt::DirectConnection);
    queue.start();

    queue.enqueue(unit(1));
    queue.enqueue(unit(2));
    queue.enqueue(unit(3));
    QTRY_VERIFY(batchStarted.available() > 0);
    // Enqueued while the batch is out: it follows the batch.
    std::thread late([&queue] { queue.enqueue(unit(4)); });
    QTest::qWait(50);
    releaseBatch.release();
    late.join();

    QTRY_COMPARE(probe.seen().size(), 4);
    QCOMPARE(probe.seen(), range(1, 4));
}

// A slot on the queue thread that enqueues again (a retry) must not find the queue's lock held.
void TstTqxPacketQueue::receiverMayEnqueueFromItsSlot()
{
    TqxPacketQueue queue;
    ThreadSideProbe probe;
    connect(&queue, &TqxPacketQueue::OnQueuedPacket, &queue, [&](TqxAuditData data) {
        probe.record(data);
        if (data.nUnitID < 3)
            queue.enqueue(unit(data.nUnitID + 10));
    }, Qt::DirectConnection);
    queue.start();
    queue.enqueue(unit(1));
    queue.enqueue(unit(2));
    QTRY_COMPARE(probe.seen().size(), 4);
    QCOMPARE(probe.seen(), (QList<quint32>{1, 2, 11, 12}));
}

void TstTqxPacketQueue::destroyWhileWaiting()
{
    auto queue = std::make_unique<TqxPacketQueue>();
    Receiver receiver;
    connect(queue.get(), &TqxPacketQueue::OnQueuedPacket, &receiver, &Receiver::take);
    queue->start();
    queue->enqueue(unit(1));
    QTRY_COMPARE(receiver.units.size(), 1);   // the thread is back asleep on its condition

    QElapsedTimer clock;
    clock.start();
    queue.reset();
    QVERIFY2(clock.elapsed() < 5000, "the destructor waited for a wake-up that never came");
}

void TstTqxPacketQueue::destroyDuringBatchStopsAfterCurrentUnit()
{
    auto queue = std::make_unique<TqxPacketQueue>();
    TqxPacketQueue *raw = queue.get();
    ThreadSideProbe probe;
    QSemaphore batchStarted;
    connect(raw, &TqxPacketQueue::OnQueuedPacket, raw, [&, raw](TqxAuditData data) {
        probe.record(data);
        if (data.nUnitID == 1) {
            batchStarted.release();
            // Stay inside the first emission until the destructor has asked the thread to stop.
            QElapsedTimer clock;
            clock.start();
            while (!raw->stopRequested() && clock.elapsed() < 10000)
                QThread::msleep(1);
        }
    }, Qt::DirectConnection);
    // Queued before the start, so the thread takes all five as one batch; enqueueing while the first unit is held
    // would block this thread on the batch's lock.
    for (quint32 id = 1; id <= 5; ++id)
        queue->enqueue(unit(id));
    queue->start();
    QTRY_VERIFY(batchStarted.available() > 0);

    QElapsedTimer clock;
    clock.start();
    queue.reset();
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(probe.seen(), QList<quint32>{1});
}

void TstTqxPacketQueue::destroyNeverStarted()
{
    auto queue = std::make_unique<TqxPacketQueue>();
    Receiver receiver;
    connect(queue.get(), &TqxPacketQueue::OnQueuedPacket, &receiver, &Receiver::take);
    queue->enqueue(unit(1));
    queue->enqueue(unit(2));
    QElapsedTimer clock;
    clock.start();
    queue.reset();
    QVERIFY(clock.elapsed() < 1000);
    QCoreApplication::processEvents();   // the posted wake-up goes with the object
    QVERIFY(receiver.units.isEmpty());
}

void TstTqxPacketQueue::stressFromGuiThread()
{
    constexpr quint32 total = 100000;
    TqxPacketQueue queue;
    Receiver receiver;
    receiver.units.reserve(int(total));
    connect(&queue, &TqxPacketQueue::OnQueuedPacket, &receiver, &Receiver::take);
    queue.start(QThread::LowestPriority);

    for (quint32 id = 1; id <= total; ++id) {
        queue.enqueue(unit(id));
        if (id % 997 == 0)
            QCoreApplication::processEvents();   // let batches of varying size leave meanwhile
    }
    QTRY_COMPARE_WITH_TIMEOUT(quint32(receiver.units.size()), total, 120000);
    for (quint32 i = 0; i < total; ++i) {
        if (receiver.units.at(int(i)).nUnitID != i + 1)
            QFAIL(qPrintable(QStringLiteral("unit %1 arrived at position %2").arg(receiver.units.at(int(i)).nUnitID).arg(i)));
    }
}

QTEST_GUILESS_MAIN(TstTqxPacketQueue)
#include "tst_tqxpacketqueue.moc"
