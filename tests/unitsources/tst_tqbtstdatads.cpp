/*
 * Checks the rows that TQBTstDataDs makes from a unit, its device records and the operator who ran
 * the test. The database tests write a Units row and its devices into a TestDatabase, open the
 * connection named Conn and then read through a Rig, which gets the connection name, the key and
 * the query. That order matters, because the rig is given only the connection's name. The records
 * are enciphered with the same Key that the rig receives. Two tests, one for the PrintNotTested
 * option and one for the column list, use a bare source without a database.
 */
#include <QtTest>

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/tqbtstdatads.h"

namespace {

const QByteArray Key("record key");
const QString Conn = QStringLiteral("tstdata");
// The rig supplies UnitID as a parameter, so the query selects unit 301 in these tests. unitRows
// appends its options directly to this text, so each option there begins with a space.
const QString UnitQuery = QStringLiteral("SELECT * FROM Units WHERE UnitID = $P{UnitID}");

using Rig = UnitSourceRig<TQBTstDataDs>;

// Sets both resultText and resultCode, since the record version decides which one is shown:
// versions 1 and 3 show the text, version 2 translates the code. With the defaults, version 1 and
// category 9, the device type reads WIFI. The model is derived from the serial, so "WL-1" gives
// "Part WL-1".
TestRecordFields check(const QString &serial, quint32 version = 1, quint32 category = 9)
{
    TestRecordFields f;
    f.version = version;
    f.category = category;
    f.resultText = QStringLiteral("Pass");
    f.resultCode = 2;
    f.serial = serial;
    f.time = QStringLiteral("2024-02-02 09:30");
    f.model = QStringLiteral("Part ") + serial;
    f.user = QStringLiteral("tom");
    return f;
}

// Gives the record in the form that a device row of type 6 holds: enciphered under Key and written
// as hex.
QByteArray type6(const TestRecordFields &fields)
{
    return UnitRecordWriter::storedRecordHex(UnitRecordWriter::testRecord(fields), Key);
}

// Only the id and the product type can vary; the other values are fixed so that rows can be
// compared with literals. The product type matters beyond its own column, because it decides how a
// record's category number is named.
bool insertUnit(const TestDatabase &db, quint32 unitID = 301, const QString &productType = QStringLiteral("DESKTOP"))
{
    return db.insert("Units", {{"UnitID", unitID}, {"LotID", 9}, {"AssetTag", "AT-9"}, {"ProductType", productType},
                               {"Manufacturer", "Fabrikam"}, {"Model", "Tower 3"}, {"SerialNumber", "UNIT-9"}});
}

// The tested number is the device row's own result, separate from the one inside the test record.
// 4 reads as "No driver" and 2 as "Pass" in edDeviceTested, whatever the record says.
QVariantMap device(quint32 tested, const QString &category = QStringLiteral("WIFI"))
{
    return {{"Tested", tested}, {"Category", category}, {"Size", "1"}, {"Speed", "2"},
            {"Info1", "i1"}, {"Info2", "i2"}, {"Info3", "i3"}};
}

} // namespace

// QtTest runs a slot once for each row filled in by the slot of the same name ending in _data.
// QFETCH finds a column by its name and type, so a column changed in one of the two has to be
// changed in the other.
class TestTQBTstDataDs : public QObject
{
    Q_OBJECT

private slots:
    void rowOfAStoredRecord();
    void categoryAndResult_data();
    void categoryAndResult();
    void recordForms_data();
    void recordForms();
    void unitRows_data();
    void unitRows();
    void printNotTestedIsSetByEachEvaluation();
    void updateKeepsTheUnitRowRule();
    void columns();
};

