// Statements that go to the server together: what a report reads, and the statements that run, are the
// same as one by one on a connection that carries several statements in one text (as the MySQL driver
// opens every connection), whatever a parent's values, a report's parameters, the definition's
// statements, an operator's condition and the session's SQL mode hold; only a statement that fails in a
// request runs once more alone, for the error it reports. The requests each connection sent come from the
// server's general log, which the test keeps in its table while it runs.
#include <QtTest>

#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "engine/datasources/pxreportsqlbatch.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportsqldialect.h"
#include "engine/datasources/pxreportsqlrunahead.h"
#include "engine/datasources/pxreportsqlverdictcache.h"
#include "engine/evaluation/pxreportsystemvariables.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/render/pxreportrowreplay.h"
#include "tests/support/certificatereport.h"
#include "tests/support/datasourcerun.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

const QString Separator = PXReportSqlDialect::batchSeparator();

// How a child's statements went to the server on a connection that carries them together.
enum Sent {
    SentAlone,          // one by one, as on any other connection
    SentTogether,       // the parent's request, then one request with every key's statement
    FirstFailedTogether // the request failed at its first statement, which then ran alone
};

// A parent's keys that try to leave their quotes, their comment or their statement, in every way a
// server of some SQL mode would read them.
const QStringList HostileKeys = {QStringLiteral("k1"),
                                 QStringLiteral("1; DELETE FROM Vals"),
                                 QStringLiteral("x'; DELETE FROM Vals; -- "),
                                 QStringLiteral("\\'; DELETE FROM Vals; -- "),
                                 QStringLiteral("\\\"; DELETE FROM Vals; -- "),
                                 QStringLiteral("*/; DELETE FROM Vals; /*"),
                                 QStringLiteral("\n; DELETE FROM Vals; -- "),
                                 QStringLiteral("\u4e2d\\'; DELETE FROM Vals; -- "),
                                 QStringLiteral("/*!; DELETE FROM Vals */"),
                                 QStringLiteral("[x'; DELETE FROM Vals; -- ]"),
                                 QStringLiteral("`; DELETE FROM Vals; -- "),
                                 QStringLiteral("7")};

// The SQL modes that change how MySQL and MariaDB read quotes and names.
const QStringList Modes = {QString(), QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI_QUOTES"),
                           QStringLiteral("MSSQL"), QStringLiteral("MSSQL,NO_BACKSLASH_ESCAPES")};

// The server's general log in its table while the object lives; what it was before comes back after.
class RequestLog
{
public:
    explicit RequestLog(const TestDatabase &db) : m_db(db)
    {
        const QList<QVariantList> before = db.select(QStringLiteral("SELECT @@GLOBAL.general_log, @@GLOBAL.log_output"));
        if (before.size() == 1 && before.first().size() == 2) {
            m_wasOn = before.first().at(0).toInt() != 0;
            m_output = before.first().at(1).toString();
            // Read by a scan of the whole table: it holds only what was sent since, unless another kept it on.
            m_on = (m_wasOn || db.exec(QStringLiteral("TRUNCATE TABLE mysql.general_log"), &m_error))
                   && db.exec(QStringLiteral("SET GLOBAL log_output = 'TABLE'"), &m_error)
                   && db.exec(QStringLiteral("SET GLOBAL general_log = ON"), &m_error);
        }
    }
    ~RequestLog()
    {
        if (!m_on)
            return;
        m_db.exec(QStringLiteral("SET GLOBAL general_log = %1").arg(m_wasOn ? QStringLiteral("ON") : QStringLiteral("OFF")));
        m_db.exec(QStringLiteral("SET GLOBAL log_output = '%1'").arg(m_output));
        if (!m_wasOn)
            m_db.exec(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
    }
    bool isOn() const { return m_on; }
    QString errorText() const { return m_error; }

    // The statements the connection's session sent, one per request, in order.
    QStringList requests(qint64 thread) const
    {
        QStringList texts;
        const QList<QVariantList> rows = m_db.select(
            QStringLiteral("SELECT argument FROM mysql.general_log WHERE thread_id = %1 AND command_type = 'Query'")
                .arg(thread));
        for (const QVariantList &row : rows)
            texts << QString::fromUtf8(row.value(0).toByteArray());
        return texts;
    }

private:
    const TestDatabase &m_db;
    bool m_on = false;
    bool m_wasOn = false;
    QString m_output;
    QString m_error;
};

// A connection of the test database in an SQL mode; marked for statements together, or not.
struct Session
{
    QString name;
    qint64 thread = -1;
    QString error;

    Session(const TestDatabase &db, const QString &connectionName, const QString &mode, bool together)
        : name(connectionName)
    {
        QSqlDatabase connection = db.connection(name);
        QSqlQuery query(connection);
        if (!connection.isOpen() || !query.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !query.next()) {
            error = connection.lastError().text() + query.lastError().text();
            return;
        }
        thread = query.value(0).toLongLong();
        if (!mode.isEmpty()
            && !query.exec(QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',%1')").arg(mode))) {
            error = query.lastError().text();
            thread = -1;
            return;
        }
        if (together)
            PXReportSQLDataSource::allowStatementBatches(connection);
    }
    bool isValid() const { return thread >= 0; }

    // The session's statements of each kind that writes or reads, in that order.
    QList<qlonglong> statementsRun() const
    {
        const QStringList counters = {QStringLiteral("Com_delete"), QStringLiteral("Com_delete_multi"),
                                      QStringLiteral("Com_insert"), QStringLiteral("Com_update"),
                                      QStringLiteral("Com_drop_table"), QStringLiteral("Com_truncate"),
                                      QStringLiteral("Com_select")};
        QList<qlonglong> counts;
        for (const QString &counter : counters) {
            QSqlQuery status(QSqlDatabase::database(name, false));
            const bool read = status.exec(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(counter)) && status.next();
            counts << (read ? status.value(1).toLongLong() : -1);
        }
        return counts;
    }
};

// The test's two connections to a database in one SQL mode: one sends a child's statements one by one,
// the other together.
struct SessionPair
{
    Session alone;
    Session together;

