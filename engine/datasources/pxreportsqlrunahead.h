#ifndef PXREPORTSQLRUNAHEAD_H
#define PXREPORTSQLRUNAHEAD_H

#include <QStringList>
#include <functional>

#include "engine/datasources/pxreportsqlstatementcache.h"

class PXReportDataSource;
class PXReportStatementRunner;
class QSqlQuery;

// Running a child's statements ahead: at its parent's first row, the statements for the parent's later
// rows run, for the run's runner to keep their rows, so that each later row finds its child's rows
// without waiting for the database between its work. Where the connection carries them, they go to the
// database together (PXReportSqlBatch), else one after the other.
class PXReportSqlRunAhead
{
public:
    using Statement = PXReportSqlStatementCache::Statement;
    using StatementFor = std::function<Statement(const QString &key)>;

    // The primary key values of the source's rows after the current one, read on the query's own cursor,
    // which goes back where it stood: the source's row stays as it is. Empty where the cursor cannot go
    // back (forward-only).
    static QStringList keysAhead(QSqlQuery &query, bool forwardOnly, PXReportDataSource &source);
    // Whether a child with this query text, on this query, can run ahead now: the runner would keep what
    // runs, and the text depends on nothing but the key (a value of another source could change with
    // the parent's row).
    static bool possible(const QSqlQuery *query, const PXReportStatementRunner *runner, const QString &queryText);
    // Runs the statement of each key that only reads (each text once, none the runner keeps already), on
    // the query's connection, until the runner keeps no more; the refreshes then read them from the
    // runner. A statement that fails here, and those sent after it in its request, run again in their
    // refreshes, which report the failure.
    static void run(const QSqlQuery &query, bool forwardOnly, const QStringList &keys,
                    const StatementFor &statementFor, PXReportStatementRunner *runner,
                    const PXReportDataSource *source);
};

#endif // PXREPORTSQLRUNAHEAD_H
