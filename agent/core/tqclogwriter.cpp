#include "agent/core/tqclogwriter.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcretrypause.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The most rows one statement takes: a batch stays well within the server's packet size.
constexpr int kBatchRows = 50;

} // namespace

TqcLogWriter::TqcLogWriter(TqcUnitJournal *journal, const QString &sourceConnection, QObject *parent)
    : QThread(parent),
      m_journal(journal),
      m_source(sourceConnection),
      m_connectionName(QStringLiteral("pelorin-logwriter-%1").arg(quintptr(this), 0, 16))
{
    connect(m_journal, &TqcUnitJournal::logRowQueued, this, &TqcLogWriter::OnRowQueued, Qt::DirectConnection);
}

TqcLogWriter::~TqcLogWriter()
{
    stop();
    wait();
}

void TqcLogWriter::setRetryPauses(int firstMs, int longestMs)
{
    m_firstPauseMs = qMax(1, firstMs);
    m_longestPauseMs = qMax(m_firstPauseMs, longestMs);
}

void TqcLogWriter::setGatheringPause(int ms)
{
    m_gatheringPauseMs = qMax(0, ms);
}

void TqcLogWriter::setTimeouts(int connectSeconds, int readWriteSeconds)
{
    m_connectTimeout = qMax(1, connectSeconds);
    m_readWriteTimeout = qMax(1, readWriteSeconds);
}

void TqcLogWriter::stop()
{
    QMutexLocker locker(&m_lock);
    m_stop = true;
    m_wake.wakeAll();
}

void TqcLogWriter::retryNow()
{
    QMutexLocker locker(&m_lock);
    m_retryNow = true;
    m_wake.wakeAll();
}

void TqcLogWriter::followDatabaseAnswers(TqcDatabaseLane *lane)
{
    if (lane)
        connect(lane, &TqcDatabaseLane::databaseAnswers, this, &TqcLogWriter::retryNow, Qt::DirectConnection);
    connect(TqcPrintJobs::instance(), &TqcPrintJobs::printFinished, this,
            [this](QObject *, const TqcPrintRequest &, int outcome, const QString &) {
                if (outcome == TqcPrintJobs::Printed)
                    retryNow();
            });
}

void TqcLogWriter::OnRowQueued()
{
    QMutexLocker locker(&m_lock);
    m_rowQueued = true;
    ++m_queuings;
    m_wake.wakeAll();
}

void TqcLogWriter::waitForWork()
{
    QMutexLocker locker(&m_lock);
    while (!m_stop && !m_rowQueued && !m_retryNow)
        m_wake.wait(&m_lock);
    m_rowQueued = false;
    m_retryNow = false;
}

bool TqcLogWriter::pause(int ms)
{
    return TqcRetryPause::wait(m_lock, m_wake, m_stop, m_retryNow, ms);
}

bool TqcLogWriter::gather(int missing)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(m_gatheringPauseMs);
    const int until = m_queuings + missing;
    while (!m_stop && m_queuings < until && !deadline.hasExpired())
        m_wake.wait(&m_lock, deadline);
    // What was queued meanwhile is in the outbox already, read next.
    m_rowQueued = false;
    return !m_stop;
}

void TqcLogWriter::run()
{
    int pauseMs = m_firstPauseMs;
    // Whether the rows at the head still get their gathering pause: a batch has it once, not again after a
    // failure (the retry pause gathered meanwhile).
    bool gathering = true;
    for (;;) {
        {
            QMutexLocker locker(&m_lock);
            if (m_stop)
                break;
        }
        bool readable = false;
        const QList<TqcUnitJournal::LogRow> rows = m_journal->nextLogRows(kBatchRows, &readable);
        if (rows.isEmpty()) {
            if (readable) {
                // The outbox is empty: the journal may be too, and give its disk back.
                m_journal->shrinkWhenEmpty();
                waitForWork();
                gathering = true;
            }
            else if (!pause(m_longestPauseMs))
                break;
            continue;
        }
        // A batch noted before goes as it was, a full one at once.
        if (gathering && m_gatheringPauseMs > 0 && rows.first().remoteId < 0 && rows.size() < kBatchRows) {
            gathering = false;
            if (!gather(kBatchRows - rows.size()))
                break;
            continue;
        }
        gathering = false;
        const Step step = deliver(rows);
        if (step == Step::Done) {
            pauseMs = m_firstPauseMs;
            gathering = true;
            continue;
        }
        if (step == Step::JournalFailed) {
            if (!pause(m_longestPauseMs))
                break;
            continue;
        }
        closeRemote();
        // Before the program has its own connection there is nothing to wait for but that.
        const bool noSource = !QSqlDatabase::contains(m_source);
        if (!pause(pauseMs))
            break;
        if (!noSource)
            pauseMs = qMin(pauseMs * 2, m_longestPauseMs);
    }
    closeRemote();
    m_journal->closeThreadConnection();
}