    explicit SessionPair(const TestDatabase &db, const QString &mode = QString())
        : alone(db, QStringLiteral("alone"), mode, false)
        , together(db, QStringLiteral("together"), mode, true)
    {
    }
    bool isValid() const { return alone.isValid() && together.isValid(); }
    QString errorText() const { return alone.error + together.error; }
};

QString runCountsText(const QList<qlonglong> &counts)
{
    QStringList texts;
    for (qlonglong count : counts)
        texts << QString::number(count);
    return texts.join(QLatin1Char(','));
}

// The parent "p" walks Parents in order; the child "c" runs the statement for each key.
QString parentAndChild(const QString &childStatement)
{
    return QStringLiteral("<datasource id=\"p\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
                          "SELECT k FROM Parents ORDER BY pos</datasource>"
                          "<datasource id=\"c\" type=\"sql\" connection=\"internal\" openRole=\"child\" "
                          "parentID=\"p\">%1</datasource>")
        .arg(childStatement.toHtmlEscaped());
}

// The rows ("key=values") a run printed, with the requests and statements its session sent.
struct Walk
{
    DetailRun run;
    QStringList requests;
    QList<qlonglong> statements;
};

Walk walk(const RequestLog &log, const Session &session, const QString &elements, const QString &detailSource,
          const QString &descriptor, int replayLimit = -1, const QVariantMap &parameters = {},
          const QByteArray &recordKey = QByteArray())
{
    Walk walked;
    const QList<qlonglong> before = session.statementsRun();
    const int requestsBefore = log.requests(session.thread).size();
    walked.run = runDetail(elements, detailSource, descriptor,
                           [&](PXReport &report) {
                               report.setConnectionInfo(QStringLiteral("1"), recordKey, session.name);
                               if (replayLimit >= 0)
                                   report.setRowReplayLimit(replayLimit);
                               for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
                                   report.addParameter(it.key(), it.value());
                           });
    walked.requests = log.requests(session.thread).mid(requestsBefore);
    const QList<qlonglong> after = session.statementsRun();
    for (int i = 0; i < after.size(); ++i)
        walked.statements << after.at(i) - before.value(i);
    return walked;
}

Walk walk(const RequestLog &log, const Session &session, const QString &childStatement, int replayLimit = -1)
{
    return walk(log, session, parentAndChild(childStatement), QStringLiteral("p"), QStringLiteral("$D{p.k}=$D{c.vs}"),
                replayLimit);
}

// A source "a" that begins the run beside the parent "p" and its child "c"; the detail walks the parent.
Walk walkOpening(const RequestLog &log, const Session &session, const QString &aStatement,
                 const QString &childStatement, const QVariantMap &parameters = {})
{
    const QString elements =
        QStringLiteral("<datasource id=\"a\" type=\"sql\" connection=\"internal\" openRole=\"begin\">%1</datasource>")
            .arg(aStatement.toHtmlEscaped())
        + parentAndChild(childStatement);
    return walk(log, session, elements, QStringLiteral("p"), QStringLiteral("$D{a.n}:$D{p.k}=$D{c.vs}"), -1,
                parameters);
}

// The requests as they go one by one, with the child's statements of each run of them in one request.
QStringList childrenJoined(const QStringList &requests, const QString &childMark)
{
    QStringList joined;
    QStringList children;
    for (const QString &request : requests) {
        if (request.contains(childMark)) {
            children << request;
            continue;
        }
        if (!children.isEmpty())
            joined << children.join(Separator);
        children.clear();
        joined << request;
    }
    if (!children.isEmpty())
        joined << children.join(Separator);
    return joined;
}

// The values of key i: a and b of its row number.
bool fillKeys(const TestDatabase &db, const QStringList &keys, QString *error, int keyWithTwoRows = -1)
{
    if (!db.exec(QStringLiteral("CREATE TABLE Parents (pos INT PRIMARY KEY, k VARCHAR(100))"), error)
        || !db.exec(QStringLiteral("CREATE TABLE Vals (k VARCHAR(100), n INT, v VARCHAR(20))"), error))
        return false;
    for (int i = 0; i < keys.size(); ++i) {
        if (!db.insert(QStringLiteral("Parents"), {{QStringLiteral("pos"), i}, {QStringLiteral("k"), keys.at(i)}}, error))
            return false;
        for (int n = 1; n <= (keyWithTwoRows < 0 || keyWithTwoRows == i ? 2 : 1); ++n) {
            if (!db.insert(QStringLiteral("Vals"), {{QStringLiteral("k"), keys.at(i)}, {QStringLiteral("n"), n},
                                                     {QStringLiteral("v"), QStringLiteral("%1%2").arg(QChar('a' + n - 1)).arg(i)}},
                           error))
                return false;
        }
    }
    return true;
}

// How often the statement went to the server, alone or in a request.
int runsOf(const QStringList &requests, const QString &statement)
{
    int runs = 0;
    for (const QString &request : requests)
        runs += request.split(Separator).count(statement);
    return runs;
}

int countOf(const TestDatabase &db, const QString &table)
{
    const QList<QVariantList> rows = db.select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
}

#ifdef PELORIN_TEST_SEAMS
// A PDF's bytes without the moment it was written.
QByteArray withoutCreationDate(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf("/CreationDate (");
    const int end = at < 0 ? -1 : bytes.indexOf(')', at);
    if (end > at)
        bytes.remove(at, end + 1 - at);
    return bytes;
}
#endif

} // namespace

class TestSqlBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void joinsWhereEveryReadingEndsAStatement_data();
    void joinsWhereEveryReadingEndsAStatement();
    void joinReadsItsMembersAsAlone_data();
    void joinReadsItsMembersAsAlone();
    void keptVerdictsAreTheShapes_data();
    void keptVerdictsAreTheShapes();
    void checkedTextsRunAsOneStatement_data();
    void checkedTextsRunAsOneStatement();
    void childStatementsGoTogether_data();
    void childStatementsGoTogether();
    void failedStatementIsReportedByItsRefresh();
    void statementsPastTheRunsBoundRunInTheirRefreshes();
    void statementAheadTooLargeToKeepRunsInItsRefreshOnly();
    void statementsTheRunKeepsAreNotSentAgain();
    void failedFirstStatementEndsWhatGoesWithIt();
    void openingStatementsGoTogether_data();
    void openingStatementsGoTogether();
    void openingLeavesWhatItCannotSend_data();
    void openingLeavesWhatItCannotSend();
    void openingStatementThatFailsRunsAgainAlone();
    void openingStopsAtASourceOfAnotherKind_data();
    void openingStopsAtASourceOfAnotherKind();
    void certificateReadsAsOneByOne_data();
    void certificateReadsAsOneByOne();
    void unitSourcesGoWithTheOpening_data();
    void unitSourcesGoWithTheOpening();

private:
    // The hostile keys and their values, which every test that reads them leaves as they are.
    std::unique_ptr<TestDatabase> m_keysDb;
    std::unique_ptr<RequestLog> m_log;
    QTemporaryDir m_dir;
};

void TestSqlBatch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    PELORIN_REQUIRE_SERVICE("mariadb");
    UnitDataSourceFactory::install();
    m_keysDb = std::make_unique<TestDatabase>(QStringList());
    QVERIFY2(m_keysDb->isValid(), qPrintable(m_keysDb->errorText()));
    QString error;
    QVERIFY2(fillKeys(*m_keysDb, HostileKeys, &error), qPrintable(error));
    m_log = std::make_unique<RequestLog>(*m_keysDb);
    QVERIFY2(m_log->isOn(), qPrintable(m_log->errorText()));
}

void TestSqlBatch::cleanupTestCase()
{
    m_log.reset();
    m_keysDb.reset();
}

