/*
 * Takes the JSON device records of one unit from enciphered database rows to a printed
 * certificate, with the report run on a second thread. The main thread fills the database and then
 * blocks while the worker opens a connection, runs the report and leaves its outcome in locals of
 * the test. Once the worker has ended, the PDF is read back and compared line by line.
 */
#include <QtTest>

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

// The records are written with this key, and the report run must be given the same one to read
// them.
const QByteArray kKey("unit record key");

bool addDevice(const TestDatabase &db, int didx, const QByteArray &json, const QVariantMap &columns)
{
    return UnitRecordWriter::insertDevice(db, 7, didx, 9, UnitRecordWriter::jsonRecordBase64(json, kKey), columns);
}

} // namespace

class TestJsonRecordCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UnitDataSourceFactory::install(); }
    void rendersErasureAndTestRowsToPdf();
};

// The certificate of unit 7 on a thread of its own with a connection of its own, as the session
// worker runs it, into a PDF that is read back.
void TestJsonRecordCertificate::rendersErasureAndTestRowsToPdf()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    // The records name the user by login only; the full name on the certificate comes from this
    // row.
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann O'Neil"}, {"Email", "ann@example.org"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 7}, {"LotID", 3}, {"AssetTag", "AT-0007"}, {"ProductType", "Laptop"},
                                {"Manufacturer", "Contoso"}, {"Model", "X1"}}));
    QVERIFY(addDevice(db, 1, UnitRecordWriter::jsonWipeRecord("S4EW-1", "NIST 800-88 Purge", "ann", "HS-777"),
                      {{"Erased", 3}}));
    QVERIFY(addDevice(db, 2, UnitRecordWriter::jsonWipeRecord("WD-2", "DoD 5220.22-M", "", ""), {{"Erased", 5}}));
    QVERIFY(addDevice(db, 3, UnitRecordWriter::jsonTestRecord("CPU-1", "", "ann"),
                      {{"Tested", 2}, {"Category", "CPU"}}));
    QVERIFY(addDevice(db, 4, UnitRecordWriter::jsonTestRecord("BAT-9", "Worn 61 %", "ann"),
                      {{"Tested", 3}, {"Category", "Battery"}}));
    // Tested 0 keeps this device off the certificate: no line for CAM-0 is expected.
    QVERIFY(addDevice(db, 5, UnitRecordWriter::jsonTestRecord("CAM-0", "", "ann"),
                      {{"Tested", 0}, {"Category", "Camera"}}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("7.pdf"));
    // Starts as a failure, so a worker that never reaches the report cannot pass.
    bool result = false;
    QString message = QStringLiteral("not run");
    QThread worker;
    QObject context;
    // The lambda runs in the thread that context lives in. Left on the main thread, it would be
    // queued there while that thread blocks in wait.
    context.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &context, [&] {
        const QString name = QUuid::createUuid().toString(QUuid::Id128);
        {
            // Qt allows a connection only in the thread that created it. The inner block destroys
            // this handle before removeDatabase, which expects none in use.
            QSqlDatabase connection = db.connection(name);
            if (connection.isOpen()) {
                const QString definition = TestFiles::fixtureText(QStringLiteral("reports/json_unit_certificate.xml"));
                const UnitReportRun run = runUnitReport(definition, name, kKey, 7, file, QStringLiteral("SRV-1"));
                result = run.ok;
                message = run.error;
            } else {
                message = QStringLiteral("connection did not open");
            }
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
        // Ends the worker's event loop; without it the wait below would run to its two-minute
        // limit.
        worker.quit();
    });
    worker.start();
    QVERIFY(worker.wait(120000));
    QVERIFY2(result, qPrintable(message));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // Device 2 names no user, so its line ends at the result.
    const QStringList expected{
        "Certificate of Data Erasure",
        "Unit 7 lot 3 asset AT-0007",
        "Laptop: Contoso X1 serial HS-777",
        "1 S4EW-1 NIST 800-88 Purge Erased Ann O'Neil",
        "2 WD-2 DoD 5220.22-M Erased",
        "CPU CPU-1 Pass Ann O'Neil",
        "Battery BAT-9 Worn 61 % Ann O'Neil",
        "Issued by the Pelorin print agent",
    };
    QCOMPARE(pdfLines(file), expected);
}

QTEST_MAIN(TestJsonRecordCertificate)
#include "tst_jsonrecordcertificate.moc"
