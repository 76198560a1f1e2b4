/*
 * Runs the SQL data source of a report definition against real databases and compares its rows,
 * errors and connections with expected ones. Tests that use a table build one of four rows, add a
 * source to a definition and open it, after evaluating the query where references need values. A
 * failure comes back as false, with its text and code in the definition's error record.
 * ItemsBackend runs the same test on SQLite and on MariaDB, while tests that need sessions or the
 * parent column use MariaDB alone. The read-only guard, the attributes and the column names of a
 * query text are tested without a database.
 */
#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportsqldialect.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/datasourcerun.h"
#include "tests/support/sqlitemstable.h"
#include "tests/support/testservices.h"

namespace {

// The table Items (four rows, names as SqlItemsTable's) behind one driver, on a connection that the
// definition names as the application's own: the test MariaDB, whose driver tells a result's size,
// or an SQLite file, whose driver cannot.
class ItemsBackend
{
public:
    // Any early return leaves m_valid false and the reason in m_error, so a caller has to ask
    // isValid() before it uses the rest. REQUIRE_BACKEND does that.
    explicit ItemsBackend(const QString &driver)
    {
        if (driver == QLatin1String("QMYSQL")) {
            m_mysql = std::make_unique<SqlItemsTable>();
            if (!m_mysql->isValid()) {
                m_error = m_mysql->errorText();
                return;
            }
            m_connectionName = m_mysql->connectionName();
        } else {
            // The name is fixed, so two SQLite backends must not live at once: addDatabase() with
            // a name in use replaces the connection registered under it.
            m_connectionName = QStringLiteral("report_sqlite");
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
            db.setDatabaseName(m_folder.filePath(QStringLiteral("items.db")));
            if (!m_folder.isValid() || !db.open()) {
                m_error = db.lastError().text();
                return;
            }
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("CREATE TABLE Items (id INTEGER PRIMARY KEY, name TEXT)"))) {
                m_error = query.lastError().text();
                return;
            }
            // The names come from SqlItemsTable, so both backends hold the same texts. Ids count
            // from 1: the name at index 0 gets id 1, the one at index 3 gets id 4. This table has
            // only id and name, so a query on parent cannot run here.
            const QStringList names = SqlItemsTable::names();
            for (int i = 0; i < names.size(); ++i) {
                query.prepare(QStringLiteral("INSERT INTO Items (id, name) VALUES (?, ?)"));
                query.addBindValue(i + 1);
                query.addBindValue(names.at(i));
                if (!query.exec()) {
                    m_error = query.lastError().text();
                    return;
                }
            }
        }
        // From here on a source in its default mode finds the database through the definition, by
        // the connection name given as the last value. The evaluator needs the same definition to
        // look up the references in a query.
        m_def.setConnectionValues(QStringLiteral("1"), QByteArray(), m_connectionName);
        m_evaluator.setReportDef(&m_def);
        m_valid = true;
    }

    ~ItemsBackend()
    {
        // With MariaDB the connection belongs to SqlItemsTable, so nothing is removed here. For
        // SQLite the file is closed in the destructor's body, which runs before m_folder is
        // destroyed and deletes the folder with items.db in it.
        if (m_mysql)
            return;
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }

    bool isValid() const { return m_valid; }
    QString errorText() const { return m_error; }
    QString connectionName() const { return m_connectionName; }
    // The false keeps Qt from opening a closed connection as a side effect of asking for it.
    QSqlDatabase connection() const { return QSqlDatabase::database(m_connectionName, false); }
    PXReportDef &def() { return m_def; }
    QString errorMessage() const { return m_def.errorRecord()->errorMessage(); }

    // Gives -1 when the count itself fails. A test that expects 4 then fails too, instead of
    // taking a broken connection for an unchanged table.
    int rowsLeft() const
    {
        QSqlQuery query(connection());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM Items")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    // Hands a new source to the definition, unevaluated and closed. The id is always "q", so a
    // test adds one source per backend. Forward-only mode is set here because it has to be known
    // before the query runs.
    PXReportSQLDataSource *addSource(const QString &query, bool forwardOnly = false)
    {
        auto *source = new PXReportSQLDataSource(&m_def);
        source->setId(QStringLiteral("q"));
        source->setSpecification(query);
        source->setForwardOnly(forwardOnly);
        m_def.addDataSource(source);
        return source;
    }

    // Evaluation comes first because it puts values in place of the references, and open() then
    // runs the result. The source is left before its first row, which
    // rowsAreCountedWhenTheDriverCannotTell() relies on.
    bool openSource(PXReportSQLDataSource *source)
    {
        source->evaluate(&m_evaluator);
        return source->open();
    }

private:
    // Members are destroyed in reverse order, so the definition and the evaluator go before the
    // table and the connection that they work on. Keep m_mysql and m_folder above m_def.
    std::unique_ptr<SqlItemsTable> m_mysql;
    QTemporaryDir m_folder;
    QString m_connectionName;
    PXReportDef m_def;
    PXReportEvaluator m_evaluator;
    QString m_error;
    bool m_valid = false;
};

// Declares a variable named backend in the calling function, so it stands once, at the function's
// outer level, and cannot be wrapped in a block. QSKIP and QVERIFY2 leave the function they are
// written in, so it belongs in the test function itself and not in a helper.
#define REQUIRE_BACKEND(driver)                                                                                   \
    if (driver == QLatin1String("QMYSQL"))                                                                        \
        PELORIN_REQUIRE_SERVICE("mariadb");                                                                       \
    else if (!QSqlDatabase::isDriverAvailable(driver))                                                            \
        QSKIP("no SQLite driver");                                                                                \
    ItemsBackend backend(driver);                                                                                 \
    QVERIFY2(backend.isValid(), qPrintable(backend.errorText()))

// One row of test data for each driver in turn.
void forEachBackend(const std::function<void(const QString &driver, const QByteArray &tag)> &addRows)
{
    // The tag drops the leading Q: "QSQLITE" becomes "sqlite: " and "QMYSQL" becomes "mysql: ".
    // Put before a row's name, it keeps the names of the two drivers' rows apart.
    for (const char *driver : {"QSQLITE", "QMYSQL"})
        addRows(QString::fromLatin1(driver), QByteArray(driver).toLower().mid(1) + ": ");
}

// An external source on the test database, as its connection data in a definition.
void pointAtTestDatabase(PXReportSQLDataSource *source, const TestDatabase &db)
{
    // External mode makes the source open a connection of its own from these values instead of
    // using one of the application's. Ids and connect options are left alone. A test that wants
    // one value to be wrong has to set it after this call, which overwrites driver, host, port,
    // database, user and password.
    source->setConnectionMode(PXReportSQLDataSource::ExternalConnection);
    source->setDriverName(QStringLiteral("QMYSQL"));
    source->setHostName(db.host());
    source->setPort(QString::number(db.port()));
    source->setDatabaseName(db.databaseName());
    source->setUserName(db.user());
    source->setPassword(db.password());
}

