/*
 * Keeps log rows in the outbox table of the journal's SQLite file, using the calling thread's
 * connection and its cached statements. A row enters inside a transaction the caller already
 * holds, is read back in id order, gets the remote id noted on it and is finally deleted. Single
 * changes commit by themselves under the file's write lock; lists go through one transaction, so
 * they take effect whole or not at all.
 */
#include "agent/core/tqcunitjournaloutbox.h"

#include "agent/core/tqcunitjournalfile.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

bool TqcUnitJournalOutbox::insert(const QSqlDatabase &db, const TqcLogTable::Row &row)
{
    QSqlQuery &insert = m_file.statement(db, QStringLiteral("INSERT INTO outbox (kind, time_ms, status, error_code, "
                                                            "error_message, unit_id, lot_id) "
                                                            "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // A null QString would be bound as SQL NULL, which the NOT NULL text columns refuse, so it
    // goes in as empty text.
    auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    return m_file.run(insert, {int(row.kind), row.time.toMSecsSinceEpoch(), text(row.status), text(row.errorCode),
                               text(row.errorMessage), row.unitId, row.lotId});
}

QList<TqcUnitJournalOutbox::LogRow> TqcUnitJournalOutbox::next(int limit, bool *ok) const
{
    QList<LogRow> rows;
    if (ok)
        *ok = false;
    QSqlQuery &query = m_file.statement(m_file.connection(),
                                        QStringLiteral("SELECT id, kind, time_ms, status, error_code, error_message, "
                                                       "unit_id, lot_id, remote_id FROM outbox ORDER BY id LIMIT ?"));
    // SQLite reads a negative LIMIT as no limit and 0 as no rows; both become 1 here.
    if (!m_file.run(query, {qMax(1, limit)}))
        return rows;
    // Set once the query has run, so an empty list with ok true means an empty outbox, not a
    // failed read.
    if (ok)
        *ok = true;
    while (query.next()) {
        LogRow row;
        row.id = query.value(0).toLongLong();
        row.row.kind = query.value(1).toInt() == TqcLogTable::Row::Print ? TqcLogTable::Row::Print
                                                                         : TqcLogTable::Row::Receipt;
        row.row.time = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong());
        row.row.status = query.value(3).toString();
        row.row.errorCode = query.value(4).toString();
        row.row.errorMessage = query.value(5).toString();
        row.row.unitId = query.value(6).toUInt();
        row.row.lotId = query.value(7).toUInt();
        // insert leaves remote_id NULL; -1 tells such a row from one markSent has noted.
        row.remoteId = query.value(8).isNull() ? -1 : query.value(8).toLongLong();
        rows << row;
    }
    // The statement stays cached, so it is reset here rather than left holding its read open.
    query.finish();
    return rows;
}

bool TqcUnitJournalOutbox::markSent(qint64 id, qint64 remoteId)
{
    QSqlQuery &update =
        m_file.statement(m_file.connection(), QStringLiteral("UPDATE outbox SET remote_id = ? WHERE id = ?"));
    // An id no longer in the table changes 0 rows and gives false, though the statement itself
    // ran.
    return m_file.runWriting(update, {remoteId, id}) && update.numRowsAffected() == 1;
}

bool TqcUnitJournalOutbox::markSent(const QList<qint64> &ids, qint64 remoteId)
{
    const QSqlDatabase db = m_file.connection();
    return m_file.inTransaction(db, true, [&] {
        QSqlQuery &update = m_file.statement(db, QStringLiteral("UPDATE outbox SET remote_id = ? WHERE id = ?"));
        for (qint64 id : ids) {
            // run, not runWriting: inTransaction already holds the write lock, which is not
            // recursive. With ids 4, 5, 6 and 5 gone, the false rolls back the mark on 4 too.
            if (!m_file.run(update, {remoteId, id}) || update.numRowsAffected() != 1)
                return false;
        }
        return true;
    });
}

bool TqcUnitJournalOutbox::remove(qint64 id)
{
    QSqlQuery &remove = m_file.statement(m_file.connection(), QStringLiteral("DELETE FROM outbox WHERE id = ?"));
    // Unlike markSent, a row already gone counts as success, so a removal can be repeated.
    return m_file.runWriting(remove, {id});
}

bool TqcUnitJournalOutbox::remove(const QList<qint64> &ids)
{
    const QSqlDatabase db = m_file.connection();
    return m_file.inTransaction(db, true, [&] {
        QSqlQuery &remove = m_file.statement(db, QStringLiteral("DELETE FROM outbox WHERE id = ?"));
        for (qint64 id : ids) {
            if (!m_file.run(remove, {id}))
                return false;
        }
        return true;
    });
}

int TqcUnitJournalOutbox::count() const
{
    QSqlQuery query(m_file.connection());
    // -1 is a failed count, distinct from 0 for an empty outbox.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) || !query.next())
        return -1;
    return query.value(0).toInt();
}
