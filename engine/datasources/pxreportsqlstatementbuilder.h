#ifndef PXREPORTSQLSTATEMENTBUILDER_H
#define PXREPORTSQLSTATEMENTBUILDER_H

#include <QString>
#include <QStringList>

#include "engine/datasources/pxreportsqlprefixscans.h"
#include "engine/datasources/pxreportsqlstatementcache.h"
#include "engine/datasources/pxreportsqlverdictcache.h"

class PXReportRenderContext;
class QSqlDriver;

// The statements of an SQL source: its query with the parameter and data-source references expanded,
// their values kept apart (a mark in the text for each) until the driver that quotes them is known,
// and the statement that the query makes for each foreign key value ("{ID}", "{PK}"), with whether it
// only reads.
class PXReportSqlStatementBuilder
{
public:
    using Statement = PXReportSqlStatementCache::Statement;

    // The query with its references expanded by the context; the statements made so far stand while
    // the query and its values stay the same (a child is evaluated again before each refresh).
    void evaluate(const QString &query, PXReportRenderContext *context);
    // The query as written, nothing expanded (a source opened without having been evaluated).
    void setUnevaluated(const QString &query);
    // The query after expansion, with the marks; empty until evaluated.
    QString query() const { return m_query; }

    // The statement for the key on the driver: made once per key and driver, trimmed.
    Statement statementFor(const QString &key, const QSqlDriver *driver);

private:
    QString textFor(const QString &key, const QSqlDriver *driver);

    QString m_query;
    QStringList m_values;
    PXReportSqlStatementCache m_statements;
    PXReportSqlPrefixScans m_prefixScans;
    PXReportSqlVerdictCache m_verdicts;
};

#endif // PXREPORTSQLSTATEMENTBUILDER_H
