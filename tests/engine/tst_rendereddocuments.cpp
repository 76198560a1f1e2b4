// The documents a plant prints, read back as a person sees them and compared with renderings kept
// in tests/fixtures/renderings: the erasure certificate of the benchmark (with its two barcodes) and
// the demo plant's formats as its session worker prints them. A document must give the same text
// (pdftotext -layout, byte for byte), the same page count and the same pages drawn at 100 dpi
// (pdftoppm), pixel for pixel, and embed the same number of fonts (a barcode's human-readable text
// is in the font its document names, whatever the report's is).
//
// The clock the documents print is fixed, so that the renderings hold on any day. With
// PELORIN_RECORD_RENDERINGS set, the test writes the renderings instead of comparing.
#include <QtTest>

#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "agent/core/tqcsessionworker.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/evaluation/pxreportsystemvariables.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "tests/support/certificatereport.h"
#include "tests/support/demo/demoplant.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

const QString RenderingsDir = QStringLiteral(PELORIN_FIXTURES_DIR "/renderings");
constexpr int Dpi = 100;

// The pages of a PDF as pictures, in page order.
QList<QImage> pagesOf(const QString &pdf, const QString &folder, QString *error)
{
    QProcess process;
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(Dpi), pdf, prefix});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *error = QStringLiteral("pdftoppm failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    QStringList files = QDir(folder).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    QList<QImage> pages;
    for (const QString &file : qAsConst(files))
        pages << QImage(QDir(folder).filePath(file)).convertToFormat(QImage::Format_RGB32);
    return pages;
}

// The pixels that differ, and the rectangle they stand in.
int differences(const QImage &got, const QImage &expected, QRect *where)
{
    int count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(got.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            if (a[x] != b[x]) {
                ++count;
                *where |= QRect(x, y, 1, 1);
            }
        }
    }
    return count;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TstRenderedDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsAsBefore_data();
    void readsAsBefore();

private:
    bool renderCertificate(const QString &pdf, QString *error);
    bool renderDemoFormat(const QString &format, quint32 unit, const QString &folder, QString *error);

    std::unique_ptr<TestDatabase> m_certificateDb;
    DemoPlant m_plant;
    QTemporaryDir m_out;
};