void TestSqlBatch::joinsWhereEveryReadingEndsAStatement_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("members");
    QTest::addColumn<bool>("joined");

    QTest::newRow("plain statements") << QStringList{"select 1", "select 2"} << true << true;
    QTest::newRow("semicolon in a literal") << QStringList{"select 'a;b'", "select 2"} << true << true;
    QTest::newRow("semicolons in names") << QStringList{"select `a;b`", "select \"a;b\""} << true << true;
    QTest::newRow("line comment at the end") << QStringList{"select 1 -- one; two", "select 2 # three"} << true
                                             << true;
    QTest::newRow("final semicolon") << QStringList{"select 1;", "select 2"} << false << false;
    QTest::newRow("block comment left open") << QStringList{"select 1 /* open", "select 2"} << false << false;
    QTest::newRow("executable comment left open") << QStringList{"select 1 /*! , 2", "select 3 */"} << false << false;
    QTest::newRow("semicolon in an executable comment") << QStringList{"select 1 /*!99999 ; */", "select 2"} << false
                                                        << false;
    // One reading sees a literal end where another sees it go on.
    QTest::newRow("backslash before the quote") << QStringList{"select '\\'; '", "select 2"} << false << false;
    QTest::newRow("bracketed name") << QStringList{"select 1 as [a;b]", "select 2"} << false << false;
    QTest::newRow("bracket hiding a quote") << QStringList{"select 1 as [x']", "select 2 -- '"} << false << false;
}

void TestSqlBatch::joinsWhereEveryReadingEndsAStatement()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, members);
    QFETCH(bool, joined);
    bool all = true;
    for (const QString &text : qAsConst(texts))
        all = all && PXReportSqlDialect::isBatchMember(text, QSqlDriver::MySqlServer);
    QCOMPARE(all, members);
    const QString request = PXReportSqlDialect::joinedBatch(texts, QSqlDriver::MySqlServer);
    QCOMPARE(!request.isEmpty(), joined);
    if (joined)
        QCOMPARE(request, texts.join(Separator));
}

// Members whose ends the scan of a join reads past: a join of members is what its own scan says, for every
// type's readings, so the kept verdicts of the members may stand for it.
void TestSqlBatch::joinReadsItsMembersAsAlone_data()
{
    QTest::addColumn<QString>("member");

    QTest::newRow("plain") << "select 1";
    QTest::newRow("dash comment without a line break") << "select 1 --";
    QTest::newRow("dash comment with a blank") << "select 1 -- ";
    QTest::newRow("dash without a second") << "select 1 -";
    QTest::newRow("dash comment ending in a backslash") << "select 1 -- x\\";
    QTest::newRow("hash comment ending in a quote") << "select 1 # '";
    QTest::newRow("comment ending in a carriage return") << "select 1 -- x\r";
    QTest::newRow("trailing backslash") << "select 1 \\";
    QTest::newRow("backslash before the last quote") << "select 'a\\'";
    QTest::newRow("doubled quote at the end") << "select 'a'''";
    QTest::newRow("quote at the end") << "select 1 as '";
    QTest::newRow("q-quote at the end") << "select q'";
    QTest::newRow("e-quote at the end") << "select e'a\\'";
    QTest::newRow("slash at the end") << "select 1 /";
    QTest::newRow("comment opened at the end") << "select 1 /*";
    QTest::newRow("executable comment opened at the end") << "select 1 /*!";
    QTest::newRow("MariaDB comment opened at the end") << "select 1 /*M";
    QTest::newRow("executable comment's version at the end") << "select 1 /*!5";
    QTest::newRow("star of an executable comment at the end") << "select 1 /*! 2 *";
    QTest::newRow("dollar at the end") << "select 1 $";
    QTest::newRow("dollar tag at the end") << "select $a";
    QTest::newRow("dollar quote at the end") << "select $a$";
    QTest::newRow("closed dollar quote") << "select $a$;$a$";
    QTest::newRow("bracket at the end") << "select 1 as [a]";
    QTest::newRow("doubled bracket at the end") << "select 1 as [a]]";
    QTest::newRow("back quote at the end") << "select 1 as `a`";
    QTest::newRow("word at the end") << "select q";
    QTest::newRow("NUL") << QString(QStringLiteral("select '") + QChar(0) + QLatin1Char('\''));
    QTest::newRow("semicolon at the end") << "select 1;";
}

void TestSqlBatch::joinReadsItsMembersAsAlone()
{
    QFETCH(QString, member);
    const QSqlDriver::DbmsType types[] = {QSqlDriver::MySqlServer, QSqlDriver::UnknownDbms, QSqlDriver::PostgreSQL,
                                          QSqlDriver::SQLite,      QSqlDriver::MSSqlServer, QSqlDriver::Oracle,
                                          QSqlDriver::DB2};
    for (const QSqlDriver::DbmsType dbms : types) {
        const bool alone = PXReportSqlDialect::isBatchMember(member, dbms);
        for (const QStringList &texts : {QStringList{member, QStringLiteral("select 2")},
                                         QStringList{QStringLiteral("select 2"), member},
                                         QStringList{member, member, QStringLiteral("select ';'")}}) {
            const QString scanned = PXReportSqlDialect::joinedBatch(texts, dbms);
            if (scanned.isEmpty() == alone)
                QFAIL(qPrintable(QStringLiteral("DBMS type %1: the join reads otherwise than its members").arg(dbms)));
            QCOMPARE(PXReportSqlVerdictCache::joinedBatch(texts, dbms), scanned);
        }
    }
}

// A value that is no number makes a shape of its own: the verdict the thread keeps for a sibling of other
// values does not stand for it.
void TestSqlBatch::keptVerdictsAreTheShapes_data()
{
    QTest::addColumn<QString>("sibling");
    QTest::addColumn<QString>("text");

    const QString query = QStringLiteral("SELECT v FROM Vals WHERE k = %1");
    QTest::newRow("number, then a quote's escape") << query.arg("12") << query.arg("'\\'; DELETE FROM Vals; -- '");
    QTest::newRow("string, then a quote's escape") << query.arg("'a'") << query.arg("'\\'; DELETE FROM Vals; -- '");
    QTest::newRow("string, then a bracket") << query.arg("'a'") << query.arg("'[x''; DELETE FROM Vals; -- ]'");
    QTest::newRow("comment, then a comment's end") << query.arg("1 -- a") << query.arg("1 /* a */ ; DELETE FROM Vals");
    QTest::newRow("number, then a trailing backslash") << query.arg("1") << query.arg("'a' \\");
    QTest::newRow("number, then a number") << query.arg("1") << query.arg("987");
    QTest::newRow("quote's escape, then a string") << query.arg("'\\'; DELETE FROM Vals; -- '") << query.arg("'a'");
}

void TestSqlBatch::keptVerdictsAreTheShapes()
{
    QFETCH(QString, sibling);
    QFETCH(QString, text);
    for (const QSqlDriver::DbmsType dbms : {QSqlDriver::MySqlServer, QSqlDriver::UnknownDbms}) {
        PXReportSqlVerdictCache verdicts;
        QCOMPARE(PXReportSqlVerdictCache::isBatchMember(sibling, dbms), PXReportSqlDialect::isBatchMember(sibling, dbms));
        QCOMPARE(verdicts.isReadOnly(sibling, dbms), PXReportSqlDialect::isReadOnlyStatement(sibling, dbms));
        QCOMPARE(PXReportSqlVerdictCache::joinedBatch({sibling, sibling}, dbms),
                 PXReportSqlDialect::joinedBatch({sibling, sibling}, dbms));
        QCOMPARE(PXReportSqlVerdictCache::isBatchMember(text, dbms), PXReportSqlDialect::isBatchMember(text, dbms));
        QCOMPARE(verdicts.isReadOnly(text, dbms), PXReportSqlDialect::isReadOnlyStatement(text, dbms));
        QCOMPARE(PXReportSqlVerdictCache::joinedBatch({sibling, text}, dbms),
                 PXReportSqlDialect::joinedBatch({sibling, text}, dbms));
    }
}

