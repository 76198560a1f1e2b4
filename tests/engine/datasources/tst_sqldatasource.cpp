#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/sqlitemstable.h"
#include "tests/support/testservices.h"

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

void TestSqlDataSource::splicedValues_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");

    const QString quoted = QStringLiteral("select name from Items where name = '$P{v}' order by id");
    const QString doubleQuoted = QStringLiteral("select name from Items where name = \"$P{v}\" order by id");
    const QString bare = QStringLiteral("select name from Items where name = $P{v} order by id");
    const QString byId = QStringLiteral("select name from Items where id = $P{v} order by id");

    QTest::newRow("number as it is") << byId << "2" << QStringList{"O'Brien"};
    QTest::newRow("negative number") << QStringLiteral("select name from Items where id < $P{v} + 3 order by id")
                                     << "-1" << QStringList{"alpha"};
    QTest::newRow("apostrophe in quoted reference") << quoted << "O'Brien" << QStringList{"O'Brien"};
    QTest::newRow("apostrophe in bare reference") << bare << "O'Brien" << QStringList{"O'Brien"};
    QTest::newRow("double quote in double-quoted reference") << doubleQuoted << "gamma \"g\""
                                                             << QStringList{"gamma \"g\""};
    QTest::newRow("backslash in quoted reference") << quoted << "back\\slash" << QStringList{"back\\slash"};
    QTest::newRow("quote breaking out of literal") << quoted << "x' OR '1'='1" << QStringList{};
    QTest::newRow("backslash-quote breaking out") << quoted << "\\' OR 1=1 -- " << QStringList{};
    QTest::newRow("condition in bare reference") << byId << "1 OR 1=1" << QStringList{"alpha"};
    QTest::newRow("comment in bare reference") << bare << "'' OR 1=1 -- " << QStringList{};
    QTest::newRow("line break out of a comment")
        << QStringLiteral("select name from Items -- note $P{v}\nwhere id = 1") << "\nor 1=1" << QStringList{"alpha"};
    QTest::newRow("end of block comment")
        << QStringLiteral("select name from Items /* $P{v} */ where id = 1") << "*/ or 1=1 /*" << QStringList{"alpha"};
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
    items.def().addParameter(QStringLiteral("v"), value);
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"), query);
    QVERIFY2(items.openSource(source), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(source, QStringLiteral("name")), names);
    // The definition's text keeps its reference for the next run.
    QCOMPARE(source->specification(), query);
}

void TestSqlDataSource::readOnlyGuard_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("select") << "select * from t" << true;
    QTest::newRow("select for update") << "SELECT * FROM t FOR UPDATE" << true;
    QTest::newRow("blanks and parenthesis") << "  \n\t( (select 1) union (select 2))" << true;
    QTest::newRow("block comment") << "/* who */ select 1" << true;
    QTest::newRow("line comments") << "-- one\n# two\nSELECT 1" << true;
    QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << true;
    QTest::newRow("show") << "show tables" << true;
    QTest::newRow("describe") << "describe Items" << true;
    QTest::newRow("explain") << "explain select 1" << true;
    QTest::newRow("final semicolon") << "select 1;  " << true;
    QTest::newRow("delete any case") << "  DeLeTe from t" << false;
    QTest::newRow("insert") << "insert into t values (1)" << false;
    QTest::newRow("update") << "update t set a = 1" << false;
    QTest::newRow("truncate") << "truncate t" << false;
    QTest::newRow("drop") << "drop table t" << false;
    QTest::newRow("replace") << "replace into t values (1)" << false;
    QTest::newRow("call") << "call p()" << false;
    QTest::newRow("set") << "set @a = 1" << false;
    QTest::newRow("second statement") << "select 1; delete from t" << false;
    QTest::newRow("second statement after comment") << "select 1 /* ; */; -- x\n update t set a=1" << false;
    QTest::newRow("semicolon inside literal") << "select 'a; delete from t'" << true;
    QTest::newRow("executable comment") << "/*! delete from t */" << false;
    QTest::newRow("word only starting like select") << "selectx 1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only a comment") << "-- nothing" << false;
    // Reading words that still write a file or change rows.
    QTest::newRow("into outfile") << "SELECT * FROM Units INTO OUTFILE '/tmp/u.csv'" << false;
    QTest::newRow("into dumpfile in parenthesis") << "(select Data from t into\n dumpfile '/tmp/x')" << false;
    QTest::newRow("into outfile in executable comment") << "select 1 /*!50000 into outfile '/tmp/x' */" << false;
    QTest::newRow("into outfile inside a literal") << "select 'into outfile' as a" << true;
    QTest::newRow("into variable") << "select 1 into @a" << true;
    QTest::newRow("with then delete") << "WITH x AS (SELECT 1 AS a) DELETE FROM t WHERE a IN (SELECT a FROM x)" << false;
    QTest::newRow("with then update") << "with recursive x (n) as (select 1) update t set a = 1" << false;
    QTest::newRow("with delete word in cte") << "WITH x AS (SELECT `delete` FROM t) SELECT * FROM x" << true;
    // EXPLAIN ANALYZE runs the statement it explains.
    QTest::newRow("explain analyze delete") << "EXPLAIN ANALYZE DELETE t FROM t JOIN u ON u.a = t.a" << false;
    QTest::newRow("explain format analyze update") << "explain format=tree analyze update t, u set t.a = 1" << false;
    QTest::newRow("explain delete") << "explain delete from t" << true;
}

