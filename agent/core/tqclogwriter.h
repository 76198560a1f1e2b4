#ifndef PELORIN_AGENT_CORE_TQCLOGWRITER_H
#define PELORIN_AGENT_CORE_TQCLOGWRITER_H

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcunitjournal.h"

class TqcDatabaseLane;

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Writes the log rows that wait in a unit journal's outbox into Cust_TPXLog, oldest first, on a thread and a
// database connection of its own, so that neither the acknowledgements nor the GUI thread wait for the database.
// The rows waiting go together, in one transaction and one request (a batch): across a network each
// request's round trip counts, not its size. A batch waits a moment after its first row for the rows that
// follow it (the rest of the unit's, in a stream the next units'), unless it is full before.
//
//     TqcLogWriter writer(&journal);      // the journal open; the connection "TPX" is cloned when needed
//     writer.start();
//     ...
//     writer.retryNow();                   // after the main window opened the database again
//     ...                                  // the destructor stops it; what is left waits for the next start
//
// While the database does not answer (or "TPX" does not exist yet) the writer tries again after a pause that
// grows from 1 s to 30 s; a row queued meanwhile does not shorten the pause, retryNow() does (and what
// followDatabaseAnswers follows). A batch is removed
// from the outbox only once its insert is committed, and the ID of its first row is noted at each of its rows
// before that commit: a batch whose fate is unknown (the program ended, the link broke in the commit) is looked
// up by that ID before it is written again. So no row is lost and none written twice. A row the database
// refuses for good (no table, no right) is dropped, as a failed insert always was; the rest of its batch is
// written row by row then. A print row of a unit without its Units and Lots rows writes nothing, as without
// the writer.
//
// The connection is a clone of the source connection without automatic reconnection, with time-outs for
// connecting, reading and writing: a frozen server holds the writer, not the program. Stopping waits for the
// row in hand, at most about those time-outs.
class TqcLogWriter : public QThread
{
    Q_OBJECT

public:
    explicit TqcLogWriter(TqcUnitJournal *journal, const QString &sourceConnection = QStringLiteral("TPX"),
                          QObject *parent = nullptr);
    ~TqcLogWriter() override;

    // A unit's rows come within its way through the program (a few tens of milliseconds at a network round
    // trip of 1 ms) and the rows of a stream's units a few tens of milliseconds apart: this gathers a unit's
    // rows whole and several units' in a stream, and keeps a row from the table no longer than a reader of the
    // log notices, nor leaves much to the next start when the program ends meanwhile.
    static constexpr int kGatheringPauseMs = 200;

    // Before start(): the first and the longest pause after a failure, in milliseconds.
    void setRetryPauses(int firstMs, int longestMs);
    // Before start(): how long a batch waits after its first row for more, in milliseconds (0: not at all).
    void setGatheringPause(int ms);
    // Before start(): the connection's time-outs, in seconds (TqcDatabaseConnections::kLogWriter unless set).
    void setTimeouts(int connectSeconds, int readWriteSeconds);

    // Ends the thread after the row in hand; the caller may wait() for it. Rows a batch is still gathering stay
    // in the outbox for the next start.
    void stop();
    // Ends a pause at once (the database is known to answer again).
    void retryNow();
    // Ends a pause whenever the program finds the database answering again: the lane opened its connection
    // after an outage, or a print succeeded.
    void followDatabaseAnswers(TqcDatabaseLane *lane);

    // Rows written since the start, and rows dropped because the database refused them.
    int writtenRows() const { return m_written.load(); }
    int droppedRows() const { return m_dropped.load(); }

public slots:
    // A row was queued: connected to the journal's logRowQueued (directly: it only wakes the thread).
    void OnRowQueued();

protected:
    void run() override;

private:
    enum class Step { Done, Unreachable, JournalFailed };

    Step deliver(const QList<TqcUnitJournal::LogRow> &rows);
    Step attempt(const QList<TqcUnitJournal::LogRow> &rows);
    // Rows of a batch the database refused, one by one: only the one it refuses is dropped.
    Step attemptEach(const QList<TqcUnitJournal::LogRow> &rows);
    bool openRemote();
    void closeRemote();
    // Waits until a row is queued, retryNow or stop.
    void waitForWork();
    // Waits ms, or until retryNow or stop; false when stopped.
    bool pause(int ms);
    // Waits the gathering pause, or until missing more rows were queued; false when stopped.
    bool gather(int missing);

    TqcUnitJournal *const m_journal;
    const QString m_source;
    const QString m_connectionName;
    int m_firstPauseMs = 1000;
    int m_longestPauseMs = 30000;
    int m_gatheringPauseMs = kGatheringPauseMs;
    int m_connectTimeout = TqcDatabaseConnections::kLogWriter.connectSeconds;
    int m_readWriteTimeout = TqcDatabaseConnections::kLogWriter.readWriteSeconds;
    bool m_remoteOpen = false;
    TqcLogTable::Session m_session;

    QMutex m_lock;
    QWaitCondition m_wake;
    bool m_stop = false;
    bool m_rowQueued = false;
    int m_queuings = 0;   // rows queued (at least one each) since the start
    bool m_retryNow = false;
    std::atomic<int> m_written{0};
    std::atomic<int> m_dropped{0};
};

#endif