TqcLogWriter::Step TqcLogWriter::deliver(const QList<TqcUnitJournal::LogRow> &rows)
{
    const bool reused = m_remoteOpen;
    if (!m_remoteOpen && !openRemote())
        return Step::Unreachable;
    Step step = attempt(rows);
    if (step == Step::Unreachable && reused) {
        // A link that lay idle may have been ended by the server: once more on a fresh one before pausing. The
        // batch as the journal has it now: a try whose commit went unanswered noted its ID there, and the rows
        // read before that try do not know it.
        closeRemote();
        if (!openRemote())
            return Step::Unreachable;
        bool readable = false;
        const QList<TqcUnitJournal::LogRow> now = m_journal->nextLogRows(kBatchRows, &readable);
        if (!readable)
            return Step::JournalFailed;
        step = now.isEmpty() ? Step::Done : attempt(now);
    }
    return step;
}

TqcLogWriter::Step TqcLogWriter::attempt(const QList<TqcUnitJournal::LogRow> &queued)
{
    const TqcLogTable table(m_connectionName, &m_session);
    // The batch at the head: the rows noted with one ID went together, the rows not yet noted go together now.
    const qint64 noted = queued.first().remoteId;
    QList<TqcUnitJournal::LogRow> batch;
    for (const TqcUnitJournal::LogRow &row : queued) {
        if (row.remoteId != noted)
            break;
        batch << row;
    }
    QList<qint64> ids;
    QList<TqcLogTable::Row> rows;
    for (const TqcUnitJournal::LogRow &row : qAsConst(batch)) {
        ids << row.id;
        rows << row.row;
    }
    if (noted >= 0) {
        // Their insert was about to be committed when the writer lost sight of it.
        const int found = table.hasRows(noted, rows);
        if (found < 0)
            return Step::Unreachable;
        if (found == 1) {
            m_written += rows.size();
            return m_journal->removeLogRows(ids) ? Step::Done : Step::JournalFailed;
        }
    }
    int written = 0;
    const TqcLogTable::Outcome outcome = table.writeRows(
        rows, [this, &ids](qint64 remoteId) { return m_journal->markLogRowsSent(ids, remoteId); }, &written);
    switch (outcome) {
    case TqcLogTable::Outcome::Unreachable:
        return Step::Unreachable;
    case TqcLogTable::Outcome::Written:
        m_written += written;
        break;
    case TqcLogTable::Outcome::Refused:
        if (batch.size() > 1)
            return attemptEach(batch);
        ++m_dropped;
        break;
    case TqcLogTable::Outcome::NothingToWrite:
        break;
    }
    return m_journal->removeLogRows(ids) ? Step::Done : Step::JournalFailed;
}

TqcLogWriter::Step TqcLogWriter::attemptEach(const QList<TqcUnitJournal::LogRow> &rows)
{
    for (const TqcUnitJournal::LogRow &row : rows) {
        const Step step = attempt({row});
        if (step != Step::Done)
            return step;
    }
    return Step::Done;
}

bool TqcLogWriter::openRemote()
{
    closeRemote();
    // The server's session of a lost link must not outlive it by long, nor the look-up of a row whose commit
    // went unanswered wait forever for the lock that session holds.
    m_session = TqcLogTable::Session(m_readWriteTimeout);
    m_remoteOpen =
        TqcDatabaseConnections::openClone(m_source, m_connectionName, {m_connectTimeout, m_readWriteTimeout});
    return m_remoteOpen;
}

void TqcLogWriter::closeRemote()
{
    m_remoteOpen = false;
    TqcDatabaseConnections::closeCopy(m_connectionName);
}