// The rows of the table column "id" that the source walks from its first row on.
QStringList idsOf(PXReportSQLDataSource *source)
{
    return SqlItemsTable::column(source, QStringLiteral("id"));
}

} // namespace

// Qt Test calls each private slot as a test and first runs the slot of the same name with _data,
// if there is one, to get its rows. The pairing goes by name, so both must be renamed together.
// The class has no fields: each test builds what it needs and none depends on another having run.
class TestSqlDataSource : public QObject
{
    Q_OBJECT

private slots:
    void splicedValues_data();
    void splicedValues();
    void readOnlyGuard_data();
    void readOnlyGuard();
    void refusedStatementsChangeNothing_data();
    void refusedStatementsChangeNothing();
    void rowsAreCountedWhenTheDriverCannotTell_data();
    void rowsAreCountedWhenTheDriverCannotTell();
    void emptyResultPrintsNoRow_data();
    void emptyResultPrintsNoRow();
    void lostConnectionFailsTheRun_data();
    void lostConnectionFailsTheRun();
    void childQueryFollowsForeignKey();
    void navigation();
    void forwardOnlyKeepsOneStepBack();
    void valuesAndColumns();
    void columnNamesOfQueryText();
    void readsItsAttributes();
    void internalConnectionChoice();
    void externalConnectionsAreUniquePerOpening();
    void externalConnectionFailures();
    void executionErrorNamesTheQuery();
    void fileDatabaseIsRelativeToCurrentFolder();
};

// Each row gives a query, the value of parameter v and the names that must come back. A value may
// change what is compared but never the structure of the statement, so rows whose value contains
// SQL expect either no name or just the one the query would select anyway.
void TestSqlDataSource::splicedValues_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");

    // The four forms differ in what surrounds the reference. Inside quotes the value has to be
    // escaped for that literal; a bare reference takes a number as it stands and makes anything
    // else a literal with quotes of its own.
    const QString quoted = QStringLiteral("select name from Items where name = '$P{v}' order by id");
    const QString doubleQuoted = QStringLiteral("select name from Items where name = \"$P{v}\" order by id");
    const QString bare = QStringLiteral("select name from Items where name = $P{v} order by id");
    const QString byId = QStringLiteral("select name from Items where id = $P{v} order by id");

    QTest::newRow("number as it is") << byId << "2" << QStringList{"O'Brien"};
    // Becomes id < -1 + 3, that is id < 2, which leaves alpha. A negative number has to stay a
    // number here, since the query calculates with it.
    QTest::newRow("negative number") << QStringLiteral("select name from Items where id < $P{v} + 3 order by id")
                                     << "-1" << QStringList{"alpha"};
    QTest::newRow("decimal number") << QStringLiteral("select name from Items where id < $P{v} order by id") << "2.5"
                                    << QStringList{"alpha", "O'Brien"};
    QTest::newRow("apostrophe in quoted reference") << quoted << "O'Brien" << QStringList{"O'Brien"};
    QTest::newRow("apostrophe in bare reference") << bare << "O'Brien" << QStringList{"O'Brien"};
    QTest::newRow("double quote in double-quoted reference") << doubleQuoted << "gamma \"g\""
                                                             << QStringList{"gamma \"g\""};
    QTest::newRow("backslash in quoted reference") << quoted << "back\\slash" << QStringList{"back\\slash"};
    // Put in unescaped, this value would end the literal and add a condition that holds for all
    // rows, giving four names. Escaped, the whole text is compared as one name, and no row has it.
    QTest::newRow("quote breaking out of literal") << quoted << "x' OR '1'='1" << QStringList{};
    QTest::newRow("backslash-quote breaking out") << quoted << "\\' OR 1=1 -- " << QStringList{};
    // The value is no number, so the query compares id with the literal '1 OR 1=1'. MariaDB
    // converts that to a number by its leading digits, which gives 1 and so alpha. Were the text
    // put in as it is, all four names would come back.
    QTest::newRow("condition in bare reference") << byId << "1 OR 1=1" << QStringList{"alpha"};
    QTest::newRow("comment in bare reference") << bare << "'' OR 1=1 -- " << QStringList{};
    QTest::newRow("line break out of a comment")
        << QStringLiteral("select name from Items -- note $P{v}\nwhere id = 1") << "\nor 1=1" << QStringList{"alpha"};
    // The value must not close the comment around it. It stays part of the comment, so the
    // condition id = 1 after it still picks alpha. The row before asks the same of a line break in
    // a line comment.
    QTest::newRow("end of block comment")
        << QStringLiteral("select name from Items /* $P{v} */ where id = 1") << "*/ or 1=1 /*" << QStringList{"alpha"};
    // Between backquotes the value is the name of a column and not a text: the query reads the
    // column name and returns alpha.
    QTest::newRow("backquoted identifier") << QStringLiteral("select `$P{v}` from Items where id = 1")
                                           << "name" << QStringList{"alpha"};
    QTest::newRow("missing parameter is empty")
        << QStringLiteral("select name from Items where name = '$P{missing}'") << "" << QStringList{};
}

void TestSqlDataSource::splicedValues()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, query);
    QFETCH(QString, value);
    QFETCH(QStringList, names);

    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    // The parameter has to exist before the source is opened, because that is when the query runs
    // with its value.
    items.def().addParameter(QStringLiteral("v"), value);
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"), query);
    QVERIFY2(items.openSource(source), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(source, QStringLiteral("name")), names);
    // The definition's text keeps its reference for the next run.
    QCOMPARE(source->specification(), query);
}

