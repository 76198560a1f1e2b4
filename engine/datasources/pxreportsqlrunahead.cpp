#include "engine/datasources/pxreportsqlrunahead.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqlbatch.h"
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
    QSqlQuery like(query.driver()->createResult());
    like.setForwardOnly(forwardOnly);
    like.setNumericalPrecisionPolicy(query.numericalPrecisionPolicy());
    // Each statement once, and none the run keeps already: going to the database again for it would only
    // run it twice.
    QStringList texts;
    QSet<QString> taken;
    for (const QString &key : keys) {
        const Statement statement = statementFor(key);
        if (statement.readOnly && !runner->keeps(statement.text, source) && !taken.contains(statement.text)) {
            taken.insert(statement.text);
            texts.append(statement.text);
        }
    }
    PXReportSqlBatch(like).run(texts, runner, source);
}
