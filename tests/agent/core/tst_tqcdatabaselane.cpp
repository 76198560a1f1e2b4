// The database lane's streams: one stream's work that takes its time holds only that stream, and work posted
// without a stream waits for everything before it. The lane opens copies of a real SQLite connection.
#include "agent/core/tqcdatabaselane.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSource = QStringLiteral("lane-source");

// What the lane's work did, in the order it ran.
class RunLog
{
public:
    void add(const QString &what)
    {
        QMutexLocker locker(&m_lock);
        m_entries << what;
    }
    QStringList entries() const
    {
        QMutexLocker locker(&m_lock);
        return m_entries;
    }

private:
    mutable QMutex m_lock;
    QStringList m_entries;
};

} // namespace

class TstTqcDatabaseLane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void slowWorkHoldsOnlyItsStream();
    void unstreamedWorkWaitsForEveryStream();

private:
    // Work that notes its name as it starts, waits for `gate` when given, notes its end, and answers by noting
// that too.
    TqcDatabaseLane::Work noting(RunLog *log, const QString &name, QSemaphore *gate = nullptr) const;

    QTemporaryDir m_dir;
};

void TstTqcDatabaseLane::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kSource);
    db.setDatabaseName(m_dir.filePath(QStringLiteral("lane.db")));
    QVERIFY(db.open());
}

void TstTqcDatabaseLane::cleanupTestCase()
{
    QSqlDatabase::database(kSource, false).close();
    QSqlDatabase::removeDatabase(kSource);
}

TqcDatabaseLane::Work TstTqcDatabaseLane::noting(RunLog *log, const QString &name, QSemaphore *gate) const
{
    return [log, name, gate](const QString &connection) -> TqcDatabaseLane::Answer {
        if (!QSqlDatabase::database(connection, false).isOpen())
            return std::nullopt;
        log->add(name);
        if (gate)
            gate->acquire();
        log->add(name + QStringLiteral(" ended"));
        return std::function<void()>([log, name] { log->add(name + QStringLiteral(" answered")); });
    };
}

// A session whose query takes long keeps the next units of its own session behind it, in their order, and
// no unit of another session.
void TstTqcDatabaseLane::slowWorkHoldsOnlyItsStream()
{
    RunLog log;
    QSemaphore gate;
    {
        TqcDatabaseLane lane(QStringLiteral("test"), kSource);
        lane.post(QStringLiteral("Session A"), &lane, noting(&log, QStringLiteral("A1"), &gate));
        lane.post(QStringLiteral("Session A"), &lane, noting(&log, QStringLiteral("A2")));
        lane.post(QStringLiteral("Session B"), &lane, noting(&log, QStringLiteral("B1")));
        lane.post(QStringLiteral("Session B"), &lane, noting(&log, QStringLiteral("B2")));
        QTRY_VERIFY_WITH_TIMEOUT(log.entries().contains(QStringLiteral("B2 answered")), 20000);
        QCOMPARE(lane.pending(), 2);
        QVERIFY(!log.entries().contains(QStringLiteral("A2")));
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(lane.pending(), 0, 20000);
    }
    const QStringList entries = log.entries();
    QVERIFY(entries.indexOf(QStringLiteral("A1 ended")) < entries.indexOf(QStringLiteral("A2")));
    QVERIFY(entries.indexOf(QStringLiteral("A1 answered")) < entries.indexOf(QStringLiteral("A2 answered")));
    QVERIFY(entries.indexOf(QStringLiteral("B1 answered")) < entries.indexOf(QStringLiteral("B2 answered")));
}

// Work without a stream (the router's wait for the resumed units' filters) starts once everything posted
// before it has been answered, in every stream, and what is posted after it waits for it.
void TstTqcDatabaseLane::unstreamedWorkWaitsForEveryStream()
{
    RunLog log;
    QSemaphore gate;
    TqcDatabaseLane lane(QStringLiteral("test"), kSource);
    lane.post(QStringLiteral("Session A"), &lane, noting(&log, QStringLiteral("A1"), &gate));
    lane.post(QStringLiteral("Session C"), &lane, noting(&log, QStringLiteral("C1")));
    lane.post(&lane, noting(&log, QStringLiteral("barrier")));
    lane.post(QStringLiteral("Session B"), &lane, noting(&log, QStringLiteral("B1")));
    lane.post(QStringLiteral("Session C"), &lane, noting(&log, QStringLiteral("C2")));
    QTRY_VERIFY_WITH_TIMEOUT(log.entries().contains(QStringLiteral("C1 answered")), 20000);
    QCOMPARE(lane.pending(), 4);
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(lane.pending(), 0, 20000);
    const QStringList entries = log.entries();
    const int barrier = entries.indexOf(QStringLiteral("barrier"));
    QVERIFY(barrier > entries.indexOf(QStringLiteral("A1 ended")));
    QVERIFY(barrier > entries.indexOf(QStringLiteral("C1 ended")));
    QVERIFY(entries.indexOf(QStringLiteral("B1")) > entries.indexOf(QStringLiteral("barrier ended")));
    QVERIFY(entries.indexOf(QStringLiteral("C2")) > entries.indexOf(QStringLiteral("barrier ended")));
    // Its answer after those of the work it waited for.
    QVERIFY(entries.indexOf(QStringLiteral("barrier answered")) > entries.indexOf(QStringLiteral("A1 answered")));
}

QTEST_GUILESS_MAIN(TstTqcDatabaseLane)
#include "tst_tqcdatabaselane.moc"
