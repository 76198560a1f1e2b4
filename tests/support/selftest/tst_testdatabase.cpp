/*
 * Runs TestDatabase against a MariaDB server: loading fixtures, handing out named connections,
 * keeping databases apart and cleaning up after itself. initTestCase builds two databases and
 * fills them with rows, and the statement table further down expects values taken from exactly
 * those rows, so an edit to one side needs a matching edit to the other. The two databases are
 * shared by several tests, while tests that need a clean or short-lived database make their own.
 * Without a server the shared pointers stay null, so a test that uses them must have
 * PELORIN_REQUIRE_SERVICE in front of the first use.
 */
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// QtTest runs the private slots in the order they are declared, and a slot with a matching _data
// function once per data row. The order matters here, because the shared databases keep what
// earlier slots and rows wrote.
class TstTestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Has to stay ahead of statementsOfTheAgentRun: it checks that Cust_TPXLog does not exist yet,
    // and a row of that test creates the table in the same database.
    void quarrixSchemaLoads();
    void statementsOfTheAgentRun_data();
    void statementsOfTheAgentRun();
    void fRefurbReadsTheSessionVariable_data();
    void fRefurbReadsTheSessionVariable();
    void eachObjectHasItsOwnDatabase();
    void connectionWorksOnAWorkerThread();
    void fixtureFormat_data();
    void fixtureFormat();
    void withoutServerSettingsNothingIsTouched();

private:
    // Shared by the statement rows, which only read, except for the log-table rows at the end.
    std::unique_ptr<TestDatabase> m_quarrix;
    // Holds the tables of updatedb.sql. The "installed version" row writes to it and the row after
    // that counts the result, so this one is not purely read either.
    std::unique_ptr<TestDatabase> m_update;
};

// A QVERIFY2 that fails in here makes QtTest give up on all the test functions, so a fixture that
// does not load is reported once instead of in every row.
void TstTestDatabase::initTestCase()
{
    // Returns without a failure, which leaves both pointers null and still lets
    // withoutServerSettingsNothingIsTouched run, as that test needs no server.
    if (!TestServices::available("mariadb"))
        return;
    m_quarrix = std::make_unique<TestDatabase>();
    QVERIFY2(m_quarrix->isValid(), qPrintable(m_quarrix->errorText()));
    m_update = std::make_unique<TestDatabase>(QStringList{QStringLiteral("updatedb.sql")});
    QVERIFY2(m_update->isValid(), qPrintable(m_update->errorText()));

    const TestDatabase &q = *m_quarrix;
    // The same string is the owner of lot 3 and the suffix of the owner's own error table, so the
    // "a lot's owner" and "owner's defect codes" rows both depend on it.
    const QString owner = TestDatabase::errorTableOwner();
    // Unit 7 carries most of the expected results. Its three devices differ in Type, Erased,
    // Tested and Category so that each device query picks out its own subset. None of them sets
    // Refurbished, so the queries asking for Refurbished=0 rely on the default of that column.
    const QList<QPair<QString, QVariantMap>> rows = {
        {"Lots", {{"LotID", 3}, {"Number", "L-0003"}, {"Status", 0}, {"Owner", owner}}},
        {"Lots", {{"LotID", 4}, {"Number", "L-0004"}, {"Status", 1}}},
        // Unit 7 has had only its first audit (RAudited keeps its placeholder); unit 8 its second.
        {"Units", {{"UnitID", 7}, {"LotID", 3}, {"HwID", "DT00000000000000007"}, {"User", "ann"},
                   {"ProductType", "DESKTOP"}, {"Manufacturer", "Acme"}, {"Model", "T100"},
                   {"AssetTag", "AT7"}, {"SerialNumber", "SN7"}, {"ObservCodes", "1011 2021"}}},
        {"Units", {{"UnitID", 8}, {"LotID", 3}, {"User", "ann"}, {"RUser", "bob"},
                   {"RAudited", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))}}},
        {"Units_Devices", {{"UnitID", 7}, {"Didx", 0}, {"Type", 5}, {"Data", "00ff"}, {"Erased", 4},
                           {"Tested", 1}, {"Category", "STORAGE"}, {"Size", "500 GB"}}},
        {"Units_Devices", {{"UnitID", 7}, {"Didx", 1}, {"Type", 9}, {"Data", "e30="}, {"Erased", 3},
                           {"Tested", 0}, {"Category", "STORAGE"}}},
        {"Units_Devices", {{"UnitID", 7}, {"Didx", 2}, {"Type", 8}, {"Data", "ab"}, {"Erased", 8}}},
        {"Users", {{"Username", "ann"}, {"Name", "Ann Example"}, {"Email", "ann@example.invalid"}}},
        {"Users", {{"Username", "bob"}, {"Name", "Bob Example"}}},
        {"Clients_Formats", {{"Type", 1}, {"Name", "Certificate"}, {"Params", "000000000000000100000002"},
                             {"Data", "00000003"}}},
        {"Clients_Params", {{"Name", "DoubleAuditing"}, {"Value", "1"}}},
        {"Clients_Errors", {{"Clients", "PCA,MBA"}, {"Area", "10"}, {"Type", "1"}, {"Grade", 1},
                            {"Description", "Scratched case"}, {"Transform3", "Case scratched"},
                            {"Value", 1.5}}},
        {"Clients_Errors_" + owner, {{"Clients", "PCA"}, {"Area", "10"}, {"Type", "1"}, {"Grade", 1},
                                     {"Description", "Light scratches"}, {"Value", 0.25}}},
    };
    // The table name is put before the error text, since all rows share this one check and the
    // failure would not tell which insert it was.
    for (const auto &row : rows) {
        QString error;
        QVERIFY2(q.insert(row.first, row.second, &error), qPrintable(row.first + ": " + error));
    }

    // Version 229.0 has to stay above the 228.2 that the "newer updates" row binds, and the Sid
    // COMMON lets it match although that row asks for channel SRV-1.
    const QList<QPair<QString, QVariantMap>> updateRows = {
        {"Updates", {{"App", "TPX"}, {"OS", 2}, {"MajorVersion", 229}, {"MinorVersion", 0}, {"Sid", "COMMON"},
                     {"File", "tqbupdater-229.zip"}, {"Checksum", QString(64, QLatin1Char('a'))}}},
        {"ConnectConfig", {{"Host", "127.0.0.1"}, {"Port", 2121}, {"Data", "0a0b"}}},
    };
    for (const auto &row : updateRows) {
        QString error;
        QVERIFY2(m_update->insert(row.first, row.second, &error), qPrintable(row.first + ": " + error));
    }
}