void TestTQBTstDataDs::rowOfAStoredRecord()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    // The last column of the row, "Tom Tester", is found here through the user name in the record.
    QVERIFY(db.insert("Users", {{"Username", "tom"}, {"Name", "Tom Tester"}, {"Email", "tom@example.org"}}));
    TestRecordFields f = check(QStringLiteral("WL-1"));
    // Each run of line breaks, tabs and blanks becomes one blank and the ends are trimmed, which
    // gives "first line second line".
    f.comments = QStringLiteral("  first line\r\nsecond\tline  \n");
    // These three texts are stored in the record but belong to no column. If the reader took a
    // wrong position, one of them would turn up in the row.
    f.unused6 = QStringLiteral("dropped 6");
    f.unused10 = QStringLiteral("dropped 10");
    f.unused11 = QStringLiteral("dropped 11");
    // The blank and the line break have to be gone before the user is looked up, or the Users row
    // for tom would not match.
    f.user = QStringLiteral(" tom\n");
    QVERIFY(UnitRecordWriter::insertDevice(db, 301, 3, 6, type6(f), device(4), nullptr));
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 301}});
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    QCOMPARE(rig.source->size(), 1);
    // Columns 0 to 7 describe the unit, 8 to 16 the device row and 17 to 23 the test record; 24 is
    // the operator's full name. "No driver" in column 14 is Tested 4 of the device row, while
    // "Pass" in column 20 comes from the record, so the two results are kept apart.
    const QVariantList expected{"SRV1", 301u, 9u, "AT-9", "DESKTOP", "UNIT-9", "Fabrikam", "Tower 3",
                                "WIFI", "1", "2", "i1", "i2", "i3", "No driver", 3, 0,
                                "WIFI", "Part WL-1", "WL-1", "Pass", "2024-02-02 09:30",
                                "first line second line", "tom", "Tom Tester"};
    QCOMPARE(rig.currentRow(), expected);
    // QVariant compares numbers of different types by value, so 3 and 3u would pass the row
    // comparison above. The types are therefore checked on their own.
    QCOMPARE(rig.source->value(15).userType(), int(QMetaType::Int));
    QCOMPARE(rig.source->value(2).userType(), int(QMetaType::UInt));
}

// The record version, the product type and, for one category, the device index together choose the
// device type's name. TABLET and SMARTPHONE count as phones here, DESKTOP and LAPTOP as PCs.
void TestTQBTstDataDs::categoryAndResult_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<int>("didx");
    QTest::addColumn<quint32>("category");
    QTest::addColumn<quint32>("resultCode");
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("result");

    // The result is "Pass" although the code is 0, because version 1 shows the record's text.
    // Under version 2 the same code gives "N/A".
    QTest::newRow("v1 11 on a PC") << 1u << "DESKTOP" << 0 << 11u << 0u << "WEBCAM" << "Pass";
    QTest::newRow("v1 11 on a tablet") << 1u << "TABLET" << 0 << 11u << 0u << "BCAMERA" << "Pass";
    // A category without a name on this kind of unit leaves the device type empty but does not
    // drop the row or its result.
    QTest::newRow("v1 16 on a PC") << 1u << "DESKTOP" << 0 << 16u << 0u << "" << "Pass";
    QTest::newRow("v1 16 on a phone") << 1u << "SMARTPHONE" << 0 << 16u << 0u << "BLUETOOTH" << "Pass";
    // The product type is compared with its letter case, so this unit is treated like a PC and
    // category 16 stays without a name.
    QTest::newRow("v1 Smartphone is no phone") << 1u << "Smartphone" << 0 << 16u << 0u << "" << "Pass";
    QTest::newRow("v3 30 on a PC") << 3u << "LAPTOP" << 0 << 30u << 0u << "HARDDRIVE" << "Pass";
    QTest::newRow("v3 30 on a phone") << 3u << "SMARTPHONE" << 0 << 30u << 0u << "STORAGE" << "Pass";
    // On a phone, version 2 tells the cameras apart by device index: 0 is FCAMERA and 1 is
    // BCAMERA. Version 1 gives BCAMERA even at index 0, as the tablet row above shows.
    QTest::newRow("v2 11 on a phone, index 0") << 2u << "SMARTPHONE" << 0 << 11u << 2u << "FCAMERA" << "Pass";
    QTest::newRow("v2 11 on a phone, index 1") << 2u << "SMARTPHONE" << 1 << 11u << 2u << "BCAMERA" << "Pass";
    // Index 1 has no effect on a PC. The record's text still says "Pass", so "Fail" can only come
    // from code 3.
    QTest::newRow("v2 11 on a PC") << 2u << "DESKTOP" << 1 << 11u << 3u << "WEBCAM" << "Fail";
    QTest::newRow("v2 30 on a PC") << 2u << "DESKTOP" << 0 << 30u << 1u << "HARDDRIVE" << "Not tested";
    QTest::newRow("v2 30 on a phone") << 2u << "TABLET" << 0 << 30u << 4u << "STORAGE" << "No driver";
    QTest::newRow("v2 52 on a PC") << 2u << "DESKTOP" << 0 << 52u << 0u << "TELEPHONY" << "N/A";
    // Code 5 has no name. The result stays empty and does not fall back on the record's text.
    QTest::newRow("v2 52 on a phone") << 2u << "SMARTPHONE" << 0 << 52u << 5u << "TELEPHONY" << "";
    QTest::newRow("v2 10 as on a PC") << 2u << "TABLET" << 0 << 10u << 2u << "BATTERY" << "Pass";
    QTest::newRow("v2 16 unknown") << 2u << "TABLET" << 0 << 16u << 2u << "" << "Pass";
    // Category 9, code 2 and the text "Pass" are all present, yet version 4 shows neither type nor
    // result. The row itself is still made.
    QTest::newRow("v4 has neither") << 4u << "DESKTOP" << 0 << 9u << 2u << "" << "";
}

