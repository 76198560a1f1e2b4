#ifndef PXREPORTSQLRUNAHEAD_H
#define PXREPORTSQLRUNAHEAD_H

#include <QStringList>
#include <functional>

#include "engine/datasources/pxreportsqlstatementcache.h"

class PXReportDataSource;
class PXReportKeysAhead;
class PXReportStatementRunner;
class QSqlQuery;

// Running a child's statements ahead: at its parent's first row, the statements for the parent's later
// rows run, for the run's runner to keep their rows, so that each later row finds its child's rows
// without waiting for the database between its work. Where the connection carries them, they go to the
// database together (PXReportSqlBatch), in one request with the statement of the child's own refresh,
// else one after the other.
class PXReportSqlRunAhead
{
public:
    using Statement = PXReportSqlStatementCache::Statement;
    using StatementFor = std::function<Statement(const QString &key)>;

    // The primary key values of the source's rows after the current one, read on the query's own cursor,
    // which goes back where it stood: the source's row stays as it is. Empty where the cursor cannot go
    // back (forward-only).
    static QStringList keysAhead(QSqlQuery &query, bool forwardOnly, PXReportDataSource &source);
    // Whether a statement made of this query text can be known before the source runs it: it depends on
    // nothing but the report's parameters and the key (a value of another source could change with that
    // source's row).
    static bool dependsOnlyOnKey(const QString &queryText);
    // Whether a child with this query text, on this query, can run ahead now: the runner would keep what
    // runs, and the text depends on nothing but the key.
    static bool possible(const QSqlQuery *query, const PXReportStatementRunner *runner, const QString &queryText);
    // Runs the statement of each key that only reads (each text once, none the runner keeps already), on
    // the query's connection, until the runner keeps no more; the refreshes then read them from the
    // runner. A statement that fails here, and those sent after it in its request, run again in their
    // refreshes, which report the failure.
    static void run(const QSqlQuery &query, bool forwardOnly, const QStringList &keys,
                    const StatementFor &statementFor, PXReportStatementRunner *runner,
                    const PXReportDataSource *source);
    // The lead (the statement of the refresh the source is in, which it runs next on query) first, then
    // the statements of the keys ahead, in one request: only where the connection carries them together and
    // the lead can go in it, and there is a statement ahead to run. True when they went (the keys are
    // then sent); the runner keeps the rows, and the refresh reads the lead's from it. When the lead fails,
    // nothing more goes: the refresh runs it alone and reports the failure.
    static bool runWithLead(const QSqlQuery &query, bool forwardOnly, const QString &lead, PXReportKeysAhead &ahead,
                            const StatementFor &statementFor, PXReportStatementRunner *runner,
                            const PXReportDataSource *source);
};

#endif // PXREPORTSQLRUNAHEAD_H
