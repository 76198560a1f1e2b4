// The demo plant's documents as its sessions print them: each stored format is rendered by the session worker
// for demo units, as the agent's user on the demo database, into a PDF that is read back with pdftotext. They
// are documents a plant hands out: numbered rows under column headings, every drive of the unit with its
// erasure method, standard and software where the record names them, its verification, result, date and
// operator, the certificate's number, the date of issue and the page count; test reports with their overall
// result.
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

// What a document says, line by line: each expected text is part of a line after the line of the text before;
// no line holds an absent text. A document dates in one form (2024-06-03) and dates with a time in one form
// (2024-06-03 10:30), and claims no more than its records hold.
void TstDemoDocuments::documentReads_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    const QDate today = QDate::currentDate();
    const QString issued = today.toString(Qt::ISODate);
    // Today in the forms a document no longer uses.
    const QStringList otherDateForms{today.toString(QStringLiteral("d MMMM yyyy")),
                                     today.toString(QStringLiteral("d MMM yyyy"))};
    const QString verifiedClaim = QStringLiteral("and that each erasure was");

    // Records without a verification: the statement claims none.
    QTest::newRow("certificate of a desktop") << QStringLiteral("Demo Erasure Certificate") << 2u << 1
        << QStringList{QStringLiteral("Certificate no. DE-001-000002"),
                       QStringLiteral("Unit 2"),
                       QStringLiteral("Issued"),
                       issued,
                       QStringLiteral("No. Drive Serial number Erasure method, software Verified Result Erased on, by"),
                       QStringLiteral("1 Seagate ST1000DM D00002-1 Zeros not recorded Erased 2024-05-03 10:17"),
                       QStringLiteral("HDD, 1 TB 3 passes Bob Baker"),
                       QStringLiteral("software not recorded"),
                       QStringLiteral("2 WD Blue 500 D00002-2 NIST 800-88 Clear not recorded Erased 2024-05-03 10:24"),
                       QStringLiteral("HDD, 500 GB 1 pass Bob Baker"),
                       QStringLiteral("2 drives on this certificate"),
                       QStringLiteral("The erasure records of these drives do not show a"),
                       QStringLiteral("Authorised signature Date"),
                       QStringLiteral("Certificate no. DE-001-000002, issued %1 by Demo Refurbishing Ltd. Page 1 of 1")
                           .arg(issued)}
        << otherDateForms + QStringList{verifiedClaim};
    // The newer stations name the standard, how they met it and their software.
    QTest::newRow("certificate of the newer stations' laptop") << QStringLiteral("Demo Erasure Certificate") << 5u << 1
        << QStringList{QStringLiteral("No. Drive Serial number Erasure method, software Verified Result Erased on, by"),
                       QStringLiteral("1 Western Digital SN730 D00005-1 NIST 800-88 Purge not recorded Erased 2024-05-06 13:17"),
                       QStringLiteral("NVME, 1 TB sanitize crypto erase, 1 pass Ann Archer"),
                       QStringLiteral("Quarrix Eraser 6.2.1"),
                       QStringLiteral("2 Crucial MX500 D00005-2 NIST 800-88 Purge not recorded Erased 2024-05-06 13:24"),
                       QStringLiteral("SSD, 500 GB sanitize block erase, 1 pass Ann Archer"),
                       QStringLiteral("Quarrix Eraser 6.2.1"),
                       QStringLiteral("2 drives on this certificate")}
        << otherDateForms + QStringList{verifiedClaim, QStringLiteral("software not recorded")};
    // The drive erased in the server, then the two taken out and erased with the outside tool, which read every
    // sector back; their rows name the unit's auditor, who took them out.
    QTest::newRow("certificate of a server with removed drives")
        << QStringLiteral("Demo Erasure Certificate (removed drives)") << 7u << 1
        << QStringList{QStringLiteral("Certificate no. DE-002-000007"),
                       QStringLiteral("1 Intel S4510 D00007-1 enhanced security erase not recorded Erased 2024-05-08 15:17"),
                       QStringLiteral("2 Seagate Exos 7E8 D00007-2 NIST 800-88 Purge Yes Erased 2024-05-08 15:42"),
                       QStringLiteral("4000 GB, removed 1 pass all sectors Cleo Chen"),
                       QStringLiteral("WipeDrive 9.1"),
                       QStringLiteral("3 Seagate Exos 7E8 D00007-3 NIST 800-88 Purge Yes Erased 2024-05-08 15:43"),
                       QStringLiteral("4000 GB, removed 1 pass all sectors Cleo Chen"),
                       QStringLiteral("3 drives on this certificate"),
                       QStringLiteral("The column Verified shows which erasures were")}
        << otherDateForms + QStringList{verifiedClaim, QStringLiteral("took 01:12:09")};
    // Every drive's erasure verified: the statement says so.
    QTest::newRow("certificate of a server with all drives removed")
        << QStringLiteral("Demo Erasure Certificate (removed drives)") << 12u << 1
        << QStringList{QStringLiteral("1 Toshiba MG08 D00012-1 NIST 800-88 Purge Yes Erased 2024-05-13 11:41"),
                       QStringLiteral("8000 GB, removed 1 pass all sectors Dev Patel"),
                       QStringLiteral("2 Toshiba MG08 D00012-2 NIST 800-88 Purge Yes Erased 2024-05-13 11:42"),
                       QStringLiteral("2 drives on this certificate"),
                       verifiedClaim}
        << otherDateForms + QStringList{QStringLiteral("The column Verified"), QStringLiteral("do not show a")};
    // The rows are numbered from 1, whatever the device indexes (the drive, index 1, is no tested device). A
    // defect code's value is explained.
    QTest::newRow("test report") << QStringLiteral("Demo Test Report") << 1u << 1
        << QStringList{QStringLiteral("Report no. TR-001-000001"),
                       QStringLiteral("Issued"),
                       issued,
                       QStringLiteral("No. Device Test Result Tested on Comments Technician"),
                       QStringLiteral("1 Battery BATTERY Pass 2024-05-02 09:36 92 % of design capacity Ann Archer"),
                       QStringLiteral("2 Keyboard KEYBOARD Pass 2024-05-02 09:39 Ann Archer"),
                       QStringLiteral("3 Webcam WEBCAM Fail 2024-05-02 09:42 no image Ann Archer"),
                       QStringLiteral("Overall result: Fail"),
                       QStringLiteral("3 devices on this report: 2 passed, 1 failed"),
                       QStringLiteral("Defect codes Light scratches on the lid value 1.50"),
                       QStringLiteral("Value: the figure that the table of defect codes of the client, Demo, gives each code"),
                       QStringLiteral("Pass Fail All"),
                       QStringLiteral("2 1 3"),
                       QStringLiteral("Report no. TR-001-000001, issued %1 by Demo Refurbishing Ltd. Page 1 of 1")
                           .arg(issued)}
        << otherDateForms;
    QTest::newRow("test report of a phone") << QStringLiteral("Demo Test Report") << 4u << 1
        << QStringList{QStringLiteral("Overall result: Fail"),
                       QStringLiteral("Defect codes Cracked screen glass value 12.00"),
                       QStringLiteral("Value: the figure that the table of defect codes of the client, Demo, gives each code")}
        << otherDateForms;
    QTest::newRow("test report without defect codes") << QStringLiteral("Demo Test Report") << 2u << 1
        << QStringList{QStringLiteral("1 STORAGE HARDDRIVE Pass"),
                       QStringLiteral("2 USB ports USB PORTS Pass"),
                       QStringLiteral("Overall result: Pass"),
                       QStringLiteral("2 devices on this report: 2 passed, 0 failed"),
                       QStringLiteral("Defect codes none recorded")}
        << QStringList{QStringLiteral("Value:")};
    // A device the station could not test: neither pass nor fail.
    QTest::newRow("test report with a device not tested") << QStringLiteral("Demo Test Report") << 8u << 1
        << QStringList{QStringLiteral("3 Optical drive Not tested"),
                       QStringLiteral("Overall result: Not passed in full"),
                       QStringLiteral("3 devices on this report: 2 passed, 0 failed, 1 with another result")}
        << QStringList{};
    QTest::newRow("test report of the newer stations") << QStringLiteral("Demo Test Report (JSON stations)") << 5u << 1
        << QStringList{QStringLiteral("Issued"),
                       issued,
                       QStringLiteral("No. Device Serial number Result Tested on Comments Technician"),
                       QStringLiteral("1 Battery D00005-3 Worn 2024-05-06 13:39 61 % of design capacity Ann Archer"),
                       QStringLiteral("2 CPU D00005-4 Pass 2024-05-06 13:42 stress test 10 min Ann Archer"),
                       QStringLiteral("Overall result: Not passed in full"),
                       QStringLiteral("2 devices on this report: 1 passed, 0 failed, 1 with another result"),
                       QStringLiteral("Worn Pass All"),
                       QStringLiteral("1 1 2")}
        << otherDateForms;
    QTest::newRow("test report of the newer stations' tablet") << QStringLiteral("Demo Test Report (JSON stations)")
        << 6u << 1
        << QStringList{QStringLiteral("Overall result: Pass"),
                       QStringLiteral("2 devices on this report: 2 passed, 0 failed")}
        << QStringList{};
    // One label per removed drive, its serial number under the bars as a text of its own.
    QTest::newRow("drive labels") << QStringLiteral("Demo Drive Label") << 7u << 2
        << QStringList{QStringLiteral("REMOVED DRIVE, ERASED Unit 7"),
                       QStringLiteral("Seagate Exos 7E8, 4000 GB"),
                       QStringLiteral("Erased"),
                       QStringLiteral("all sectors verified"),
                       QStringLiteral("D00007-2 1 pass"),
                       QStringLiteral("NIST 800-88 Purge"),
                       QStringLiteral("Erased 2024-05-08 15:42 by Cleo Chen with WipeDrive 9.1"),
                       QStringLiteral("From Fabrikam Rack 2U SN155433, lot L-2024-0118"),
                       QStringLiteral("Certificate DE-002-000007"),
                       QStringLiteral("REMOVED DRIVE, ERASED Unit 7"),
                       QStringLiteral("D00007-3")}
        << QStringList{};
}

void TstDemoDocuments::documentReads()
{
    QFETCH(QString, format);
    QFETCH(quint32, unit);
    QFETCH(int, pages);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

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
    // The file's title names its format, as the sessions' list does.
    QCOMPARE(info.title, format);
    const QStringList lines = documentLines(pdf);
    int at = 0;
    for (const QString &text : expected) {
        while (at < lines.size() && !lines.at(at).contains(text))
            ++at;
        QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("\"%1\" is missing in (or out of order):\n%2")
                                                   .arg(text, lines.join(QLatin1Char('\n')))));
        ++at;
    }
    for (const QString &text : absent) {
        for (const QString &line : lines)
            QVERIFY2(!line.contains(text), qPrintable(QStringLiteral("\"%1\" is in the line \"%2\"").arg(text, line)));
    }
}

QTEST_MAIN(TstDemoDocuments)
#include "tst_demodocuments.moc"