void TstRenderedDocuments::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(m_out.isValid());
    PXReportSystemVariables::setFixedNow(QDateTime(QDate(2024, 6, 3), QTime(10, 30)));
    m_certificateDb = std::make_unique<TestDatabase>(
        QStringList{QStringLiteral("quarrix.sql"), QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_certificateDb->isValid(), qPrintable(m_certificateDb->errorText()));
    UnitDataSourceFactory::install();
    QVERIFY2(m_plant.useStoredSecrets(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.createDatabase(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.insertUnits(1, 7), qPrintable(m_plant.errorText()));
}

void TstRenderedDocuments::cleanupTestCase()
{
    PXReportSystemVariables::setFixedNow(QDateTime());
    const QString name = QStringLiteral("rendered");
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

bool TstRenderedDocuments::renderCertificate(const QString &pdf, QString *error)
{
    const QString name = QStringLiteral("rendered");
    const QSqlDatabase connection = m_certificateDb->connection(name);
    if (!connection.isOpen()) {
        *error = QStringLiteral("no connection");
        return false;
    }
    // As a print's connection: the report's statements go to the server together.
    PXReportSQLDataSource::allowStatementBatches(connection);
    PXReport report;
    CertificateReport::prepare(report, CertificateReport::withBarcodes(CertificateReport::fixtureDefinition()), name);
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(pdf);
    report.setOutput(output, true);
    if (!report.runReport() || report.hasError()) {
        *error = report.lastErrorMsg();
        return false;
    }
    return true;
}

bool TstRenderedDocuments::renderDemoFormat(const QString &format, quint32 unit, const QString &folder, QString *error)
{
    const TqcPrintRequest request = m_plant.pdfPrintRequest(format, unit, folder);
    if (request.sReportDef.isEmpty()) {
        *error = QStringLiteral("no format or unit: %1").arg(m_plant.errorText());
        return false;
    }
    TqcSessionWorker worker(request);
    bool finished = false;
    bool success = false;
    connect(&worker, &TqcSessionWorker::reportFinished, this,
            [&](uint, uint, uint, uint, bool bSuccess, const QString &sErrMsg) {
                finished = true;
                success = bSuccess;
                *error = sErrMsg;
            });
    worker.OnRunReport();
    QDeadlineTimer deadline(30000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!finished)
        *error = QStringLiteral("the worker did not finish");
    return finished && success;
}

void TstRenderedDocuments::readsAsBefore_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<int>("fonts");

    // The fonts: the two of the document's own texts (regular and bold), and the one the barcodes' documents
    // name for their human-readable texts.
    QTest::newRow("certificate") << QString() << 1001u << 3;
    QTest::newRow("demo-certificate") << QStringLiteral("Demo Erasure Certificate") << 2u << 2;
    QTest::newRow("demo-certificate-removed-drives") << QStringLiteral("Demo Erasure Certificate (removed drives)")
                                                     << 7u << 2;
    QTest::newRow("demo-test-report") << QStringLiteral("Demo Test Report") << 1u << 3;
    QTest::newRow("demo-json-test-report") << QStringLiteral("Demo Test Report (JSON stations)") << 5u << 3;
    // The label prints the serial number under its bars as a text of its own; the bars carry none.
    QTest::newRow("demo-drive-labels") << QStringLiteral("Demo Drive Label") << 7u << 2;
}

void TstRenderedDocuments::readsAsBefore()
{
    QFETCH(QString, format);
    QFETCH(quint32, unit);
    QFETCH(int, fonts);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QDir folder(m_out.filePath(tag));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString pdf = folder.filePath(QStringLiteral("%1.pdf").arg(unit));
    QString error;
    if (format.isEmpty())
        QVERIFY2(renderCertificate(pdf, &error), qPrintable(error));
    else
        QVERIFY2(renderDemoFormat(format, unit, folder.path(), &error), qPrintable(error));

    const PdfReadback::Info info = PdfReadback::info(pdf);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(PdfReadback::fonts(pdf).size(), fonts);
    const QByteArray text = PdfReadback::text(pdf).toUtf8();
    QVERIFY(!text.trimmed().isEmpty());
    const QList<QImage> pages = pagesOf(pdf, folder.path(), &error);
    QVERIFY2(!pages.isEmpty(), qPrintable(error));
    QCOMPARE(pages.size(), info.pages);

    const QString base = QDir(RenderingsDir).filePath(tag);
    if (qEnvironmentVariableIsSet("PELORIN_RECORD_RENDERINGS")) {
        QVERIFY(QDir().mkpath(RenderingsDir));
        QVERIFY(writeFile(base + QStringLiteral(".txt"), text));
        for (int page = 0; page < pages.size(); ++page)
            QVERIFY(pages.at(page).save(base + QStringLiteral("-%1.png").arg(page + 1)));
        QSKIP("renderings recorded");
    }

    QCOMPARE(text, readFile(base + QStringLiteral(".txt")));
    // No page was lost at the end.
    QVERIFY(!QFile::exists(base + QStringLiteral("-%1.png").arg(pages.size() + 1)));
    for (int page = 0; page < pages.size(); ++page) {
        const QImage expected = QImage(base + QStringLiteral("-%1.png").arg(page + 1)).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!expected.isNull());
        QCOMPARE(pages.at(page).size(), expected.size());
        QRect where;
        const int count = differences(pages.at(page), expected, &where);
        if (count > 0) {
            const QString got = QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.png").arg(tag).arg(page + 1));
            pages.at(page).save(got);
            const double mm = 25.4 / Dpi;
            QFAIL(qPrintable(QStringLiteral("page %1: %2 pixels differ, from (%3, %4) to (%5, %6) mm; the page is in %7")
                                 .arg(page + 1).arg(count)
                                 .arg(where.left() * mm, 0, 'f', 1).arg(where.top() * mm, 0, 'f', 1)
                                 .arg((where.right() + 1) * mm, 0, 'f', 1).arg((where.bottom() + 1) * mm, 0, 'f', 1)
                                 .arg(got)));
        }
    }
}

QTEST_MAIN(TstRenderedDocuments)
#include "tst_rendereddocuments.moc"
