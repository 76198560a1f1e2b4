#ifndef PXREPORTSQLBATCH_H
#define PXREPORTSQLBATCH_H

#include <QSql>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

class PXReportDataSource;
class PXReportStatementRunner;
class QSqlDatabase;
class QSqlDriver;

// Statements of a source that only read, sent to the server in one request and read back result by
// result (the MySQL driver's multiple result sets), each handed to the run's runner as if it had run
// alone: one wait for the database instead of one for each.
//
// The MySQL driver opens every connection with several statements to a text allowed (the client flag
// CLIENT_MULTI_STATEMENTS; it knows no option to leave it off), so what keeps a value or a condition from
// adding a statement of its own is the check of every text before it goes, not the connection. A request
// goes out only on a connection the application marked (allowOn), and only when every reading of the
// server reads exactly its separators as the ends of its statements (PXReportSqlDialect::joinedBatch, the
// verdicts kept by PXReportSqlVerdictCache): each member is a text that also passed the read-only check
// on its own.
class PXReportSqlBatch
{
public:
    // A request stays far below the packet a server takes at most (max_allowed_packet, by default 1 MB
    // in older servers): a larger one makes the server drop the connection.
    static constexpr int MaxRequestChars = 16384;

    // Marks a connection the application opened, on its thread, and whose session talks UTF-8 as the
    // MySQL driver sends every text (there no byte of a multi-byte character is a quote or a backslash,
    // so the server finds a value's quotes where the check finds them): the engine may send its
    // statements on it together. A clone of the connection is not marked.
    static void allowOn(const QSqlDatabase &db);
    // Whether statements may go together on the connection of this driver: it is marked, open, MySQL's,
    // and reads several results of one request.
    static bool carries(const QSqlDriver *driver);

    // One statement of a source, to run ahead of it.
    struct Member
    {
        QString text;
        const PXReportDataSource *source = nullptr;
    };

    // Requests on the driver of query, with its forward-only mode and numerical precision.
    explicit PXReportSqlBatch(const QSqlQuery &like);

    // Runs each text for the source through the runner, in order, the texts that can go together in
    // requests: one that fails, and those after it in its request, are not kept (their refreshes run
    // them again and report the failure), nor is any once the runner keeps no more.
    void run(const QStringList &texts, PXReportStatementRunner *runner, const PXReportDataSource *source);
    // The same for statements of several sources. The first leads of them are statements their sources
    // run next, in that order: once one of them fails nothing more is sent. Its source runs it again alone
    // and reports the failure, and what would have come after it comes in its own turn, if at all.
    void run(const QVector<Member> &members, PXReportStatementRunner *runner, int leads = 0);

private:
    class MemberResult;

    // One request of members that go together; the members after one that failed are left. False when a
    // lead failed: leads counts the members of the request that are leads.
    bool runTogether(const QVector<Member> &members, int leads, PXReportStatementRunner *runner);
    // False when the statement failed.
    bool runAlone(const Member &member, PXReportStatementRunner *runner);
    QSqlQuery newQuery() const;

    const QSqlDriver *m_driver;
    bool m_forwardOnly;
    QSql::NumericalPrecisionPolicy m_precision;
};

#endif // PXREPORTSQLBATCH_H
