/*
 * Runs the erasure data source against a real MariaDB database and compares the rows it builds
 * from stored device records. The database tests share one path: create a TestDatabase, insert
 * units and devices, open the connection named Conn, then build a Rig on that name and open or
 * update its source. Records are written under Key, and the same bytes must reach the Rig, or the
 * records cannot be read back. The _data functions supply the rows for the test of the same name,
 * and each row starts with a fresh database.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/tqbersdatads.h"

namespace {

const QByteArray Key("record key");
// The test opens the connection under this name and the Rig is given the name, so both work in the
// same server session. The refurbishment test depends on that, as it sets a session variable.
const QString Conn = QStringLiteral("ersdata");
// $P{UnitID} is filled from the parameter map handed to the Rig, not by the test itself.
const QString UnitQuery = QStringLiteral("SELECT * FROM Units WHERE UnitID = $P{UnitID} ORDER BY UnitID");

using Rig = UnitSourceRig<TQBErsDataDs>;

// Marks a test row whose open must fail. As a list of one text it differs both from the empty list
// (no row) and from the five texts of an expected row.
const QString Damaged = QStringLiteral("damaged");

// Fields that are not set here keep the defaults of ErasureRecordFields. The fixed default time
// matters: two drives with the same serial then share an erasure ID, while an empty time gives a
// different one.
ErasureRecordFields drive(const QString &serial, const QString &time = QStringLiteral("2024-01-01 08:00"))
{
    ErasureRecordFields f;
    f.serial = serial;
    f.time = time;
    f.model = QStringLiteral("Disk ") + serial;
    f.hostSerial = QStringLiteral("HOST-1");
    f.size = QStringLiteral("256 GB");
    f.user = QStringLiteral("ann");
    return f;
}

// Builds the data for a device row of type 5, where the erasure record is stored by itself. Types
// 7 and 9 wrap it in a container or an envelope and need the other writers.
QByteArray type5(const ErasureRecordFields &fields)
{
    return UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(fields), Key);
}

// One unit (UnitID 101) of a lot, with the unit columns the source reads.
bool insertUnit(const TestDatabase &db, quint32 unitID = 101)
{
    // Apart from the ID, units made here are identical. The serial UNIT-SN differs from the host
    // serials in the records, so a test can tell which of the two the source reports.
    return db.insert("Units", {{"UnitID", unitID}, {"LotID", 7}, {"AssetTag", "AT-1"}, {"ProductType", "LAPTOP"},
                               {"Manufacturer", "Contoso"}, {"Model", "Book 14"}, {"SerialNumber", "UNIT-SN"}});
}

} // namespace

// QtTest runs the private slots in the order declared here, and pairs a slot ending in _data with
// the slot of the same name without that ending.
class TestTQBErsDataDs : public QObject
{
    Q_OBJECT

private slots:
    void rowOfAStoredRecord();
    void recordForms_data();
    void recordForms();
    void unitsAndDevicesInOrder();
    void refurbishmentCycle();
    void openFailures_data();
    void openFailures();
    void navigation();
    void update();
    void columns();
};

void TestTQBErsDataDs::rowOfAStoredRecord()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann Example"}, {"Email", "ann@example.org"}}));
    ErasureRecordFields f;
    f.status = 3;
    f.methodCode = 2;
    f.passes = 3;
    f.storageType = 2;
    f.time = QStringLiteral("2024-05-01 10:00:00");
    f.model = QStringLiteral("Disk X");
    f.serial = QStringLiteral("DSK-1");
    f.hostSerial = QStringLiteral("HOST-SN");
    f.size = QStringLiteral("512 GB");
    // The blanks and the newline are deliberate: the row must show "ann" and must still find the
    // full name in Users, so the text has to be trimmed before the lookup.
    f.user = QStringLiteral("  ann \n");
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 2, 5, type5(f), {{"Erased", 3}}));
    QVERIFY(db.connection(Conn).isOpen());

    // The option follows the SQL in the same specification text. The source has to split it off,
    // because the server would reject it as part of the statement.
    Rig rig(Conn, Key, UnitQuery + QStringLiteral(" AuditNum=1"), {{"UnitID", 101}});
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    QCOMPARE(rig.source->size(), 1);
    QVERIFY(rig.source->isOpened());
    // Values stand in column order, 0 to 19. The codes set above come back as texts: status 3 as
    // "Erased", storage type 2 as "SSD", method 2 as "Random". The index "2" comes from the device
    // row, not from the record.
    const QVariantList expected{"SRV1", 101u, 7u, "AT-1", "LAPTOP",
                                "HOST-SN", // the record's host serial, not the unit's
                                "Contoso", "Book 14", "2", "SSD", "Disk X", "512 GB", "DSK-1", "Erased",
                                "2024-05-01 10:00:00", "Random", "3", "ann",
                                "2847732406", // CRC-32 of "DSK-1 2024-05-01 10:00:00"
                                "Ann Example"};
    QCOMPARE(rig.currentRow(), expected);
    // Comparing QVariants can treat an int and a uint of equal value as the same, so the types are
    // checked separately: the unit ID is a uint, while the number of passes is text.
    QCOMPARE(rig.source->value(1).userType(), int(QMetaType::UInt));
    QCOMPARE(rig.source->value(16).userType(), int(QMetaType::QString));
    QVERIFY(!rig.hasError());
}

void TestTQBErsDataDs::recordForms_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    // Value of the Erased column in the device row, set apart from the status inside the record.
    // The column decides whether a device is listed: status 9 with Erased 3 still gives a row,
    // just without a result text.
    QTest::addColumn<int>("erased");
    // Empty when no row is expected; Damaged when the open fails; else status, method, passes, storage
    // type, serial.
    QTest::addColumn<QStringList>("expected");

    // The serial stays "D-A" in all of these records, which is why the row helper below can end
    // with that constant.
    const auto fields = [](quint32 version, quint32 status, quint32 method, quint32 passes, quint32 storage) {
        ErasureRecordFields f = drive(QStringLiteral("D-A"));
        f.version = version;
        f.status = status;
        f.methodCode = method;
        f.passes = passes;
        f.storageType = storage;
        return f;
    };
    // The order of these texts must match the column list that recordForms reads, or the
    // comparison mixes up the fields.
    const auto row = [](const QString &status, const QString &method, const QString &passes, const QString &storage) {
        return QStringList{status, method, passes, storage, QStringLiteral("D-A")};
    };

    QTest::newRow("status 8 is erased") << 5 << type5(fields(1, 8, 1, 1, 1)) << 8
                                        << row("Erased", "Zeros", "1", "HDD");
    // A status without a text leaves the result empty and does not drop the row. Method 46 and
    // storage type 7 are still translated, and 0 passes prints as "0".
    QTest::newRow("status 9 unknown") << 5 << type5(fields(1, 9, 46, 0, 7)) << 3
                                      << row("", "cryptographic erase", "0", "MMC");
    // Three method codes share one text. The code goes into the row name so that a failure shows
    // which of them broke.
    for (quint32 method : {34u, 38u, 43u})
        QTest::addRow("method %u", method) << 5 << type5(fields(1, 3, method, 1, 3)) << 3
                                           << row("Erased", "sanitize overwrite", "1", "NVME");
    QTest::newRow("method 8 unknown") << 5 << type5(fields(1, 4, 8, 1, 8)) << 4 << row("Removed", "", "1", "");
    // 4294967295 is the largest 32-bit unsigned value. Read as a signed number it would print as
    // "-1".
    QTest::newRow("passes unsigned") << 5 << type5(fields(1, 3, 1, 4294967295u, 1)) << 3
                                     << row("Erased", "Zeros", "4294967295", "HDD");
    // Version 2 carries the method as text, so "Gutmann 35" has to come through as written,
    // although the method code is 0.
    ErasureRecordFields v2 = fields(2, 5, 0, 2, 4);
    v2.methodText = QStringLiteral("Gutmann 35");
    QTest::newRow("version 2 method text") << 5 << type5(v2) << 5
                                           << row("Degaussed", "Gutmann 35", "2", "INTEGRATED FLASH");
    QTest::newRow("version 3 long texts") << 5 << type5(fields(3, 6, 21, 1, 5)) << 6
                                          << row("Destroyed", "Destroyed", "1", "SSHD");
    // Version 4 has no method: the passes follow the unused field.
    QTest::newRow("version 4 without method") << 5 << type5(fields(4, 3, 99, 7, 6)) << 3
                                              << row("Erased", "", "7", "UFS");

    // One erasure record is reused in the containers and envelopes below, so the same expected row
    // shows that the wrapping does not change the result.
    const QByteArray erasure = UnitRecordWriter::erasureRecord(fields(1, 3, 2, 1, 2));
    const QByteArray test = UnitRecordWriter::testRecord({});
    const QStringList erasureRow = row("Erased", "Random", "1", "SSD");
    QTest::newRow("container version 3") << 7 << UnitRecordWriter::containerHex(3, test, erasure, Key) << 3
                                         << erasureRow;
    QTest::newRow("container version 2") << 7 << UnitRecordWriter::containerHex(2, test, erasure, Key) << 3
                                         << erasureRow;
    // The writer is handed both records for each envelope. Only vers and otpe vary, so they alone
    // decide whether the erasure is used.
    const auto envelope = [&](int vers, int otpe) {
        return UnitRecordWriter::jsonRecordBase64(UnitRecordWriter::envelopeJson(vers, otpe, erasure, test), Key);
    };
    QTest::newRow("envelope otpe 2") << 9 << envelope(1, 2) << 3 << erasureRow;
    QTest::newRow("envelope otpe 3") << 9 << envelope(1, 3) << 3 << erasureRow;
    // This envelope and the next are passed over quietly: the open succeeds with no rows, unlike a
    // damaged record, which fails it.
    QTest::newRow("envelope otpe 1") << 9 << envelope(1, 1) << 3 << QStringList();
    QTest::newRow("envelope vers 2") << 9 << envelope(2, 3) << 3 << QStringList();

    // A record cut after its status: the rest reads as 0 and empty texts, the row stays.
    QTest::newRow("record cut short") << 5 << UnitRecordWriter::storedRecordHex(erasure.left(8), Key) << 3
                                      << QStringList{"Erased", "", "0", "", ""};
    // A record that is there but does not restore fails the open instead of dropping the drive.
    QTest::newRow("damaged stream") << 5 << type5(fields(1, 3, 1, 1, 1)).left(30) << 3 << QStringList{Damaged};
    QTest::newRow("not hex") << 5 << QByteArray("not a record at all") << 3 << QStringList{Damaged};
    // An empty data column means there is no record, so the device is left out and the open still
    // succeeds.
    QTest::newRow("no data") << 5 << QByteArray() << 3 << QStringList();
    QTest::newRow("test record row") << 6 << UnitRecordWriter::storedRecordHex(test, Key) << 3 << QStringList();
    QTest::newRow("not erased") << 5 << type5(fields(1, 1, 1, 1, 1)) << 1 << QStringList();
    QTest::newRow("failed erasure") << 5 << type5(fields(1, 2, 1, 1, 1)) << 2 << QStringList();
}

void TestTQBErsDataDs::recordForms()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(int, erased);
    QFETCH(QStringList, expected);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    // The device index is 0 for each row, which is why the failure message below can name device 0
    // of unit 101.
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 0, type, data, {{"Erased", erased}}));
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 101}});
    // This must come before the checks on an empty list, since the marker is a list of one text
    // and would otherwise count as an expected row.
    if (expected == QStringList{Damaged}) {
        QVERIFY(!rig.open());
        QCOMPARE(rig.error(),
                 QStringLiteral("The stored record of device 0 of unit 101 cannot be read: it does not restore."));
        QCOMPARE(rig.source->size(), 0);
        return;
    }
    // The open has to succeed even when no row is expected, because this Rig does not forbid an
    // empty result.
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    QCOMPARE(rig.source->size(), expected.isEmpty() ? 0 : 1);
    if (expected.isEmpty())
        return;
    QStringList got;
    for (const char *column : {"ecStorResult", "ecStorMethod", "ecStorPass", "ecStorType", "ecStorSerial"})
        got << rig.source->value(QString::fromLatin1(column)).toString();
    QCOMPARE(got, expected);
}

void TestTQBErsDataDs::unitsAndDevicesInOrder()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db, 201));
    QVERIFY(insertUnit(db, 202));
    QVERIFY(insertUnit(db, 203)); // no erased device
    // Inserted out of order: the device statement's order (the key) decides within a unit.
    QVERIFY(UnitRecordWriter::insertDevice(db, 202, 4, 5, type5(drive("A1")), {{"Erased", 3}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, 201, 1, 5, type5(drive("A1")), {{"Erased", 3}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, 202, 3, 5, type5(drive("B3")), {{"Erased", 5}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, 201, 0, 5, type5(drive("A0", "")), {{"Erased", 3}}));
    // Erased is 0, so this device must stay out although its record is readable. If it were
    // listed, unit 201 would show three rows.
    QVERIFY(UnitRecordWriter::insertDevice(db, 201, 2, 5, type5(drive("A0", "")), {{"Erased", 0}}));
    QVERIFY(db.connection(Conn).isOpen());

    // Descending unit order in the query: the query's order decides between units.
    Rig rig(Conn, Key, QStringLiteral("SELECT UnitID, LotID FROM Units ORDER BY UnitID DESC"));
    QVERIFY2(rig.open(), qPrintable(rig.error()));
    // Unit 203 adds nothing. Unit 202 comes first with devices 3 and 4 (B3, A1), then unit 201
    // with devices 0 and 1 (A0, A1).
    QCOMPARE(rig.column("ecStorSerial"), (QVariantList{"B3", "A1", "A0", "A1"}));
    QCOMPARE(rig.column("ecStorIndex"), (QVariantList{"3", "4", "0", "1"}));
    QCOMPARE(rig.column("UnitID"), (QVariantList{202u, 202u, 201u, 201u}));
    // Columns the query does not return stay empty.
    QCOMPARE(rig.column("AssetTag"), (QVariantList{"", "", "", ""}));
    // The same serial and time give the same erasure ID, whatever the unit.
    const QVariantList ids = rig.column("ecStorUID");
    QCOMPARE(ids.at(1), ids.at(3));
    QVERIFY(ids.at(0) != ids.at(1));
    // The record was written with an empty time and the call passes a null one; both must give the
    // same ID.
    QCOMPARE(ids.at(2).toString(), TQBErsDataDs::erasureID(QStringLiteral("A0"), QString()));
    // Serial and time are joined by one blank, which remains even when both are empty.
    QCOMPARE(TQBErsDataDs::erasureID(QString(), QString()), QStringLiteral("3916222277")); // CRC-32 of " "
    QCOMPARE(TQBErsDataDs::erasureID(QStringLiteral("D-A"), QStringLiteral("2024-01-01 08:00")),
             QStringLiteral("3148345319"));
}

void TestTQBErsDataDs::refurbishmentCycle()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 0, 5, type5(drive("FIRST")), {{"Erased", 3}, {"Refurbished", 0}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 1, 5, type5(drive("SECOND")), {{"Erased", 3}, {"Refurbished", 1}}));
    // Kept so that the SET statements below run in the session the source uses. A user variable
    // set in another session would not be visible to it.
    QSqlDatabase connection = db.connection(Conn);
    QVERIFY(connection.isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 101}});
    QVERIFY(rig.open());
    // @pRefurb has not been set yet, and the source then selects cycle 0.
    QCOMPARE(rig.column("ecStorSerial"), QVariantList{"FIRST"});
    // The worker sets the cycle on its connection before the run; each open reads it again.
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 1")));
    QVERIFY(rig.open());
    QCOMPARE(rig.source->refurbCycle(), 1);
    QCOMPARE(rig.column("ecStorSerial"), QVariantList{"SECOND"});
    // No device has cycle -1, so the open succeeds with no rows instead of falling back to another
    // cycle.
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = -1")));
    QVERIFY(rig.open());
    QCOMPARE(rig.source->size(), 0);
}

void TestTQBErsDataDs::openFailures_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("forbidEmpty");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");

    const QString empty = QStringLiteral("Custom specification is empty\n"
                                         "Please type in a valid query in datasource custom specification");
    const QString none = QStringLiteral(
        "There is no erasure certificate data stored for this unit in the database, this would imply that the "
        "unit has not been erased.\nInformation about which devices have been erased can be found in the "
        "Erasable Devices tab in Quarrix Manager.");
    QTest::newRow("empty specification") << "" << Key << false << false << empty;
    QTest::newRow("only options") << " AuditNum=1\n PrintNotTested = 0 " << Key << false << false << empty;
    // Unit 999 is not inserted, so the query itself is valid and simply returns nothing. With the
    // next row it shows that the outcome depends on forbidEmpty alone.
    QTest::newRow("no rows, empty allowed") << "SELECT * FROM Units WHERE UnitID = 999" << Key << false << true << "";
    QTest::newRow("no rows, empty forbidden") << "SELECT * FROM Units WHERE UnitID = 999" << Key << true << false
                                              << none;
    // The query finds unit 101 and its device, so the failure arises at the record and gets its
    // own message instead of the one for an empty result.
    QTest::newRow("no record key") << UnitQuery << QByteArray() << true << false
                                   << "The stored record of device 0 of unit 101 cannot be read: the report was "
                                      "given no record key.";
    QTest::newRow("failing query") << "SELECT * FROM NoSuchTable" << Key << true << false << none;
    // Values of parameters are data: this one is no condition.
    QTest::newRow("value is no condition") << "SELECT * FROM Units WHERE UnitID = $P{Other}" << Key << true << false
                                           << none;
    QTest::newRow("unknown parameter") << "SELECT * FROM Units WHERE UnitID = $P{Nothing}" << Key << true << false
                                       << none;
    QTest::newRow("writing statement") << "DELETE FROM Units_Devices" << Key << true << false << none;
}

void TestTQBErsDataDs::openFailures()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, specification);
    QFETCH(QByteArray, key);
    QFETCH(bool, forbidEmpty);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 0, 5, type5(drive("D")), {{"Erased", 3}}));
    QVERIFY(db.connection(Conn).isOpen());

    // "Other" holds text that would match each unit if it were pasted into the SQL: UnitID = 0 OR
    // 1=1. Passed as a value it is compared as a whole and matches none.
    Rig rig(Conn, key, specification, {{"UnitID", 101}, {"Other", "0 OR 1=1"}});
    // Has to be set before the open, which decides by it whether no rows is a failure.
    rig.source->setAllowEmpty(!forbidEmpty);
    QCOMPARE(rig.open(), opens);
    QCOMPARE(rig.source->isOpened(), opens);
    QCOMPARE(rig.source->size(), 0);
    QCOMPARE(rig.error(), message);
    if (!message.isEmpty())
        QCOMPARE(rig.def.errorRecord()->errorCode(), -1);
    // The device inserted above must still be there. This matters for the DELETE specification,
    // which must not have run.
    QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM Units_Devices")).value(0).value(0).toInt(), 1);
}

void TestTQBErsDataDs::navigation()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    // Device index and serial share the number, so after the open row 0 holds D0, row 1 D1 and row
    // 2 D2.
    for (int i = 0; i < 3; ++i)
        QVERIFY(UnitRecordWriter::insertDevice(db, 101, i, 5, type5(drive(QStringLiteral("D%1").arg(i))),
                                               {{"Erased", 3}}));
    QVERIFY(db.connection(Conn).isOpen());

    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 101}});
    TQBErsDataDs &ds = *rig.source;
    QVERIFY(rig.open());
    const auto serial = [&ds] { return ds.value(QStringLiteral("ecStorSerial")).toString(); };
    QCOMPARE(ds.size(), 3);
    // rowCount() answers -1 even with three rows loaded; the number of rows comes from size().
    QCOMPARE(ds.rowCount(), -1);
    QCOMPARE(serial(), QStringLiteral("D0"));
    QVERIFY(ds.hasNext());
    // The flag is returned by reference. Setting it by hand shows that a successful next() clears
    // it.
    ds.bofFlag() = true;
    QVERIFY(ds.next());
    QVERIFY(!ds.bofFlag());
    QCOMPARE(serial(), QStringLiteral("D1"));
    QVERIFY(ds.next());
    QVERIFY(!ds.hasNext());
    // Standing on the last row does not raise the flag. Only the failing next() below does, and it
    // leaves the cursor on D2.
    QVERIFY(!ds.eofFlag());
    QVERIFY(!ds.next());
    QVERIFY(ds.eofFlag());
    QCOMPARE(serial(), QStringLiteral("D2"));
    ds.eofFlag() = false;
    QVERIFY(ds.previous());
    QVERIFY(!ds.eofFlag());
    QVERIFY(!ds.bofFlag());
    QCOMPARE(serial(), QStringLiteral("D1"));
    QVERIFY(ds.seek(0));
    QVERIFY(!ds.previous());
    QVERIFY(ds.bofFlag());
    QCOMPARE(ds.currentRow(), 0);
    // A seek past the end reports failure but still moves: with three rows, seek(7) lands on row
    // 2.
    QVERIFY(!ds.seek(7));
    QCOMPARE(serial(), QStringLiteral("D2"));
    // Of the two negative positions tried, -1 counts as a success and goes to row 0, while -5
    // below returns false and still leaves a readable row.
    QVERIFY(ds.seek(-1));
    QCOMPARE(ds.currentRow(), 0);
    QVERIFY(ds.last());
    QCOMPARE(ds.currentRow(), 2);
    QVERIFY(!ds.seek(-5));
    QVERIFY(ds.value(0).isValid());

    // Closed: row 0, the rows stay until the next open.
    QVERIFY(ds.close());
    QVERIFY(!ds.isOpened());
    QCOMPARE(ds.currentRow(), 0);
    QCOMPARE(ds.size(), 3);

    // Without rows.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Units_Devices")));
    QVERIFY(rig.open());
    QCOMPARE(ds.size(), 0);
    // first() and last() return true even without rows, so their result does not tell whether
    // there is data. The cursor ends at 0 after first() and at -1, which is size minus one, after
    // last().
    QVERIFY(ds.first());
    QCOMPARE(ds.currentRow(), 0);
    QVERIFY(ds.seek(-1));
    QCOMPARE(ds.currentRow(), 0);
    QVERIFY(!ds.next());
    QVERIFY(!ds.previous());
    QVERIFY(ds.last());
    QCOMPARE(ds.currentRow(), -1);
    QVERIFY(!ds.value(0).isValid());
    QVERIFY(!ds.seek(0));
    QVERIFY(!ds.hasNext());
    for (int i = 0; i < TQBErsDataDs::ColumnCount; ++i)
        QVERIFY(!ds.value(i).isValid());
}

void TestTQBErsDataDs::update()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(insertUnit(db));
    QVERIFY(db.connection(Conn).isOpen());

    // Never opened: an update opens, and fails as the open does.
    Rig rig(Conn, Key, UnitQuery, {{"UnitID", 101}});
    rig.source->setAllowEmpty(false);
    QVERIFY(!rig.update());
    QVERIFY(rig.error().startsWith(QLatin1String("There is no erasure certificate data")));

    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 0, 5, type5(drive("D0")), {{"Erased", 3}}));
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 1, 5, type5(drive("D1")), {{"Erased", 3}}));
    // The failed update left its message in the report's error record. Clearing it lets the later
    // hasError() check speak for the following updates alone.
    rig.def.errorRecord()->setError(QString());
    QVERIFY(rig.update());
    QVERIFY(rig.source->isOpened());
    QCOMPARE(rig.source->size(), 2);

    // Open: the rows are rebuilt; cursor and flags stay, and no rows is no failure.
    QVERIFY(rig.source->next());
    rig.source->eofFlag() = true;
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 2, 5, type5(drive("D2")), {{"Erased", 3}}));
    QVERIFY(rig.update());
    QCOMPARE(rig.column("ecStorSerial"), (QVariantList{"D0", "D1", "D2"}));
    QCOMPARE(rig.source->currentRow(), 1);
    QVERIFY(rig.source->eofFlag());
    // Empty results are still forbidden here, yet the update succeeds, because that rule applies
    // when the source is being opened and not when it is already open.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Units_Devices")));
    QVERIFY(rig.update());
    QCOMPARE(rig.source->size(), 0);
    QVERIFY(rig.source->isOpened());
    QVERIFY(!rig.hasError());

    // A record that cannot be read fails the update as it fails an open.
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 0, 5, type5(drive("D0")), {{"Erased", 3}}));
    // "00FF" is valid hex but holds no restorable record. Device 0 is readable, yet its row is
    // discarded too, so no partial result remains.
    QVERIFY(UnitRecordWriter::insertDevice(db, 101, 1, 5, "00FF", {{"Erased", 3}}));
    QVERIFY(!rig.update());
    QCOMPARE(rig.error(), QStringLiteral("The stored record of device 1 of unit 101 cannot be read: it does not restore."));
    QCOMPARE(rig.source->size(), 0);
}

void TestTQBErsDataDs::columns()
{
    // Declared before the source, which takes its address, so that it is destroyed after it. This
    // test needs no database, since the columns are known without an open.
    PXReportDef def;
    TQBErsDataDs ds(&def);
    QCOMPARE(ds.columnCount(), 20);
    const std::vector<PXReportDataFieldInfo> info = ds.fieldInfoList();
    QCOMPARE(int(info.size()), 20);
    QStringList names;
    for (const PXReportDataFieldInfo &column : info) {
        names << column.name();
        QVERIFY(column.extra().isEmpty());
    }
    QCOMPARE(names, ds.columnNames());
    QCOMPARE(names.first(), QStringLiteral("ServerID"));
    QCOMPARE(names.last(), QStringLiteral("ecStorFullUser"));
    // The blank at the end belongs to the description.
    QCOMPARE(info.at(11).description(), QStringLiteral("Size of storage device "));
    // Valid column numbers run from 0 to 19, so 20 is the first one past the end. Both sides give
    // an empty name.
    QCOMPARE(ds.columnName(20), QString());
    QCOMPARE(ds.columnName(-1), QString());
    QCOMPARE(ds.columnIndexByName(QStringLiteral("ecStorUID")), 18);
    // Column names are case-sensitive, and an unknown one gives -1.
    QCOMPARE(ds.columnIndexByName(QStringLiteral("ecstoruid")), -1);
    // Starts as true so that the check below proves the call wrote false.
    bool ok = true;
    QVERIFY(!ds.value(QStringLiteral("SERVERID"), &ok).isValid());
    QVERIFY(!ok);
    ds.setId(QStringLiteral("ErasureData"));
    QVERIFY(ds.keywords().contains(QStringLiteral("ErasureData.ecStorUID")));
}

// Runs with a QCoreApplication, as nothing here draws, so no display is needed.
QTEST_GUILESS_MAIN(TestTQBErsDataDs)
#include "tst_tqbersdatads.moc"
