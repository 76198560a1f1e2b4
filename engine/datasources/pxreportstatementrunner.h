#ifndef PXREPORTSTATEMENTRUNNER_H
#define PXREPORTSTATEMENTRUNNER_H

class PXReportDataSource;
class QSqlQuery;
class QString;

// Runs the statements of a report run's data sources. A run may give its sources a runner that keeps
// the rows of each statement and gives them back when the statement comes again (the director's row
// replay): every statement then runs once per run, and both passes of a double-pass report read the
// same rows. Without one a source runs its statements itself.
class PXReportStatementRunner
{
public:
    virtual ~PXReportStatementRunner() = default;
    // Runs the source's statement on query, or gives query the rows of an earlier run of it; query
    // then stands before the first row. False, with the error on query, when the statement failed.
    virtual bool exec(QSqlQuery &query, const QString &statement, const PXReportDataSource *source) = 0;
    // Runs the source's statement before the source needs it, only for its rows to be kept: a result too
    // large to keep is left as it is (the source runs the statement when it comes). False, with the error on
    // query, when the statement failed.
    virtual bool execAhead(QSqlQuery &query, const QString &statement, const PXReportDataSource *source)
    {
        return exec(query, statement, source);
    }
    // Whether a statement run now would have its rows kept: without, there is no use in running one ahead.
    virtual bool keepsMore() const { return false; }
    // Whether the rows of the source's statement are kept already: running it again would only repeat it.
    virtual bool keeps(const QString & /*statement*/, const PXReportDataSource * /*source*/) const { return false; }
};

#endif // PXREPORTSTATEMENTRUNNER_H
