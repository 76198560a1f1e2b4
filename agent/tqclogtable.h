#ifndef PELORIN_AGENT_TQCLOGTABLE_H
#define PELORIN_AGENT_TQCLOGTABLE_H

#include <QHash>
#include <QSqlDatabase>
#include <QString>

class TqxAuditData;

// The agent's own log table Cust_TPXLog in the Quarrix database: created when missing, receipt rows ("RECV")
// for units taken from the service link, print rows ("PRINT" before a report runs, "OK" or "ERROR" after it).
// Works on the agent's connection (GUI thread). Logging never stops a unit: failures only give false.
class TqcLogTable
{
public:
    explicit TqcLogTable(const QString &connectionName = QStringLiteral("TPX"));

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

    // The longest prefix of a text that a column of that many characters and bytes (UTF-8) holds, never
    // splitting a character; a limit below 0 means none.
    static QString fitted(const QString &text, int maxChars, int maxBytes);

private:
    struct ColumnLimit
    {
        int chars = -1;
        int bytes = -1;
    };

    // The connection, opened when closed, talking utf8mb4; an invalid one when it cannot be used.
    QSqlDatabase preparedConnection() const;
    // The text columns' sizes as the database has them (an administrator may have widened them), else the
    // sizes of the creation statement.
    QHash<QString, ColumnLimit> columnLimits(const QSqlDatabase &db) const;

    QString m_connectionName;
};

#endif