// Resetting a null pointer does nothing, so this also works after a run without a server, when
// initTestCase created neither object.
void TstTestDatabase::cleanupTestCase()
{
    m_update.reset();
    m_quarrix.reset();
}

void TstTestDatabase::quarrixSchemaLoads()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QSqlDatabase tpx = m_quarrix->connection(QStringLiteral("TPX"));
    QVERIFY2(tpx.isOpen(), qPrintable(tpx.lastError().text()));

    // The agent finds tables by exact name in the database's own list.
    const QStringList tables = tpx.tables(QSql::Tables);
    // The names are compared with their exact case, so a server or fixture that changes the case
    // of table names fails here.
    const QStringList expected = {"Units", "Units_Devices", "Lots", "Users", "Clients_Formats", "Clients_Params",
                                  "Clients_Errors", "Clients_Errors_" + TestDatabase::errorTableOwner()};
    for (const QString &table : expected)
        QVERIFY2(tables.contains(table), qPrintable(table + " missing from " + tables.join(", ")));
    // The agent creates its log table itself, and must find it missing at first.
    QVERIFY(!tables.contains(QStringLiteral("Cust_TPXLog"), Qt::CaseInsensitive));

    // Looks at every table of the current database, not only the expected ones. A view would fail
    // too, because its ENGINE is NULL. The loop cannot pass on an empty result, since the checks
    // above have already found tables.
    QSqlQuery engine(tpx);
    QVERIFY(engine.exec(QStringLiteral("SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = DATABASE()")));
    while (engine.next()) {
        QCOMPARE(engine.value(0).toString(), QStringLiteral("InnoDB"));
        QCOMPARE(engine.value(1).toString(), QStringLiteral("utf8mb4_unicode_ci"));
    }
}