void TestSqlDataSource::readOnlyGuard_data()
{
    // Which servers take the text as one statement that only reads: m MySQL and MariaDB, s SQLite,
    // p PostgreSQL, t Transact-SQL (SQL Server, Sybase), o Oracle, d others (DB2, InterBase).
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("acceptedBy");
    // Use this constant for a row that all servers accept. readOnlyGuard() compares the whole text
    // with "msptod" to decide what an unknown server type should answer, so the same letters in
    // another order would make the row fail.
    const QString all = QStringLiteral("msptod");

    QTest::newRow("select") << "select * from t" << all;
    QTest::newRow("select for update") << "SELECT * FROM t FOR UPDATE" << all;
    QTest::newRow("blanks and parenthesis") << "  \n\t( (select 1) union (select 2))" << all;
    QTest::newRow("block comment") << "/* who */ select 1" << all;
    // Only MySQL and MariaDB take # as the start of a comment. For the others the statement begins
    // with that character and not with a reading word.
    QTest::newRow("line comments") << "-- one\n# two\nSELECT 1" << "m";
    QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << all;
    QTest::newRow("show") << "show tables" << all;
    QTest::newRow("describe") << "describe Items" << all;
    QTest::newRow("explain") << "explain select 1" << all;
    QTest::newRow("final semicolon") << "select 1;  " << all;
    QTest::newRow("comment after final semicolon") << "select 1; -- done\n /* really */" << all;
    // The rows down to "set" begin with a word that does not read, in any case and after any
    // blanks, and no server accepts them.
    QTest::newRow("delete any case") << "  DeLeTe from t" << "";
    QTest::newRow("insert") << "insert into t values (1)" << "";
    QTest::newRow("update") << "update t set a = 1" << "";
    QTest::newRow("truncate") << "truncate t" << "";
    QTest::newRow("drop") << "drop table t" << "";
    QTest::newRow("replace") << "replace into t values (1)" << "";
    QTest::newRow("call") << "call p()" << "";
    QTest::newRow("set") << "set @a = 1" << "";
    // One final semicolon is allowed, with blanks or comments after it. Any further statement is
    // refused, even one that reads, and so is a second semicolon with nothing behind it.
    QTest::newRow("second statement") << "select 1; delete from t" << "";
    QTest::newRow("second reading statement") << "select 1; select 2" << "";
    QTest::newRow("two semicolons") << "select 1;;" << "";
    // The semicolon inside the comment does not count, but the one after it does, and the line
    // comment ends before the update.
    QTest::newRow("second statement after comment") << "select 1 /* ; */; -- x\n update t set a=1" << "";
    QTest::newRow("semicolon inside literal") << "select 'a; delete from t'" << all;
    QTest::newRow("executable comment") << "/*! delete from t */" << "";
    QTest::newRow("executable comment after semicolon") << "select 1; /*!50000 delete from t */" << "sptod";
    QTest::newRow("word only starting like select") << "selectx 1" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only a comment") << "-- nothing" << "";
    // A text whose literal never closes is refused by each server's reading, as nobody can tell
    // where the statement ends.
    QTest::newRow("literal left open") << "select 'abc" << "";
    // Joined from QStrings because a plain C string would end at the NUL, and the row would then
    // test just "select 1".
    QTest::newRow("nul character") << QStringLiteral("select 1") + QChar(0) + QStringLiteral(" from t") << "";
    // The examples of the fault: both hide a second statement from MySQL's reading.
    QTest::newRow("backslash before quote") << "SELECT '\\'; DELETE FROM t; --'" << "";
    // For MySQL everything after # is a comment, so a single SELECT remains. For the others the
    // semicolon separates a DELETE.
    QTest::newRow("hash comment") << "SELECT 1 # 2; DELETE FROM t" << "m";
    // Comments by each server's rules.
    QTest::newRow("dash without blank") << "SELECT 1 --1; DELETE FROM t" << "sptod";
    // MySQL's comment runs on to the line feed. The quote after the carriage return is part of it,
    // and the DELETE stands in the open. For the others # begins no comment, so that quote opens a
    // literal which holds the DELETE up to the last quote.
    QTest::newRow("hash comment to carriage return") << "SELECT 1 # x\r'\n; DELETE FROM t; -- '" << "sptod";
    // Here the letters differ by where a -- comment ends. For p, o and d the carriage return ends
    // it, and the quote then opens a literal around the DELETE. For m, s and t it ends at the line
    // feed, which leaves the DELETE as a second statement.
    QTest::newRow("dash comment to carriage return") << "SELECT 1 -- x\r'\n; DELETE FROM t; -- '" << "pod";
    QTest::newRow("nested block comment") << "SELECT 1 /* /* */ ' */ ; DELETE FROM t; --'" << "msod";
    // Literals and names by each server's rules.
    QTest::newRow("backslash escapes off") << "SELECT 'a\\' , '; DELETE FROM t; --'" << "stod";
    // The C++ text '\\' is a single backslash in SQL. In PostgreSQL the E prefix makes it an
    // escape, so the literal runs to the last quote. Without the prefix p has to pass with the
    // backslash read both as an escape and as a character, and so does m; that is why both refuse
    // the plain literals of "backslash before quote" and "backslash escapes off".
    QTest::newRow("escape string") << "SELECT E'\\'; DELETE FROM t; --'" << "p";
    QTest::newRow("dollar quotes") << "SELECT $x$a;b$x$" << "p";
    // The reverse of the row before: PostgreSQL closes the literal at the second $$ and meets the
    // DELETE. The others see two odd characters and then a literal from the first quote to the
    // last.
    QTest::newRow("dollar quote hiding a quote") << "SELECT $$'$$; DELETE FROM t; --'" << "mstod";
    // A dollar quote's name cannot begin with a digit, so $1 is a parameter in PostgreSQL and
    // hides nothing.
    QTest::newRow("parameter is no dollar quote") << "SELECT $1; DELETE FROM t; --$1" << "";
    // SQLite and Transact-SQL read the brackets as a name with a semicolon in it. For the others
    // the semicolon separates statements.
    QTest::newRow("bracketed name") << "SELECT [a;b] FROM t" << "st";
    // MariaDB's MSSQL mode reads [...] as a name, where the others see a literal begin.
    QTest::newRow("bracketed name hiding a quote") << "SELECT 1 AS [x'] ; DELETE FROM t; -- '" << "pod";
    // In Transact-SQL ]] stands for one bracket inside the name, so the name is a]' and the DELETE
    // after it is a statement. SQLite ends the name at the first bracket, and the quote then opens
    // a literal around the DELETE. MySQL is refused because its MSSQL mode has to pass as well.
    QTest::newRow("doubled bracket in a name") << "SELECT 1 AS [a]]'] ; DELETE FROM t; -- '" << "spod";
    // Oracle's q'[ ends at ]' only, so neither the apostrophe nor the semicolon inside counts.
    QTest::newRow("quote operator") << "SELECT q'[it's; fine]' FROM dual" << "o";
    // Digits where a reading tells them apart: a number put into a dollar quote's name or a q-quote's
    // delimiter makes another literal.
    QTest::newRow("dollar quotes named by digits") << "SELECT $a1$x$a2$; DELETE FROM t; --$a1$" << "p";
    // The literal begins with q'1 and ends at 1', so 2' does not close it. A shape that wrote the
    // same digit for both would end it at the 2 and leave a quote open, and the shape would be
    // refused where the text is accepted.
    QTest::newRow("quote operator of a digit") << "SELECT q'1it's; 2' 1' FROM dual" << "o";
    QTest::newRow("executable comment of a version") << "select 1 /*!80023 into outfile '/tmp/x' */" << "sptod";
    // Reading words that still write a file or change rows.
    QTest::newRow("into outfile") << "SELECT * FROM Units INTO OUTFILE '/tmp/u.csv'" << "";
    // The words may be parted by a line break, and a parenthesis around the SELECT does not hide
    // them.
    QTest::newRow("into dumpfile in parenthesis") << "(select Data from t into\n dumpfile '/tmp/x')" << "";
    QTest::newRow("into outfile in executable comment") << "select 1 /*!50000 into outfile '/tmp/x' */" << "sptod";
    QTest::newRow("into outfile inside a literal") << "select 'into outfile' as a" << all;
    // INTO @a sets a session variable in MySQL and changes no table. INTO with a plain name, as in
    // the next row, creates a table on servers such as PostgreSQL and SQL Server; MySQL has no
    // such form.
    QTest::newRow("into variable") << "select 1 into @a" << "m";
    QTest::newRow("into a new table") << "SELECT * INTO copy FROM t" << "m";
    // WITH may introduce a changing statement or contain one, so its first word alone proves
    // nothing.
    QTest::newRow("with then delete") << "WITH x AS (SELECT 1 AS a) DELETE FROM t WHERE a IN (SELECT a FROM x)" << "";
    QTest::newRow("with then update") << "with recursive x (n) as (select 1) update t set a = 1" << "";
    QTest::newRow("with deleting cte") << "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d" << "";
    QTest::newRow("with delete word in cte") << "WITH x AS (SELECT `delete` FROM t) SELECT * FROM x" << "mspod";
    // Transact-SQL needs no separator between statements, so this text is a SELECT and a DELETE
    // there. For t a changing word therefore counts wherever it stands outside literals and names,
    // and the rows with the backquoted word, the INSERT function and a plain EXPLAIN DELETE are
    // refused as well.
    QTest::newRow("statement without separator") << "SELECT 1 DELETE FROM t" << "mspod";
    QTest::newRow("insert function") << "SELECT CONCAT(INSERT(name, 1, 1, 'X'), '.') FROM t" << "mspod";
    // EXPLAIN ANALYZE runs the statement it explains.
    QTest::newRow("explain analyze delete") << "EXPLAIN ANALYZE DELETE t FROM t JOIN u ON u.a = t.a" << "";
    // ANALYZE counts wherever it stands among the options of EXPLAIN; the next row has it in
    // parentheses and in its other spelling.
    QTest::newRow("explain format analyze update") << "explain format=tree analyze update t, u set t.a = 1" << "";
    QTest::newRow("explain analyse") << "EXPLAIN (ANALYSE) DELETE FROM t" << "";
    QTest::newRow("explain delete") << "explain delete from t" << "mspod";
}

