#ifndef PELORIN_AGENT_CORE_TQCUNITWAY_H
#define PELORIN_AGENT_CORE_TQCUNITWAY_H

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>

class QThread;
class TqcPrintRequest;

// A unit's way through the unit journal, and the one writer of its states: the router records a unit with the
// sessions open at its arrival, the filters give each session's verdict, the print jobs mark a print's start, its
// waits for the database and its end, a print that cannot start and a closed session end their parts. Each step
// is asked for here and nowhere else, and the print row of the log table that tells of a step (with print logging
// on) is written with it: a part's final state and its "OK" or "ERROR" row are one commit, so that no end of the
// program can leave one without the other. Without a journal installed there are no states to write, and the
// rows go to the log table as TqcLogTable writes them. It is also the process's queue of log rows (TqcLogTable's
// row queue): they go into the journal's outbox.
//
// The steps are written on a thread of the way's own, in the order they were asked for, and never hold up the
// GUI thread (another program that holds the file holds this thread, not the window). What was asked for while
// a commit ran goes into the next commit together: the units of a burst share one wait for the disk, and their
// acknowledgements follow it in order (record's answer). A commit that fails (the file locked by another
// program, its folder read-only, the disk full) is tried again until it goes through, the steps after it waiting
// behind it: a unit is answered only once it is on the disk, so that no unit is acknowledged that the journal
// does not hold. A log row waits for its commit the same way, here in memory (up to kMostRowsWaiting rows), and
// is written by the log writer once the journal has it: no thread that asks for a row waits for the database.
//
// Asked for on the GUI thread; the answers come there.
class TqcUnitWay : public QObject, public TqcLogTable::RowQueue
{
    Q_OBJECT

public:
    // Starts the way's thread over an open journal.
    explicit TqcUnitWay(TqcUnitJournal *journal, QObject *parent = nullptr);
    // Writes what was asked for (up to kFinalWaitMs), then ends the thread.
    ~TqcUnitWay() override;

    // The way of the installed journal (TqcUnitJournal::install makes it); null without one.
    static void install(TqcUnitJournal *journal);
    static TqcUnitWay *instance();
    TqcUnitJournal *journal() const { return m_journal; }

    // The unit with the sessions open now (each part Taken), before it is acknowledged; `receipt`, when given,
    // goes with it. `done` gets the outcome once it is committed (and whether the receipt went along), in the
    // order of the calls, on this object's thread while `context` lives.
    using Recorded = std::function<void(TqcUnitJournal::RecordResult result, bool receiptQueued)>;
    void record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions, const TqcLogTable::Row *receipt,
                QObject *context, const Recorded &done);

    // The filters' verdict on the part of `journalSession`: Accepted or Declined. False when no journal is
    // installed or the unit came without a part in it (an empty session).
    static bool decide(const TqxAuditData &unit, const QString &journalSession, bool accepted);
    // A print that cannot start (no definition, no printer for the user): the part ends as Error, with the
    // "ERROR" row of the session `rowSession` (the name it has now).
    static void endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                               const QString &message);

    // The steps of a print: the journal's for a print it holds (the request's sJournalSession), and the rows of
    // every print, of the request's session (sSessionName). Started: Printing. Intent: the "PRINT" row. Waiting:
    // the time of its next try. Ended: Ok or Error with the "OK" or "ERROR" row. Stopped at the program's end:
    // the journal keeps its part for the next start; a print it does not hold gets its "ERROR" row.
    static void printStarted(const TqcPrintRequest &request);
    static void printIntent(const TqcPrintRequest &request);
    static void printWaiting(const TqcPrintRequest &request, const QString &message, const QDateTime &retryAt);
    static void printEnded(const TqcPrintRequest &request, bool printed, const QString &message);
    static void printStopped(const TqcPrintRequest &request, const QString &message);

    // At a start, a part whose print the program's end cut off: back to Accepted, to be printed again; counted:
    // one more cut-off for it.
    static void cutOff(const TqxAuditData &unit, const QString &journalSession, bool counted);

    // A session closed for good: its unfinished parts end as Error with the message.
    static void sessionClosed(const QString &sessionName, const QString &message);

    // Into the outbox with the next commit that goes through. False (the row is not kept) only while
    // kMostRowsWaiting rows wait for a journal that cannot be written. A row the journal has not taken when the
    // way ends goes to the table on its connection then, from the way's thread.
    bool enqueueLogRow(const TqcLogTable::Row &row, const QString &connectionName) override;

    // Waits until what was asked for before is committed; false when the time ran out first (-1: no limit).
    bool flush(int timeoutMs = -1);
    // Steps asked for and not yet committed.
    int waiting() const;

    // Steps at most in one commit: a burst is committed in pieces of this size, the first acknowledged early.
    static constexpr int kStepsPerCommit = 1000;
    // How long the destructor waits for the journal to take what is left.
    static constexpr int kFinalWaitMs = 10000;
    // Log rows alone kept at most for a journal that cannot be written: a few hours of an outage's prints and
    // test packets, a few megabytes.
    static constexpr int kMostRowsWaiting = 10000;

signals:
    // A commit failed (what the journal said); its steps are tried again.
    void commitFailed(QString sError);
    // A commit went through after one or more had failed.
    void commitsAgain();

private:
    struct Pending
    {
        TqcUnitJournal::Step step;
        QPointer<QObject> context;   // the asker of a Record, with its answer
        Recorded done;
        bool answers = false;
        QString rowConnection;       // QueueRow: the one it came with, should the way end before the journal takes it
    };

    void post(Pending pending);
    static void post(const TqcUnitJournal::Step &step);
    void run();
    // At the end, the rows alone the journal has not taken (this object's thread).
    void writeRowsLeft();
    // Waits ms, or until stop; false when stopped.
    bool pause(int ms);
    // The part's final state and its row (with print logging on) in one commit; the row alone for a print the
    // journal does not hold.
    static void end(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession, bool printed,
                    const QString &message);
    static void move(const TqxAuditData &unit, const QString &journalSession, TqcUnitJournal::State state,
                     const QString &message = QString(), const QDateTime &retryAt = QDateTime());

    TqcUnitJournal *const m_journal;
    QThread *m_thread = nullptr;

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_written;
    std::deque<Pending> m_pending;   // in order; the front ones are in the commit under way
    int m_rowsWaiting = 0;           // QueueRow steps among them
    QHash<QString, TqcDatabaseConnections::Values> m_rowSources;   // their connections, for writeRowsLeft
    int m_rowsRefused = 0;           // beyond kMostRowsWaiting
    int m_inCommit = 0;
    bool m_stop = false;
};

#endif