// Only describes the rows and never touches the shared databases, because QtTest calls it before
// the test function gets to its service check. Rows run in the order they are added.
void TstTestDatabase::statementsOfTheAgentRun_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("statement");
    // The keys include the leading colon, as bindValue() is given them unchanged. An empty map
    // makes the test execute the text directly instead of preparing it.
    QTest::addColumn<QVariantMap>("binds");
    QTest::addColumn<QVariant>("firstValue"); // first column of the first row; invalid: not checked

    const QString q = QStringLiteral("quarrix.sql");
    // %1 takes the table name, so the common table and the owner's table are asked for the same
    // columns and a column missing from either one fails its row.
    const QString errorColumns = QStringLiteral(
        "SELECT Clients, Area, AreaName, Type, TypeName, Grade, Description, Transform1, Transform2, Transform3, "
        "Transform4, Transform5, Transform6, Transform7, Transform8, Transform9, Transform10, Value FROM %1");
    // %1 takes the condition that picks the devices. The first column is Category, which is why
    // the rows built from this expect STORAGE and not a device index.
    const QString testDevices = QStringLiteral(
        "SELECT Category, Size, Speed, Info1, Info2, Info3, Tested, Didx, Refurbished, Type, Data FROM "
        "Units_Devices WHERE UnitID=7 AND Refurbished=0 AND %1 ");

    QTest::newRow("refurbishment cycle") << q << "SELECT fRefurb()" << QVariantMap() << QVariant(0);
    // Sets a variable of the database session. It does not reach later rows, because the test
    // closes its connection at the end of each row.
    QTest::newRow("worker sets the cycle") << q << "SELECT @pRefurb:= 1" << QVariantMap() << QVariant(1);
    QTest::newRow("operator lookup") << q << "SELECT Name, Email FROM Users WHERE Username = :user"
                                     << QVariantMap{{":user", "ann"}} << QVariant("Ann Example");
    // Devices 0 and 1 match with types 5 and 9. Device 2 has a fitting Erased value of 8 but drops
    // out through its type 8, and is what the "outside erasure reports" row finds.
    QTest::newRow("erasure devices")
        << q
        << "SELECT Didx, Type, Data FROM Units_Devices WHERE UnitID=7 AND Refurbished=0 AND Erased IN "
           "(3,4,5,6,8) AND Type IN ( 5, 7, 9)"
        << QVariantMap() << QVariant(0);
    // Of types 5, 9 and 8 only the 9 of device 1 is in this list, whereas the "tested devices" row
    // below finds device 0, the one with Tested set to 1.
    QTest::newRow("test devices") << q << testDevices.arg(" Type IN ( 6, 7, 9 )") << QVariantMap()
                                  << QVariant("STORAGE");
    QTest::newRow("tested devices") << q << testDevices.arg(" Tested <> 0 ") << QVariantMap() << QVariant("STORAGE");
    QTest::newRow("outside erasure reports")
        << q << "SELECT Didx, Type, Data FROM Units_Devices WHERE UnitID=7 AND Refurbished=0 AND Type=8 "
        << QVariantMap() << QVariant(2);
    QTest::newRow("JSON erasure records")
        << q
        << "SELECT Didx, Refurbished, Type, Data FROM Units_Devices WHERE UnitID=7 AND Refurbished=0 AND Erased "
           "IN (3,4,5,6,8) AND Type=9"
        << QVariantMap() << QVariant(1);
    QTest::newRow("a lot's owner") << q << "SELECT Owner FROM Lots Where LotID = 3" << QVariantMap()
                                   << QVariant(TestDatabase::errorTableOwner());
    QTest::newRow("common defect codes") << q << errorColumns.arg("Clients_Errors") << QVariantMap()
                                         << QVariant("PCA,MBA");
    QTest::newRow("owner's defect codes") << q << errorColumns.arg("Clients_Errors_" + TestDatabase::errorTableOwner())
                                          << QVariantMap() << QVariant("PCA");
    QTest::newRow("double auditing") << q << "SELECT COUNT(*) FROM Clients_Params WHERE Name = 'DoubleAuditing' "
                                     << QVariantMap() << QVariant(1);
    // The literal row with LotID 0 comes from the first half of the UNION and is the one whose
    // value is checked. Lot 3 is the inserted lot with Status 0.
    QTest::newRow("open lots") << q
                               << "SELECT 0 AS LotID, 'All' AS Number UNION SELECT LotID, Number FROM Lots WHERE "
                                  "Status = 0"
                               << QVariantMap() << QVariant(0);
    QTest::newRow("users") << q << "SELECT Username FROM Users ORDER BY Username" << QVariantMap() << QVariant("ann");
    QTest::newRow("offered formats") << q << "SELECT Name, Params FROM Clients_Formats WHERE Type = 1 ORDER BY Name DESC"
                                     << QVariantMap() << QVariant("Certificate");
    QTest::newRow("format by name") << q << "SELECT Params, Data FROM Clients_Formats WHERE Type = 1 AND Name = :name"
                                    << QVariantMap{{":name", "Certificate"}} << QVariant("000000000000000100000002");
    // No unit 0 is inserted, so the count is 0 whatever the condition says. What the row shows is
    // that the condition is valid for the joined tables: an unknown column would make the
    // statement itself fail.
    QTest::newRow("session condition check")
        << q
        << "SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON Units_Devices.UnitID = Units.UnitID  WHERE "
           "Units.UnitID = 0 AND (Manufacturer = 'Acme' AND Category = 'STORAGE') "
        << QVariantMap() << QVariant(0);
    // Only device 0 counts: device 1 is STORAGE as well but has Erased 3, and device 2 has neither
    // the category nor the value 4.
    QTest::newRow("removed disks")
        << q
        << "SELECT Count(*) FROM Units_Devices WHERE UnitID = 7 AND Category = 'STORAGE' AND Erased = 4 AND "
           "Length(Data) > 0 "
        << QVariantMap() << QVariant(1);
    QTest::newRow("lot number") << q << "SELECT Number FROM Lots WHERE LotID = 3 " << QVariantMap()
                                << QVariant("L-0003");
    // The join gives one row per device of unit 7. Devices 0 and 1 are STORAGE and device 2 was
    // inserted without a category, which makes 2.
    QTest::newRow("session condition on devices")
        << q
        << "SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON Units_Devices.UnitID = Units.UnitID  WHERE "
           "Units.UnitID = 7 AND (Category = 'STORAGE') AND Units_Devices.Refurbished = 0 "
        << QVariantMap() << QVariant(2);
    QTest::newRow("session condition on the unit")
        << q << "SELECT COUNT(*) FROM Units  WHERE Units.UnitID = 7 AND (Model LIKE 'T%') " << QVariantMap()
        << QVariant(1);
    QTest::newRow("unit's serial number") << q << "select SerialNumber from Units where UnitID = 7" << QVariantMap()
                                          << QVariant("SN7");
    QTest::newRow("print log source")
        << q
        << "SELECT l.LotID, l.Number, u.ProductType, u.Model, u.Manufacturer, u.AssetTag, u.SerialNumber, u.User  "
           "FROM Units u INNER JOIN Lots l ON l.LotID = u.LotID  WHERE u.UnitID = 7 "
        << QVariantMap() << QVariant(3);
    // The placeholder date in RAudited decides whose name is returned. Unit 7 still has it, so
    // User gives "ann"; unit 8 has a date of 2024, so RUser gives "bob" although its User is "ann"
    // too.
    const QString announced = QStringLiteral(
        "select  if(RAudited = '2001-01-01 00:00:00', User, RUser) as User,  if(RAudited = '2001-01-01 00:00:00', "
        "1, 2) as AuditNumber,  HwID,  Lots.LotID, Lots.Number  from Units inner join Lots on Units.LotID = "
        "Lots.LotID where Units.UnitID = %1 ");
    QTest::newRow("announced unit, first audit") << q << announced.arg(7) << QVariantMap() << QVariant("ann");
    QTest::newRow("announced unit, second audit") << q << announced.arg(8) << QVariantMap() << QVariant("bob");

    // The log table as the agent creates and fills it; these rows run in this order.
    QTest::newRow("log table created")
        << q
        << "CREATE TABLE Cust_TPXLog (  ID INT(11) NOT NULL AUTO_INCREMENT,  Time DATETIME NULL,  Status VARCHAR(8) "
           "NULL,  ErrorCode VARCHAR(20) NULL, ErrorMessage VARCHAR(250) NULL,  UnitID INT(11) NULL,  LotID INT(11) "
           "NULL,  LotNumber VARCHAR(30) NULL,  ProductType VARCHAR(20) NULL,  Manufacturer VARCHAR(30) NULL,  Model "
           "VARCHAR(60) NULL,  SerialNumber VARCHAR(30) NULL,  User VARCHAR(16) NULL,  PRIMARY KEY (ID)); "
        << QVariantMap() << QVariant();
    // Names fewer columns than the print row below. The ones it leaves out, such as LotNumber and
    // User, are declared NULL in the table, so the insert is accepted without them.
    QTest::newRow("receipt row")
        << q
        << "INSERT INTO Cust_TPXLog (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID)  VALUES(:Time, :Status, "
           ":ErrorCode, :ErrorMessage, :UnitID, :LotID)"
        << QVariantMap{{":Time", QDateTime::currentDateTime()}, {":Status", "RECV"}, {":ErrorCode", ""},
                       {":ErrorMessage", ""}, {":UnitID", 7u}, {":LotID", 3u}}
        << QVariant();
    QTest::newRow("print row")
        << q
        << "INSERT INTO Cust_TPXLog (Time, Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, ProductType, "
           "Model,  Manufacturer, SerialNumber, User)  VALUES(:Time, :Status, :ErrorCode, :ErrorMessage, :UnitID, "
           ":LotID, :LotNumber, :ProductType, :Model,  :Manufacturer, :SerialNumber, :User)"
        << QVariantMap{{":Time", QDateTime::currentDateTime()}, {":Status", "PRINT"}, {":ErrorCode", "A"},
                       {":ErrorMessage", ""}, {":UnitID", 7u}, {":LotID", 3u}, {":LotNumber", "L-0003"},
                       {":ProductType", "DESKTOP"}, {":Model", "T100"}, {":Manufacturer", "Acme"},
                       {":SerialNumber", "SN7"}, {":User", "ann"}}
        << QVariant();
    // Ordering by the AUTO_INCREMENT ID gives the order of insertion, so RECV,PRINT proves that
    // both inserts above were stored, once each and in that order.
    QTest::newRow("log rows read back") << q << "SELECT GROUP_CONCAT(Status ORDER BY ID) FROM Cust_TPXLog"
                                        << QVariantMap() << QVariant("RECV,PRINT");

    const QString u = QStringLiteral("updatedb.sql");
    // 229 is greater than 228, so the first half of the version condition already matches. The
    // second half, for an equal major version, would need a minor version above 2.
    QTest::newRow("newer updates")
        << u
        << "SELECT File, Checksum FROM Updates WHERE App = :app AND OS = :os AND (MajorVersion > :major OR "
           "(MajorVersion = :sameMajor AND MinorVersion > :minor)) AND (Sid = 'COMMON' OR Sid = :channel)"
        << QVariantMap{{":app", "TPX"}, {":os", 2u}, {":major", 228u}, {":sameMajor", 228u}, {":minor", 2u},
                       {":channel", "SRV-1"}}
        << QVariant("tqbupdater-229.zip");
    QTest::newRow("file server") << u << "select Host, Port, Data from ConnectConfig" << QVariantMap()
                                 << QVariant("127.0.0.1");
    QTest::newRow("installed version")
        << u
        << "INSERT INTO UpdatesVersions (Sid, Cip, App, OS, Version, Rid, Date) VALUES (:Sid, :Cip, :App, :OS, "
           ":Version, :Rid, now())"
        << QVariantMap{{":Sid", "SRV-1"}, {":Cip", "192.0.2.10"}, {":App", "TPX"}, {":OS", 2u}, {":Version", 228u},
                       {":Rid", "0A1B2C3D4E5F"}}
        << QVariant();
    // Counts the row that the previous statement wrote, so the two must stay together and in this
    // order. The date test confirms that now() ended up in the Date column.
    QTest::newRow("installed version read back")
        << u << "SELECT COUNT(*) FROM UpdatesVersions WHERE Version = 228 AND Date IS NOT NULL" << QVariantMap()
        << QVariant(1);
}

