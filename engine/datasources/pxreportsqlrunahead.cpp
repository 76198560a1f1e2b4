#include "engine/datasources/pxreportsqlrunahead.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportstatementrunner.h"

QStringList PXReportSqlRunAhead::keysAhead(QSqlQuery &query, bool forwardOnly, PXReportDataSource &source)
{
    QStringList keys;
    if (forwardOnly || !query.isActive() || !query.isSelect())
        return keys;
    const int at = query.at();
    if (at < 0)
        return keys;
    for (int row = at + 1; query.seek(row); ++row)
        keys.append(source.primaryKeyValue());
    query.seek(at);
    return keys;
}

bool PXReportSqlRunAhead::possible(const QSqlQuery *query, const PXReportStatementRunner *runner,
                                   const QString &queryText)
{
    return query && query->driver() && runner && runner->keepsMore() && !queryText.contains(QLatin1String("$D{"));
}

void PXReportSqlRunAhead::run(const QSqlQuery &query, bool forwardOnly, const QStringList &keys,
                              const StatementFor &statementFor, PXReportStatementRunner *runner,
                              const PXReportDataSource *source)
{
    QSqlQuery ahead(query.driver()->createResult());
    ahead.setForwardOnly(forwardOnly);
    ahead.setNumericalPrecisionPolicy(query.numericalPrecisionPolicy());
    for (const QString &key : keys) {
        // Past the run's bound the rows are not kept: the refreshes read them themselves.
        if (!runner->keepsMore())
            break;
        const Statement statement = statementFor(key);
        if (statement.readOnly)
            runner->exec(ahead, statement.text, source);
    }
}