// Reads each text once per server type, then reads its shape the same way. QFAIL is used in place
// of QCOMPARE so that the message can name the server type that disagreed.
void TestSqlDataSource::readOnlyGuard()
{
    QFETCH(QString, query);
    QFETCH(QString, acceptedBy);
    // Two letters stand for two types each, t for SQL Server and Sybase, d for DB2 and InterBase.
    // An empty acceptedBy contains no letter, so all eight types must refuse the text.
    const struct
    {
        char letter;
        QSqlDriver::DbmsType dbms;
    } types[] = {{'m', QSqlDriver::MySqlServer}, {'s', QSqlDriver::SQLite},      {'p', QSqlDriver::PostgreSQL},
                 {'t', QSqlDriver::MSSqlServer}, {'t', QSqlDriver::Sybase},      {'o', QSqlDriver::Oracle},
                 {'d', QSqlDriver::DB2},         {'d', QSqlDriver::Interbase}};
    for (const auto &type : types) {
        const bool expected = acceptedBy.contains(QLatin1Char(type.letter));
        if (PXReportSQLDataSource::isReadOnlyStatement(query, type.dbms) != expected)
            QFAIL(qPrintable(QStringLiteral("DBMS type %1: expected %2").arg(type.dbms).arg(expected)));
        // A source checks the shape of its statements once: the shape must read as the text does.
        if (PXReportSQLDataSource::isReadOnlyStatement(PXReportSqlDialect::readingShape(query, type.dbms), type.dbms)
            != expected)
            QFAIL(qPrintable(QStringLiteral("DBMS type %1: the shape reads otherwise").arg(type.dbms)));
    }
    // Without a known type every reading must agree; the call without one reads as the Quarrix database.
    QCOMPARE(PXReportSQLDataSource::isReadOnlyStatement(query, QSqlDriver::UnknownDbms),
             acceptedBy == QLatin1String("msptod"));
    QCOMPARE(PXReportSQLDataSource::isReadOnlyStatement(query), acceptedBy.contains(QLatin1Char('m')));
}

// These rows hold texts that the guard has to stop before the driver sees them. The column
// sessionSetup is a statement to run first on the same connection, or empty.
void TestSqlDataSource::refusedStatementsChangeNothing_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("sessionSetup");
    QTest::addColumn<QString>("query");
    forEachBackend([](const QString &driver, const QByteArray &tag) {
        QTest::newRow(tag + "delete") << driver << QString() << "  delete from Items";
        // The MySQL driver runs several statements of one text.
        QTest::newRow(tag + "select then delete") << driver << QString() << "select 1; delete from Items";
        QTest::newRow(tag + "delete in executable comment") << driver << QString() << "/*!delete from Items*/";
        QTest::newRow(tag + "backslash before quote") << driver << QString() << "SELECT '\\'; DELETE FROM Items; --'";
    });
    // For SQLite only: MySQL reads everything after the # as a comment and would accept this text
    // as one SELECT.
    QTest::newRow("sqlite: hash comment") << "QSQLITE" << QString() << "SELECT 1 # 2; DELETE FROM Items";
    // A session that reads backslashes as characters runs the DELETE of this text.
    QTest::newRow("mysql: backslash before quote, no backslash escapes")
        << "QMYSQL" << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"
        << "SELECT '\\'; DELETE FROM Items; --'";
    // A session in MSSQL mode runs the DELETE of this one.
    QTest::newRow("mysql: bracketed name hiding a quote, MSSQL mode")
        << "QMYSQL" << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',MSSQL')" << "SELECT 1 AS [x'] ; DELETE FROM Items; -- '";
}

