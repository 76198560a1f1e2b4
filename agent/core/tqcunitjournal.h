#ifndef PELORIN_AGENT_CORE_TQCUNITJOURNAL_H
#define PELORIN_AGENT_CORE_TQCUNITJOURNAL_H

#include "agent/core/tqclogtable.h"
#include "agent/core/tqcunitjournalfile.h"
#include "agent/core/tqcunitjournaloutbox.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>

// The agent's durable memory of what it owes: a unit the server was told was taken is Pelorin's to deliver, so
// it is written here before it is acknowledged and stays until every session that was open when it arrived has
// an outcome for it; and every row of the log table Cust_TPXLog waits here (the outbox) until TqcLogWriter has
// put it into the database. An SQLite file (WAL) in the program's data folder,
// ~/.local/share/Tormel/TormelTPX/unitjournal.db on Linux. A commit that records a unit, gives a part its final
// state or queues a log row is on the disk when it returns (synchronous=FULL: it survives a power cut); one that
// only moves parts on their way (Accepted, Printing, Waiting) survives the program's end but may be lost with the
// power, and its step is then taken again.
//
// Units. A unit (all of TqxAuditData) is recorded with the sessions open at its arrival: each session's name and
// its configuration as TqxSessionStore saves it (not its definition text or transform number: load those again
// by the format name, TqcReportFormats::loadByName, as the restore of saved sessions does), so that it can be
// printed through that session after a restart even when the session is not restored. Each (unit, session)
// pair moves through its states:
//
//     Taken --> Declined                          the session's filters refused it (final)
//       \----> Accepted --> Printing --> Ok       printed (final)
//                  |           |  \----> Error    failed for good, with its message (final)
//                  |           \-------> Waiting  the database did not answer; printed again at retryAt
//                  \-------------------> Error    failed before a print started (no printer for the user)
//
// (Waiting goes back to Printing, a print cut off by the program's end back to Accepted at the next start; a final
// state never changes.) The unit leaves the journal in the step that
// gives its last session a final state. A unit is addressed by its key (unitKey): the server id, the origin, the
// lot, the unit, the audit number, overwrite, audit status and audit type. While a unit of a key is in the
// journal, the same key announced again is a duplicate: acknowledge it again, do not queue it again. A unit whose
// every session has ended is gone, and its key is free.
//
// Log rows. TqcLogTable's writeReceiptRow and writePrintRow put their rows here while a journal is installed
// (install; its TqcUnitWay takes them), with the time they happened and their values, the print rows with the
// unit id whose columns the writer looks up when the database answers. Rows leave in order, once each
// (TqcLogWriter).
//
// Writing: in the program only the installed journal's TqcUnitWay writes units, states and rows, on its own
// thread, several steps to a commit (apply); the log writer removes the rows it wrote.
//
// Threads: any thread may use the journal; each uses a named connection of its own, made on first use. A
// thread that ends (other than the one that made the journal) calls closeThreadConnection first.
//
// Failures give false (or Failed) and lastError(); nothing is thrown and nothing crashes. A damaged file is moved
// aside by open(), which starts a fresh one and says so; a locked one is left as it is, to be opened again.
//
// Here: the units, their parts and the commits of their steps. The file itself (its opening, tables, repair,
// connections and disk) is TqcUnitJournalFile's; the outbox's reads and removals are TqcUnitJournalOutbox's.
class TqcUnitJournal : public QObject
{
    Q_OBJECT

public:
    // The part of one session in one unit. The numbers are stored.
    enum State {
        Taken = 0,      // recorded when the unit arrived; the session's filters have not looked at it yet
        Declined = 1,   // the filters refused it (final)
        Accepted = 2,   // the filters took it; its print has not started
        Printing = 3,   // its print runs
        Waiting = 4,    // its print could not reach the database; it runs again at the retry time
        Ok = 5,         // printed (final)
        Error = 6       // failed for good, with its message (final)
    };
    static bool isFinal(State state);

    // Durable: synchronous=FULL, a commit is on the disk when it returns. Normal: synchronous=NORMAL, a commit
    // survives the program's end but may be lost with the machine's power.
    enum Durability { Durable, Normal };

