/*
 * Renders the erasure certificate of one unit from a test database, to PDF and to a print queue,
 * and compares every line of its two pages. Each run takes place on a fresh thread with its own
 * database connection, and its result comes back in a small record that the test then checks. Runs
 * that must fail are made with a changed definition, and the tests prove that neither a print job
 * nor a file is left. The cases need MariaDB, and the printing ones also CUPS and the queue named
 * in the environment.
 */
#include <QtTest>

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <functional>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "tests/support/certificatereport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

namespace {

// Filled on the worker thread and handed back to the test. The defaults describe a failure, so a
// run that never reports its end cannot look like a good one.
struct Outcome
{
    bool result = false;
    bool ended = false;
    // Starts as true and is cleared only when the report's end signal finds no error.
    bool hasError = true;
    QString message;
    bool onWorkerThread = false;
};

// Runs the certificate for unit 1001 on a thread of its own, the way the session worker does: its
// own named connection, the facade and the output created there.
Outcome runOnWorker(const TestDatabase &db, const std::function<PXReportOutput *()> &makeOutput,
                    const QString &definition = CertificateReport::fixtureDefinition())
{
    Outcome outcome;
    QThread worker;
    QObject context;
    // A connected function runs in the thread its context object lives in, so the move has to come
    // before the thread starts.
    context.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &context, [&] {
        // Connection names are shared by the whole process, so each run takes a new one and cannot
        // meet the connection of another run.
        const QString name = QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase connection = db.connection(name);
            if (connection.isOpen()) {
                PXReport report;
                CertificateReport::prepare(report, definition, name);
                // The error state is taken when the report signals its end, which also records
                // that the signal came at all and on which thread.
                QObject::connect(&report, &PXReport::reportEnds, &report, [&] {
                    outcome.ended = true;
                    outcome.hasError = report.hasError();
                    outcome.message = report.lastErrorMsg();
                    outcome.onWorkerThread = QThread::currentThread() == &worker;
                });
                // The output is made by the callback here, so it belongs to the worker thread like
                // the report that uses it.
                report.setOutput(makeOutput(), true);
                outcome.result = report.runReport();
            } else {
                outcome.message = QStringLiteral("connection did not open");
            }
            connection.close();
        }
        // Must stay outside the inner block: the report and the connection object are gone by
        // then, and Qt complains when a connection is removed while still in use.
        QSqlDatabase::removeDatabase(name);
        // Ends the thread's event loop so that wait() returns. It is reached as well when the
        // connection did not open.
        worker.quit();
    });
    worker.start();
    worker.wait(120000);
    return outcome;
}

// Hands a small job to the queue with the lp tool and waits until the queue has printed it: its
// job id, -1 when that failed. Ids count every job the print server took, so two markers around a
// run show whether the run submitted one.
int markerJob(const QString &queue, const QString &folder)
{
    const QString file = folder + QStringLiteral("/marker.txt");
    QFile marker(file);
    if (!marker.open(QIODevice::WriteOnly) || marker.write("marker\n") < 0)
        return -1;
    marker.close();
    QProcess lp;
    // The raw option has the queue pass the file on without converting it.
    lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file});
    if (!lp.waitForFinished(30000) || lp.exitCode() != 0)
        return -1;
    // lp answers with a line like "request id is queue-42 (1 file(s))". The greedy match takes the
    // last dash before digits, so a queue named test-1 with the answer test-1-42 still gives 42.
    const QRegularExpression id(QStringLiteral("request id is .*-(\\d+)"));
    const QRegularExpressionMatch match = id.match(QString::fromLocal8Bit(lp.readAllStandardOutput()));
    if (!match.hasMatch())
        return -1;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        // An empty list from lpstat means that no job is waiting on the queue. A failed call does
        // not count as idle and is tried again until the minute is over.
        const bool idle = lpstat.waitForFinished(30000) && lpstat.exitCode() == 0
            && lpstat.readAllStandardOutput().trimmed().isEmpty();
        if (idle)
            return match.captured(1).toInt();
        QThread::msleep(50);
    }
    return -1;
}

