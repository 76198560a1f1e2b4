#ifndef PELORIN_AGENT_CORE_TQCLOGTABLE_H
#define PELORIN_AGENT_CORE_TQCLOGTABLE_H

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>

class QSqlError;
class TqxAuditData;

// The agent's own log table Cust_TPXLog in the Quarrix database: created when missing, receipt rows ("RECV")
// for units taken from the service link, print rows ("PRINT" before a report runs, "OK" or "ERROR" after it).
// Works on the connection given (the agent's by default, on its owner's thread). Logging never stops a unit:
// failures only give false.
//
// While a row queue is installed for the process (the unit journal's outbox: TqcUnitJournal::install),
// writeReceiptRow and writePrintRow (and so logReceipt) do not wait for the database: they put the row, its
// values fixed at that moment, into the queue, and TqcLogWriter writes it on a thread and a connection of its own
// (writeRows); false when the queue cannot keep it. Only without one do they write, on the connection given here:
// the agent's is handed to its owner (TqcAgentConnection::handOver), which writes it on its thread; another is
// written on at once.
class TqcLogTable
{
public:
    // One row as it is to be written, its values fixed when it happened.
    struct Row
    {
        enum Kind { Receipt = 0, Print = 1 };
        Kind kind = Receipt;
        QDateTime time;
        QString status;         // "RECV", "PRINT", "OK" or "ERROR"
        QString errorCode;      // a print row's session letter
        QString errorMessage;
        uint unitId = 0;
        uint lotId = 0;         // a receipt row's; a print row takes its lot and unit columns from the database
    };

    // Where rows wait rather than being written at once: true once the row is kept until it is written, false
    // when it is not kept at all. The connection is the one it would have been written on.
    class RowQueue
    {
    public:
        virtual ~RowQueue() = default;
        virtual bool enqueueLogRow(const Row &row, const QString &connectionName) = 0;
    };
    // The process's queue; null (the default): rows are written at once.
    static void setRowQueue(RowQueue *queue);
    static RowQueue *rowQueue();

    // How a row went.
    enum class Outcome {
        Written,
        NothingToWrite,   // a print row of a unit without its Units and Lots rows: no row is written
        Unreachable,      // the database did not answer or the connection broke: try again later
        Refused           // the database refused the statement (no table, no right): trying again is no use
    };

private:
    struct ColumnLimit
    {
        int chars = -1;
        int bytes = -1;
    };

public:
    // What a connection kept for the log rows alone (the log writer's, which never reconnects by itself) has
    // been told once: utf8mb4, its own transactions (autocommit off: each write ends in its COMMIT or ROLLBACK),
    // the time-outs of a writer that looks rows up after a lost commit, and the columns' sizes. The owner keeps
    // it as long as the connection and starts a fresh one with each connection.
    class Session
    {
    public:
        // lockWaitSeconds: how long a look-up waits for a lock held by the session of a lost link; that session
        // ends 300 s after its link went quiet.
        explicit Session(int lockWaitSeconds = 0) : m_lockWaitSeconds(lockWaitSeconds) {}

    private:
        friend class TqcLogTable;
        int m_lockWaitSeconds;
        bool m_set = false;
        bool m_ownTransactions = false;
        // A print row's unit read by its insert: the session reads committed rows, so that the insert
        // holds no lock on the unit's Units and Lots rows (as a plain read), where the binary log allows it.
        bool m_unitsInInsert = false;
        QHash<QString, ColumnLimit> m_limits;   // empty until read from the database
    };

    // With a session the connection is set up at its first use only, else before every use.
    explicit TqcLogTable(const QString &connectionName = QStringLiteral("TPX"), Session *session = nullptr);

    static QString tableName();   // "Cust_TPXLog"
    static QString createStatement(const QString &table);

    // Settings that switch the rows on (default off), read at each use.
    static bool receiptLoggingOn();   // "logging/datareceive"
    static bool printLoggingOn();     // "logging/postaction"

