#ifndef PELORIN_AGENT_CORE_TQCUNITJOURNALOUTBOX_H
#define PELORIN_AGENT_CORE_TQCUNITJOURNALOUTBOX_H

#include "agent/core/tqclogtable.h"

#include <QList>
#include <QSqlDatabase>

class TqcUnitJournalFile;

// The unit journal's outbox: the rows of the log table Cust_TPXLog that wait in the journal's file until
// TqcLogWriter has put them into the database, oldest first, each once. Rows go in within a commit of the
// journal's (TqcUnitJournal::apply, with the step they tell of); they are read, noted as sent and removed here.
//
// Threads: any thread, on its own connection of the file (in the program: the way's thread puts rows in, the log
// writer's thread takes them out).
class TqcUnitJournalOutbox
{
public:
    struct LogRow
    {
        qint64 id = 0;         // outbox order
        TqcLogTable::Row row;
        qint64 remoteId = -1;  // Cust_TPXLog.ID of its first row once the insert was about to be committed
    };

    explicit TqcUnitJournalOutbox(TqcUnitJournalFile &file) : m_file(file) {}

    // Inserts the row (within the caller's write).
    bool insert(const QSqlDatabase &db, const TqcLogTable::Row &row);
    // As TqcUnitJournal's nextLogRows, markLogRowSent, markLogRowsSent, removeLogRow, removeLogRows, logRowCount.
    QList<LogRow> next(int limit, bool *ok) const;
    bool markSent(qint64 id, qint64 remoteId);
    bool markSent(const QList<qint64> &ids, qint64 remoteId);
    bool remove(qint64 id);
    bool remove(const QList<qint64> &ids);
    int count() const;

private:
    TqcUnitJournalFile &m_file;
};

#endif
