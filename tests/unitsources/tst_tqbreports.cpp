/*
 * Runs whole unit reports from XML fixtures to PDF and compares the text lines each run returns,
 * covering the path from stored records through the data sources to the printed layout. The data
 * sources are installed once before the tests. A test then seeds a fresh database, opens the
 * connection named Conn and calls runToPdf, which reaches the data through that name and Key.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

const QByteArray Key("record key");
const QString Conn = QStringLiteral("reports");

// The report for one unit as the session worker runs it.
UnitReportRun runToPdf(const QString &definition, quint32 unitID, const QString &file)
{
    // The definition is a file name below the reports fixtures. The caller must have opened Conn
    // already, since only the name is passed on.
    return runUnitReport(TestFiles::fixtureText(QStringLiteral("reports/") + definition), Conn, Key, unitID, file,
                         QStringLiteral("SRV9"));
}

} // namespace

class TestTQBReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void erasureCertificate();
    void certificateOfAnUnerasedUnit();
    void testReport();

private:
    // The PDF files go here and are removed together with the directory when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

void TestTQBReports::initTestCase()
{
    // QtTest calls initTestCase before the other slots, so the sources are in place when the first
    // report runs.
    UnitDataSourceFactory::install();
    QVERIFY(m_dir.isValid());
    // An empty text means a fixture was not found. Failing here stops the whole run, instead of
    // leaving each report to fail with a less direct error.
    QVERIFY(!TestFiles::fixtureText(QStringLiteral("reports/tqb_erasure_certificate.xml")).isEmpty());
    QVERIFY(!TestFiles::fixtureText(QStringLiteral("reports/tqb_test_report.xml")).isEmpty());
}

void TestTQBReports::erasureCertificate()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 501}, {"LotID", 12}, {"Manufacturer", "Contoso"}, {"Model", "Book 14"},
                                {"SerialNumber", "NOT-PRINTED"}}));
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann Example"}}));
    ErasureRecordFields first;
    first.status = 3;
    first.methodCode = 34;
    first.storageType = 3;
    first.serial = QStringLiteral("DSK-1");
    first.time = QStringLiteral("2024-05-01 10:00:00");
    first.hostSerial = QStringLiteral("HOST-SN");
    first.user = QStringLiteral("ann");
    // The copy keeps status, time, host serial, user and method code 34. Being version 2, it
    // prints its method text "Gutmann" instead of the text for code 34.
    ErasureRecordFields second = first;
    second.version = 2;
    second.methodText = QStringLiteral("Gutmann");
    second.storageType = 1;
    second.serial = QStringLiteral("DSK-2");
    const QByteArray erasure2 = UnitRecordWriter::erasureRecord(second);
    QVERIFY(UnitRecordWriter::insertDevice(
        db, 501, 0, 5, UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(first), Key), {{"Erased", 3}}));
    // The second drive is stored as type 7, in a container beside a test record, so one
    // certificate combines two storage forms.
    QVERIFY(UnitRecordWriter::insertDevice(
        db, 501, 1, 7, UnitRecordWriter::containerHex(3, UnitRecordWriter::testRecord({}), erasure2, Key),
        {{"Erased", 8}}));
    QVERIFY(db.connection(Conn).isOpen());

    const QString file = m_dir.filePath(QStringLiteral("501.pdf"));
    const UnitReportRun run = runToPdf(QStringLiteral("tqb_erasure_certificate.xml"), 501, file);
    QVERIFY2(run.ok, qPrintable(run.error));
    // The long numbers are erasure IDs made from serial and time. Both drives have the same time,
    // so only DSK-1 against DSK-2 makes them differ.
    QCOMPARE(run.lines, (QStringList{"Certificate of Data Erasure",
                                     "Unit 501 of lot 12: Contoso Book 14, serial HOST-SN",
                                     "0 NVME DSK-1 Erased sanitize overwrite 2847732406 Ann Example",
                                     "1 HDD DSK-2 Erased Gutmann 3533860949 Ann Example"}));
}

void TestTQBReports::certificateOfAnUnerasedUnit()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    // The unit exists but has no devices, so the data source finds no rows and its failure has to
    // stop the report.
    QVERIFY(db.insert("Units", {{"UnitID", 502}, {"LotID", 12}}));
    QVERIFY(db.connection(Conn).isOpen());

    const UnitReportRun run = runToPdf(QStringLiteral("tqb_erasure_certificate.xml"), 502, m_dir.filePath("502.pdf"));
    QVERIFY(!run.ok);
    // The run puts the name of the data source in front of the source's own message, so the whole
    // text is compared.
    QCOMPARE(run.error, QStringLiteral("Cannot open datasource \"ErasureData\"\nError: There is no erasure certificate "
                                       "data stored for this unit in the database, this would imply that the unit "
                                       "has not been erased.\nInformation about which devices have been erased can "
                                       "be found in the Erasable Devices tab in Quarrix Manager."));
}

void TestTQBReports::testReport()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 601}, {"ProductType", "TABLET"}, {"SerialNumber", "TAB-77"}}));
    QVERIFY(db.insert("Users", {{"Username", "tom"}, {"Name", "Tom Tester"}}));
    TestRecordFields camera;
    camera.version = 2;
    camera.category = 11;
    camera.resultCode = 2;
    // The line break must print as a blank, giving "lens clean" within one report line.
    camera.comments = QStringLiteral("lens\nclean");
    camera.user = QStringLiteral("tom");
    // This record gives its result as text, while the camera record uses result code 2, which
    // prints as "Pass".
    TestRecordFields battery;
    battery.category = 1;
    battery.resultText = QStringLiteral("Fail");
    battery.user = QStringLiteral("tom");
    const QVariantMap cameraRow{{"Tested", 2}, {"Category", "Camera"}};
    const QVariantMap batteryRow{{"Tested", 3}, {"Category", "Battery"}};
    const QVariantMap speakerRow{{"Tested", 1}, {"Category", "Speaker"}};
    QVERIFY(UnitRecordWriter::insertDevice(
        db, 601, 0, 6, UnitRecordWriter::storedRecordHex(UnitRecordWriter::testRecord(camera), Key), cameraRow));
    // Type 9 holds a JSON envelope. With otpe 1 and an empty erasure part it supplies just the
    // test record.
    QVERIFY(UnitRecordWriter::insertDevice(
        db, 601, 1, 9,
        UnitRecordWriter::jsonRecordBase64(
            UnitRecordWriter::envelopeJson(1, 1, {}, UnitRecordWriter::testRecord(battery)), Key),
        batteryRow));
    // Not tested and without a record: listed because of PrintNotTested.
    QVERIFY(UnitRecordWriter::insertDevice(db, 601, 2, 5, "", speakerRow));
    QVERIFY(db.connection(Conn).isOpen());

    const QString file = m_dir.filePath(QStringLiteral("601.pdf"));
    const UnitReportRun run = runToPdf(QStringLiteral("tqb_test_report.xml"), 601, file);
    QVERIFY2(run.ok, qPrintable(run.error));
    // Lines follow the device index. The battery record has no comment, so the user's full name
    // comes straight after the result; the speaker has no record, so neither result details nor a
    // user are printed.
    QCOMPARE(run.lines, (QStringList{"Test Report", "Unit 601 (TABLET), serial TAB-77",
                                     "0 Camera FCAMERA Pass Pass lens clean Tom Tester",
                                     "1 Battery BATTERY Fail Fail Tom Tester", "2 Speaker Not tested"}));
}

// Drawing text into a PDF needs Qt's font support, and so a GUI application object instead of a
// plain core one.
QTEST_MAIN(TestTQBReports)
#include "tst_tqbreports.moc"