void TestSqlDataSource::readOnlyGuard()
{
    QFETCH(QString, query);
    QFETCH(bool, allowed);
    QCOMPARE(PXReportSQLDataSource::isReadOnlyStatement(query), allowed);
}

void TestSqlDataSource::refusedStatementsChangeNothing_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("delete") << "  delete from Items";
    // The MySQL driver runs several statements of one text.
    QTest::newRow("select then delete") << "select 1; delete from Items";
    QTest::newRow("delete in executable comment") << "/*!delete from Items*/";
}

void TestSqlDataSource::refusedStatementsChangeNothing()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, query);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"), query);
    QVERIFY(!items.openSource(source));
    QVERIFY(!source->isOpened());
    QCOMPARE(items.errorMessage(), QStringLiteral("Not a valid SQL statement: %1").arg(query.trimmed()));
    QCOMPARE(items.def().errorRecord()->errorCode(), 0);
    QCOMPARE(items.database().select(QStringLiteral("select count(*) from Items")).value(0).value(0).toInt(), 4);
}

void TestSqlDataSource::childQueryFollowsForeignKey()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *child = items.addSource(
        QStringLiteral("child"),
        QStringLiteral("select name from Items where parent = {ID} or name = '{PK}' order by id"));
    child->setForeignKeyValue(QStringLiteral("10"));
    QVERIFY2(items.openSource(child), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), (QStringList{"alpha", "O'Brien"}));

    child->setForeignKeyValue(QStringLiteral("20"));
    QVERIFY(child->update());
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), (QStringList{"gamma \"g\"", "back\\slash"}));

    // A key that is no number is a literal, inside the query's quotes and outside them.
    child->setForeignKeyValue(QStringLiteral("O'Brien"));
    QVERIFY2(child->update(), qPrintable(items.errorMessage()));
    QCOMPARE(SqlItemsTable::column(child, QStringLiteral("name")), QStringList{"O'Brien"});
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
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(!source->previous());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(source->hasNext());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(source->last());
    QVERIFY(!source->hasNext());
    QVERIFY(!source->next());
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 4);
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
    source->setForwardOnly(true);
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
            QVERIFY(source->update());
            QVERIFY(source->first());
        }
        QCOMPARE(id(), 1);
        QVERIFY(source->next());
        QCOMPARE(id(), 2);
        QVERIFY(source->previous());
        QCOMPARE(id(), 1);
        QVERIFY(!source->previous());
        QVERIFY(source->next());
        QCOMPARE(id(), 2);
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
    QCOMPARE(source->columnIndexByName(QStringLiteral("label")), 1);
    QVERIFY(source->hasColumn(QStringLiteral("label")));
    QVERIFY(source->hasColumn(1));
    QVERIFY(!source->hasColumn(2));
    bool ok = false;
    QCOMPARE(source->value(QStringLiteral("label"), &ok).toString(), QStringLiteral("alpha"));
    QVERIFY(ok);
    QCOMPARE(source->value(QStringLiteral("0"), &ok).toString(), QStringLiteral("0"));
    QCOMPARE(source->value(QStringLiteral("1"), &ok).toString(), QStringLiteral("0"));
    QVERIFY(ok);
    QTest::ignoreMessage(QtWarningMsg, "Column 'nosuch' not found in items");
    QVERIFY(!source->value(QStringLiteral("nosuch"), &ok).isValid());
    QVERIFY(!ok);
    source->seek(-1);
    QCOMPARE(source->value(1, &ok, -5).toString(), QStringLiteral("label"));
    QVERIFY(source->close());
    QCOMPARE(source->columnCount(), -1);
    QVERIFY(!source->value(0, &ok).isValid());
}