// Runs one statement per data row on a connection of its own, the way a client would, and compares
// at most the first value of the first row.
void TstTestDatabase::statementsOfTheAgentRun()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, fixture);
    QFETCH(QString, statement);
    QFETCH(QVariantMap, binds);
    QFETCH(QVariant, firstValue);

    // Only the name quarrix.sql is compared. Every other fixture name selects the update database,
    // so a third database would need a branch of its own here.
    TestDatabase &db = fixture == QLatin1String("quarrix.sql") ? *m_quarrix : *m_update;
    QSqlDatabase connection = db.connection(QStringLiteral("agent"));
    QVERIFY2(connection.isOpen(), qPrintable(connection.lastError().text()));
    {
        // The block destroys the query, and with it any open result, before the connection is
        // closed below.
        QSqlQuery query(connection);
        bool ok = false;
        if (binds.isEmpty()) {
            ok = query.exec(statement);
        } else {
            // A failure to prepare is reported apart from a failure to execute, because a server
            // may already refuse the statement before any value is bound.
            QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
            for (auto it = binds.cbegin(); it != binds.cend(); ++it)
                query.bindValue(it.key(), it.value());
            ok = query.exec();
        }
        QVERIFY2(ok, qPrintable(query.lastError().text()));
        // An invalid QVariant marks the CREATE and INSERT rows, which return no result row.
        // QVariant(0) is valid, so an expected zero is still checked.
        if (firstValue.isValid()) {
            QVERIFY2(query.next(), "no row");
            // Compared as text, so the integer type the driver chooses does not matter: a COUNT(*)
            // that arrives as a 64-bit 1 equals the int 1 of the data row.
            QCOMPARE(query.value(0).toString(), firstValue.toString());
        }
    }
    // Ends the database session and its variables. The next row asks for the same connection name
    // and gets a new session, so the @pRefurb set by one row cannot change another.
    connection.close();
}