void TestSqlBatch::checkedTextsRunAsOneStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "SELECT COUNT(*) FROM Vals" << true;
    QTest::newRow("final semicolon and comment") << "SELECT 1; -- done" << true;
    QTest::newRow("backslash before quote") << "SELECT '\\'; DELETE FROM Vals; -- '" << false;
    QTest::newRow("backslash in double quotes") << "SELECT \"\\\"; DELETE FROM Vals; -- \"" << false;
    QTest::newRow("bracket hiding a quote") << "SELECT 1 AS [x'] ; DELETE FROM Vals; -- '" << false;
    QTest::newRow("doubled bracket") << "SELECT 1 AS [a]]'] ; DELETE FROM Vals; -- '" << false;
    QTest::newRow("hash comment to the line's end") << "SELECT 1 # '\n; DELETE FROM Vals" << false;
    QTest::newRow("dash comment past a carriage return") << "SELECT 1 -- x\r'; DELETE FROM Vals; -- '" << true;
    QTest::newRow("executable comment of a later version") << "SELECT 1 /*!99999 ; DELETE FROM Vals */" << false;
    QTest::newRow("executable comment of MariaDB") << "SELECT 1 /*M!; DELETE FROM Vals */" << false;
    // An operator's condition, as the session filter puts it into its statement.
    const QString filter = QStringLiteral("SELECT COUNT(*) FROM Parents WHERE pos = 1 AND (%1) ");
    QTest::newRow("condition") << filter.arg("k LIKE 'k%'") << true;
    QTest::newRow("condition closing its parenthesis") << filter.arg("1 = 1); DELETE FROM Vals; SELECT (1") << false;
    QTest::newRow("condition with a backslash") << filter.arg("k = '\\'); DELETE FROM Vals; -- '") << false;
    QTest::newRow("condition with a bracket") << filter.arg("k = [x'] ); DELETE FROM Vals; -- '") << false;
    QTest::newRow("condition with a comment") << filter.arg("1 = 1 /* ) ; DELETE FROM Vals; */") << true;
}

// What the check lets through runs as one statement on the server, in every SQL mode: the
// connection itself carries several.
void TestSqlBatch::checkedTextsRunAsOneStatement()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(PXReportSQLDataSource::isReadOnlyStatement(text), accepted);

    const TestDatabase &db = *m_keysDb;
    for (const QString &mode : Modes) {
        const Session session(db, QStringLiteral("checked"), mode, false);
        QVERIFY2(session.isValid(), qPrintable(session.error));
        // The connection takes several statements in one text.
        QSqlQuery probe(QSqlDatabase::database(session.name, false));
        QVERIFY2(probe.exec(QStringLiteral("SELECT 1; SELECT 2")) && probe.nextResult(), qPrintable(mode));
        probe.finish();
        if (!accepted)
            continue;
        const QList<qlonglong> before = session.statementsRun();
        QSqlQuery query(QSqlDatabase::database(session.name, false));
        if (query.exec(text)) {
            query.nextResult();
            QVERIFY2(query.lastError().type() == QSqlError::NoError, qPrintable(mode + query.lastError().text()));
        }
        query.finish();
        const QList<qlonglong> after = session.statementsRun();
        QCOMPARE(after.mid(0, 6), before.mid(0, 6));
        QVERIFY2(after.value(6) - before.value(6) <= 1, qPrintable(mode));
        QCOMPARE(countOf(db, QStringLiteral("Vals")), 2 * HostileKeys.size());
    }
}

void TestSqlBatch::childStatementsGoTogether_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("sent");

    const QString query = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = %1");
    for (const QString &mode : Modes) {
        const QByteArray tag = (mode.isEmpty() ? QByteArray("default") : mode.toLatin1()) + ": ";
        const bool ansiQuotes = mode.startsWith(QLatin1String("ANSI")) || mode.startsWith(QLatin1String("MSSQL"));
        QTest::newRow(tag + "bare reference") << mode << query.arg("{ID}") << int(SentTogether);
        QTest::newRow(tag + "quoted reference") << mode << query.arg("'{ID}'") << int(SentTogether);
        // A name under ANSI_QUOTES: the statement fails, and fails alike.
        QTest::newRow(tag + "double-quoted reference")
            << mode << query.arg("\"{ID}\"") << int(ansiQuotes ? FirstFailedTogether : SentTogether);
        QTest::newRow(tag + "reference in a line comment at the end")
            << mode << query.arg("{ID} -- of {ID}") << int(SentTogether);
        QTest::newRow(tag + "reference in a block comment")
            << mode << QStringLiteral("SELECT /* of {ID} */ GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = {ID}")
            << int(SentTogether);
        // Definitions that add a statement are refused, and one that ends in a ";" of its own runs alone.
        QTest::newRow(tag + "second statement") << mode << query.arg("{ID}; DELETE FROM Vals") << int(SentAlone);
        QTest::newRow(tag + "second statement in an executable comment")
            << mode << query.arg("{ID} /*!99999 ; DELETE FROM Vals */") << int(SentAlone);
        QTest::newRow(tag + "second statement behind a bracket")
            << mode
            << QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS [vs'] FROM Vals WHERE k = {ID} ; DELETE FROM Vals; -- '")
            << int(SentAlone);
        QTest::newRow(tag + "final semicolon") << mode << query.arg("{ID};") << int(SentAlone);
        // Members whose ends the request's separator follows.
        QTest::newRow(tag + "line comment ending in a backslash")
            << mode << query.arg("{ID} -- of {ID} \\") << int(SentTogether);
        QTest::newRow(tag + "hash comment ending in a quote") << mode << query.arg("{ID} # '") << int(SentTogether);
        QTest::newRow(tag + "backslash in a literal at the end")
            << mode << query.arg("{ID} AND 'a\\' <> '\\'") << int(SentAlone);
    }
}