// The session worker's PDF output on the file.
PXReportOutput *pdfOutput(const QString &file)
{
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    return output;
}

// The session worker's printer output on the queue, two copies. The worker owns it, never the facade.
PXReportPrinterOutput *queueOutput(const QString &queue)
{
    auto *output = new PXReportPrinterOutput;
    // Keeps the report from deleting the output; the test deletes it itself after the run.
    output->setAutoDelete(false);
    // A dialog would wait for a user who is not there.
    output->setShowPrintDialog(false);
    output->setPrinterName(queue);
    output->setCopies(2);
    return output;
}

// The expected drive lines from one number to another. Drives 1 to 18 have 500 GB and the rest 256
// GB; the serial is the number times 37 in four digits, so drive 7 reads "7 DRV-0259 500 GB NOT
// ERASED see log". It is the one drive not erased.
QStringList driveLines(int from, int to)
{
    QStringList result;
    for (int i = from; i <= to; ++i) {
        const QString size = i <= 18 ? QStringLiteral("500 GB") : QStringLiteral("256 GB");
        const QString state = i == 7 ? QStringLiteral("NOT ERASED see log") : QStringLiteral("Erased");
        result << QStringLiteral("%1 DRV-%2 %3 %4").arg(i).arg(i * 37, 4, 10, QLatin1Char('0')).arg(size, state);
    }
    return result;
}

// The 18 hard disks fit on the first page with their total, and the page break falls inside the
// SSD group, after drive 23.
const QStringList Page1 = QStringList{"Certificate of Data Erasure", "Quarrix Refurbishing", "Serial number: SN-ABC-123",
                                      "Model: Contoso Server 14", "Lot: L-2024-07", "Operator: Ann O'Neil", "HDD"}
    + driveLines(1, 18) + QStringList{"Drives of this kind: 18", "SSD"} + driveLines(19, 23)
    + QStringList{"Issued by the Pelorin print agent Page 1 of 2"};
// The group heading is repeated after the break. The totals span both pages: 5 + 7 = 12 SSDs, 18 +
// 12 = 30 drives, and 29 erased because of drive 7.
const QStringList Page2 = QStringList{"Certificate of Data Erasure", "Quarrix Refurbishing", "SSD"} + driveLines(24, 30)
    + QStringList{"Drives of this kind: 12", "Drives: 30, erased: 29", "Signed by the erasure operator",
                  "Issued by the Pelorin print agent Page 2 of 2"};

} // namespace

class TestCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rendersToPdfOnAWorker();
    void printsTwoCopiesOnTheQueue();
    void failedRunLeavesNoDocument_data();
    void failedRunLeavesNoDocument();

private:
    QTemporaryDir m_dir;
};

void TestCertificate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Without the fixture every later case would fail with a less helpful message.
    QVERIFY(!CertificateReport::fixtureDefinition().isEmpty());
}

void TestCertificate::rendersToPdfOnAWorker()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));

    const QString file = m_dir.filePath(QStringLiteral("1001.pdf"));
    const Outcome outcome = runOnWorker(db, [file] { return pdfOutput(file); });
    QVERIFY2(outcome.result, qPrintable(outcome.message));
    QVERIFY(outcome.ended);
    QVERIFY(outcome.onWorkerThread);
    QVERIFY2(!outcome.hasError, qPrintable(outcome.message));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 2);
    // A4 in points: 210 mm / 25.4 x 72 = 595.3 and 297 mm / 25.4 x 72 = 841.9, with less than one
    // point allowed for rounding.
    for (const QSizeF &page : info.pageSizes)
        QVERIFY(qAbs(page.width() - 595.3) < 1 && qAbs(page.height() - 841.9) < 1);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(file, 1)), Page1);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(file, 2)), Page2);
    QVERIFY2(PdfReadback::fonts(file).join(' ').contains(QLatin1String("LiberationSans")),
             qPrintable(PdfReadback::fonts(file).join(' ')));
}