// The rows fix what fRefurb() returns: the number in @pRefurb, or 0 when the variable is unset or
// NULL in the asking session.
void TstTestDatabase::fRefurbReadsTheSessionVariable_data()
{
    QTest::addColumn<QString>("statement"); // run first on the connection that then asks fRefurb()
    QTest::addColumn<bool>("onAnotherConnection");
    QTest::addColumn<int>("cycle");

    // The empty statement means that nothing is run first, so fRefurb() meets a variable that does
    // not exist in this session.
    QTest::newRow("never set") << QString() << false << 0;
    QTest::newRow("second audit") << "SELECT @pRefurb:= 1" << false << 1;
    QTest::newRow("first audit") << "SELECT @pRefurb:= 0" << false << 0;
    QTest::newRow("third cycle") << "SET @pRefurb = 2" << false << 2;
    QTest::newRow("set back to NULL") << "SET @pRefurb = NULL" << false << 0;
    // Setter and reader are two sessions here. User variables belong to one session, so the 1 set
    // on the first must not show on the second.
    QTest::newRow("set by another connection") << "SELECT @pRefurb:= 1" << true << 0;
}

void TstTestDatabase::fRefurbReadsTheSessionVariable()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, statement);
    QFETCH(bool, onAnotherConnection);
    QFETCH(int, cycle);

    QSqlDatabase setter = m_quarrix->connection(QStringLiteral("setter"));
    // Copies of a QSqlDatabase refer to the same connection, so in the ordinary case the reader
    // shares the session, and therefore the variable, of the setter.
    QSqlDatabase reader =
        onAnotherConnection ? m_quarrix->connection(QStringLiteral("reader")) : setter;
    QVERIFY(setter.isOpen() && reader.isOpen());
    {
        QSqlQuery set(setter);
        if (!statement.isEmpty())
            QVERIFY2(set.exec(statement), qPrintable(set.lastError().text()));
        QSqlQuery read(reader);
        QVERIFY2(read.exec(QStringLiteral("SELECT fRefurb()")), qPrintable(read.lastError().text()));
        QVERIFY(read.next());
        bool ok = false;
        // toInt() returns 0 for text it cannot convert, which would look like a correct cycle 0.
        // The flag checked next tells the two apart.
        QCOMPARE(read.value(0).toInt(&ok), cycle);
        QVERIFY(ok);
        QVERIFY(!read.next());
    }
    // Both names are used again by the next row, which has to start without a @pRefurb left over.
    // When reader and setter are one connection, the second close finds it already closed.
    setter.close();
    reader.close();
}