void TestTQBTstDataDs::categoryAndResult()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(quint32, version);
    QFETCH(QString, productType);
    QFETCH(int, didx);
    QFETCH(quint32, category);
    QFETCH(quint32, resultCode);
    QFETCH(QString, deviceType);
    QFETCH(QString, result);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db, 301, productType));
    TestRecordFields f = check(QStringLiteral("X"), version, category);
    f.resultCode = resultCode;
    f.comments = QStringLiteral("note");
    QVERIFY(UnitRecordWriter::insertDevice(db, 301, didx, 6, type6(f), device(2)));
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 301}});
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    QCOMPARE(rig.source->size(), 1);
    QCOMPARE(rig.source->value(QStringLiteral("etDeviceType")).toString(), deviceType);
    QCOMPARE(rig.source->value(QStringLiteral("etTestResult")).toString(), result);
    // The fields after the result are read at the right place in every version.
    QCOMPARE(rig.source->value(QStringLiteral("etTestComments")).toString(), QStringLiteral("note"));
    QCOMPARE(rig.source->value(QStringLiteral("etDeviceSerial")).toString(), QStringLiteral("X"));
    // This test adds no Users row, so the user name shown has to come from the record itself.
    QCOMPARE(rig.source->value(QStringLiteral("etTestUser")).toString(), QStringLiteral("tom"));
}

// Stores one test record, with serial T-1, in the forms that device types 6, 7 and 9 use, and says
// whether a row must come of it.
void TestTQBTstDataDs::recordForms_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("row");
    // The open's message without a row.
    QTest::addColumn<QString>("message");

    const QByteArray test = UnitRecordWriter::testRecord(check(QStringLiteral("T-1")));
    // The container and the envelope are given this second record next to the test record, so
    // reading the wrong one would lose the serial T-1.
    const QByteArray erasure = UnitRecordWriter::erasureRecord({});
    const auto envelope = [&](int vers, int otpe) {
        return UnitRecordWriter::jsonRecordBase64(UnitRecordWriter::envelopeJson(vers, otpe, erasure, test), Key);
    };
    const QString noData = QStringLiteral("No data in datasource\nPlease check your parameter value");
    QTest::newRow("Type 6") << 6 << UnitRecordWriter::storedRecordHex(test, Key) << true << QString();
    QTest::newRow("container version 3") << 7 << UnitRecordWriter::containerHex(3, test, erasure, Key) << true
                                         << QString();
    QTest::newRow("container version 1") << 7 << UnitRecordWriter::containerHex(1, test, erasure, Key) << true
                                         << QString();
    QTest::newRow("envelope otpe 1") << 9 << envelope(1, 1) << true << QString();
    QTest::newRow("envelope otpe 3") << 9 << envelope(1, 3) << true << QString();
    // A unit whose device records are all of other kinds gets no row, not even its unit row.
    QTest::newRow("envelope otpe 2") << 9 << envelope(1, 2) << false << noData;
    // The otpe value 1 would offer a test record, but an envelope of vers 0 is not accepted, so
    // the device counts as one without a test record.
    QTest::newRow("envelope vers 0") << 9 << envelope(0, 1) << false << noData;
    // A record that is there but cannot be read fails the open.
    QTest::newRow("damaged record") << 6 << UnitRecordWriter::storedRecordHex(test, Key).left(40) << false
                                    << "The stored record of device 0 of unit 301 cannot be read: it does not restore.";
}