    enum RecordResult {
        Recorded,    // acknowledge and queue it
        Duplicate,   // its key is in the journal: acknowledge it, do not queue it again
        Failed       // not recorded (lastError says why): the unit goes on as without a journal
    };

    struct SessionPart
    {
        TqxSessionConf conf;   // sName and the saved keys; sReportDef empty, nTransformID 0
        State state = Taken;
        QDateTime retryAt;     // Waiting: when to print again
        QString message;       // Error: why
        int cutOffs = 0;       // how often the program ended while its print ran alone (TqcUnitResumer)
    };

    struct Unit
    {
        qint64 entry = 0;      // arrival order
        QDateTime received;
        TqxAuditData data;
        QList<SessionPart> sessions;   // the unfinished ones, in the order they were recorded
    };

    // One step of the units' way (TqcUnitWay), for apply.
    struct Step
    {
        enum Kind {
            Record,         // the unit with its sessions, each Taken (recordUnit)
            Move,           // one session's part to a state (setState)
            CloseSession,   // a session closed for good (finishSession)
            QueueRow        // a log row into the outbox (enqueueLogRow)
        };
        Kind kind = QueueRow;
        TqxAuditData unit;
        QList<TqxSessionConf> sessions;   // Record
        QString session;                  // Move, CloseSession; Move: empty for a row without a part
        State state = Taken;              // Move
        QString message;                  // Move (Error, Waiting), CloseSession
        QDateTime retryAt;                // Move (Waiting)
        bool withRow = false;             // the row goes with the step (Record: its receipt)
        bool countsCutOff = false;        // Move: one more cut-off for the part
        TqcLogTable::Row row;

        static Step record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions,
                           const TqcLogTable::Row *receipt = nullptr);
        static Step move(const TqxAuditData &unit, const QString &session, State state,
                         const QString &message = QString(), const QDateTime &retryAt = QDateTime(),
                         const TqcLogTable::Row *row = nullptr);
        // A part whose print the program's end cut off, back to Accepted to be printed again; counted: the
        // cut-off counts (it was printing alone).
        static Step cutOff(const TqxAuditData &unit, const QString &session, bool counted);
        static Step closeSession(const QString &session, const QString &message);
        static Step queueRow(const TqcLogTable::Row &row);

