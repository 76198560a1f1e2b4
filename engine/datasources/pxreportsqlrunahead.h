#ifndef PXREPORTSQLRUNAHEAD_H
#define PXREPORTSQLRUNAHEAD_H

#include <QList>
#include <QStringList>
#include <functional>

#include "engine/datasources/pxreportsqlstatementcache.h"

class PXReportDataSource;
class PXReportKeysAhead;
class PXReportRenderContext;
class PXReportStatementRunner;
class QSqlQuery;

// Running statements ahead of their sources, for the run's runner to keep their rows, so that each source
// finds its rows without waiting for the database between its work. A child's: at its parent's first row,
// the statements for the parent's later rows, where the connection carries them in one request with the
// statement of the child's own refresh. The run's opening: the statements of the sources it opens that
// depend on nothing but the report's parameters, in one request. Where the connection carries them they
// go to the database together (PXReportSqlBatch), else one after the other or not ahead at all.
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
    // The run is about to open these sources, in this order: the statements their openings will send that
    // they can tell now (PXReportDataSource::statementsAtOpening), on one connection that carries them
    // together, go in one request, in that order, for their openings to find the rows kept; then, once all
    // of them are kept, the statements that those rows let the sources tell, in the next request, and so on.
    // Only up to the first source that cannot tell whether its opening brings parameters into the run that
    // later statements read, and only two or more a request: one statement alone gains nothing by going
    // ahead. The first one that fails ends the requests; the openings run it, and those after it, alone.
    static void runOpenings(const QList<PXReportDataSource *> &sources, PXReportRenderContext *context);
};

#endif // PXREPORTSQLRUNAHEAD_H