void TestTQBTstDataDs::recordForms()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, row);
    QFETCH(QString, message);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    QVERIFY(UnitRecordWriter::insertDevice(db, 301, 0, type, data, device(2)));
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 301}});
    // With empty results not allowed, an open that finds no row fails and leaves its message in
    // error(). unitRows allows them, and there the same situation opens with size 0.
    rig.source->setAllowEmpty(false);
    QCOMPARE(rig.open(), row);
    QCOMPARE(rig.source->size(), row ? 1 : 0);
    if (row) {
        QCOMPARE(rig.source->value(QStringLiteral("etDeviceSerial")).toString(), QStringLiteral("T-1"));
        // This text is Tested 2 of the device row and so is the same for each stored form.
        QCOMPARE(rig.source->value(QStringLiteral("edDeviceTested")).toString(), QStringLiteral("Pass"));
    } else {
        QCOMPARE(rig.error(), message);
    }
}

// Without PrintNotTested, devices of types 6 and 9 give a row only if their record is there,
// whatever Tested says. The unit row stands in only when the unit has no device of such a type.
// With PrintNotTested=1, Tested alone decides: each device with a value other than 0 gets a row,
// and the unit row appears if there is none.
void TestTQBTstDataDs::unitRows_data()
{
    QTest::addColumn<QString>("options");
    // Each device: type, Tested, whether it has a stored record.
    QTest::addColumn<QList<QVariantList>>("devices");
    // Per row: Didx (-1 for the unit row), and whether the test columns are filled.
    QTest::addColumn<QList<QVariantList>>("rows");

    using Rows = QList<QVariantList>;
    QTest::newRow("no devices") << "" << Rows{} << Rows{{-1, false}};
    QTest::newRow("only other types") << "" << Rows{{5, 2, true}, {8, 2, true}} << Rows{{-1, false}};
    // Devices of types 6 and 9 exist, so the unit row does not step in and the source is empty.
    QTest::newRow("records all missing") << "" << Rows{{6, 2, false}, {9, 3, false}} << Rows{};
    // Tested is 0 for the second device, yet its record gives a row, since the option is not set.
    QTest::newRow("one record missing") << "" << Rows{{6, 2, false}, {6, 0, true}} << Rows{{1, true}};
    // Device 2 falls out because its Tested is 0. Devices 0, 1, 3 and 4 stay, even those of types
    // 5 and 8, but only device 3 has both type 6 and a record to fill the test columns.
    QTest::newRow("PrintNotTested keeps tested devices")
        << " PrintNotTested=1" << Rows{{6, 2, false}, {5, 3, true}, {6, 0, true}, {6, 4, true}, {8, 1, false}}
        << Rows{{0, false}, {1, false}, {3, true}, {4, false}};
    QTest::newRow("PrintNotTested, nothing tested") << " PrintNotTested = 1" << Rows{{6, 0, true}, {6, 0, false}}
                                                    << Rows{{-1, false}};
    QTest::newRow("PrintNotTested=0") << " PrintNotTested=0" << Rows{{6, 2, false}, {6, 2, true}} << Rows{{1, true}};
}

void TestTQBTstDataDs::unitRows()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, options);
    QFETCH(QList<QVariantList>, devices);
    QFETCH(QList<QVariantList>, rows);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    for (int i = 0; i < devices.size(); ++i) {
        const int type = devices.at(i).at(0).toInt();
        const bool usable = devices.at(i).at(2).toBool();
        // Types 5 and 8 receive the same readable bytes as type 6, so their test columns stay
        // empty because of the type and not for want of data.
        QByteArray data = type6(check(QStringLiteral("S%1").arg(i)));
        if (type == 9)
            data = UnitRecordWriter::jsonRecordBase64(UnitRecordWriter::envelopeJson(
                                                          1, 1, {}, UnitRecordWriter::testRecord(check("S"))),
                                                      Key);
        // Empty data stands for a missing record. Unlike the damaged record in recordForms, it
        // does not make the open fail.
        if (!usable)
            data = QByteArray();
        QVERIFY(UnitRecordWriter::insertDevice(db, 301, i, type, data, device(devices.at(i).at(1).toUInt())));
    }
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery + options, {{"UnitID", 301}});
    // Needed for "records all missing", where a successful open with no rows is the expected
    // outcome.
    rig.source->setAllowEmpty(true);
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    QCOMPARE(rig.source->size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QVERIFY(rig.source->seek(r));
        const int didx = rows.at(r).at(0).toInt();
        const bool filled = rows.at(r).at(1).toBool();
        QCOMPARE(rig.source->value(QStringLiteral("UnitID")), QVariant(301u));
        QCOMPARE(rig.source->value(QStringLiteral("SerialNumber")).toString(), QStringLiteral("UNIT-9"));
        // The unit row reads index 0 and not -1, so the index cannot tell it from the row of
        // device 0. The empty category can.
        QCOMPARE(rig.source->value(QStringLiteral("edDeviceDidx")), QVariant(qMax(didx, 0)));
        QCOMPARE(rig.source->value(QStringLiteral("edDeviceRefurb")), QVariant(0));
        QCOMPARE(rig.source->value(QStringLiteral("edDeviceCategory")).toString(),
                 didx < 0 ? QString() : QStringLiteral("WIFI"));
        QCOMPARE(rig.source->value(QStringLiteral("etDeviceSerial")).toString().isEmpty(), !filled);
        QCOMPARE(rig.source->value(QStringLiteral("etTestUser")).toString().isEmpty(), !filled);
        if (!filled) {
            // Column 17 is the first one taken from the test record; the loop runs from there to
            // the last column.
            for (int column = 17; column < TQBTstDataDs::ColumnCount; ++column)
                QCOMPARE(rig.source->value(column).toString(), QString());
        }
    }
}