// Hostile keys of a parent: the child's statements read the same rows together as one by one, and no
// second statement runs.
void TestSqlBatch::childStatementsGoTogether()
{
    QFETCH(QString, mode);
    QFETCH(QString, statement);
    QFETCH(int, sent);

    const TestDatabase &db = *m_keysDb;
    const SessionPair sessions(db, mode);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));

    const Walk oneByOne = walk(*m_log, sessions.alone, statement);
    const Walk batched = walk(*m_log, sessions.together, statement);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.run.hasError, oneByOne.run.hasError);
    QVERIFY2(batched.statements.mid(0, 6) == (QList<qlonglong>{0, 0, 0, 0, 0, 0}),
             qPrintable(runCountsText(batched.statements)));
    QCOMPARE(countOf(db, QStringLiteral("Vals")), 2 * HostileKeys.size());
    QCOMPARE(countOf(db, QStringLiteral("Parents")), HostileKeys.size());

    switch (sent) {
    case SentTogether:
        // The parent, then every key's statement in one request, each as it went alone.
        QCOMPARE(batched.statements, oneByOne.statements);
        QCOMPARE(oneByOne.requests.size(), 1 + HostileKeys.size());
        QCOMPARE(batched.requests, (QStringList{oneByOne.requests.at(0), oneByOne.requests.mid(1).join(Separator)}));
        QVERIFY(!oneByOne.run.hasError);
        break;
    case FirstFailedTogether:
        // The first key's statement failed at the head of the request, which ended there; it ran once more
        // alone, for the error the run reports.
        QVERIFY(oneByOne.run.hasError);
        QCOMPARE(oneByOne.requests.size(), 2);
        QCOMPARE(batched.requests.size(), 3);
        QCOMPARE(batched.requests.at(0), oneByOne.requests.at(0));
        QVERIFY(batched.requests.at(1).startsWith(oneByOne.requests.at(1) + Separator));
        QCOMPARE(batched.requests.at(2), oneByOne.requests.at(1));
        QCOMPARE(batched.statements.value(6), oneByOne.statements.value(6) + 1);
        break;
    default:
        QCOMPARE(batched.statements, oneByOne.statements);
        QCOMPARE(batched.requests, oneByOne.requests);
        break;
    }
    if (sent == SentTogether && mode.isEmpty()) {
        // Every key read its own rows.
        QStringList expected;
        for (int i = 0; i < HostileKeys.size(); ++i)
            expected << QStringLiteral("%1=a%2,b%2").arg(HostileKeys.at(i)).arg(i);
        QCOMPARE(batched.run.rows, expected);
    }
}

// A statement that fails in the request ends it: it and the ones after it run in their refreshes, and the
// first of them reports the failure as one by one.
void TestSqlBatch::failedStatementIsReportedByItsRefresh()
{
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const QStringList keys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"),
                              QStringLiteral("k4")};
    QString error;
    QVERIFY2(fillKeys(db, keys, &error, 2), qPrintable(error));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    // More than one row for k2.
    const QString statement = QStringLiteral("SELECT (SELECT v FROM Vals WHERE k = '{ID}') AS vs");

    const Walk oneByOne = walk(*m_log, sessions.alone, statement);
    const Walk batched = walk(*m_log, sessions.together, statement);
    QVERIFY(oneByOne.run.hasError);
    QVERIFY2(oneByOne.run.error.contains(QLatin1String("more than 1 row")), qPrintable(oneByOne.run.error));
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    // One by one: the parent, k0, k1 to k4 ahead, then k2 again in its refresh, which fails; k3 and k4 were kept.
    QCOMPARE(oneByOne.requests.size(), 7);
    QCOMPARE(oneByOne.requests.at(6), oneByOne.requests.at(3));
    // Together: the request of k0 to k4 ends at k2; k2, k3 and k4 run in their refreshes.
    QCOMPARE(batched.requests, QStringList({oneByOne.requests.at(0), oneByOne.requests.mid(1, 5).join(Separator)})
                                   + oneByOne.requests.mid(3, 3));
}

// Rows the run no longer keeps are read by their refreshes, as one by one: the request read past the bound
// ran them once more.
void TestSqlBatch::statementsPastTheRunsBoundRunInTheirRefreshes()
{
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const QStringList keys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"),
                              QStringLiteral("k4"), QStringLiteral("k5")};
    QString error;
    QVERIFY2(fillKeys(db, keys, &error), qPrintable(error));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString statement = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = {ID}");

    // The parent's six values, and those of k0, k1 and k2.
    const int limit = keys.size() + 3;
    const Walk oneByOne = walk(*m_log, sessions.alone, statement, limit);
    const Walk batched = walk(*m_log, sessions.together, statement, limit);
    QVERIFY2(!oneByOne.run.hasError, qPrintable(oneByOne.run.error));
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    QCOMPARE(batched.run.rows.size(), keys.size());
    // One by one: the parent, k0, k1 and k2 ahead, k3 to k5 in their refreshes (each twice: a result the
    // run cannot keep is read again).
    QStringList children = oneByOne.requests.mid(1);
    children.removeDuplicates();
    QCOMPARE(children.size(), keys.size());
    QCOMPARE(oneByOne.requests.size(), 1 + 3 + 2 * 3);
    // Together: every key's statement in one request with k0's.
    QCOMPARE(batched.requests, QStringList({oneByOne.requests.at(0), children.join(Separator)})
                                   + oneByOne.requests.mid(4));
}

// A statement run ahead whose rows are too many for the run to keep is left unread, not run once more
// there: its refresh reads it from the server, and the statements after it are still kept.
void TestSqlBatch::statementAheadTooLargeToKeepRunsInItsRefreshOnly()
{
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const QStringList keys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")};
    QString error;
    QVERIFY2(fillKeys(db, keys, &error), qPrintable(error));
    for (int n = 3; n <= 40; ++n) {
        QVERIFY2(db.insert(QStringLiteral("Vals"), {{QStringLiteral("k"), QStringLiteral("k2")}, {QStringLiteral("n"), n},
                                                     {QStringLiteral("v"), QStringLiteral("x%1").arg(n)}},
                           &error),
                 qPrintable(error));
    }
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString statement = QStringLiteral("SELECT v AS vs FROM Vals WHERE k = {ID} ORDER BY n");
    const QString k2 = QStringLiteral("SELECT v AS vs FROM Vals WHERE k = 'k2' ORDER BY n");
    const QString k3 = QStringLiteral("SELECT v AS vs FROM Vals WHERE k = 'k3' ORDER BY n");

    // The parent's four values, two of k0, two of k1, two of k3, and room for a few more, not for k2's 40.
    const int limit = keys.size() + 3 * 2 + 4;
    const Walk read = walk(*m_log, sessions.alone, statement, 0);
    const Walk oneByOne = walk(*m_log, sessions.alone, statement, limit);
    const Walk batched = walk(*m_log, sessions.together, statement, limit);
    QVERIFY2(!read.run.hasError, qPrintable(read.run.error));
    QCOMPARE(oneByOne.run.rows, read.run.rows);
    QCOMPARE(batched.run.rows, read.run.rows);
    // Once ahead, once in its refresh; k3's rows were kept ahead of it.
    QCOMPARE(runsOf(oneByOne.requests, k2), 2);
    QCOMPARE(runsOf(batched.requests, k2), 2);
    QCOMPARE(runsOf(oneByOne.requests, k3), 1);
    QCOMPARE(runsOf(batched.requests, k3), 1);
}