// Uses two objects that exist at the same time to show that they do not share data, then lets them
// go and checks that nothing of the first one remains.
void TstTestDatabase::eachObjectHasItsOwnDatabase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    // Declared outside the block because the name is needed for the lookup after the object has
    // been destroyed.
    QString firstName;
    {
        TestDatabase first;
        TestDatabase second;
        QVERIFY2(first.isValid(), qPrintable(first.errorText()));
        QVERIFY2(second.isValid(), qPrintable(second.errorText()));
        // Both objects load the same default fixture, so only the different database names keep
        // their tables apart.
        QVERIFY(first.databaseName() != second.databaseName());
        QVERIFY(first.databaseName().startsWith(QLatin1String("t_")));
        firstName = first.databaseName();

        QVERIFY(first.insert(QStringLiteral("Lots"), {{"LotID", 1}, {"Number", "only in the first"}}));
        QCOMPARE(first.select(QStringLiteral("SELECT COUNT(*) FROM Lots")).value(0).value(0).toInt(), 1);
        QCOMPARE(second.select(QStringLiteral("SELECT COUNT(*) FROM Lots")).value(0).value(0).toInt(), 0);

        // Left open on purpose: the destructor of the object has to remove this connection too,
        // which is checked after the block.
        QSqlDatabase tpx = first.connection(QStringLiteral("TPX-first"));
        QVERIFY(tpx.isOpen());
        QCOMPARE(tpx.databaseName(), firstName);
    }
    // Gone with the object: its database and the connections it added.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("TPX-first")));
    QString error;
    // Asked through the shared database, as the first object's own connection has gone with it.
    // COUNT(*) gives one row even when nothing matches, so an empty list means the query failed
    // and not that the database is gone.
    const QList<QVariantList> rows = m_quarrix->select(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(firstName),
        &error);
    QVERIFY2(!rows.isEmpty(), qPrintable(error));
    QCOMPARE(rows.first().first().toInt(), 0);
}