void TestSqlDataSource::refusedStatementsChangeNothing()
{
    QFETCH(QString, driver);
    QFETCH(QString, sessionSetup);
    QFETCH(QString, query);
    REQUIRE_BACKEND(driver);
    // The mode belongs to a session, so it has to be set on the very connection that the
    // definition names and the source will use.
    if (!sessionSetup.isEmpty()) {
        QSqlQuery setup(backend.connection());
        QVERIFY2(setup.exec(sessionSetup), qPrintable(setup.lastError().text()));
    }
    PXReportSQLDataSource *source = backend.addSource(query);
    QVERIFY(!backend.openSource(source));
    QVERIFY(!source->isOpened());
    // The message quotes the statement without its outer blanks: "  delete from Items" is reported
    // as "delete from Items".
    QCOMPARE(backend.errorMessage(), QStringLiteral("Not a valid SQL statement: %1").arg(query.trimmed()));
    // A statement that fails on the server leaves a code other than 0. Code 0 together with this
    // text shows that the refusal came from the guard, and the row count shows that nothing ran.
    QCOMPARE(backend.def().errorRecord()->errorCode(), 0);
    QCOMPARE(backend.rowsLeft(), 4);
}

void TestSqlDataSource::rowsAreCountedWhenTheDriverCannotTell_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("forwardOnly");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    forEachBackend([](const QString &driver, const QByteArray &tag) {
        // Each driver gets its rows in both modes. Forward-only is the harder one for SQLite,
        // where the driver gives no size and the cursor cannot return to a row it has passed.
        for (const bool forwardOnly : {false, true}) {
            const QByteArray name = tag + (forwardOnly ? "forward-only, " : "");
            QTest::newRow(name + "no row") << driver << forwardOnly << "SELECT id FROM Items WHERE 1=0" << QStringList();
            QTest::newRow(name + "one row") << driver << forwardOnly << "SELECT id FROM Items WHERE id = 3"
                                            << QStringList{"3"};
            QTest::newRow(name + "all rows") << driver << forwardOnly << "SELECT id FROM Items ORDER BY id"
                                             << QStringList{"1", "2", "3", "4"};
        }
    });
}

void TestSqlDataSource::rowsAreCountedWhenTheDriverCannotTell()
{
    QFETCH(QString, driver);
    QFETCH(bool, forwardOnly);
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    REQUIRE_BACKEND(driver);
    PXReportSQLDataSource *source = backend.addSource(query, forwardOnly);
    QVERIFY2(backend.openSource(source), qPrintable(backend.errorMessage()));
    // Asked before any row is fetched, then after all rows were walked, and once more from the
    // middle after a refresh. The answer must be the same each time.
    QCOMPARE(source->rowCount(), ids.size());
    QCOMPARE(source->size(), ids.size());
    // Counting moves nothing: the source is still before its first row.
    QVERIFY(!source->isValid());
    QCOMPARE(source->hasNext(), !ids.isEmpty());
    QCOMPARE(idsOf(source), ids);
    QCOMPARE(source->rowCount(), ids.size());

    // Counted again after a refresh, and from the middle of the rows.
    QVERIFY(source->update());
    // The sources here have no row, one row or four. The block below reads ids.at(2), so a new
    // data row with more than one id needs at least three.
    if (ids.size() > 1) {
        QVERIFY(source->first());
        QVERIFY(source->next());
    }
    QCOMPARE(source->rowCount(), ids.size());
    if (ids.size() > 1) {
        // first() and next() led to the second row, id 2. The count in between must leave the
        // source there, so the value is still 2 and the following next() gives 3, not a row
        // further on.
        QCOMPARE(source->value(QStringLiteral("id")).toString(), ids.at(1));
        QVERIFY(source->next());
        QCOMPARE(source->value(QStringLiteral("id")).toString(), ids.at(2));
    }
}

void TestSqlDataSource::emptyResultPrintsNoRow_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("emptyIsForbidden");
    QTest::addColumn<QStringList>("rows");
    // Three conditions, with an empty result allowed and forbidden, on each driver. Only the pair
    // of 1=0 and forbidden is to fail.
    forEachBackend([](const QString &driver, const QByteArray &tag) {
        for (const bool forbidden : {false, true}) {
            const QByteArray name = tag + (forbidden ? "empty forbidden, " : "");
            QTest::newRow(name + "no row") << driver << "1=0" << forbidden << QStringList();
            QTest::newRow(name + "one row") << driver << "id = 2" << forbidden << QStringList{"2"};
            QTest::newRow(name + "all rows") << driver << "1=1" << forbidden << QStringList{"1", "2", "3", "4"};
        }
    });
}

void TestSqlDataSource::emptyResultPrintsNoRow()
{
    QFETCH(QString, driver);
    QFETCH(QString, condition);
    QFETCH(bool, emptyIsForbidden);
    QFETCH(QStringList, rows);
    REQUIRE_BACKEND(driver);
    // The two values are filled in by one arg() call, which replaces %1 and %2 in a single pass,
    // so a percent sign in the condition would not be taken for a placeholder.
    const QString element = QStringLiteral("<datasource id=\"q\" type=\"sql\" emptyIsForbidden=\"%1\">"
                                           "SELECT id FROM Items WHERE %2 ORDER BY id</datasource>")
                                .arg(emptyIsForbidden ? QStringLiteral("true") : QStringLiteral("false"), condition);
    const QString connection = backend.connectionName();
    // Here a whole report runs instead of a bare source: the detail is bound to q and prints its
    // id column. The report gets the backend's connection name, so the query reads the table that
    // the backend created.
    const DetailRun run = runDetail(element, QStringLiteral("q"), QStringLiteral("$D{q.id}"), [&connection](PXReport &report) {
        report.setConnectionInfo(QStringLiteral("1"), QByteArray(), connection);
    });
    QCOMPARE(run.rows, rows);
    // An empty result by itself is a success that prints nothing. It becomes an error only if the
    // source forbids it, and a result with rows is untouched by that attribute.
    const bool refused = rows.isEmpty() && emptyIsForbidden;
    QCOMPARE(run.result, !refused);
    QCOMPARE(run.hasError, refused);
    if (refused)
        QCOMPARE(run.error, QStringLiteral("Data not found in datasource: q"));
}

void TestSqlDataSource::lostConnectionFailsTheRun_data()
{
    QTest::addColumn<int>("mode");
    // The mode travels as an int so that the column needs no registered enum type.
    QTest::newRow("internal") << int(PXReportSQLDataSource::InternalConnection);
    QTest::newRow("external") << int(PXReportSQLDataSource::ExternalConnection);
}