void TestSqlDataSource::columnNamesOfQueryText()
{
    PXReportSQLDataSource source;
    source.setSpecification(QStringLiteral("SELECT a.id AS code, name, 2x, 7, ID FROM t WHERE z = 1"));
    QCOMPARE(source.columnNames(), (QStringList{"a", "id", "code", "name", "7"}));
}

void TestSqlDataSource::readsItsAttributes()
{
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

    byId->evaluate(&evaluator);
    QVERIFY(!byId->open());
    QCOMPARE(def.errorRecord()->errorMessage(),
             QStringLiteral("Database is not connected or invalid in \"byid\" data source."));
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
        sources[i] = new PXReportSQLDataSource(&defs[i]);
        PXReportSQLDataSource *source = sources[i];
        source->setId(QStringLiteral("ext"));
        source->setConnectionMode(PXReportSQLDataSource::ExternalConnection);
        source->setConnectionId(QStringLiteral("quarrix"));
        source->setDriverName(QStringLiteral("QMYSQL"));
        source->setHostName(db.host());
        source->setPort(QString::number(db.port()));
        source->setDatabaseName(db.databaseName());
        source->setUserName(db.user());
        source->setPassword(db.password());
        source->setSpecification(QStringLiteral("select count(*) from Items"));
        defs[i].addDataSource(source);
        QVERIFY2(source->open(), qPrintable(defs[i].errorRecord()->errorMessage()));
        QVERIFY(source->first());
        QCOMPARE(source->value(0).toInt(), 4);
    }
    const QString first = sources[0]->externalConnectionName();
    QVERIFY(first.startsWith(QLatin1String("quarrix_ext_")));
    QVERIFY(first != sources[1]->externalConnectionName());
    QVERIFY(QSqlDatabase::contains(first));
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
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSqlDatabase: QNOSUCHDRIVER driver not loaded"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSqlDatabase: available drivers"));
    QVERIFY(!source->open());
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("Could not load database driver: QNOSUCHDRIVER"));

    source->setDriverName(QStringLiteral("QMYSQL"));
    source->setHostName(db.host());
    source->setPort(QString::number(db.port()));
    source->setDatabaseName(db.databaseName());
    source->setUserName(db.user());
    source->setPassword(QStringLiteral("wrong"));
    QVERIFY(!source->open());
    QVERIFY2(def.errorRecord()->errorMessage().contains(QLatin1String("Access denied")),
             qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(!def.errorRecord()->errorMessage().contains(QLatin1String("wrong")));
    QCOMPARE(def.errorRecord()->errorCode(), -1);
    QCOMPARE(QSqlDatabase::connectionNames().filter(QStringLiteral("c_ext")), QStringList());
}

void TestSqlDataSource::executionErrorNamesTheQuery()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportSQLDataSource *source = items.addSource(QStringLiteral("items"),
                                                    QStringLiteral("select nosuch from Items where id = $P{id}"));
    items.def().addParameter(QStringLiteral("id"), QStringLiteral("a'b"));
    QVERIFY(!items.openSource(source));
    const QString message = items.errorMessage();
    QVERIFY2(message.contains(QLatin1String("Unknown column 'nosuch'")), qPrintable(message));
    QVERIFY2(message.endsWith(QLatin1String("\nselect nosuch from Items where id = 'a''b'")), qPrintable(message));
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
        QSqlDatabase setup = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        setup.setDatabaseName(folder.filePath(QStringLiteral("reports/data.db")));
        QVERIFY(setup.open());
        QSqlQuery query(setup);
        QVERIFY(query.exec(QStringLiteral("create table t (v text)")));
        QVERIFY(query.exec(QStringLiteral("insert into t values ('from file')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    PXReportDef def;
    auto *source = new PXReportSQLDataSource(&def);
    source->setId(QStringLiteral("file"));
    source->setConnectionMode(PXReportSQLDataSource::ExternalConnection);
    source->setDriverName(QStringLiteral("QSQLITE"));
    source->setDatabaseName(QStringLiteral("{FILE}reports/data.db"));
    source->setSpecification(QStringLiteral("select v from t"));
    def.addDataSource(source);
    const bool opened = source->open();
    QDir::setCurrent(previous);
    QVERIFY2(opened, qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(source->first());
    QCOMPARE(source->value(0).toString(), QStringLiteral("from file"));
}

QTEST_GUILESS_MAIN(TestSqlDataSource)
#include "tst_sqldatasource.moc"