// Qt allows a database connection to be used only in the thread that created it, so the worker
// opens, uses and removes its own while the object itself lives in the main thread.
void TstTestDatabase::connectionWorksOnAWorkerThread()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    // Outside the Basic Multilingual Plane: fails unless the connection talks utf8mb4.
    const QString name = QStringLiteral("Ann \U0001F600 Example");

    // The worker reports through these two variables instead of using QVERIFY, which would only
    // return from the lambda. The main thread may read them only after wait() has succeeded.
    QString failure;
    QVariant cycle;
    std::unique_ptr<QThread> worker(QThread::create([&]() {
        const QString connectionName = QStringLiteral("worker-connection");
        {
            // The inner block ends the query and the connection handle before removeDatabase() is
            // called, which would otherwise warn that the connection is still in use.
            QSqlDatabase connection = db.connection(connectionName);
            if (!connection.isOpen()) {
                failure = connection.lastError().text();
                return;
            }
            QSqlQuery query(connection);
            // Both statements run on the same connection, so fRefurb() sees the variable just set
            // and the expected cycle is 1.
            if (!query.exec(QStringLiteral("SELECT @pRefurb:= 1")) || !query.exec(QStringLiteral("SELECT fRefurb()"))
                || !query.next()) {
                failure = query.lastError().text();
                return;
            }
            // Has to be read before prepare(), since the query object is used again and drops its
            // current result.
            cycle = query.value(0);
            if (!query.prepare(QStringLiteral("INSERT INTO Users (Username, Name) VALUES (:user, :name)"))) {
                failure = query.lastError().text();
                return;
            }
            query.bindValue(QStringLiteral(":user"), QStringLiteral("ann"));
            query.bindValue(QStringLiteral(":name"), name);
            if (!query.exec())
                failure = query.lastError().text();
            query.finish();
            connection.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }));
    worker->start();
    QVERIFY(worker->wait(30000));

    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(cycle.toInt(), 1);
    // Read back through the object itself in the main thread, so the name is written by one
    // connection and read by another, and both have to carry the character unchanged.
    QCOMPARE(db.select(QStringLiteral("SELECT Name FROM Users WHERE Username = 'ann'")).value(0).value(0).toString(),
             name);
}