void TestSqlDataSource::lostConnectionFailsTheRun()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(int, mode);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    TestDatabase &db = items.database();
    // The definition asks for reconnection: a new session would have lost the run's variables.
    PXReportSQLDataSource *source =
        items.addSource(QStringLiteral("ids"), QStringLiteral("SELECT CONNECTION_ID(), @step"));
    // Of these two options only the timeout may reach the driver. The comparison below expects the
    // connection's options to be exactly the timeout, with no separator left over.
    source->setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_RECONNECT=1"));
    if (mode == PXReportSQLDataSource::ExternalConnection) {
        pointAtTestDatabase(source, db);
    } else {
        // Opened by the source, with the definition's options.
        db.connection(items.connectionName()).close();
    }
    QVERIFY2(items.openSource(source), qPrintable(items.errorMessage()));
    // An external connection gets its name from the source when it opens, so the name can be asked
    // for only after openSource().
    const QString name = mode == PXReportSQLDataSource::ExternalConnection ? source->externalConnectionName()
                                                                           : items.connectionName();
    QSqlDatabase connection = QSqlDatabase::database(name, false);
    QVERIFY(!connection.connectOptions().contains(QLatin1String("RECONNECT")));
    QCOMPARE(connection.connectOptions(), QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    // The variable is set through the same connection and then read by the source's own query. The
    // value 1 proves that both share one session and that update() keeps it.
    QSqlQuery step(connection);
    QVERIFY(step.exec(QStringLiteral("SET @step = 1")));
    QVERIFY(source->update());
    QVERIFY(source->first());
    QCOMPARE(source->value(1).toInt(), 1);

    // Column 0 is the id of the source's session, which KILL then ends on the server. The next
    // update() has to report this: the driver's text, a line break, the query, and a code other
    // than 0.
    const QString session = source->value(0).toString();
    QString error;
    QVERIFY2(db.exec(QStringLiteral("KILL %1").arg(session), &error), qPrintable(error));
    QVERIFY(!source->update());
    QVERIFY2(!items.errorMessage().isEmpty(), "the driver's text");
    QVERIFY2(items.errorMessage().endsWith(QLatin1String("\nSELECT CONNECTION_ID(), @step")),
             qPrintable(items.errorMessage()));
    QVERIFY(items.def().errorRecord()->errorCode() != 0);
    // And the session that was lost is not quietly replaced.
    QVERIFY(!source->update());
}

void TestSqlDataSource::childQueryFollowsForeignKey()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    // Both {ID} and {PK} take the foreign key's value. With key 10 the query asks for parent = 10
    // or name = '10', which gives the two rows of that parent.
    PXReportSQLDataSource *child = items.addSource(
        QStringLiteral("child"),
        QStringLiteral("select name from Items where parent = {ID} or name = '{PK}' order by id"));
    child->setForeignKeyValue(QStringLiteral("10"));
    QVERIFY2(items.openSource(child), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), (QStringList{"alpha", "O'Brien"}));

    // update() alone runs the query with the new key; evaluate() is needed only when the text or a
    // parameter has changed.
    child->setForeignKeyValue(QStringLiteral("20"));
    QVERIFY(child->update());
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), (QStringList{"gamma \"g\"", "back\\slash"}));

    // A key that is no number is a literal, inside the query's quotes and outside them.
    child->setForeignKeyValue(QStringLiteral("O'Brien"));
    // The key becomes 'O''Brien' in both places. As a parent it matches no row, as a name it
    // matches one.
    QVERIFY2(child->update(), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), QStringList{"O'Brien"});

    // A key that came before gives its rows again, also once the query is evaluated again as the
    // relation does before each refresh; a value that changed meanwhile is the one put in.
    child->setForeignKeyValue(QStringLiteral("10"));
    child->evaluate(&items.evaluator());
    QVERIFY(child->update());
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), (QStringList{"alpha", "O'Brien"}));
    child->setSpecification(QStringLiteral("select name from Items where parent = {ID} and name <> $P{skip} order by id"));
    items.def().addParameter(QStringLiteral("skip"), QStringLiteral("alpha"));
    child->evaluate(&items.evaluator());
    QVERIFY(child->update());
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), QStringList{"O'Brien"});
    // Adding the parameter again replaces its value. The key is still 10 and the query text is the
    // same, so rows remembered by either of them alone would wrongly give O'Brien here. The
    // parameter decides: parent 10 has alpha and O'Brien, and without O'Brien alpha remains.
    items.def().addParameter(QStringLiteral("skip"), QStringLiteral("O'Brien"));
    child->evaluate(&items.evaluator());
    QVERIFY(child->update());
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), QStringList{"alpha"});
    QCOMPARE(child->executedQuery(), QStringLiteral("select name from Items where parent = 10 and name <> 'O''Brien' order by id"));
}

void TestSqlDataSource::navigation()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"),
                                                    QStringLiteral("select id, name from Items order by id"));
    QVERIFY(items.openSource(source));
    QCOMPARE(source->rowCount(), 4);
    // openSource() of SqlItemsTable leaves the source on its first row, unlike the one of
    // ItemsBackend, so a value can be read at once.
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    // A step that fails at either end returns false and leaves the current row as it is, and
    // hasNext() only looks ahead. The values read after each call check this.
    QVERIFY(!source->previous());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(source->hasNext());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(source->last());
    QVERIFY(!source->hasNext());
    QVERIFY(!source->next());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 4);
    // Rows are counted from 0, so seek(1) is the row with id 2. Position -1 is the place before
    // the first row: seek() accepts it, no row is current there, and next() leads to the first
    // one.
    QVERIFY(source->seek(1));
    QCOMPARE(source->currentRow(), 1);
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 2);
    QVERIFY(source->seek(-1));
    QVERIFY(!source->isValid());
    QVERIFY(source->next());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(!source->open()); // a second open without close
    QVERIFY(source->close());
    QVERIFY(!source->isOpened());
    QCOMPARE(source->rowCount(), 0);
}

void TestSqlDataSource::forwardOnlyKeepsOneStepBack()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(
        QStringLiteral("items"), QStringLiteral("select id from Items where id <= 3 order by id"));
    // Set before the source is opened, since the mode has to be known when the query runs.
    source->setForwardOnly(true);
    // Gives -1 if the source reports no value, so a missing row cannot pass for one of the ids 1
    // to 3.
    auto id = [source] {
        bool ok = false;
        const int value = source->value(0, &ok).toInt();
        return ok ? value : -1;
    };
    for (int refresh = 0; refresh < 2; ++refresh) {
        // A refreshed query starts from its first row again.
        if (refresh == 0)
            QVERIFY(items.openSource(source));
        else {
            // After update() the source has to be placed on its first row by first(), which works
            // here because no row has been passed yet.
            QVERIFY(source->update());
            QVERIFY(source->first());
        }
        QCOMPARE(id(), 1);
        QVERIFY(source->next());
        QCOMPARE(id(), 2);
        // One row back is available even though the cursor cannot return. From row 2 the step
        // leads to row 1, a further step back fails, and next() gives row 2 again without skipping
        // to row 3.
        QVERIFY(source->previous());
        QCOMPARE(id(), 1);
        QVERIFY(!source->previous());
        QVERIFY(source->next());
        QCOMPARE(id(), 2);
        // From the second row first() is refused, and it must not move anything: the next step
        // still leads to row 3.
        QVERIFY(!source->first());
        QVERIFY(source->next());
        QCOMPARE(id(), 3);
        QVERIFY(!source->next());
        QCOMPARE(id(), 3); // the last row stays visible
        QVERIFY(!source->next());
        QCOMPARE(id(), 3);
    }
}

