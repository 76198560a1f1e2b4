/*
 * Checks RZTestDataDs against rows written into a test database and against plain JSON records.
 * The helpers build a test part, wrap it in an envelope and store it enciphered with kKey. TestRun
 * then gives a definition the same key and a connection name, evaluates a query and opens the
 * source. Database cases start with a new TestDatabase and add their own units, users and devices,
 * so they do not depend on each other's order. recordForm and columns call the class directly and
 * need no server.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "unitsources/rztestdatads.h"

namespace {

// Used on both sides: addDevice enciphers records with it and TestRun hands it to the definition.
// If the two differed, the stored records could not be read back.
const QByteArray kKey("test record key");
const QString kServer = QStringLiteral("SRV-4");
// The placeholder has to stay at the very end of the text, because printNotTested() builds its
// expected query by cutting here at the first '$' and appending the value 7.
const QString kUnitQuery = QStringLiteral(
    "SELECT UnitID, LotID, AssetTag, ProductType, Manufacturer, Model FROM Units WHERE UnitID = $P{UnitID}");

// A complete test part; each case changes what it is about.
QJsonObject testPart()
{
    // The members left empty are the ones whose value is expected from elsewhere: ktrGType from
    // Units, ktrDCategory, ktrDSize, ktrDInfo1 and ktrDInfo3 from the device row, ktrTResult from
    // the Tested column. Filling one in here would stop the cases below from exercising that
    // fallback.
    return QJsonObject{
        {"ktrGVer", "4.2.1"},     {"ktrGType", ""},          {"ktrGManuf", "Lenovo"},   {"ktrGModel", "T14"},
        {"ktrGSerial", "HS-777"}, {"ktrDIndex", 3},          {"ktrDCategory", ""},      {"ktrDManuf", "Intel"},
        {"ktrDModel", "i7-1185G7"}, {"ktrDSerial", "CPU-1"}, {"ktrDType", "Processor"}, {"ktrDSize", ""},
        {"ktrDSpeed", "3.0 GHz"}, {"ktrDInfo1", ""},         {"ktrDInfo2", "4 cores"},  {"ktrDInfo3", ""},
        {"ktrDMobile", true},     {"ktrTComment", "fan loud"}, {"ktrTExtra", "burn-in 30 min"},
        {"ktrTTime", "2024-05-02 11:00"}, {"ktrTResult", ""}, {"ktrUUser", "ann"},
    };
}

QByteArray record(const QJsonObject &part, int type = 1)
{
    // Gives the plain form {"vers":1,"type":1,"test":{...}}. Types 1 and 3 are accepted by this
    // source, so passing 2 makes a record that yields no row.
    return QJsonDocument(QJsonObject{{"vers", 1}, {"type", type}, {"test", part}}).toJson(QJsonDocument::Compact);
}

QJsonObject with(QJsonObject part, const QJsonObject &changes)
{
    // Inserting under an existing key replaces its value, so changes win over the part. The part
    // is taken by value, which leaves the caller's object as it was.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        part.insert(it.key(), it.value());
    return part;
}

// One TestDataNew source on a definition that carries the test's connection values, evaluated and
// opened as the director does it.
struct TestRun
{
    // QtSql registers connections by name for the whole process, so each run takes a fresh UUID as
    // its name. The definition receives only that name, and the source reaches the database
    // through it.
    explicit TestRun(const TestDatabase &db)
        : name(QUuid::createUuid().toString(QUuid::Id128)), connection(db.connection(name))
    {
        def.setConnectionValues(kServer, kKey, name);
        def.addParameter(QStringLiteral("UnitID"), QStringLiteral("7"));
        evaluator.setReportDef(&def);
        source = new RZTestDataDs(&def);
        source->setId(QStringLiteral("TestDataNew"));
        source->setErrorRecord(def.errorRecord());
    }
    bool open(const QString &specification)
    {
        // The order matters: evaluate() works on the specification just set, replacing $P{UnitID}
        // and taking out the options, and open() runs the query that results.
        source->setSpecification(specification);
        source->evaluate(&evaluator);
        return source->open();
    }
    QVariant at(int row, const char *column)
    {
        // Moves the source's cursor and leaves it on the row asked for, so a check of currentRow()
        // has to come before any call of at() or column().
        source->seek(row);
        return source->value(QLatin1String(column));
    }
    QStringList column(const char *name)
    {
        // Walks all rows in order, so comparing the list checks the number of rows and their order
        // as well as the values. The cursor ends on the last row.
        QStringList values;
        for (int i = 0; i < source->size(); ++i)
            values << at(i, name).toString();
        return values;
    }
    QString message() const { return def.errorRecord()->errorMessage(); }

    // Members are initialised in the order of their declaration, and connection is built from
    // name, so name has to stay above it.
    QString name;
    QSqlDatabase connection;
    PXReportDef def;
    PXReportEvaluator evaluator;
    RZTestDataDs *source = nullptr;
};

bool addDevice(const TestDatabase &db, int didx, int type, const QByteArray &json, const QVariantMap &columns)
{
    QString error;
    // Only type 9 stores the JSON given, enciphered and in Base64. Other types get a fixed filler
    // and ignore json, which is enough because the source is expected to pass them over.
    const QByteArray data = type == 9 ? UnitRecordWriter::jsonRecordBase64(json, kKey) : QByteArray("00ff00ff");
    const bool ok = UnitRecordWriter::insertDevice(db, 7, didx, type, data, columns, &error);
    // The callers only verify the returned bool, so the database's error text is logged here or it
    // would be lost.
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

bool addUnitsAndUsers(const TestDatabase &db)
{
    // Manufacturer and model differ from the Lenovo and T14 of testPart(), so a test can tell
    // whether a host value came from the unit or from the record. Product type and asset tag are
    // expected from this row.
    return db.insert("Users", {{"Username", "ann"}, {"Name", "Ann O'Neil"}, {"Email", "ann@example.org"}})
        && db.insert("Units", {{"UnitID", 7}, {"LotID", 3}, {"AssetTag", "AT-0007"}, {"ProductType", "Laptop"},
                               {"Manufacturer", "Contoso"}, {"Model", "X1"}});
}

// Type 9 devices tested 0, 1 and 3 and a binary test record tested 2, none giving a result text.
bool addMixedDevices(const TestDatabase &db)
{
    return addDevice(db, 1, 9, record(testPart()), {{"Tested", 0}})
        && addDevice(db, 2, 9, record(testPart()), {{"Tested", 1}})
        && addDevice(db, 3, 9, record(testPart()), {{"Tested", 3}})
        && addDevice(db, 4, 6, QByteArray(), {{"Tested", 2}});
}

} // namespace

class TestRZTestDataDs : public QObject
{
    Q_OBJECT

private slots:
    void rowPerTestedDevice();
    void testState_data();
    void testState();
    void printNotTested_data();
    void printNotTested();
    void recordForm_data();
    void recordForm();
    void emptyResult_data();
    void emptyResult();
    void updateRerunsTheStoredQuery();
    void columns();
};

void TestRZTestDataDs::rowPerTestedDevice()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    // Size and Info1 are empty in the record and must come from here, while Speed and Info2 are
    // set in both and the record's 3.0 GHz and 4 cores must win. Info3 is NULL here and empty
    // there, and is expected as empty text.
    const QVariantMap cpu{{"Tested", 2}, {"Category", "CPU"}, {"Size", "8 MB"}, {"Speed", "2.4 GHz"},
                          {"Info1", "socket BGA"}, {"Info2", "2 cores"}, {"Info3", QVariant()}, {"Refurbished", 0}};
    QVERIFY(addDevice(db, 5, 9, record(testPart()), cpu));
    // Its device-table columns are its own; the host serial is the earlier record's; no operator.
    QVERIFY(addDevice(db, 6, 9,
                      record(with(testPart(), {{"ktrGSerial", ""}, {"ktrDManuf", ""}, {"ktrTResult", "Fail: fan"},
                                               {"ktrUUser", ""}, {"ktrDMobile", 1}}),
                             3),
                      {{"Tested", 3}, {"Category", "Fan"}}));
    // Neither of the next two devices may give a row: number 7 holds a record of type 2, and
    // number 8 belongs to refurbishment cycle 1 while the run reads cycle 0. That leaves devices 5
    // and 6.
    QVERIFY(addDevice(db, 7, 9, record(testPart(), 2), {{"Tested", 2}}));
    QVERIFY(addDevice(db, 8, 9, record(testPart()), {{"Tested", 2}, {"Refurbished", 1}}));

    TestRun run(db);
    QVERIFY2(run.open(kUnitQuery), qPrintable(run.message()));
    QVERIFY(!run.source->printNotTested());
    QVERIFY(run.source->isOpened());
    QCOMPARE(run.source->size(), 2);

    // Listed in column order. The quint32 casts are part of the expectation, because QVariant
    // compares numbers of different types by value and the loop therefore checks userType() as
    // well.
    const QVariantList first = {
        "4.2.1", kServer, quint32(3), quint32(7), "AT-0007", "Laptop", "Lenovo", "T14", "HS-777", 5,
        3, "CPU", "Intel", "i7-1185G7", "CPU-1", "Processor", "8 MB", "3.0 GHz", "socket BGA", "4 cores", "",
        true, 0, "fan loud", "burn-in 30 min", "2024-05-02 11:00", "Pass", "ann", "Ann O'Neil", "ann@example.org"};
    QCOMPARE(first.size(), RZTestDataDs::ColumnCount);
    QVERIFY(run.source->seek(0));
    for (int i = 0; i < first.size(); ++i) {
        const QVariant value = run.source->value(i);
        QVERIFY2(value == first.at(i) && value.userType() == first.at(i).userType(),
                 qPrintable(QStringLiteral("%1: %2 (%3)").arg(run.source->columnName(i), value.toString(),
                                                              value.typeName())));
    }

    QCOMPARE(run.at(1, "ktrGIndex"), QVariant(6));
    QCOMPARE(run.at(1, "ktrDCategory"), QVariant("Fan"));
    // Device 5 has the size 8 MB, yet this must be empty: device values are not carried from one
    // row to the next, unlike the host serial checked below.
    QCOMPARE(run.at(1, "ktrDSize"), QVariant(""));
    QCOMPARE(run.at(1, "ktrDManuf"), QVariant(""));
    // The record holds the number 1 for ktrDMobile. Only a JSON boolean counts, so the result is
    // false.
    QCOMPARE(run.at(1, "ktrDMobile"), QVariant(false));
    QCOMPARE(run.at(1, "ktrTResult"), QVariant("Fail: fan"));
    QCOMPARE(run.at(1, "ktrGSerial"), QVariant("HS-777"));
    QCOMPARE(run.at(1, "ktrUName"), QVariant(""));
    QCOMPARE(run.at(1, "ktrUEmail"), QVariant(""));
}

void TestRZTestDataDs::testState_data()
{
    QTest::addColumn<QVariant>("tested");
    QTest::addColumn<QString>("recordResult");
    QTest::addColumn<QString>("result");

    // An empty text in the record lets the Tested value choose the result. NULL is treated like 0,
    // and 7 has no text of its own, so the column stays empty. The last two rows show that a text
    // in the record wins whatever the state is.
    QTest::newRow("0") << QVariant(0) << "" << "N/A";
    QTest::newRow("1") << QVariant(1) << "" << "Not tested";
    QTest::newRow("2") << QVariant(2) << "" << "Pass";
    QTest::newRow("3") << QVariant(3) << "" << "Fail";
    QTest::newRow("4") << QVariant(4) << "" << "No driver";
    QTest::newRow("7") << QVariant(7) << "" << "";
    QTest::newRow("NULL") << QVariant() << "" << "N/A";
    QTest::newRow("record's own text") << QVariant(2) << "Pass (92 %)" << "Pass (92 %)";
    QTest::newRow("record's text, unknown state") << QVariant(7) << "Degraded" << "Degraded";
}

void TestRZTestDataDs::testState()
{
    QFETCH(QVariant, tested);
    QFETCH(QString, recordResult);
    QFETCH(QString, result);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addDevice(db, 1, 9, record(with(testPart(), {{"ktrTResult", recordResult}})), {{"Tested", tested}}));

    TestRun run(db);
    QVERIFY2(run.open(kUnitQuery), qPrintable(run.message()));
    QCOMPARE(run.column("ktrTResult"), QStringList{result});
}

void TestRZTestDataDs::printNotTested_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QStringList>("results");

    // The Tested 2 device of addMixedDevices() would read "Pass", but its record is binary and it
    // appears in no list. Option 1 drops the device with Tested 0 and keeps the one with Tested 1.
    const QStringList all{"N/A", "Not tested", "Fail"};
    QTest::newRow("no option") << "" << false << all;
    QTest::newRow("option 0") << " PrintNotTested=0" << false << all;
    QTest::newRow("option 1") << " PrintNotTested = 1" << true << QStringList{"Not tested", "Fail"};
    QTest::newRow("first option wins") << " PrintNotTested=0 AuditNum=1 PrintNotTested=1" << false << all;
}

void TestRZTestDataDs::printNotTested()
{
    QFETCH(QString, options);
    QFETCH(bool, flag);
    QFETCH(QStringList, results);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addMixedDevices(db));

    TestRun run(db);
    QVERIFY2(run.open(kUnitQuery + options), qPrintable(run.message()));
    QCOMPARE(run.source->printNotTested(), flag);
    // The options and the blanks before them must be gone from the SQL, whatever their values are
    // and even when one is given twice.
    QCOMPARE(run.source->query(), kUnitQuery.left(kUnitQuery.indexOf('$')) + "7");
    QCOMPARE(run.column("ktrTResult"), results);
}

// The plain record: which ones carry a test part (the checks shared with the erasure records are
// covered there).
void TestRZTestDataDs::recordForm_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("accepted");

    const QByteArray part = QJsonDocument(testPart()).toJson(QJsonDocument::Compact);
    auto envelope = [&part](const QByteArray &head) { return "{" + head + ",\"test\":" + part + "}"; };
    QTest::newRow("type 1") << envelope("\"vers\":1,\"type\":1") << true;
    QTest::newRow("type 3") << envelope("\"vers\":1,\"type\":3") << true;
    QTest::newRow("type 2") << envelope("\"vers\":1,\"type\":2") << false;
    QTest::newRow("vers as text") << envelope("\"vers\":\"1\",\"type\":1") << false;
    // A matching version and type are not enough: the test member must also be an object with
    // something in it.
    QTest::newRow("test empty") << QByteArray("{\"vers\":1,\"type\":1,\"test\":{}}") << false;
    QTest::newRow("only a wipe part") << QByteArray("{\"vers\":1,\"type\":3,\"wipe\":{\"kwrGVer\":\"1\"}}") << false;
    QTest::newRow("binary envelope form") << QByteArray("{\"vers\":1,\"otpe\":1,\"otst\":\"AAAA\"}") << false;
}

void TestRZTestDataDs::recordForm()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, accepted);
    // A new row holds empty text in DSerial, which is what a refused record must leave behind. The
    // category is set beforehand to show that it survives in both outcomes.
    TestDataRow row;
    row[TestDataRow::DCategory] = QStringLiteral("CPU");
    QCOMPARE(RZTestDataDs::readRecord(plain, row), accepted);
    QCOMPARE(row[TestDataRow::DSerial], QVariant(accepted ? "CPU-1" : ""));
    // An empty category in the record keeps the device table's.
    QCOMPARE(row[TestDataRow::DCategory], QVariant("CPU"));
}

void TestRZTestDataDs::emptyResult_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("message");

    const QString noData = QStringLiteral("No data in datasource\nPlease check your parameter value");
    QTest::newRow("no unit") << "SELECT UnitID FROM Units WHERE UnitID = 99" << noData;
    // The only device stored has Refurbished 1 and still is not found, so AuditNum=1 is taken out
    // of the query without choosing that cycle.
    QTest::newRow("no device of the cycle") << kUnitQuery + " AuditNum=1" << noData;
    // The SQL error itself is not reported; a query that fails looks the same to the user as one
    // without rows.
    QTest::newRow("failing query") << "SELECT Nope FROM Units" << noData;
    QTest::newRow("options only") << "PrintNotTested=1"
                                  << "Custom specification is empty\nPlease type in a valid query in datasource "
                                     "custom specification";
}

void TestRZTestDataDs::emptyResult()
{
    QFETCH(QString, specification);
    QFETCH(QString, message);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addDevice(db, 1, 9, record(testPart()), {{"Tested", 2}, {"Refurbished", 1}}));

    TestRun run(db);
    // An empty result fails whatever the definition allows.
    run.source->setAllowEmpty(true);
    QVERIFY(!run.open(specification));
    QVERIFY(!run.source->isOpened());
    QCOMPARE(run.message(), message);
    QCOMPARE(run.def.errorRecord()->errorCode(), -1);
    QVERIFY(!run.source->value(0).isValid());
}

void TestRZTestDataDs::updateRerunsTheStoredQuery()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addMixedDevices(db));

    TestRun run(db);
    // Devices 2 and 3 give the two rows; device 1 is dropped by the option and device 4 is binary.
    QVERIFY2(run.open(kUnitQuery + " PrintNotTested=1"), qPrintable(run.message()));
    QCOMPARE(run.source->size(), 2);

    // The director evaluates before it updates: the flag of that evaluation chooses the devices.
    QVERIFY(addDevice(db, 5, 9, record(testPart()), {{"Tested", 4}}));
    run.source->setSpecification(kUnitQuery);
    run.source->evaluate(&run.evaluator);
    QVERIFY(run.source->seek(1));
    QVERIFY(run.source->update());
    // Checked before column() is called, which would move the cursor off row 1.
    QCOMPARE(run.source->currentRow(), 1);
    // Device 1 is back because the new specification has no option, and device 5 was added after
    // the open. It sits in row 3, since the binary device 4 takes no row.
    QCOMPARE(run.column("ktrTResult"), (QStringList{"N/A", "Not tested", "Fail", "No driver"}));
    // The unit's own values are read as an open reads them.
    QCOMPARE(run.at(3, "ktrGType"), QVariant("Laptop"));
    QCOMPARE(run.at(3, "ktrGAssetTag"), QVariant("AT-0007"));

    // No rows after an update is no failure.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Units_Devices")));
    QVERIFY(run.source->update());
    QVERIFY(run.source->isOpened());
    QCOMPARE(run.source->size(), 0);
    QVERIFY(!run.source->value(0).isValid());
}

void TestRZTestDataDs::columns()
{
    PXReportDef def;
    // Built on the stack after def, so it is destroyed before the definition it refers to. The
    // column list is available without evaluating or opening anything.
    RZTestDataDs source(&def);
    QVERIFY(!source.printNotTested());
    const std::vector<PXReportDataFieldInfo> info = source.fieldInfoList();
    QCOMPARE(int(info.size()), 30);
    QCOMPARE(source.columnCount(), 30);
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(info[std::size_t(i)].name(), source.columnName(i));
        QCOMPARE(source.columnIndexByName(source.columnName(i)), i);
    }
    // Texts and positions are compared exactly, the double blank included, so a change to the
    // source's column table has to be made here too.
    QCOMPARE(info[16].description(), QStringLiteral("Size  of the device"));
    QCOMPARE(info[22].name(), QStringLiteral("ktrDRefurb"));
    QCOMPARE(info[26].name(), QStringLiteral("ktrTResult"));
    QVERIFY(source.columnName(30).isEmpty());
    QVERIFY(!source.value(30).isValid());
    bool ok = true;
    // Column names are matched with their case. An unknown name gives an invalid value and sets ok
    // to false, which is why ok starts as true.
    QVERIFY(!source.value(QStringLiteral("KTRDSERIAL"), &ok).isValid());
    QVERIFY(!ok);
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included at
// the end, after the class is complete.
QTEST_MAIN(TestRZTestDataDs)
#include "tst_rztestdatads.moc"