// Describes the fixture file format through small files: statements are separated by a line
// holding only ";;", which leaves single semicolons free for routine bodies.
void TstTestDatabase::fixtureFormat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("check"); // a query on the loaded database, or the expected error fragment
    QTest::addColumn<QString>("expected");

    // Four statements, the last without a separator. The separator line with spaces around it
    // counts, while the ";;" inside 'd;;e' and the "--" inside '--c' stay data. The first insert
    // adds three rows and the last one a fourth, so fCount() gives 4, and sorting puts "--c" in
    // front of the letters.
    QTest::newRow("routine body, literals, comments and CRLF")
        << QByteArray("-- a comment line; with a semicolon\r\n"
                      "CREATE TABLE T (A VARCHAR(40)) ENGINE=InnoDB\r\n"
                      "  ;;  \r\n"
                      "\r\n"
                      "INSERT INTO T VALUES ('a;b'), ('--c'), ('d;;e')\r\n"
                      ";;\r\n"
                      "CREATE FUNCTION fCount() RETURNS INT READS SQL DATA\r\n"
                      "BEGIN\r\n"
                      "    DECLARE n INT;\r\n"
                      "    SELECT COUNT(*) INTO n FROM T;\r\n"
                      "    RETURN n;\r\n"
                      "END\r\n"
                      ";;\r\n"
                      "INSERT INTO T VALUES ('last, without a separator')\r\n")
        << true << "SELECT CONCAT(fCount(), ':', GROUP_CONCAT(A ORDER BY A SEPARATOR '|')) FROM T"
        << "4:--c|a;b|d;;e|last, without a separator";
    // Nothing is left to run between these separators, and that must load without an error and
    // leave the database with no tables.
    QTest::newRow("only comments and separators") << QByteArray("-- nothing\n;;\n\n;;\n") << true
                                                  << "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                     "TABLE_SCHEMA = DATABASE()"
                                                  << "0";
    QTest::newRow("failing statement names its line")
        << QByteArray("CREATE TABLE T (A INT)\n;;\n-- next one is wrong\n\nINSERT INTO Missing VALUES (1)\n;;\n")
        << false << ".sql:5: " << QString();
    // A null QByteArray, as opposed to an empty one, tells the test not to write the file at all.
    QTest::newRow("missing file") << QByteArray() << false << "cannot read fixture" << QString();
}

void TstTestDatabase::fixtureFormat()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("case.sql"));
    if (!content.isNull()) {
        // The block closes the file, and so writes out its buffered content, before loadFixture()
        // opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The empty list loads no fixture, so the database holds only what the case itself creates.
    // The default constructor would bring in tables and spoil the count of 0.
    TestDatabase db(QStringList{});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QString error;
    // Covers both kinds of row, since a wrong success fails as much as a wrong failure. The error
    // text is printed only if the two differ.
    QVERIFY2(db.loadFixture(path, &error) == loads, qPrintable(error));
    if (!loads) {
        // In failing rows this column holds a piece of the error message and not a query. Only a
        // piece is compared because the message can contain the path of the temporary folder.
        QVERIFY2(error.contains(check), qPrintable(error));
        return;
    }
    const QList<QVariantList> rows = db.select(check, &error);
    QVERIFY2(!rows.isEmpty(), qPrintable(error));
    QCOMPARE(rows.first().first().toString(), expected);
}

// Has no service check, as it must also run where no server is configured. It hides the host
// variable, so the object has to report an error instead of connecting.
void TstTestDatabase::withoutServerSettingsNothingIsTouched()
{
    const QByteArray saved = qgetenv("PELORIN_TEST_DB_HOST");
    // qgetenv() returns an empty array both for an unset and for an empty variable, so whether it
    // was set has to be remembered separately.
    const bool wasSet = qEnvironmentVariableIsSet("PELORIN_TEST_DB_HOST");
    qunsetenv("PELORIN_TEST_DB_HOST");
    // Runs on every way out, including the early return of a failing QVERIFY, so the changed
    // environment does not leak into later code of this process.
    const auto restore = qScopeGuard([&]() {
        if (wasSet)
            qputenv("PELORIN_TEST_DB_HOST", saved);
    });
    {
        TestDatabase db;
        QVERIFY(!db.isValid());
        // The message has to name the missing variable, so that whoever runs the tests can see
        // what to set.
        QVERIFY(db.errorText().contains(QLatin1String("PELORIN_TEST_DB_HOST")));
        QVERIFY(db.databaseName().isEmpty());
        QVERIFY(!db.connection(QStringLiteral("unused")).isValid());
        QVERIFY(!db.exec(QStringLiteral("SELECT 1")));
    }
    // Checked after the object is gone: the refused connection must not have left its name in Qt's
    // process-wide list of connections.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("unused")));
}

// Gives the test a QCoreApplication, which Qt needs to load its SQL driver plugins, without
// requiring a display.
QTEST_GUILESS_MAIN(TstTestDatabase)
#include "tst_testdatabase.moc"
