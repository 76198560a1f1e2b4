#include "engine/datasources/pxreportsqlverdictcache.h"

#include <QHash>
#include <QPair>

#include "engine/datasources/pxreportsqldialect.h"

bool PXReportSqlVerdictCache::isReadOnly(const QString &statement, QSqlDriver::DbmsType dbms)
{
    const QString shape = PXReportSqlDialect::readingShape(statement, dbms);
    if (!m_checkedShape.isNull() && m_checkedDbms == dbms && m_checkedShape == shape)
        return m_checkedReadOnly;
    thread_local QHash<QPair<int, QString>, bool> verdicts;
    const QPair<int, QString> key(int(dbms), shape);
    const auto known = verdicts.constFind(key);
    if (known != verdicts.constEnd()) {
        m_checkedReadOnly = known.value();
    } else {
        m_checkedReadOnly = PXReportSqlDialect::isReadOnlyStatement(statement, dbms);
        if (verdicts.size() >= MaxKeptPerThread)
            verdicts.clear();
        verdicts.insert(key, m_checkedReadOnly);
    }
    m_checkedShape = shape;
    m_checkedDbms = dbms;
    return m_checkedReadOnly;
}
