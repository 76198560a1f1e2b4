/*
 * Prints a certificate for a unit of two drives and checks what becomes of the second one. Small
 * builders turn a serial into a Stored pair of device type and enciphered data; good() picks the
 * builder for a source name, and definition() writes the report that shows that source's serial
 * column. secondDrive_data supplies the second drive's data, be it cut, enciphered with another
 * key, malformed, absent or of another kind. secondDrive stores a good record for drive A at index
 * 0 and the supplied one at index 1. The run then has to fail with the exact message, or print A
 * alone.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "tests/support/wdcontainerwriter.h"
#include "unitsources/unitdatasourcefactory.h"

// A certificate lists every drive that has a stored record. A drive whose record is there but cannot be
// read fails the document, naming the unit and the drive; a drive without a record, or with a record of a
// kind or version the source does not read, is left out. The same for every source that reads records.
namespace {

// Enciphers the good records and is also the key handed to the report in every data row but the
// one without a record key.
const QByteArray Key("record key");
// secondDrive opens this connection on the TestDatabase and passes the same name to runUnitReport,
// so both uses have to stay equal.
const QString Conn = QStringLiteral("unreadable");
constexpr quint32 Unit = 701;

// The source's stored form of a good record of the drive with that serial: its device type and Data.
struct Stored
{
    // Has to fit the data: the rows below use 5, 7 and 9 for ErasureData, 6 and 9 for TestData, 8
    // for WDErasureData and 9 for ErasureDataNew and TestDataNew.
    int type;
    QByteArray data;
};

Stored erasureData(const QString &serial)
{
    ErasureRecordFields fields;
    fields.serial = serial;
    return {5, UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(fields), Key)};
}

Stored testData(const QString &serial)
{
    TestRecordFields fields;
    fields.serial = serial;
    return {6, UnitRecordWriter::storedRecordHex(UnitRecordWriter::testRecord(fields), Key)};
}

QByteArray wdReport(const QString &serial)
{
    const QJsonObject operation{{"Serial", serial}, {"ActionResult", "Passed"}};
    const QJsonObject job{{"Operations", QJsonArray{operation}}};
    const QJsonObject report{{"Product", "WipeDrive"}, {"Jobs", QJsonArray{job}}};
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

Stored wdErasureData(const QString &serial)
{
    // The serial goes in twice, into the container and into the report's operation. The wdSerial
    // column is filled from the operation that matches the container's serial, so with two
    // different serials a good record would print an empty line.
    return {8, WdContainerWriter::storedHex(WdContainerWriter::container(serial, wdReport(serial)), Key)};
}

// The type, the part and the serial member belong together: 2 with "wipe" and kwrSSerial, 1 with
// "test" and ktrDSerial. Both kinds are stored under device type 9, so the type inside the JSON is
// what separates them.
QByteArray jsonRecord(int type, const char *part, const char *serialMember, const QString &serial)
{
    return QJsonDocument(QJsonObject{{"vers", 1}, {"type", type}, {part, QJsonObject{{serialMember, serial}}}})
        .toJson(QJsonDocument::Compact);
}

Stored erasureDataNew(const QString &serial)
{
    return {9, UnitRecordWriter::jsonRecordBase64(jsonRecord(2, "wipe", "kwrSSerial", serial), Key)};
}

Stored testDataNew(const QString &serial)
{
    return {9, UnitRecordWriter::jsonRecordBase64(jsonRecord(1, "test", "ktrDSerial", serial), Key)};
}

// The column each source shows a drive's serial in.
QString serialColumn(const QString &source)
{
    static const QHash<QString, QString> columns{{"ErasureData", "ecStorSerial"}, {"TestData", "etDeviceSerial"},
                                                 {"WDErasureData", "wdSerial"},   {"ErasureDataNew", "kwrSSerial"},
                                                 {"TestDataNew", "ktrDSerial"}};
    return columns.value(source);
}

Stored good(const QString &source, const QString &serial)
{
    if (source == QLatin1String("ErasureData"))
        return erasureData(serial);
    if (source == QLatin1String("TestData"))
        return testData(serial);
    if (source == QLatin1String("WDErasureData"))
        return wdErasureData(serial);
    if (source == QLatin1String("ErasureDataNew"))
        return erasureDataNew(serial);
    // TestDataNew is the fall-through for names not matched above, so a further source needs a
    // branch of its own here and an entry in serialColumn.
    return testDataNew(serial);
}

// One line per drive: the serial.
QString definition(const QString &source)
{
    // The source name serves as data source id, as the detail's data source and as the field's
    // prefix. The SQL is the same for all five, so the id is what tells them apart. The
    // two-argument arg() fills %1 and %2 in one pass.
    return QStringLiteral("<PXReport version=\"2.0\"><datasources>"
                          "<datasource id=\"%1\" type=\"custom\">SELECT UnitID, LotID FROM Units WHERE UnitID = "
                          "$P{UnitID}</datasource></datasources><details><detail id=\"dt\" height=\"7\" "
                          "datasource=\"%1\"><items><field id=\"fs\" posX=\"0\" posY=\"0\" width=\"80\" height=\"6\">"
                          "%1.%2</field></items></detail></details></PXReport>")
        .arg(source, serialColumn(source));
}

// Cuts the decoded bytes and encodes them again, so that what is left is still well-formed hex and
// the shortening shows in the contents. The other cut rows shorten the stored text itself.
QByteArray hexCutShort(const QByteArray &hex, int bytes)
{
    return QByteArray::fromHex(hex).left(bytes).toHex();
}

// The text need not be JSON: rows pass broken text through it to get a record that deciphers and
// then fails to parse.
QByteArray encipheredJson(const QByteArray &text, const QByteArray &key = Key)
{
    return UnitRecordWriter::jsonRecordBase64(text, key);
}

} // namespace

class TestUnreadableRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondDrive_data();
    void secondDrive();

private:
    QTemporaryDir m_dir;
};

void TestUnreadableRecords::initTestCase()
{
    UnitDataSourceFactory::install();
    QVERIFY(m_dir.isValid());
}

void TestUnreadableRecords::secondDrive_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("type");      // the second drive's device type
    QTest::addColumn<QByteArray>("data"); // and its Data
    QTest::addColumn<QByteArray>("reportKey");
    // Empty when the document prints with the first drive alone; else why the second cannot be read.
    QTest::addColumn<QString>("reason");

    // These fragments end the error text that secondDrive compares in full, so they have to match
    // the sources' wording to the letter.
    const QString restore = QStringLiteral("it does not restore");
    const QString decipher = QStringLiteral("it does not decipher with the record key");
    const QString parse = QStringLiteral("its contents do not parse");
    const QByteArray erasurePlain = UnitRecordWriter::erasureRecord({});
    const QByteArray testPlain = UnitRecordWriter::testRecord({});
    // Both the erasure and the test part are handed over each time; the rows vary just the version
    // and the type, 1 for a test and 2 for an erasure.
    const auto envelope = [&](int vers, int otpe) {
        return encipheredJson(UnitRecordWriter::envelopeJson(vers, otpe, erasurePlain, testPlain));
    };
    // Fills the five columns in the order they were added and sets Key as the report's key. The
    // last row is written out by hand because it needs an empty one.
    const auto row = [](const char *name, const char *source, const Stored &stored, const QString &reason) {
        QTest::newRow(name) << QString::fromLatin1(source) << stored.type << stored.data << Key << reason;
    };

    // Records that are there but cannot be read.
    row("ErasureData, cut short", "ErasureData", {5, erasureData("B").data.left(40)}, restore);
    // This record is whole, so it gets past restoring and stops at deciphering. The distinct
    // reasons prove which stage turned a record down.
    row("ErasureData, other key", "ErasureData",
        {5, UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord({}), "other key")}, decipher);
    row("ErasureData, container cut short", "ErasureData",
        {7, hexCutShort(UnitRecordWriter::containerHex(3, testPlain, erasurePlain, Key), 40)}, parse);
    row("ErasureData, envelope no JSON", "ErasureData", {9, encipheredJson("{\"vers\":1,")}, parse);
    row("TestData, cut short", "TestData", {6, testData("B").data.left(40)}, restore);
    // "[1,2]" is well-formed JSON, but its root is an array and not an object, which counts as
    // contents that do not parse.
    row("TestData, envelope no JSON", "TestData", {9, encipheredJson("[1,2]")}, parse);
    row("WDErasureData, cut short", "WDErasureData", {8, wdErasureData("B").data.left(40)}, restore);
    // The container itself is good and of the version that is read; the report text inside it
    // breaks off after "Jobs".
    row("WDErasureData, report no JSON", "WDErasureData",
        {8, WdContainerWriter::storedHex(WdContainerWriter::container("B", "{\"Jobs\":"), Key)}, parse);
    row("ErasureDataNew, other key", "ErasureDataNew",
        {9, encipheredJson(jsonRecord(2, "wipe", "kwrSSerial", "B"), "other key")}, decipher);
    row("ErasureDataNew, no JSON", "ErasureDataNew", {9, encipheredJson("{\"vers\":1,\"type\":2,")}, parse);
    // Eight base64 characters stand for at most six bytes, so the text still decodes and the loss
    // is noticed when it is deciphered.
    row("TestDataNew, cut short", "TestDataNew", {9, testDataNew("B").data.chopped(8)}, decipher);
    row("TestDataNew, no JSON", "TestDataNew", {9, encipheredJson("not JSON")}, parse);

    // Drives without a record of the source's kind.
    for (const char *source : {"ErasureData", "TestData", "WDErasureData", "ErasureDataNew", "TestDataNew"}) {
        // Just the device type of the good record is kept. With empty data under the right type,
        // the missing record is the reason the drive is left out, not a type the source passes
        // over.
        const Stored stored = good(QString::fromLatin1(source), QStringLiteral("B"));
        QTest::addRow("%s, no record", source) << QString::fromLatin1(source) << stored.type << QByteArray() << Key
                                               << QString();
    }
    // Type 2 is the right kind here, so the version alone makes the source pass it over.
    row("ErasureData, envelope version 2", "ErasureData", {9, envelope(2, 2)}, QString());
    row("ErasureData, envelope of a test", "ErasureData", {9, envelope(1, 1)}, QString());
    row("TestData, envelope of an erasure", "TestData", {9, envelope(1, 2)}, QString());
    row("WDErasureData, container version 2", "WDErasureData",
        {8, WdContainerWriter::storedHex(WdContainerWriter::container("B", wdReport("B"), 2), Key)}, QString());
    row("ErasureDataNew, version 2", "ErasureDataNew",
        {9, encipheredJson("{\"vers\":2,\"type\":2,\"wipe\":{\"kwrSSerial\":\"B\"}}")}, QString());
    // Good records of the sibling source: same device type, same key, other type in the JSON. They
    // must be skipped without an error.
    row("ErasureDataNew, a test record", "ErasureDataNew", testDataNew("B"), QString());
    row("TestDataNew, an erasure record", "TestDataNew", erasureDataNew("B"), QString());

    // Without a record key no record can be read: the first drive names the fault.
    QTest::newRow("ErasureData, no record key") << "ErasureData" << 5 << erasureData("B").data << QByteArray()
                                                << QStringLiteral("the report was given no record key");
}

void TestUnreadableRecords::secondDrive()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, source);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reportKey);
    QFETCH(QString, reason);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", Unit}, {"LotID", 1}}));
    const Stored first = good(source, QStringLiteral("A"));
    // Both drives get the same Erased and Tested values, so a difference in the outcome comes from
    // the type and the data alone.
    QVERIFY(UnitRecordWriter::insertDevice(db, Unit, 0, first.type, first.data, {{"Erased", 3}, {"Tested", 2}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, Unit, 1, type, data, {{"Erased", 3}, {"Tested", 2}}));
    QVERIFY(db.connection(Conn).isOpen());

    // The data tag names the PDF, which gives each row a file of its own in the shared directory.
    const UnitReportRun run = runUnitReport(definition(source), Conn, reportKey, Unit,
                                            m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag())));
    if (!reason.isEmpty()) {
        QVERIFY(!run.ok);
        // Without a report key the good record of drive 0 is already unreadable, so the message
        // names that one. In the other failing rows drive 0 reads well and drive 1 is named.
        const int drive = reportKey.isEmpty() ? 0 : 1;
        // Comparing the whole text pins the source, drive and unit as well as the reason, for
        // example device 1 of unit 701 with "it does not restore".
        QCOMPARE(run.error,
                 QStringLiteral("Cannot open datasource \"%1\"\nError: The stored record of device %2 of unit %3 "
                                "cannot be read: %4.")
                     .arg(source)
                     .arg(drive)
                     .arg(Unit)
                     .arg(reason));
        return;
    }
    QVERIFY2(run.ok, qPrintable(run.error));
    // A successful run is not enough: a skipped drive must not leave a line with an empty serial
    // either.
    QCOMPARE(run.lines, QStringList{QStringLiteral("A")});
}

QTEST_MAIN(TestUnreadableRecords)
#include "tst_unreadablerecords.moc"