// A second detail over the same parent whose child has no rows at its last key starts the parent again
// from its first row, and the child runs ahead once more: the statements whose rows the run keeps already
// do not go to the server again.
void TestSqlBatch::statementsTheRunKeepsAreNotSentAgain()
{
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const QStringList keys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")};
    QString error;
    QVERIFY2(fillKeys(db, keys, &error), qPrintable(error));
    QVERIFY2(db.exec(QStringLiteral("DELETE FROM Vals WHERE k = 'k3'"), &error), qPrintable(error));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
                       "<options><pagesize>A4</pagesize></options><datasources>%1</datasources><details>"
                       "<detail id=\"d\" height=\"5\" datasource=\"p\" descriptor=\"$D{p.k}=$D{c.vs}\"/>"
                       "<detail id=\"d\" height=\"5\" datasource=\"p\" descriptor=\"$D{p.k}=$D{c.vs}\"/>"
                       "</details></PXReport>")
            .arg(parentAndChild(QStringLiteral("SELECT v AS vs FROM Vals WHERE k = {ID} ORDER BY n")));

    QStringList rows[2];
    QStringList requests[2];
    const Session *each[2] = {&sessions.alone, &sessions.together};
    for (int i = 0; i < 2; ++i) {
        const int before = m_log->requests(each[i]->thread).size();
        PXReport report;
        report.setConnectionInfo(QStringLiteral("1"), QByteArray(), each[i]->name);
        RecordingOutput output;
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        report.setReportSource(source);
        report.setOutput(&output, false);
        QVERIFY2(report.runReport() && !report.hasError(), qPrintable(report.lastErrorMsg()));
        for (const RecordingOutput::Section &section : qAsConst(output.sections)) {
            if (section.id == QLatin1String("d"))
                rows[i] << section.value;
        }
        requests[i] = m_log->requests(each[i]->thread).mid(before);
    }
    QStringList expected;
    for (int i = 0; i + 1 < keys.size(); ++i)
        expected << QStringLiteral("%1=a%2").arg(keys.at(i)).arg(i) << QStringLiteral("%1=b%2").arg(keys.at(i)).arg(i);
    expected << QStringLiteral("k3=");
    QCOMPARE(rows[0], expected + expected);
    QCOMPARE(rows[1], rows[0]);
    // The parent, k0, and k1 to k3 ahead: once, though the second detail runs them ahead again.
    QCOMPARE(requests[0].size(), 2 + 3);
    QCOMPARE(requests[1], (QStringList{requests[0].at(0), requests[0].mid(1).join(Separator)}));
}

// A child's statements larger than one request, failing from the first: the request that carries the
// first ends with it, and nothing more goes (the run ends with the failure that the first reports alone).
void TestSqlBatch::failedFirstStatementEndsWhatGoesWithIt()
{
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QStringList keys;
    for (int i = 0; i < 100; ++i)
        keys << QStringLiteral("k%1").arg(i);
    QString error;
    // Two rows for every key: the subquery fails for each.
    QVERIFY2(fillKeys(db, keys, &error), qPrintable(error));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString statement = QStringLiteral("SELECT (SELECT v FROM Vals WHERE k = '{ID}') AS vs -- %1")
                                  .arg(QString(200, QLatin1Char('.')));
    QVERIFY(keys.size() * statement.size() > PXReportSqlBatch::MaxRequestChars);

    const Walk oneByOne = walk(*m_log, sessions.alone, statement);
    const Walk batched = walk(*m_log, sessions.together, statement);
    QVERIFY2(oneByOne.run.error.contains(QLatin1String("more than 1 row")), qPrintable(oneByOne.run.error));
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    QCOMPARE(oneByOne.requests.size(), 2);
    QCOMPARE(batched.requests.size(), 3);
    QCOMPARE(batched.requests.at(0), oneByOne.requests.at(0));
    QVERIFY(batched.requests.at(1).startsWith(oneByOne.requests.at(1) + Separator));
    QVERIFY(batched.requests.at(1).size() <= PXReportSqlBatch::MaxRequestChars);
    QCOMPARE(batched.requests.at(2), oneByOne.requests.at(1));
}

void TestSqlBatch::openingStatementsGoTogether_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");

    for (const QString &mode : Modes) {
        const QByteArray tag = (mode.isEmpty() ? QByteArray("default") : mode.toLatin1()) + ": ";
        for (int i = 0; i < HostileKeys.size(); ++i)
            QTest::newRow(tag + QByteArray::number(i)) << mode << HostileKeys.at(i);
    }
}

// The statements of the two sources that begin the run depend on nothing but the report's parameters: they
// go in one request before the first opens, each as it went alone, whatever the parameter's value; the
// child's go in a second.
void TestSqlBatch::openingStatementsGoTogether()
{
    QFETCH(QString, mode);
    QFETCH(QString, value);

    const TestDatabase &db = *m_keysDb;
    const SessionPair sessions(db, mode);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString aStatement = QStringLiteral("SELECT COUNT(*) AS n FROM Vals WHERE k = $P{Key}");
    const QString child = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = {ID}");
    const QVariantMap parameters{{QStringLiteral("Key"), value}};

    const Walk oneByOne = walkOpening(*m_log, sessions.alone, aStatement, child, parameters);
    const Walk batched = walkOpening(*m_log, sessions.together, aStatement, child, parameters);
    QVERIFY2(!oneByOne.run.hasError, qPrintable(oneByOne.run.error));
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.statements, oneByOne.statements);
    QVERIFY2(batched.statements.mid(0, 6) == (QList<qlonglong>{0, 0, 0, 0, 0, 0}),
             qPrintable(runCountsText(batched.statements)));
    QCOMPARE(countOf(db, QStringLiteral("Vals")), 2 * HostileKeys.size());
    QCOMPARE(countOf(db, QStringLiteral("Parents")), HostileKeys.size());

    QStringList opening;
    QStringList children;
    for (const QString &request : oneByOne.requests)
        (request.contains(QLatin1String("GROUP_CONCAT")) ? children : opening) << request;
    QCOMPARE(opening.size(), 2);
    QCOMPARE(children.size(), HostileKeys.size());
    QCOMPARE(batched.requests, (QStringList{opening.join(Separator), children.join(Separator)}));
    // The value was read as data: it is a key, with two rows.
    if (mode.isEmpty())
        QVERIFY2(batched.run.rows.value(0).startsWith(QLatin1String("2:")), qPrintable(batched.run.rows.value(0)));
}

void TestSqlBatch::openingLeavesWhatItCannotSend_data()
{
    QTest::addColumn<QString>("aStatement");
    QTest::addColumn<bool>("fails");

    // Its text could change with the parent's row: it is made as it opens.
    QTest::newRow("a value of another source") << "SELECT COUNT(*) AS n FROM Vals WHERE k = $D{p.k}" << false;
    // Refused as it opens, and never sent.
    QTest::newRow("a statement that writes") << "DELETE FROM Vals" << true;
    QTest::newRow("a second statement in an executable comment")
        << "SELECT COUNT(*) AS n FROM Vals /*!99999 ; DELETE FROM Vals */" << true;
    QTest::newRow("a final semicolon") << "SELECT COUNT(*) AS n FROM Vals;" << false;
}

// What the opening cannot send ahead opens as one by one: the same rows and errors, and the same requests
// but for the child's, which go together.
void TestSqlBatch::openingLeavesWhatItCannotSend()
{
    QFETCH(QString, aStatement);
    QFETCH(bool, fails);

    const TestDatabase &db = *m_keysDb;
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString child = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = {ID}");

    const Walk oneByOne = walkOpening(*m_log, sessions.alone, aStatement, child);
    const Walk batched = walkOpening(*m_log, sessions.together, aStatement, child);
    QCOMPARE(oneByOne.run.hasError, fails);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.statements, oneByOne.statements);
    QCOMPARE(countOf(db, QStringLiteral("Vals")), 2 * HostileKeys.size());
    QCOMPARE(batched.requests, childrenJoined(oneByOne.requests, QStringLiteral("GROUP_CONCAT")));
}