void TestCertificate::printsTwoCopiesOnTheQueue()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    // Takes away the result of an earlier print, so the wait below cannot pick up an old file.
    QFile::remove(device);

    // Set by the callback on the worker and deleted here after the run. It stays null if the
    // connection did not open, and deleting null does nothing.
    PXReportPrinterOutput *printerOutput = nullptr;
    const Outcome outcome = runOnWorker(db, [&printerOutput, queue] { return printerOutput = queueOutput(queue); });
    delete printerOutput;
    QVERIFY2(outcome.result, qPrintable(outcome.message));
    QVERIFY2(!outcome.hasError, qPrintable(outcome.message));

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    // Two copies of two pages. The order checked below is 1, 2, 1, 2, so the copies have to come
    // collated.
    QCOMPARE(info.pages, 4);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(printed, 1)), Page1);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(printed, 2)), Page2);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(printed, 3)), Page1);
    QCOMPARE(PdfReadback::lines(PdfReadback::text(printed, 4)), Page2);
}

void TestCertificate::failedRunLeavesNoDocument_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("doublePass");
    QTest::addColumn<QString>("error");

    // Has to match the fixture's text exactly, since the tall version is put in by a plain text
    // replacement.
    const QString header = QStringLiteral("<pageheader id=\"PH\" height=\"30\">");
    // 300 mm is more than the 297 mm of an A4 page.
    const QString tallHeader = QStringLiteral("<pageheader id=\"PH\" height=\"300\">");
    const QString footer = QStringLiteral("<reportfooter id=\"RF\" height=\"20\">");
    const QString tallFooter = QStringLiteral("<reportfooter id=\"RF\" height=\"280\">");
    // Before anything is drawn: the page header alone is taller than the page.
    QTest::newRow("page header too large") << header << tallHeader << false << "Page header is too large.";
    // After the first page is drawn: the report footer is taller than the page body.
    QTest::newRow("report footer too large") << footer << tallFooter << false << "Report footer is too large.";
    // Found by the counting pass, before the output starts.
    QTest::newRow("two passes") << footer << tallFooter << true << "Report footer is too large.";
}

// A run that records an error says false and leaves nothing behind: no job reaches the printer,
// no PDF file stays.
void TestCertificate::failedRunLeavesNoDocument()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, doublePass);
    QFETCH(QString, error);
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("cups");
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QString definition = CertificateReport::fixtureDefinition();
    // If the fixture no longer held this text, the replacement would change nothing and the run
    // would succeed for no visible reason.
    QVERIFY(definition.contains(from));
    definition.replace(from, to);
    // The fixture asks for two passes, so the other rows take the option out to let the error
    // appear during the output itself.
    if (!doublePass)
        definition.replace(QStringLiteral("<doublePass>true</doublePass>"), QString());
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");

    // With 41 as the first id, the marker after the run must get 42; a job submitted by the failed
    // run would have taken that number and made it 43. Any other job sent to the same print server
    // meanwhile would disturb this count too.
    const int before = markerJob(queue, m_dir.path());
    QVERIFY(before > 0);
    PXReportPrinterOutput *printerOutput = nullptr;
    const Outcome printed =
        runOnWorker(db, [&printerOutput, queue] { return printerOutput = queueOutput(queue); }, definition);
    delete printerOutput;
    QVERIFY(!printed.result);
    QVERIFY(printed.ended);
    QVERIFY(printed.hasError);
    QCOMPARE(printed.message, error);
    // The next job is the very next one the server took: the failed run submitted none.
    QCOMPARE(markerJob(queue, m_dir.path()), before + 1);

    // The row's name becomes part of the file name with its blanks replaced, for example
    // failed-two_passes.pdf, so no row can find the file of another.
    const QString file = m_dir.filePath(QStringLiteral("failed-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
    // The same broken definition is run again, this time to a file, and has to fail with the same
    // message whatever the output is.
    const Outcome written = runOnWorker(db, [file] { return pdfOutput(file); }, definition);
    QVERIFY(!written.result);
    QVERIFY(written.hasError);
    QCOMPARE(written.message, error);
    QVERIFY(!QFile::exists(file));
}

QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"
