/*
 * Runs one statement on a named connection and tells three outcomes apart: rows, a refusal with
 * its error text, or std::nullopt for a failure that TqcLogTable::isPassingFailure takes as
 * passing.
 */
#include "agent/core/tqcformqueries.h"

#include "agent/core/tqclogtable.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

std::optional<TqcFormQueries::Rows> TqcFormQueries::run(const QString &connectionName, const QString &statement)
{
    // With false the connection is not opened here; that is left to the caller.
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(db);
    Rows result;
    if (!query.exec(statement)) {
        if (TqcLogTable::isPassingFailure(query.lastError(), db))
            return std::nullopt;
        result.refused = true;
        result.error = query.lastError().text();
        return result;
    }
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int column = 0; column < columns; ++column)
            row << query.value(column);
        result.rows << row;
    }
    // Rows cut short by a link that broke while they came are no answer.
    if (query.lastError().isValid() && TqcLogTable::isPassingFailure(query.lastError(), db))
        return std::nullopt;
    return result;
}

QStringList TqcFormQueries::Rows::texts() const
{
    QStringList first;
    first.reserve(rows.size());
    // value(0) gives an invalid variant for a row without columns, so such a row, like a NULL,
    // becomes an empty text.
    for (const QVariantList &row : rows)
        first << row.value(0).toString();
    return first;
}