// A statement of the opening's request that fails ends the request; its source runs it once more alone as
// it opens, and reports what it reports one by one.
void TestSqlBatch::openingStatementThatFailsRunsAgainAlone()
{
    const TestDatabase &db = *m_keysDb;
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString aStatement = QStringLiteral("SELECT nosuch AS n FROM Vals");
    const QString parent = QStringLiteral("SELECT k FROM Parents ORDER BY pos");
    const QString child = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY n) AS vs FROM Vals WHERE k = {ID}");

    const Walk oneByOne = walkOpening(*m_log, sessions.alone, aStatement, child);
    const Walk batched = walkOpening(*m_log, sessions.together, aStatement, child);
    QVERIFY2(oneByOne.run.error.contains(QLatin1String("nosuch")), qPrintable(oneByOne.run.error));
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    if (oneByOne.requests.value(0) == aStatement) {
        // The first to open: the request ended with it, before the parent's statement.
        QCOMPARE(oneByOne.requests, QStringList{aStatement});
        QCOMPARE(batched.requests, (QStringList{aStatement + Separator + parent, aStatement}));
    } else {
        // The parent and its child opened first: its rows were kept.
        QCOMPARE(oneByOne.requests.value(0), parent);
        QCOMPARE(oneByOne.requests.size(), 2 + HostileKeys.size());
        const QString children = oneByOne.requests.mid(1, HostileKeys.size()).join(Separator);
        QCOMPARE(batched.requests, (QStringList{parent + Separator + aStatement, children, aStatement}));
    }
}

void TestSqlBatch::openingStopsAtASourceOfAnotherKind_data()
{
    QTest::addColumn<bool>("anotherKindFirst");

    // Its opening may bring parameters into the run that the statements after it read: they wait for it.
    QTest::newRow("another kind first") << true;
    QTest::newRow("another kind after them") << false;
}

// The opening's request carries the statements of the SQL sources that open before any source of another
// kind, in the order they open.
void TestSqlBatch::openingStopsAtASourceOfAnotherKind()
{
    QFETCH(bool, anotherKindFirst);
    const Session session(*m_keysDb, QStringLiteral("opening"), QString(), true);
    QVERIFY2(session.isValid(), qPrintable(session.error));
    PXReportDef def;
    def.setConnectionValues(QStringLiteral("1"), QByteArray(), session.name);
    const QString aText = QStringLiteral("SELECT COUNT(*) AS n FROM Vals");
    const QString bText = QStringLiteral("SELECT k FROM Parents ORDER BY pos");
    QCOMPARE(readDataSources(def, QStringLiteral("<datasource id=\"a\" type=\"sql\" openRole=\"begin\">%1</datasource>"
                                                 "<datasource id=\"b\" type=\"sql\" openRole=\"begin\">%2</datasource>"
                                                 "<datasource id=\"l\" type=\"list\" listID=\"L\"/>")
                                      .arg(aText, bText)),
             QString());
    PXReportDataSource *a = def.dataSources().value(QStringLiteral("a"));
    PXReportDataSource *b = def.dataSources().value(QStringLiteral("b"));
    PXReportDataSource *list = def.dataSources().value(QStringLiteral("l"));
    QVERIFY(a && b && list);
    PXReportRowReplay replay;
    for (PXReportDataSource *source : {a, b, list})
        source->setStatementRunner(&replay);
    QList<PXReportDataSource *> opening{a, b};
    if (anotherKindFirst)
        opening.prepend(list);
    else
        opening.append(list);

    const int before = m_log->requests(session.thread).size();
    PXReportSqlRunAhead::runOpenings(opening, nullptr);
    const QStringList requests = m_log->requests(session.thread).mid(before);
    if (anotherKindFirst) {
        QCOMPARE(requests, QStringList());
        QCOMPARE(replay.keptValues(), 0);
    } else {
        QCOMPARE(requests, QStringList{aText + Separator + bText});
        QVERIFY(replay.keeps(aText, a) && replay.keeps(bText, b));
    }
}

void TestSqlBatch::certificateReadsAsOneByOne_data()
{
    QTest::addColumn<int>("replayLimit");

    QTest::newRow("rows kept") << int(PXReportRowReplay::DefaultLimit);
    // The unit's and the drives' rows are too many to keep, the first drive's state fills the room.
    QTest::newRow("room for one value") << 1;
    // Nothing is kept, so nothing runs ahead: every statement goes alone, in both passes.
    QTest::newRow("nothing kept") << 0;
}

// The certificate's unit and drives go in one request, its 30 drives' states in a second; the document is
// the same to the byte but the moment it was written.
void TestSqlBatch::certificateReadsAsOneByOne()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("the same document to the byte needs the fixed clock of the test-only seams");
#else
    QFETCH(int, replayLimit);
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString definition = CertificateReport::withBarcodes(CertificateReport::fixtureDefinition());
    PXReportSystemVariables::setFixedNow(QDateTime(QDate(2024, 6, 3), QTime(10, 30)));

    QStringList requests[2];
    QByteArray documents[2];
    const Session *each[2] = {&sessions.alone, &sessions.together};
    for (int i = 0; i < 2; ++i) {
        const int before = m_log->requests(each[i]->thread).size();
        const QString file = m_dir.filePath(QStringLiteral("certificate-%1.pdf").arg(i));
        PXReport report;
        CertificateReport::prepare(report, definition, each[i]->name);
        report.setRowReplayLimit(replayLimit);
        auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
        output->setFileName(file);
        report.setOutput(output, true);
        QVERIFY2(report.runReport() && !report.hasError(), qPrintable(report.lastErrorMsg()));
        requests[i] = m_log->requests(each[i]->thread).mid(before);
        documents[i] = withoutCreationDate(file);
    }
    PXReportSystemVariables::setFixedNow(QDateTime());

    QVERIFY(documents[0].startsWith("%PDF-") && !documents[0].contains("/CreationDate"));
    QVERIFY(documents[1] == documents[0]);
    // The unit and the drives (in either order, the first's children after it), and the drives' states.
    QStringList opening;
    QStringList states;
    for (const QString &request : qAsConst(requests[0])) {
        QStringList &kind = request.contains(QLatin1String("AS State")) ? states : opening;
        if (!kind.contains(request))
            kind << request;
    }
    QCOMPARE(opening.size(), 2);
    QCOMPARE(states.size(), 30);
    switch (replayLimit) {
    case PXReportRowReplay::DefaultLimit:
        QCOMPARE(requests[0].size(), 32);
        QCOMPARE(requests[1], (QStringList{opening.join(Separator), states.join(Separator)}));
        break;
    case 0:
        QCOMPARE(requests[1], requests[0]);
        break;
    default:
        // What the run cannot keep it reads again, as one by one: the opening's statements ran ahead once, and
        // once more each as its source opened, and not a third time to be read from the start.
        QCOMPARE(requests[1].value(0), opening.join(Separator));
        for (const QString &statement : qAsConst(opening))
            QCOMPARE(runsOf(requests[1], statement), runsOf(requests[0], statement));
        break;
    }
