/*
 * Holds finished statements by key for one driver at a time; find compares the driver too, because
 * the old driver's statements stay until an insert for another one.
 */
#include "engine/datasources/pxreportsqlstatementcache.h"

const PXReportSqlStatementCache::Statement *PXReportSqlStatementCache::find(const QString &key,
                                                                          const QSqlDriver *driver) const
{
    const auto known = m_statements.constFind(key);
    // The pointer leads into the hash: copy the statement before the next insert or clear.
    return known != m_statements.constEnd() && m_driver == driver ? &known.value() : nullptr;
}

void PXReportSqlStatementCache::insert(const QString &key, const QSqlDriver *driver, const Statement &statement)
{
    if (m_driver != driver || m_statements.size() >= MaxKept) {
        m_statements.clear();
        m_driver = driver;
    }
    m_statements.insert(key, statement);
}
