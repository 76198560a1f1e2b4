// The demo plant's documents as its sessions print them: each stored format is rendered by the session worker
// for demo units, as the agent's user on the demo database, into a PDF that is read back with pdftotext. They
// are documents a plant hands out: numbered rows under column headings, every drive of the unit with its
// erasure method, result and date, the certificate's number, the date of issue and the page count.
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcsessionworker.h"
#include "tests/support/demo/demoplant.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testservices.h"
#include "unitsources/unitdatasourcefactory.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// pdftotext writes the fi and fl ligatures of the fonts as single characters.
QStringList documentLines(const QString &pdf)
{
    QString text = PdfReadback::text(pdf);
    text.replace(QChar(0xfb01), QLatin1String("fi")).replace(QChar(0xfb02), QLatin1String("fl"));
    return PdfReadback::lines(text);
}

} // namespace

class TstDemoDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documentReads_data();
    void documentReads();

private:
    DemoPlant m_plant;
    QTemporaryDir m_out;
};

void TstDemoDocuments::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(m_out.isValid());
    UnitDataSourceFactory::install();
    QVERIFY2(m_plant.useStoredSecrets(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.createDatabase(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.insertUnits(1, 12), qPrintable(m_plant.errorText()));
}

// What a document says, line by line: each expected text is part of a line after the line of the text before.
void TstDemoDocuments::documentReads_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("expected");

    const QString issued = QDate::currentDate().toString(QStringLiteral("d MMMM yyyy"));
    const QString issuedIso = QDate::currentDate().toString(Qt::ISODate);

    QTest::newRow("certificate of a desktop") << QStringLiteral("Demo Erasure Certificate") << 2u << 1
        << QStringList{QStringLiteral("Certificate no. DE-001-000002"),
                       QStringLiteral("Unit 2"),
                       issued,
                       QStringLiteral("No. Drive Serial number Erasure method Result Erased on, by"),
                       QStringLiteral("1 Seagate ST1000DM D00002-1 Zeros Erased 2024-05-03 10:17"),
                       QStringLiteral("HDD, 1 TB 3 passes Bob Baker"),
                       QStringLiteral("2 WD Blue 500 D00002-2 NIST 800-88 Clear Erased 2024-05-03 10:24"),
                       QStringLiteral("HDD, 500 GB 1 pass Bob Baker"),
                       QStringLiteral("2 drives on this certificate"),
                       QStringLiteral("Authorised signature Date"),
                       QStringLiteral("Certificate no. DE-001-000002, issued %1 by Demo Refurbishing Ltd. Page 1 of 1")
                           .arg(issuedIso)};
    QTest::newRow("certificate of the newer stations' laptop") << QStringLiteral("Demo Erasure Certificate") << 5u << 1
        << QStringList{QStringLiteral("No. Drive Serial number Erasure method Result Erased on, by"),
                       QStringLiteral("1 Western Digital SN730 D00005-1 NIST 800-88 Purge Erased 2024-05-06 13:17"),
                       QStringLiteral("NVME, 1 TB 1 pass, took 00:04:12 Ann Archer"),
                       QStringLiteral("2 Crucial MX500 D00005-2 Cryptographic erase Erased 2024-05-06 13:24"),
                       QStringLiteral("2 drives on this certificate")};
    // The drive erased in the server, then the two taken out and erased with the outside tool.
    QTest::newRow("certificate of a server with removed drives")
        << QStringLiteral("Demo Erasure Certificate (removed drives)") << 7u << 1
        << QStringList{QStringLiteral("Certificate no. DE-002-000007"),
                       QStringLiteral("1 Intel S4510 D00007-1 enhanced security erase Erased 2024-05-08 15:17"),
                       QStringLiteral("2 Seagate Exos 7E8 D00007-2 NIST 800-88 Purge Erased 2024-05-08 15:42"),
                       QStringLiteral("4000 GB, taken out of the unit 1 pass with WipeDrive 9.1 took 01:12:09"),
                       QStringLiteral("3 Seagate Exos 7E8 D00007-3 NIST 800-88 Purge Erased 2024-05-08 15:43"),
                       QStringLiteral("3 drives on this certificate")};
    // The rows are numbered from 1, whatever the device indexes (the drive, index 1, is no tested device).
    QTest::newRow("test report") << QStringLiteral("Demo Test Report") << 1u << 1
        << QStringList{QStringLiteral("Report no. TR-001-000001"),
                       QStringLiteral("No. Device Test Result Tested on Comments Technician"),
                       QStringLiteral("1 Battery BATTERY Pass 2024-05-02 09:36 92 % of design capacity Ann Archer"),
                       QStringLiteral("2 Keyboard KEYBOARD Pass 2024-05-02 09:39 Ann Archer"),
                       QStringLiteral("3 Webcam WEBCAM Fail 2024-05-02 09:42 no image Ann Archer"),
                       QStringLiteral("3 devices on this report"),
                       QStringLiteral("Defect codes Light scratches on the lid value 1.5"),
                       QStringLiteral("Pass Fail All"),
                       QStringLiteral("2 1 3"),
                       QStringLiteral("Report no. TR-001-000001, issued %1 by Demo Refurbishing Ltd. Page 1 of 1")
                           .arg(issuedIso)};
    QTest::newRow("test report without defect codes") << QStringLiteral("Demo Test Report") << 2u << 1
        << QStringList{QStringLiteral("1 STORAGE HARDDRIVE Pass"),
                       QStringLiteral("2 USB ports USB PORTS Pass"),
                       QStringLiteral("2 devices on this report"),
                       QStringLiteral("Defect codes none recorded")};
    QTest::newRow("test report of the newer stations") << QStringLiteral("Demo Test Report (JSON stations)") << 5u << 1
        << QStringList{QStringLiteral("No. Device Serial number Result Tested on Comments Technician"),
                       QStringLiteral("1 Battery D00005-3 Worn 2024-05-06 13:39 61 % of design capacity Ann Archer"),
                       QStringLiteral("2 CPU D00005-4 Pass 2024-05-06 13:42 stress test 10 min Ann Archer"),
                       QStringLiteral("2 devices on this report"),
                       QStringLiteral("Worn Pass All"),
                       QStringLiteral("1 1 2")};
    // One label per removed drive.
    QTest::newRow("drive labels") << QStringLiteral("Demo Drive Label") << 7u << 2
        << QStringList{QStringLiteral("REMOVED DRIVE, ERASED Unit 7"),
                       QStringLiteral("Seagate Exos 7E8, 4000 GB"),
                       QStringLiteral("D00007-2"),
                       QStringLiteral("NIST 800-88 Purge"),
                       QStringLiteral("Erased 2024-05-08 15:42, took 01:12:09, with WipeDrive 9.1"),
                       QStringLiteral("lot L-2024-0118, certificate DE-002-000007"),
                       QStringLiteral("REMOVED DRIVE, ERASED Unit 7"),
                       QStringLiteral("D00007-3")};
}

