#include <QtTest>

#include <QFile>
#include <QPrinter>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <functional>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

namespace {

QString fixtureText(const QString &name)
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

struct Outcome
{
    bool result = false;
    bool ended = false;
    bool hasError = true;
    QString message;
    bool onWorkerThread = false;
};

// Runs the certificate for unit 1001 on a thread of its own, the way the session worker does: its
// own named connection, the facade and the output created there.
Outcome runOnWorker(const TestDatabase &db, const std::function<PXReportOutput *()> &makeOutput)
{
    Outcome outcome;
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &context, [&] {
        const QString name = QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase connection = db.connection(name);
            if (connection.isOpen()) {
                PXReport report;
                report.reset(true);
                report.setConnectionInfo(QStringLiteral("S1"), QByteArray("record key"), name);
                PXReportSource source;
                source.setSourceType(PXReportSource::StringSource);
                source.setReportString(fixtureText(QStringLiteral("reports/render_certificate.xml")));
                source.setFileName(QStringLiteral("Erasure Certificate"));
                report.setReportSource(source);
                report.addParameter(QStringLiteral("UnitID"), QStringLiteral("1001"));
                report.addParameter(QStringLiteral("CompanyName"), QStringLiteral("Quarrix Refurbishing"));
                report.addParameter(QStringLiteral("Operator"), QStringLiteral("Ann O'Neil"));
                QObject::connect(&report, &PXReport::reportEnds, &report, [&] {
                    outcome.ended = true;
                    outcome.hasError = report.hasError();
                    outcome.message = report.lastErrorMsg();
                    outcome.onWorkerThread = QThread::currentThread() == &worker;
                });
                report.setOutput(makeOutput(), true);
                outcome.result = report.runReport();
            } else {
                outcome.message = QStringLiteral("connection did not open");
            }
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
        worker.quit();
    });
    worker.start();
    worker.wait(120000);
    return outcome;
}

// Lines of text with runs of blanks reduced to one, empty lines dropped.
QStringList lines(const QString &text)
{
    QStringList result;
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            result << simple;
    }
    return result;
}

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

const QStringList Page1 = QStringList{"Certificate of Data Erasure", "Quarrix Refurbishing", "Serial number: SN-ABC-123",
                                      "Model: Contoso Server 14", "Lot: L-2024-07", "Operator: Ann O'Neil", "HDD"}
    + driveLines(1, 18) + QStringList{"Drives of this kind: 18", "SSD"} + driveLines(19, 23)
    + QStringList{"Issued by the Pelorin print agent Page 1 of 2"};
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

private:
    QTemporaryDir m_dir;
};

void TestCertificate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(!fixtureText(QStringLiteral("reports/render_certificate.xml")).isEmpty());
}

void TestCertificate::rendersToPdfOnAWorker()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db({QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));

    const QString file = m_dir.filePath(QStringLiteral("1001.pdf"));
    const Outcome outcome = runOnWorker(db, [file] {
        auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
        output->setFileName(file);
        return output;
    });
    QVERIFY2(outcome.result, qPrintable(outcome.message));
    QVERIFY(outcome.ended);
    QVERIFY(outcome.onWorkerThread);
    QVERIFY2(!outcome.hasError, qPrintable(outcome.message));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 2);
    for (const QSizeF &page : info.pageSizes)
        QVERIFY(qAbs(page.width() - 595.3) < 1 && qAbs(page.height() - 841.9) < 1);
    QCOMPARE(lines(PdfReadback::text(file, 1)), Page1);
    QCOMPARE(lines(PdfReadback::text(file, 2)), Page2);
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
    QFile::remove(device);

    // The worker owns the printer output; the facade never deletes it.
    PXReportPrinterOutput *printerOutput = nullptr;
    const Outcome outcome = runOnWorker(db, [&printerOutput, queue] {
        printerOutput = new PXReportPrinterOutput;
        printerOutput->setAutoDelete(false);
        printerOutput->setShowPrintDialog(false);
        printerOutput->setPrinterName(queue);
        printerOutput->setCopies(2);
        return printerOutput;
    });
    delete printerOutput;
    QVERIFY2(outcome.result, qPrintable(outcome.message));
    QVERIFY2(!outcome.hasError, qPrintable(outcome.message));

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 4);
    QCOMPARE(lines(PdfReadback::text(printed, 1)), Page1);
    QCOMPARE(lines(PdfReadback::text(printed, 2)), Page2);
    QCOMPARE(lines(PdfReadback::text(printed, 3)), Page1);
    QCOMPARE(lines(PdfReadback::text(printed, 4)), Page2);
}

QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"