void TestSqlDataSource::valuesAndColumns()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"),
                                                    QStringLiteral("select id, name as label from Items order by id"));
    QVERIFY(items.openSource(source));
    QCOMPARE(source->columnCount(), 2);
    // The column is known by its alias label, not by the name it has in the table.
    QCOMPARE(source->columnIndexByName(QStringLiteral("label")), 1);
    QVERIFY(source->hasColumn(QStringLiteral("label")));
    QVERIFY(source->hasColumn(1));
    QVERIFY(!source->hasColumn(2));
    bool ok = false;
    QCOMPARE(source->value(QStringLiteral("label"), &ok).toString(), QStringLiteral("alpha"));
    QVERIFY(ok);
    // A text of digits is not taken as a column index. By index, column 0 would give 1 and column
    // 1 would give alpha, yet both calls give "0", and the second one reports success.
    QCOMPARE(source->value(QStringLiteral("0"), &ok).toString(), QStringLiteral("0"));
    QCOMPARE(source->value(QStringLiteral("1"), &ok).toString(), QStringLiteral("0"));
    QVERIFY(ok);
    // Has to come before the call that warns. The test fails if the message does not appear, so
    // this also checks the warning's text, which names the column and the source.
    QTest::ignoreMessage(QtWarningMsg, "Column 'nosuch' not found in items");
    QVERIFY(!source->value(QStringLiteral("nosuch"), &ok).isValid());
    QVERIFY(!ok);
    // Before the first row there is no value to read. With -5 as the third argument the call gives
    // the column's name instead.
    source->seek(-1);
    QCOMPARE(source->value(1, &ok, -5).toString(), QStringLiteral("label"));
    QVERIFY(source->close());
    QCOMPARE(source->columnCount(), -1);
    QVERIFY(!source->value(0, &ok).isValid());
}

void TestSqlDataSource::columnNamesOfQueryText()
{
    // Needs neither a definition nor a connection, as the names are taken from the text alone.
    // SELECT and AS are left out, a.id gives a and id apart, 2x is dropped while 7 stays, ID
    // counts as the id already found, and nothing after FROM is taken.
    PXReportSQLDataSource source;
    source.setSpecification(QStringLiteral("SELECT a.id AS code, name, 2x, 7, ID FROM t WHERE z = 1"));
    QCOMPARE(source.columnNames(), (QStringList{"a", "id", "code", "name", "7"}));
}

void TestSqlDataSource::readsItsAttributes()
{
    // The first source sets the attributes compared below, the second one a connection kind that
    // does not exist. The blanks around the query and the &gt; in the filter are there on purpose:
    // the query must come out trimmed and the filter as "id > 2".
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\"><datasources>"
        "<datasource id=\"ext\" type=\"sql\" connection=\"external\" connID=\"c$P{n}\" driver=\"QMYSQL\""
        " host=\"db.invalid\" port=\"3307\" database=\"quarrix\" user=\"u\" password=\"p w\" fwOnly=\"1\""
        " connOpt=\"MYSQL_OPT_RECONNECT=1\" recordFilter=\"id &gt; 2\" forceUpdateOnStepBackRel=\"true\">"
        "  select id from Items  </datasource>"
        "<datasource id=\"int\" type=\"sql\" connection=\"sideways\">select 1</datasource>"
        "</datasources></PXReport>");
    PXReportDef def;
    PXReportXMLDefReader reader(&def);
    QVERIFY2(reader.read(nullptr, xml), qPrintable(reader.errorString()));
    auto *ext = qobject_cast<PXReportSQLDataSource *>(def.dataSource(QStringLiteral("ext")));
    QVERIFY(ext);
    QCOMPARE(ext->connectionMode(), int(PXReportSQLDataSource::ExternalConnection));
    // The reader keeps the reference as written; its value is put in only when the source is
    // evaluated.
    QCOMPARE(ext->connectionId(), QStringLiteral("c$P{n}"));
    QCOMPARE(ext->driverName(), QStringLiteral("QMYSQL"));
    QCOMPARE(ext->hostName(), QStringLiteral("db.invalid"));
    QCOMPARE(ext->port(), QStringLiteral("3307"));
    QCOMPARE(ext->databaseName(), QStringLiteral("quarrix"));
    QCOMPARE(ext->userName(), QStringLiteral("u"));
    QCOMPARE(ext->password(), QStringLiteral("p w"));
    QVERIFY(ext->isForwardOnly());
    QCOMPARE(ext->connectOptions(), QStringLiteral("MYSQL_OPT_RECONNECT=1"));
    QCOMPARE(ext->recordFilter(), QStringLiteral("id > 2"));
    QVERIFY(ext->forceUpdateOnStepBack());
    QCOMPARE(ext->specification(), QStringLiteral("select id from Items"));
    auto *internal = qobject_cast<PXReportSQLDataSource *>(def.dataSource(QStringLiteral("int")));
    QVERIFY(internal);
    // An unknown connection kind falls back to the internal one and is no reading error.
    QCOMPARE(internal->connectionMode(), int(PXReportSQLDataSource::InternalConnection));
    QVERIFY(!internal->isForwardOnly());
}

void TestSqlDataSource::internalConnectionChoice()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    const QString query = QStringLiteral("select database()");

    // Without a connection name from the application: the connection id, else Qt's default one.
    PXReportDef def;
    // This definition is separate from the one in items, which names a connection. Here no name is
    // given, so the choice falls to the source.
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    def.addParameter(QStringLiteral("which"), QStringLiteral("named"));
    auto *byId = new PXReportSQLDataSource(&def);
    byId->setId(QStringLiteral("byid"));
    byId->setSpecification(query);
    byId->setConnectionId(QStringLiteral("conn_$P{which}"));
    def.addDataSource(byId);
    auto *byDefault = new PXReportSQLDataSource(&def);
    byDefault->setId(QStringLiteral("bydefault"));
    byDefault->setSpecification(query);
    def.addDataSource(byDefault);

    // Evaluation turns conn_$P{which} into conn_named. No connection of that name exists yet, so
    // the first open() has to fail with a message that names the source.
    byId->evaluate(&evaluator);
    QVERIFY(!byId->open());
    QCOMPARE(def.errorRecord()->errorMessage(),
             QStringLiteral("Database is not connected or invalid in \"byid\" data source."));
    // Registers and opens the connection that was missing. The same source then opens without a
    // new evaluation, so a failed open() does not block a later one.
    QVERIFY(items.database().connection(QStringLiteral("conn_named")).isOpen());
    QVERIFY(items.database().connection(QLatin1String(QSqlDatabase::defaultConnection)).isOpen());
    QVERIFY(byId->open());
    QVERIFY(byId->first());
    QCOMPARE(byId->value(0).toString(), items.database().databaseName());
    QVERIFY(items.openSource(byDefault));
    QCOMPARE(byDefault->value(0).toString(), items.database().databaseName());
}