void TstDemoDocuments::documentReads()
{
    QFETCH(QString, format);
    QFETCH(quint32, unit);
    QFETCH(int, pages);
    QFETCH(QStringList, expected);

    const QDir folder(m_out.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(folder.mkpath(QStringLiteral(".")));

    const TqcPrintRequest request = m_plant.pdfPrintRequest(format, unit, folder.path());
    QVERIFY2(!request.sReportDef.isEmpty(), qPrintable(m_plant.errorText()));
    TqcSessionWorker worker(request);
    bool finished = false;
    bool success = false;
    QString error;
    connect(&worker, &TqcSessionWorker::reportFinished, this,
            [&](uint, uint, uint, uint, bool bSuccess, const QString &sErrMsg) {
                finished = true;
                success = bSuccess;
                error = sErrMsg;
            });
    worker.OnRunReport();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY2(success, qPrintable(error));

    const QString pdf = folder.filePath(QStringLiteral("%1.pdf").arg(unit));
    const PdfReadback::Info info = PdfReadback::info(pdf);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, pages);
    const QStringList lines = documentLines(pdf);
    int at = 0;
    for (const QString &text : expected) {
        while (at < lines.size() && !lines.at(at).contains(text))
            ++at;
        QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("\"%1\" is missing in (or out of order):\n%2")
                                                   .arg(text, lines.join(QLatin1Char('\n')))));
        ++at;
    }
}

QTEST_MAIN(TstDemoDocuments)
#include "tst_demodocuments.moc"
