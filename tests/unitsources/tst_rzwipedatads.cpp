/*
 * Checks RZWipeDataDs from stored device rows through to the values a report reads. Helpers build
 * an erasure part, wrap it in an envelope and store it enciphered; WipeRun binds a source to a
 * definition with the same key and opens it. The database cases cover which devices give rows, how
 * parameters and options change the query, and how open and update treat empty results. recordForm
 * and memberConversion pass plain JSON straight to readRecord, and columns looks at the fixed
 * column table, so these three need no server.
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
#include "unitsources/rzwipedatads.h"

namespace {

// addDevice() enciphers with this key and WipeRun passes it to the definition by default, so
// records written by the helper can be read back.
const QByteArray kKey("wipe record key");
const QString kServer = QStringLiteral("SRV-9");
// Selects the unit columns that become host values of each row. Some cases select UnitID alone,
// where only the unit's number matters.
const QString kUnitQuery = QStringLiteral(
    "SELECT UnitID, LotID, AssetTag, ProductType, Manufacturer, Model FROM Units WHERE UnitID = $P{UnitID}");

// A complete erasure part; each case changes what it is about.
QJsonObject wipePart()
{
    // Members are matched to columns by their exact name, so kwrSTrasnport has to be written as
    // the column table has it. kwrGType is empty to let the unit's product type through, and
    // kwrIgnored has no column and must do no harm.
    return QJsonObject{
        {"kwrGVer", "4.2.1"},        {"kwrGType", ""},           {"kwrGManuf", "Lenovo"},
        {"kwrGModel", "T14"},        {"kwrGSerial", "HS-777"},   {"kwrSIndex", 0},
        {"kwrSManuf", "Samsung"},    {"kwrSModel", "PM981"},     {"kwrSSerial", "S4EW-1"},
        {"kwrSType", "NVMe"},        {"kwrSSize", "512"},        {"kwrSSpeed", "PCIe 3.0"},
        {"kwrSTrasnport", "PCIe"},   {"kwrSSMart", "OK"},        {"kwrSSMartWarn", "none"},
        {"kwrSSolid", true},         {"kwrWUUID", "e-0001"},     {"kwrWMethod", "NIST 800-88 Purge"},
        {"kwrWFunction", "Crypto"},  {"kwrWPasses", "1"},        {"kwrWStart", "2024-05-02 10:00"},
        {"kwrWEnd", "2024-05-02 10:02"}, {"kwrWDuration", "00:02:00"}, {"kwrWSize", "512110190592"},
        {"kwrWResult", "Erased"},    {"kwrUUser", "ann"},
        {"kwrIgnored", "not a column"},
    };
}

QByteArray record(const QJsonObject &part, int type = 2)
{
    // Gives {"vers":1,"type":2,"wipe":{...}}. Types 2 and 3 are accepted by this source, the
    // others are refused.
    return QJsonDocument(QJsonObject{{"vers", 1}, {"type", type}, {"wipe", part}}).toJson(QJsonDocument::Compact);
}

QJsonObject with(QJsonObject part, const QJsonObject &changes)
{
    // A key present in both takes the value from changes. The part is a copy, so the caller's
    // object stays untouched.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        part.insert(it.key(), it.value());
    return part;
}

// One ErasureDataNew source on a definition that carries the test's connection values, evaluated and
// opened as the director does it.
struct WipeRun
{
    // The UUID keeps the connection names of separate runs apart in QtSql's process-wide list.
    // Errors of the source land in the definition's error record, which message() reads.
    explicit WipeRun(const TestDatabase &db, const QByteArray &key = kKey)
        : name(QUuid::createUuid().toString(QUuid::Id128)), connection(db.connection(name))
    {
        // The definition gets the name of the connection, not the connection itself. It also
        // supplies the server id expected in the second column and the key for deciphering.
        def.setConnectionValues(kServer, key, name);
        def.addParameter(QStringLiteral("UnitID"), QStringLiteral("7"));
        evaluator.setReportDef(&def);
        source = new RZWipeDataDs(&def);
        source->setId(QStringLiteral("ErasureDataNew"));
        source->setErrorRecord(def.errorRecord());
    }
    bool open(const QString &specification)
    {
        // Evaluation has to come between the other two: it fills in the parameters and takes the
        // options out, and open() works with the query it leaves.
        source->setSpecification(specification);
        source->evaluate(&evaluator);
        return source->open();
    }
    QVariant at(int row, const char *column)
    {
        // The cursor stays on this row afterwards; updateRerunsTheStoredQuery() relies on that for
        // its last check of currentRow().
        source->seek(row);
        return source->value(QLatin1String(column));
    }
    QString message() const { return def.errorRecord()->errorMessage(); }

    // Has to be declared before connection, whose initialiser uses it; members are built in the
    // order of declaration.
    QString name;
    QSqlDatabase connection;
    PXReportDef def;
    PXReportEvaluator evaluator;
    RZWipeDataDs *source = nullptr;
};

// Always stores type 9, the enciphered JSON form. The defaults describe a device that gives a row:
// erasure state 3 in cycle 0. Other types are stored through UnitRecordWriter directly.
bool addDevice(const TestDatabase &db, quint32 unit, int didx, const QByteArray &json, int erased = 3,
               int refurbished = 0)
{
    QString error;
    const bool ok = UnitRecordWriter::insertDevice(db, unit, didx, 9, UnitRecordWriter::jsonRecordBase64(json, kKey),
                                                   {{"Erased", erased}, {"Refurbished", refurbished}}, &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

bool addUnitsAndUsers(const TestDatabase &db)
{
    // Each && stops at the first insert that fails. Unit 7 has a manufacturer, model and serial
    // number that differ from those of wipePart(), so the tests can see which side a value came
    // from. Unit 8 leaves those columns and the asset tag out.
    return db.insert("Users", {{"Username", "ann"}, {"Name", "Ann O'Neil"}, {"Email", "ann@example.org"}})
        && db.insert("Users", {{"Username", "bob"}, {"Name", "Bob Stone"}, {"Email", "bob@example.org"}})
        && db.insert("Units", {{"UnitID", 7}, {"LotID", 3}, {"AssetTag", "AT-0007"}, {"ProductType", "Laptop"},
                               {"Manufacturer", "Contoso"}, {"Model", "X1"}, {"SerialNumber", "SN7"}})
        && db.insert("Units", {{"UnitID", 8}, {"LotID", 3}, {"ProductType", "Desktop"}});
}

} // namespace

class TestRZWipeDataDs : public QObject
{
    Q_OBJECT

private slots:
    void rowPerErasedDevice();
    void deviceSelection_data();
    void deviceSelection();
    void recordForm_data();
    void recordForm();
    void memberConversion_data();
    void memberConversion();
    void specification_data();
    void specification();
    void emptyResult_data();
    void emptyResult();
    void updateRerunsTheStoredQuery();
    void columns();
};

void TestRZWipeDataDs::rowPerErasedDevice()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    // This device names the host as Lenovo with serial HS-777. Those values matter for the next
    // device as well, which leaves both empty.
    QVERIFY(addDevice(db, 7, 1, record(wipePart()), 3));
    // Host values it leaves empty are the earlier device's; it names no operator.
    QVERIFY(addDevice(db, 7, 2, record(with(wipePart(), {{"kwrGManuf", ""}, {"kwrGSerial", ""}, {"kwrUUser", ""},
                                                         {"kwrSSerial", "S4EW-2"}, {"kwrSSolid", false}})), 5));
    QVERIFY(addDevice(db, 7, 4, record(with(wipePart(), {{"kwrGType", "Notebook"}, {"kwrUUser", "bob"}}), 3), 8));
    // Belongs to another unit and must not appear, although its record and state would be good
    // enough for a row.
    QVERIFY(addDevice(db, 8, 1, record(wipePart())));

    WipeRun run(db);
    QVERIFY2(run.open(kUnitQuery), qPrintable(run.message()));
    QVERIFY(run.source->isOpened());
    QCOMPARE(run.source->size(), 3);
    QCOMPARE(run.source->currentRow(), 0);

    // In column order, with the exact types: lot and unit are quint32, the device numbers int.
    // Column 5 is "Laptop" from the unit because the record's type is empty, while "Lenovo" and
    // "T14" come from the record and not from the unit's "Contoso" and "X1".
    const QVariantList first = {
        "4.2.1", kServer, quint32(3), quint32(7), "AT-0007", "Laptop", "Lenovo", "T14", "HS-777", 1,
        0, "Samsung", "PM981", "S4EW-1", "NVMe", "512", "PCIe 3.0", "PCIe", "OK", "none", true, 0,
        "e-0001", "NIST 800-88 Purge", "Crypto", "1", "2024-05-02 10:00", "2024-05-02 10:02", "00:02:00",
        "512110190592", "Erased", "ann", "Ann O'Neil", "ann@example.org"};
    QCOMPARE(first.size(), RZWipeDataDs::ColumnCount);
    for (int i = 0; i < first.size(); ++i) {
        const QVariant value = run.source->value(i);
        // The type is compared too, since QVariant treats equal numbers of different types as
        // equal. The message names the column, which a plain comparison in a loop would not show.
        QVERIFY2(value == first.at(i) && value.userType() == first.at(i).userType(),
                 qPrintable(QStringLiteral("%1: %2 (%3)").arg(run.source->columnName(i), value.toString(),
                                                              value.typeName())));
    }

    QCOMPARE(run.at(1, "kwrGIndex"), QVariant(2));
    QCOMPARE(run.at(1, "kwrSSerial"), QVariant("S4EW-2"));
    QCOMPARE(run.at(1, "kwrSSolid"), QVariant(false));
    // Taken from device 1, not from the unit, whose manufacturer is Contoso: a host value stays in
    // effect for the later devices until a record gives a new one. The order in which devices are
    // read therefore matters.
    QCOMPARE(run.at(1, "kwrGManuf"), QVariant("Lenovo"));
    QCOMPARE(run.at(1, "kwrGSerial"), QVariant("HS-777"));
    // The operator is not carried over. Without a user name in the record, the name and email
    // looked up for device 1 must not show here.
    QCOMPARE(run.at(1, "kwrUUser"), QVariant(""));
    QCOMPARE(run.at(1, "kwrUName"), QVariant(""));
    QCOMPARE(run.at(1, "kwrUEmail"), QVariant(""));

    // Row and device number are different things: row 2 holds device 4, because the unit has no
    // device 3.
    QCOMPARE(run.at(2, "kwrGIndex"), QVariant(4));
    QCOMPARE(run.at(2, "kwrGType"), QVariant("Notebook"));
    QCOMPARE(run.at(2, "kwrUName"), QVariant("Bob Stone"));
    QCOMPARE(run.at(2, "kwrUEmail"), QVariant("bob@example.org"));

    // A second open rebuilds the rows instead of adding to them.
    QVERIFY(run.source->open());
    QCOMPARE(run.source->size(), 3);
}

// Which device rows of the unit give a row: stored form, erasure state, record type, cycle.
void TestRZWipeDataDs::deviceSelection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<bool>("rowExpected");
    // Why the open fails, for a record that is there but cannot be read.
    QTest::addColumn<QString>("failure");

    // The same record is used for the good and the bad cases, so what decides the outcome is the
    // stored form or the columns beside it.
    const QByteArray good = record(wipePart());
    const QByteArray stored = UnitRecordWriter::jsonRecordBase64(good, kKey);
    // States 3, 4, 5, 6 and 8 count as erased, while 0, 1, 2 and 7 do not, so the rule is a set of
    // values and not a simple lower limit.
    for (int erased : {3, 4, 5, 6, 8})
        QTest::addRow("erased %d", erased) << 9 << stored << QVariantMap{{"Erased", erased}} << true << QString();
    for (int erased : {0, 1, 2, 7})
        QTest::addRow("not erased %d", erased) << 9 << stored << QVariantMap{{"Erased", erased}} << false << QString();
    QTest::newRow("other cycle") << 9 << stored << QVariantMap{{"Erased", 3}, {"Refurbished", 1}} << false << QString();
    QTest::newRow("binary erasure row") << 5 << stored << QVariantMap{{"Erased", 3}} << false << QString();
    // A device without data is passed over quietly, while data that is there but cannot be
    // deciphered makes the whole open fail, as the rows below expect.
    QTest::newRow("no data") << 9 << QByteArray() << QVariantMap{{"Erased", 3}} << false << QString();
    const QString decipher = QStringLiteral("it does not decipher with the record key");
    QTest::newRow("another key") << 9 << UnitRecordWriter::jsonRecordBase64(good, "another key")
                                 << QVariantMap{{"Erased", 3}} << false << decipher;
    QTest::newRow("not enciphered") << 9 << good.toBase64() << QVariantMap{{"Erased", 3}} << false << decipher;
    // Eight characters are two groups of four, so the cut falls on a group boundary of padded
    // Base64 and it is the deciphering that has to notice it.
    QTest::newRow("cut short") << 9 << stored.left(stored.size() - 8) << QVariantMap{{"Erased", 3}} << false
                               << decipher;
    // Base64 is read leniently: line breaks inside it do no harm.
    QByteArray wrapped = stored;
    wrapped.insert(16, "\r\n");
    QTest::newRow("wrapped base64") << 9 << wrapped << QVariantMap{{"Erased", 3}} << true << QString();
}

void TestRZWipeDataDs::deviceSelection()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QVariantMap, columns);
    QFETCH(bool, rowExpected);
    QFETCH(QString, failure);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QString error;
    QVERIFY2(UnitRecordWriter::insertDevice(db, 7, 1, type, data, columns, &error), qPrintable(error));

    WipeRun run(db);
    // With empty results allowed, a device that is passed over still gives a successful open with
    // no rows. A failed open can then only mean an unreadable record, and allowing empty results
    // must not hide that.
    run.source->setAllowEmpty(true);
    QCOMPARE(run.open(kUnitQuery), failure.isEmpty());
    if (!failure.isEmpty())
        QCOMPARE(run.message(),
                 QStringLiteral("The stored record of device 1 of unit 7 cannot be read: %1.").arg(failure));
    QCOMPARE(run.source->size(), rowExpected ? 1 : 0);
}

// The plain record: which ones carry an erasure part.
void TestRZWipeDataDs::recordForm_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("accepted");

    const QByteArray part = QJsonDocument(wipePart()).toJson(QJsonDocument::Compact);
    // The head supplies version and type as raw text, which lets the cases write forms such as 1.0
    // or a quoted number that QJsonDocument would not produce from an int.
    auto envelope = [&part](const QByteArray &head) { return "{" + head + ",\"wipe\":" + part + "}"; };
    QTest::newRow("type 2") << envelope("\"vers\":1,\"type\":2") << true;
    QTest::newRow("type 3") << envelope("\"vers\":1,\"type\":3") << true;
    // JSON has one number type, so 1.0 is the same version as 1. The same digit as text is
    // refused.
    QTest::newRow("vers 1.0") << envelope("\"vers\":1.0,\"type\":2") << true;
    QTest::newRow("type 1") << envelope("\"vers\":1,\"type\":1") << false;
    QTest::newRow("type 4") << envelope("\"vers\":1,\"type\":4") << false;
    QTest::newRow("type as text") << envelope("\"vers\":1,\"type\":\"2\"") << false;
    QTest::newRow("vers 2") << envelope("\"vers\":2,\"type\":2") << false;
    QTest::newRow("vers as text") << envelope("\"vers\":\"1\",\"type\":2") << false;
    QTest::newRow("no vers") << envelope("\"type\":2") << false;
    QTest::newRow("binary envelope form") << QByteArray("{\"vers\":1,\"otpe\":2,\"oers\":\"AAAA\"}") << false;
    // The wipe member has to be an object with content; an empty object and an array are both
    // refused even though version and type fit.
    QTest::newRow("wipe empty") << QByteArray("{\"vers\":1,\"type\":2,\"wipe\":{}}") << false;
    QTest::newRow("wipe an array") << QByteArray("{\"vers\":1,\"type\":2,\"wipe\":[1,2]}") << false;
    QTest::newRow("no wipe") << QByteArray("{\"vers\":1,\"type\":2,\"test\":{\"ktrGVer\":\"1\"}}") << false;
    QTest::newRow("root an array") << "[" + envelope("\"vers\":1,\"type\":2") + "]" << false;
    // Dropping the last byte removes the closing brace, so the text no longer parses although the
    // complete part is in it.
    QTest::newRow("cut short") << envelope("\"vers\":1,\"type\":2").chopped(1) << false;
    QTest::newRow("not JSON") << QByteArray("\x01\x02 wipe") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRZWipeDataDs::recordForm()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, accepted);
    WipeDataRow row;
    // Given a value in advance so that both outcomes can be seen: an accepted record replaces it
    // with Lenovo, a refused one keeps it.
    row[WipeDataRow::GManuf] = QStringLiteral("from the unit");
    QCOMPARE(RZWipeDataDs::readRecord(plain, row), accepted);
    // A refused record leaves the working row as it was.
    QCOMPARE(row[WipeDataRow::GManuf], QVariant(accepted ? "Lenovo" : "from the unit"));
    QCOMPARE(row[WipeDataRow::SSerial], QVariant(accepted ? "S4EW-1" : ""));
}

void TestRZWipeDataDs::memberConversion_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    const int index = WipeDataRow::SIndex;
    QTest::newRow("index whole") << QByteArray("\"kwrSIndex\":2") << index << QVariant(2);
    QTest::newRow("index 2.0") << QByteArray("\"kwrSIndex\":2.0") << index << QVariant(2);
    QTest::newRow("index negative") << QByteArray("\"kwrSIndex\":-4") << index << QVariant(-4);
    // Whole numbers within the range of int are taken, negative ones included. A fraction is not
    // rounded, and 3000000000 is above the int maximum of 2147483647; both become 0 instead of a
    // wrong index.
    QTest::newRow("index 2.5") << QByteArray("\"kwrSIndex\":2.5") << index << QVariant(0);
    QTest::newRow("index as text") << QByteArray("\"kwrSIndex\":\"2\"") << index << QVariant(0);
    QTest::newRow("index too large") << QByteArray("\"kwrSIndex\":3000000000") << index << QVariant(0);
    QTest::newRow("index huge") << QByteArray("\"kwrSIndex\":1e300") << index << QVariant(0);
    QTest::newRow("index null") << QByteArray("\"kwrSIndex\":null") << index << QVariant(0);

    const int solid = WipeDataRow::SSolid;
    QTest::newRow("solid true") << QByteArray("\"kwrSSolid\":true") << solid << QVariant(true);
    // Only a JSON true sets the flag. The number 1 and the text "true" are not converted.
    QTest::newRow("solid 1") << QByteArray("\"kwrSSolid\":1") << solid << QVariant(false);
    QTest::newRow("solid as text") << QByteArray("\"kwrSSolid\":\"true\"") << solid << QVariant(false);

    const int passes = WipeDataRow::WPasses;
    QTest::newRow("passes as text") << QByteArray("\"kwrWPasses\":\"3\"") << passes << QVariant("3");
    // Text columns accept JSON strings only. A number is not turned into text, so 3 gives an empty
    // value where "3" is kept.
    QTest::newRow("passes a number") << QByteArray("\"kwrWPasses\":3") << passes << QVariant("");
    QTest::newRow("passes an object") << QByteArray("\"kwrWPasses\":{\"n\":3}") << passes << QVariant("");
    // The é is written once as a JSON escape and once as raw UTF-8 bytes; both must decode to the
    // same character.
    QTest::newRow("passes unicode") << QByteArray("\"kwrWPasses\":\"dr\\u00e9i \xc3\xa9\"") << passes
                                    << QVariant(QStringLiteral("dr\u00e9i \u00e9"));

    const int hostType = WipeDataRow::GType;
    QTest::newRow("host type given") << QByteArray("\"kwrGType\":\"Tablet\"") << hostType << QVariant("Tablet");
    // Host values follow a different rule from other text: an empty or wrongly typed member leaves
    // what the row already has, here the "Laptop" set by memberConversion().
    QTest::newRow("host type empty") << QByteArray("\"kwrGType\":\"\"") << hostType << QVariant("Laptop");
    QTest::newRow("host type a number") << QByteArray("\"kwrGType\":5") << hostType << QVariant("Laptop");

    // Columns that never come from the record.
    QTest::newRow("server id") << QByteArray("\"kwrGSID\":\"forged\"") << int(WipeDataRow::GSID) << QVariant("SRV");
    QTest::newRow("operator name") << QByteArray("\"kwrUName\":\"forged\"") << int(WipeDataRow::UName) << QVariant("");
}

void TestRZWipeDataDs::memberConversion()
{
    QFETCH(QByteArray, member);
    QFETCH(int, column);
    QFETCH(QVariant, expected);
    WipeDataRow row;
    // Stands for what is known before the record is read. Both values have to be set before
    // readRecord(), since the cases check whether the record may replace them.
    row[WipeDataRow::GSID] = QStringLiteral("SRV");
    row[WipeDataRow::GType] = QStringLiteral("Laptop");
    QVERIFY(RZWipeDataDs::readRecord("{\"vers\":1,\"type\":2,\"wipe\":{\"kwrWUUID\":\"u\"," + member + "}}", row));
    const QVariant value = row.values[std::size_t(column)];
    QCOMPARE(value, expected);
    // Needed besides the comparison of values, because QVariant finds 0 equal to false and the
    // column's type would go unchecked.
    QCOMPARE(value.userType(), expected.userType());
}

void TestRZWipeDataDs::specification_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("unitParameter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("rows");

    const QString select = QStringLiteral("SELECT UnitID FROM Units WHERE UnitID = ");
    // Options are separated here by a line break and a tab, and one has blanks around its equals
    // sign. All of that must vanish and leave the bare statement.
    QTest::newRow("options removed") << select + "$P{UnitID}\n  AuditNum=1\tPrintNotTested = 1" << "7"
                                     << select + "7" << 1;
    QTest::newRow("option value 0") << "PrintNotTested=0 " + select + "$P{UnitID}" << "8" << select + "8" << 1;
    // AuditNum=2 is not taken as an option and stays in the text. The statement then fails in the
    // database, which shows as no rows because the test allows an empty result.
    QTest::newRow("second audit stays") << select + "$P{UnitID} AuditNum=2" << "7"
                                        << select + "7 AuditNum=2" << 0;
    // A parameter is a value in the query, never SQL of its own.
    QTest::newRow("parameter is data") << select + "$P{UnitID}" << "0 OR 1=1" << select + "'0 OR 1=1'" << 0;
    // The placeholder already stands between quotes, so no second pair is added; the quotes inside
    // the value are doubled, and the whole remains one string literal.
    QTest::newRow("quoted parameter") << select + "'$P{UnitID}'" << "0' OR '1'='1"
                                      << select + "'0'' OR ''1''=''1'" << 0;
}

void TestRZWipeDataDs::specification()
{
    QFETCH(QString, specification);
    QFETCH(QString, unitParameter);
    QFETCH(QString, query);
    QFETCH(int, rows);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addDevice(db, 7, 1, record(wipePart())));
    // With one erased device on each of the two units, a condition that matched every unit would
    // give two rows instead of the expected one or none.
    QVERIFY(addDevice(db, 8, 1, record(wipePart())));

    WipeRun run(db);
    // Replaces the value 7 that WipeRun set for the same name. It has to happen before open(),
    // where evaluation puts the value into the query.
    run.def.addParameter(QStringLiteral("UnitID"), unitParameter);
    run.source->setAllowEmpty(true);
    QVERIFY(run.open(specification));
    QCOMPARE(run.source->query(), query);
    QCOMPARE(run.source->size(), rows);
}

void TestRZWipeDataDs::emptyResult_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");

    const QString noUnit = QStringLiteral("SELECT UnitID FROM Units WHERE UnitID = 99");
    const QString noErasure = QStringLiteral(
        "There is no erasure certificate data stored for this unit in the database, this would imply that the "
        "unit has not been erased.\nInformation about which devices have been erased can be found in the "
        "Erasable Devices tab in Quarrix Manager.");
    const QString noSpecification = QStringLiteral(
        "Custom specification is empty\nPlease type in a valid query in datasource custom specification");
    QTest::newRow("no unit, empty allowed") << noUnit << true << true << QString();
    QTest::newRow("no unit, empty forbidden") << noUnit << false << false << noErasure;
    // A failing query is reported as missing erasure data, with the same text as a query that
    // finds no unit.
    QTest::newRow("failing query, empty forbidden") << "SELECT Nope FROM Units" << false << false << noErasure;
    QTest::newRow("not a reading statement") << "DELETE FROM Units_Devices" << false << false << noErasure;
    // Allowing an empty result does not help here: the specification has nothing left to run once
    // the options and blanks are gone, so the open fails before any data is looked for.
    QTest::newRow("options only") << " AuditNum=1 PrintNotTested=1 " << true << false << noSpecification;
    QTest::newRow("blank") << "  \n " << true << false << noSpecification;
}

void TestRZWipeDataDs::emptyResult()
{
    QFETCH(QString, specification);
    QFETCH(bool, allowEmpty);
    QFETCH(bool, opened);
    QFETCH(QString, message);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    QVERIFY(addDevice(db, 7, 1, record(wipePart())));

    WipeRun run(db);
    run.source->setAllowEmpty(allowEmpty);
    QCOMPARE(run.open(specification), opened);
    QCOMPARE(run.source->isOpened(), opened);
    QCOMPARE(run.message(), message);
    // The error record stays at code 0 when nothing went wrong, so an allowed empty result must
    // leave neither a message nor a code.
    QCOMPARE(run.def.errorRecord()->errorCode(), message.isEmpty() ? 0 : -1);
    QCOMPARE(run.source->size(), 0);
    QVERIFY(!run.source->value(0).isValid());
    QVERIFY(!run.source->value(QStringLiteral("kwrGUnitID")).isValid());
    // The one device stored above must still be there. For the DELETE case this shows that the
    // statement was refused and never run, not merely that its empty result was reported.
    QCOMPARE(db.select("SELECT COUNT(*) FROM Units_Devices").value(0).value(0).toInt(), 1);
}

void TestRZWipeDataDs::updateRerunsTheStoredQuery()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(addUnitsAndUsers(db));
    // One device in each cycle, so the number of rows later tells which cycle the source is
    // reading.
    QVERIFY(addDevice(db, 7, 1, record(wipePart()), 3, 1));
    QVERIFY(addDevice(db, 7, 2, record(wipePart()), 3, 0));

    WipeRun run(db);
    // Never opened: an update opens, and fails as an open does.
    run.source->setAllowEmpty(false);
    run.source->setSpecification(QStringLiteral("SELECT UnitID FROM Units WHERE UnitID = 99"));
    run.source->evaluate(&run.evaluator);
    QVERIFY(!run.source->update());
    QVERIFY(!run.source->isOpened());
    QVERIFY(run.message().startsWith(QLatin1String("There is no erasure certificate data")));

    // The second audit's records: the cycle is read once, at the open.
    QSqlQuery(run.connection).exec(QStringLiteral("SET @pRefurb = 1"));
    QVERIFY2(run.open(kUnitQuery), qPrintable(run.message()));
    QCOMPARE(run.source->refurbCycle(), 1);
    QCOMPARE(run.source->size(), 1);
    QCOMPARE(run.at(0, "kwrSRefurb"), QVariant(1));

    QSqlQuery(run.connection).exec(QStringLiteral("SET @pRefurb = 0"));
    // Stored in cycle 1, like device 1. If the update read the variable again, now 0, it would
    // find only device 2 and the size would be 1 instead of 2.
    QVERIFY(addDevice(db, 7, 3, record(with(wipePart(), {{"kwrSSerial", "S-NEW"}})), 4, 1));
    QVERIFY(run.source->seek(0));
    QVERIFY(run.source->update());
    QCOMPARE(run.source->refurbCycle(), 1);
    QCOMPARE(run.source->size(), 2);
    QCOMPARE(run.at(1, "kwrSSerial"), QVariant("S-NEW"));
    // The unit's own values are read as an open reads them.
    QCOMPARE(run.at(1, "kwrGType"), QVariant("Laptop"));
    QCOMPARE(run.at(1, "kwrGModel"), QVariant("T14"));
    QCOMPARE(run.at(1, "kwrGAssetTag"), QVariant("AT-0007"));

    // No rows after an update is no failure, and the cursor stays where it was.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Units_Devices")));
    // Empty results are still forbidden at this point, which would make an open fail; an update of
    // a source that is already open accepts them.
    QVERIFY(run.source->update());
    QVERIFY(run.source->isOpened());
    QCOMPARE(run.source->size(), 0);
    // The row is 1 because the at(1, ...) calls above moved the cursor there. It now lies past the
    // end of the empty rows, and reading a value gives an invalid one.
    QCOMPARE(run.source->currentRow(), 1);
    QVERIFY(!run.source->value(0).isValid());
}

void TestRZWipeDataDs::columns()
{
    PXReportDef def;
    // Neither evaluated nor opened: names, descriptions and validity do not depend on data. It is
    // declared after def and so destroyed before it.
    RZWipeDataDs source(&def);
    const std::vector<PXReportDataFieldInfo> info = source.fieldInfoList();
    QCOMPARE(int(info.size()), 34);
    QCOMPARE(source.columnCount(), 34);
    for (int i = 0; i < 34; ++i) {
        // fieldInfoList() and columnName() must agree at each position, and looking a name up must
        // lead back to its position, which also rules out duplicate names.
        QCOMPARE(info[std::size_t(i)].name(), source.columnName(i));
        QCOMPARE(source.columnIndexByName(source.columnName(i)), i);
        QVERIFY(info[std::size_t(i)].extra().isEmpty());
    }
    QCOMPARE(info[17].name(), QStringLiteral("kwrSTrasnport"));
    // Compared letter by letter with the source's texts, spelling included, so these literals and
    // the column table have to change together.
    QCOMPARE(info[19].description(), QStringLiteral("SMART warnings or erros"));
    QCOMPARE(info[20].description(), QStringLiteral("Storage is sold media"));
    QCOMPARE(info[33].name(), QStringLiteral("kwrUEmail"));
    QVERIFY(source.columnName(34).isEmpty());
    // Positions just outside the range, 34 and -1, give an empty name and an invalid value, so
    // callers need not check the index first.
    QVERIFY(source.columnName(-1).isEmpty());
    // Lookup is case-sensitive: the same letters in another case are an unknown column, answered
    // with -1 here and with ok set to false below.
    QCOMPARE(source.columnIndexByName(QStringLiteral("KWRGVER")), -1);
    bool ok = true;
    QVERIFY(!source.value(QStringLiteral("kwrgver"), &ok).isValid());
    QVERIFY(!ok);
    QVERIFY(!source.value(34).isValid());
    QVERIFY(!source.value(-1).isValid());
    QVERIFY(source.isValid());
}

// Supplies main() for this test program. The moc output follows because a class with Q_OBJECT in a
// source file is not covered by any header's moc run.
QTEST_MAIN(TestRZWipeDataDs)
#include "tst_rzwipedatads.moc"