    private:
        static Step of(Kind kind, const TqcLogTable::Row *row);
    };
    // What a step did.
    struct Outcome
    {
        RecordResult record = Failed;   // Record: Recorded or Duplicate
        bool changed = false;           // Record: the unit was written; Move: the part moved
        int ended = 0;                  // CloseSession: the parts it ended
        bool rowQueued = false;         // its row went into the outbox
    };

    using LogRow = TqcUnitJournalOutbox::LogRow;

    // A journal at that path (the folder is made when missing); nothing is opened before open().
    explicit TqcUnitJournal(const QString &path = defaultPath(), Durability durability = Durable,
                            QObject *parent = nullptr);
    ~TqcUnitJournal() override;

    // The program's data folder's unitjournal.db (QStandardPaths::AppDataLocation: after the application's
    // names are set).
    static QString defaultPath();

    // Opens the file, making its tables when they are missing; a file of an earlier version is stepped up to
    // this build's in one commit, what it holds kept. A file SQLite finds damaged (not a database, corrupt,
    // failing its check) or of a later version is renamed to "<path>.damaged-<yyyyMMdd-hhmmss>" and a fresh one
    // started: true, with message saying so for the operator. False when no journal can be had now (the file
    // held by another program, its folder not writable, its step up not ended): message says why, and a later
    // try may open it with all it holds. message is empty otherwise.
    bool open(QString *message = nullptr);
    bool isOpen() const;
    QString path() const { return m_file.path(); }
    QString lastError() const;

    // The journal of the process, for whoever records units, and TqcLogTable's row queue; null for none.
    // Install after open(); uninstall (null) before destroying it (the destructor does it too).
    static void install(TqcUnitJournal *journal);
    static TqcUnitJournal *instance();

    // --- units -------------------------------------------------------------------------------------------

    // The key that tells units apart.
    static QString unitKey(const TqxAuditData &unit);

    // Writes the unit with the open sessions (each in Taken), in one commit, before it is acknowledged. A unit
    // with no session open is nobody's to print: Recorded, and nothing is kept. A log row given (the unit's
    // receipt row) is queued in the same commit when the unit is recorded; rowQueued tells whether it was.
    RecordResult recordUnit(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions,
                            const TqcLogTable::Row *row = nullptr, bool *rowQueued = nullptr);
    // Its key is in the journal.
    bool isDuplicate(const TqxAuditData &unit) const;
    // Moves one session's part on; the unit goes when this gives its last part a final state. message: for
    // Error (and kept for Waiting); retryAt: for Waiting; row: queued in the same commit (whether the part moved
    // or not). False when the pair is not in the journal (a reprint, a unit recorded without that session) or
    // already final, or on failure.
    bool setState(const TqxAuditData &unit, const QString &sessionName, State state,
                  const QString &message = QString(), const QDateTime &retryAt = QDateTime(),
                  const TqcLogTable::Row *row = nullptr);
    // A session closed for good: its unfinished parts end as Error with the message. The number of parts ended;
    // -1 on failure.
    int finishSession(const QString &sessionName, const QString &message);
    // What is left at start: the units with their unfinished sessions, in arrival order. A part still Printing
    // was cut off by the end of the program: its document may or may not have come out, and is printed again.
    QList<Unit> pendingUnits(bool *ok = nullptr) const;
    int unitCount() const;
    // The file and its write-ahead log, in bytes.
    qint64 sizeOnDisk() const;
    // Gives the disk back once the journal holds nothing (no unit, no row): the file is rebuilt small and its log
    // emptied. Nothing while it holds something or its files are small anyway; false on failure. Its users call
    // it when they may have emptied it (the way after an end, the log writer after the last row).
    bool shrinkWhenEmpty();

    // The steps in one commit, in order: all of them or (false, lastError) none. A commit waits for the disk
    // unless every step is a move on the way (not to a final state, without a row). outcomes: one per step.
    bool apply(const QList<Step> &steps, QList<Outcome> *outcomes = nullptr);

    // --- log rows (the outbox) ---------------------------------------------------------------------------

    // Queues a row (one commit) and tells the writer (logRowQueued).
    bool enqueueLogRow(const TqcLogTable::Row &row);
    // The oldest queued row. False when there is none, or (ok false) when the journal cannot be read.
    bool nextLogRow(LogRow *row, bool *ok = nullptr) const;
    // The oldest queued rows, at most limit, oldest first; empty when there is none or (ok false) on failure.
    QList<LogRow> nextLogRows(int limit, bool *ok = nullptr) const;
    // Notes the database ID of the row's first insert, in the step before that insert is committed: should
    // the program end before removeLogRow, the writer finds the row written rather than writing it again.
    bool markLogRowSent(qint64 id, qint64 remoteId);
    // The same for rows written in one transaction, in one commit: each gets the transaction's first ID.
    bool markLogRowsSent(const QList<qint64> &ids, qint64 remoteId);
    bool removeLogRow(qint64 id);
    // Several rows in one commit.
    bool removeLogRows(const QList<qint64> &ids);
    int logRowCount() const;

    // Closes the calling thread's connection.
    void closeThreadConnection();

#ifdef PELORIN_TEST_SEAMS
    // Commits of apply so far.
    int commits() const { return m_commits.load(); }
#endif

signals:
    // A row was queued; emitted on the thread that queued it.
    void logRowQueued();

private:
    static bool isDurable(const Step &step);
    // The steps within the caller's write.
    bool recordWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome);
    bool moveWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome);
    bool closeSessionWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome);
    // The step's row, when it has one, into the outbox.
    bool rowWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome);
    Outcome applyOne(const Step &step, bool *ok);
#ifdef PELORIN_TEST_SEAMS
    static void killAfterFinalState(const QList<Step> &steps, const QList<Outcome> &outcomes);
#endif

    const Durability m_durability;
    TqcUnitJournalFile m_file;
    TqcUnitJournalOutbox m_outbox;
    std::atomic<int> m_commits{0};
};

#endif