void TestSqlDataSource::externalConnectionsAreUniquePerOpening()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    TestDatabase &db = items.database();

    // Two sessions print the same format at once: same connection id, same source id.
    PXReportDef defs[2];
    PXReportSQLDataSource *sources[2];
    for (int i = 0; i < 2; ++i) {
        // Each definition gets a source with the same ids. Both stay open after the loop, which is
        // what makes a clash of connection names possible.
        sources[i] = new PXReportSQLDataSource(&defs[i]);
        PXReportSQLDataSource *source = sources[i];
        source->setId(QStringLiteral("ext"));
        pointAtTestDatabase(source, db);
        source->setConnectionId(QStringLiteral("quarrix"));
        source->setSpecification(QStringLiteral("select count(*) from Items"));
        defs[i].addDataSource(source);
        QVERIFY2(source->open(), qPrintable(defs[i].errorRecord()->errorMessage()));
        QVERIFY(source->first());
        QCOMPARE(source->value(0).toInt(), 4);
    }
    const QString first = sources[0]->externalConnectionName();
    // The name begins with the connection id and the source id, here quarrix and ext, and ends in
    // something that differs for each source.
    QVERIFY(first.startsWith(QLatin1String("quarrix_ext_")));
    QVERIFY(first != sources[1]->externalConnectionName());
    QVERIFY(QSqlDatabase::contains(first));
    // Closing removes that source's connection from Qt's list, but the other one must keep its own
    // and still stand on its row. Once both are closed, no connection with the prefix may remain.
    QVERIFY(sources[0]->close());
    QVERIFY(!QSqlDatabase::contains(first));
    QVERIFY(sources[1]->isValid());
    QVERIFY(sources[1]->close());
    QCOMPARE(QSqlDatabase::connectionNames().filter(QStringLiteral("quarrix_")), QStringList());
}

void TestSqlDataSource::externalConnectionFailures()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    TestDatabase &db = items.database();

    PXReportDef def;
    auto *source = new PXReportSQLDataSource(&def);
    source->setId(QStringLiteral("ext"));
    source->setConnectionMode(PXReportSQLDataSource::ExternalConnection);
    source->setConnectionId(QStringLiteral("c"));
    source->setSpecification(QStringLiteral("select 1"));
    def.addDataSource(source);

    source->setDriverName(QStringLiteral("QNOSUCHDRIVER"));
    // Qt prints these two warnings when a driver is missing. They have to be announced before
    // open(), which sets them off.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSqlDatabase: QNOSUCHDRIVER driver not loaded"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSqlDatabase: available drivers"));
    QVERIFY(!source->open());
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("Could not load database driver: QNOSUCHDRIVER"));

    pointAtTestDatabase(source, db);
    // After pointAtTestDatabase(), which would otherwise put the right password back. The error
    // must carry the server's text but not the password that was tried.
    source->setPassword(QStringLiteral("wrong"));
    QVERIFY(!source->open());
    QVERIFY2(def.errorRecord()->errorMessage().contains(QLatin1String("Access denied")),
             qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(!def.errorRecord()->errorMessage().contains(QLatin1String("wrong")));
    QCOMPARE(def.errorRecord()->errorCode(), -1);
    // A failed opening must not leave its connection registered; its name would contain the
    // connection id and the source id, c_ext.
    QCOMPARE(QSqlDatabase::connectionNames().filter(QStringLiteral("c_ext")), QStringList());
}

void TestSqlDataSource::executionErrorNamesTheQuery()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"),
                                                    QStringLiteral("select nosuch from Items where id = $P{id}"));
    // A value that is no number, so it is written as the literal 'a''b'. The message must show the
    // query as it was sent, with that literal and not the reference.
    items.def().addParameter(QStringLiteral("id"), QStringLiteral("a'b"));
    QVERIFY(!items.openSource(source));
    const QString message = items.errorMessage();
    QVERIFY2(message.contains(QLatin1String("Unknown column 'nosuch'")), qPrintable(message));
    QVERIFY2(message.endsWith(QLatin1String("\nselect nosuch from Items where id = 'a''b'")), qPrintable(message));
    // The code is the kind of error in Qt's terms and not the server's own number.
    QCOMPARE(items.def().errorRecord()->errorCode(), int(QSqlError::StatementError));
    QVERIFY(!source->isOpened());
    QVERIFY(source->evaluatedQuery() != source->executedQuery());
}

void TestSqlDataSource::fileDatabaseIsRelativeToCurrentFolder()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        QSKIP("no SQLite driver");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("reports")));
    {
        // The inner block ends the life of the connection object and its query before
        // removeDatabase(), which Qt requires: a connection still in use must not be removed.
        QSqlDatabase setup = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        setup.setDatabaseName(folder.filePath(QStringLiteral("reports/data.db")));
        QVERIFY(setup.open());
        QSqlQuery query(setup);
        QVERIFY(query.exec(QStringLiteral("create table t (v text)")));
        QVERIFY(query.exec(QStringLiteral("insert into t values ('from file')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process, so it is changed for the one call that
    // needs it. The result of open() is kept and checked only after the old folder is set again,
    // because a failing QVERIFY2 leaves the function at once and would skip that step.
    QVERIFY(QDir::setCurrent(folder.path()));
    PXReportDef def;
    auto *source = new PXReportSQLDataSource(&def);
    source->setId(QStringLiteral("file"));
    source->setConnectionMode(PXReportSQLDataSource::ExternalConnection);
    source->setDriverName(QStringLiteral("QSQLITE"));
    // Behind the {FILE} mark stands a path relative to the current folder. Here it leads to
    // reports/data.db in the temporary folder, where the row "from file" was written.
    source->setDatabaseName(QStringLiteral("{FILE}reports/data.db"));
    source->setSpecification(QStringLiteral("select v from t"));
    def.addDataSource(source);
    const bool opened = source->open();
    QDir::setCurrent(previous);
    QVERIFY2(opened, qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(source->first());
    QCOMPARE(source->value(0).toString(), QStringLiteral("from file"));
}

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestSqlDataSource)
#include "tst_sqldatasource.moc"