// The flag is read from the specification during evaluate(), which also takes the option out of
// the query. No connection is needed for this.
void TestTQBTstDataDs::printNotTestedIsSetByEachEvaluation()
{
    PXReportDef def;
    TQBTstDataDs ds(&def);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QVERIFY(!ds.printNotTested());
    ds.setSpecification(QStringLiteral("SELECT 1 PrintNotTested=1"));
    ds.evaluate(&evaluator);
    QVERIFY(ds.printNotTested());
    QCOMPARE(ds.query(), QStringLiteral("SELECT 1"));
    // The second text has no option at all, so the flag must fall back to false and not keep the
    // value of the evaluation before.
    ds.setSpecification(QStringLiteral("SELECT 1"));
    ds.evaluate(&evaluator);
    QVERIFY(!ds.printNotTested());
}

// Unit 301 has no device and unit 302 has one, so the first open gives a unit row and a device
// row. Once the devices are deleted, update() has to apply the rule afresh and give a unit row for
// both.
void TestTQBTstDataDs::updateKeepsTheUnitRowRule()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db, 301));
    QVERIFY(insertUnit(db, 302, QStringLiteral("TABLET")));
    // Version 2 with category 11 at index 1 on a tablet reads BCAMERA.
    QVERIFY(UnitRecordWriter::insertDevice(db, 302, 1, 6, type6(check("CAM", 2, 11)), device(2)));
    QVERIFY(db.connection(Conn).isOpen());

    // The columns are compared as lists, so the order of the units has to be fixed by the query.
    Rig rig(Conn, Key, QStringLiteral("SELECT * FROM Units ORDER BY UnitID"));
    QVERIFY(rig.open());
    QCOMPARE(rig.column("etDeviceType"), (QVariantList{"", "BCAMERA"}));
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Units_Devices")));
    QVERIFY(rig.update());
    QCOMPARE(rig.column("UnitID"), (QVariantList{301u, 302u}));
    QCOMPARE(rig.column("etDeviceType"), (QVariantList{"", ""}));
}

// The field list and columnNames() must agree in order, since rows are also read by column number,
// such as 15 for edDeviceDidx.
void TestTQBTstDataDs::columns()
{
    PXReportDef def;
    TQBTstDataDs ds(&def);
    QCOMPARE(ds.columnCount(), 25);
    const std::vector<PXReportDataFieldInfo> info = ds.fieldInfoList();
    QCOMPARE(int(info.size()), 25);
    QStringList names;
    for (const PXReportDataFieldInfo &column : info)
        names << column.name();
    QCOMPARE(names, ds.columnNames());
    QCOMPARE(names.at(15), QStringLiteral("edDeviceDidx"));
    QCOMPARE(names.last(), QStringLiteral("etTestFullUser"));
    QCOMPARE(info.at(24).description(), QStringLiteral("Full name of operator who performed the test"));
    // The valid numbers are 0 to 24; the first one past the end gives an empty name.
    QCOMPARE(ds.columnName(25), QString());
    bool ok = true;
    // The column is spelled etDeviceType, and this spelling yields no value. ok starts as true so
    // that the call itself has to clear it.
    QVERIFY(!ds.value(QStringLiteral("etdevicetype"), &ok).isValid());
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestTQBTstDataDs)
#include "tst_tqbtstdatads.moc"