#endif
}

void TestSqlBatch::unitSourcesGoWithTheOpening_data()
{
    QTest::addColumn<QStringList>("operators");
    QTest::addColumn<QString>("unitColumns");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("requests");

    // The cycle, both unit queries and the report's own statement; the drives of both; the operators.
    QTest::newRow("operators") << QStringList{QStringLiteral("ann"), QStringLiteral("o'neil")}
                               << "UnitID, LotID, AssetTag, ProductType, Manufacturer, Model, SerialNumber" << false
                               << 3;
    // Operators' names read from the drives' records that try to leave their quotes, their comment or their
    // statement (as short as a user name is): each look-up stays one statement, or goes alone.
    const QStringList hostile{QStringLiteral("ann"),
                              QStringLiteral("1; SELECT 2"),
                              QStringLiteral("x'; SELECT 2; #"),
                              QStringLiteral("\\'; SELECT 2;#"),
                              QStringLiteral("\\\"; SELECT 2;#"),
                              QStringLiteral("*/; SELECT 2;/*"),
                              QStringLiteral("\n; SELECT 2;-- "),
                              QStringLiteral("\u4e2d\\'; SELECT 2;#"),
                              QStringLiteral("/*!; SELECT 2*/"),
                              QStringLiteral("[x'; SELECT 2;]"),
                              QStringLiteral("`; SELECT 2; #")};
    QTest::newRow("hostile operators") << hostile
                                       << "UnitID, LotID, AssetTag, ProductType, Manufacturer, Model, SerialNumber"
                                       << false << 3;
    // It ends the opening's request and runs once more as its source opens, which reports it.
    QTest::newRow("a unit query that fails") << QStringList{QStringLiteral("ann")} << "UnitID, NoSuchColumn" << true
                                             << -1;
}

// The unit sources of a run tell the statements their openings send: what depends only on the report's
// parameters goes with the opening's request, what the rows of that request lead to in the next. The same
// rows, errors and statements as one by one, each statement exactly as its source sends it.
void TestSqlBatch::unitSourcesGoWithTheOpening()
{
    QFETCH(QStringList, operators);
    QFETCH(QString, unitColumns);
    QFETCH(bool, fails);
    QFETCH(int, requests);

    const QByteArray key("record key");
    constexpr quint32 Unit = 41;
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QString error;
    QVERIFY2(db.insert(QStringLiteral("Units"), {{QStringLiteral("UnitID"), Unit}, {QStringLiteral("LotID"), 4},
                                                 {QStringLiteral("SerialNumber"), QStringLiteral("HOST-1")}},
                       &error),
             qPrintable(error));
    for (int i = 0; i < operators.size(); ++i) {
        ErasureRecordFields fields;
        fields.serial = QStringLiteral("D-%1").arg(i);
        fields.time = QStringLiteral("2024-05-01 10:00:00");
        fields.user = operators.at(i);
        const QByteArray record = UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(fields), key);
        QVERIFY2(UnitRecordWriter::insertDevice(db, Unit, i, 5, record, {{QStringLiteral("Erased"), 3}}, &error),
                 qPrintable(error));
        QVERIFY2(db.insert(QStringLiteral("Users"), {{QStringLiteral("Username"), operators.at(i)},
                                                     {QStringLiteral("Name"), QStringLiteral("Name %1").arg(i)}},
                           &error),
                 qPrintable(error));
    }
    const QByteArray wipe = UnitRecordWriter::jsonWipeRecord("W-1", "Purge", "ann", "HOST-1");
    QVERIFY2(UnitRecordWriter::insertDevice(db, Unit, 20, 9, UnitRecordWriter::jsonRecordBase64(wipe, key),
                                            {{QStringLiteral("Erased"), 3}}, &error),
             qPrintable(error));
    const SessionPair sessions(db);
    QVERIFY2(sessions.isValid(), qPrintable(sessions.errorText()));
    const QString elements =
        QStringLiteral("<datasource id=\"u\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
                       "SELECT SerialNumber AS n FROM Units WHERE UnitID = $P{UnitID}</datasource>"
                       "<datasource id=\"ErasureData\" type=\"custom\" emptyIsForbidden=\"true\">SELECT %1 FROM Units WHERE UnitID = "
                       "$P{UnitID}</datasource>"
                       "<datasource id=\"ErasureDataNew\" type=\"custom\" allowEmpty=\"true\">SELECT UnitID, LotID, "
                       "AssetTag, ProductType, Manufacturer, Model FROM Units WHERE UnitID = $P{UnitID}</datasource>")
            .arg(unitColumns);
    const QString descriptor =
        QStringLiteral("$D{u.n}:$D{ErasureData.ecStorSerial}=$D{ErasureData.ecStorFullUser}/$D{ErasureDataNew.kwrSSerial}");
    const QVariantMap parameters{{QStringLiteral("UnitID"), Unit}};

    const Walk oneByOne = walk(*m_log, sessions.alone, elements, QStringLiteral("ErasureData"), descriptor, -1,
                               parameters, key);
    const Walk batched = walk(*m_log, sessions.together, elements, QStringLiteral("ErasureData"), descriptor, -1,
                              parameters, key);
    QCOMPARE(oneByOne.run.hasError, fails);
    QCOMPARE(batched.run.error, oneByOne.run.error);
    QCOMPARE(batched.run.rows, oneByOne.run.rows);
    if (!fails) {
        QCOMPARE(oneByOne.run.rows.size(), operators.size());
        QCOMPARE(oneByOne.run.rows.value(operators.size() - 1),
                 QStringLiteral("HOST-1:D-%1=Name %1/W-1").arg(operators.size() - 1));
    }
    QCOMPARE(countOf(db, QStringLiteral("Users")), operators.size());
    // One by one, every statement goes once; together the same, but the one that failed in a request, which
    // runs once more alone.
    QStringList statements = oneByOne.requests;
    statements.removeDuplicates();
    QCOMPARE(statements.size(), oneByOne.requests.size());
    const QString failed = QStringLiteral("SELECT %1 FROM Units WHERE UnitID = %2").arg(unitColumns).arg(Unit);
    for (const QString &statement : qAsConst(statements))
        QCOMPARE(runsOf(batched.requests, statement), 1 + (fails && statement == failed ? 1 : 0));
    if (fails) {
        // The server ends a request at its first error: what came after it there never ran, and the failed
        // statement ran twice.
        QList<qlonglong> expected = oneByOne.statements;
        expected.last() += 1;
        QCOMPARE(batched.statements, expected);
    } else {
        int sent = 0;
        for (const QString &request : batched.requests)
            sent += request.split(Separator).size();
        QCOMPARE(sent, statements.size());
        QCOMPARE(batched.statements, oneByOne.statements);
    }
    if (requests >= 0)
        QCOMPARE(batched.requests.size(), requests);
    qInfo("requests: %d one by one, %d together", int(oneByOne.requests.size()), int(batched.requests.size()));
}

QTEST_MAIN(TestSqlBatch)
#include "tst_sqlbatch.moc"