    // Creates the table unless the database lists it (by its exact name). True when the table is listed or
    // the creation succeeded.
    bool ensureLogTable() const;

    // One receipt row for a unit from the service link, when receipt logging is on.
    bool logReceipt(const TqxAuditData &unit) const;
    bool writeReceiptRow(const TqxAuditData &unit) const;

    // The print row of a session's unit: "PRINT" for the pre-action, else "OK" or "ERROR" with the message.
    // Nothing is written for a unit without its Units and Lots rows.
    bool writePrintRow(const QString &sessionName, uint nUnitID, bool bPreAction, bool bSuccess,
                       const QString &sErrorMsg) const;

    // The rows those write, stamped with the current local time.
    static Row receiptRow(const TqxAuditData &unit);
    static Row printRow(const QString &sessionName, uint nUnitID, bool bPreAction, bool bSuccess,
                        const QString &sErrorMsg);

    // Writes one row now, on this object's connection. With beforeCommit, the row's inserts run in one
    // transaction and beforeCommit gets the ID of the first before the commit; when it returns false the
    // transaction is rolled back (Unreachable). A failed commit is Unreachable too: the row may or may not be
    // in the table, hasRows tells.
    Outcome writeRow(const Row &row, const std::function<bool(qint64 firstId)> &beforeCommit = {}) const;
    // Several rows the same way, in their order, one statement for each run of rows of one kind: the print
    // rows' units read by their insert on a session that allows it, else in one statement before it. Written
    // when any row went in (rowsWritten: the rows put into the table), NothingToWrite when none had anything
    // to write; a refused statement refuses them all.
    Outcome writeRows(const QList<Row> &rows, const std::function<bool(qint64 firstId)> &beforeCommit = {},
                      int *rowsWritten = nullptr) const;
    // Whether the table holds, under that ID, the first row written of rows that went in together (one of
    // them): 1 yes (so all of them are in), 0 no, -1 the database did not answer. Waits for a transaction that
    // still holds the ID to end.
    int hasRows(qint64 id, const QList<Row> &rows) const;
    // A failure that trying again may mend: the connection is gone or broke, or the server timed out a lock.
    static bool isPassingFailure(const QSqlError &error, const QSqlDatabase &db);

    // The longest prefix of a text that a column of that many characters and bytes (UTF-8) holds, never
    // splitting a character; a limit below 0 means none.
    static QString fitted(const QString &text, int maxChars, int maxBytes);

private:
    // The connection, opened when closed, talking utf8mb4; an invalid one when it cannot be used.
    QSqlDatabase preparedConnection() const;
    Outcome failure(const QSqlError &error, const QSqlDatabase &db) const;
    // Into the installed queue, or without one into the table at once.
    bool queueOrWrite(const Row &row) const;
    // The value as the statement's text, cut to the column's size.
    static QString fittedText(const QHash<QString, ColumnLimit> &limits, const QString &column,
                              const QVariant &value);
    // The statements of one run of rows of a kind.
    static QString receiptInsert(const QList<Row> &rows);
    static QHash<uint, QList<QVariantList>> unitRows(const QSqlDatabase &db, const QList<Row> &rows,
                                                     QSqlError *error);
    // Empty when none of the rows has its units' rows.
    static QString printInsert(const QList<Row> &rows, const QHash<uint, QList<QVariantList>> &units,
                               const QHash<QString, ColumnLimit> &limits, int *rowsWritten);
    // Empty where the statement cannot cut the unit's texts as fitted() does.
    static QString printInsertSelect(const QList<Row> &rows, const QHash<QString, ColumnLimit> &limits);
    // The text columns' sizes as the database has them (an administrator may have widened them), else the
    // sizes of the creation statement.
    QHash<QString, ColumnLimit> columnLimits(const QSqlDatabase &db) const;

    QString m_connectionName;
    Session *m_session;
};

#endif
