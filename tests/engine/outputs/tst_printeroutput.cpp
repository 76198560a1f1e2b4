#include <QtTest>

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/definition/pxreportoptions.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testservices.h"

namespace {

// Draws one text per page near the top-left corner, as items would.
bool printPages(PXReportPrinterOutput &output, const QStringList &texts)
{
    if (!output.begin())
        return false;
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0)
            output.newPage();
        QPainter *painter = output.painter();
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(12);
        painter->setFont(font);
        const QPointF at = output.scale().mmToPixelPoint(QPointF(20, 30));
        painter->drawText(at, texts.at(i));
    }
    output.end();
    return output.errorText().isEmpty();
}

PXReportOptions pageOptions(const QString &pageSize, int orientation, const QSizeF &customMM = QSizeF())
{
    PXReportOptions options;
    int id = 0;
    QSizeF size;
    PXReportOptions::pageSizeByName(pageSize, orientation, id, size);
    options.setPageSizeId(id);
    options.setOrientation(orientation);
    options.setPageSize(customMM.isValid() ? customMM : size);
    return options;
}

} // namespace

class TestPrinterOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pageSetup_data();
    void pageSetup();
    void pageSizeMapping_data();
    void pageSizeMapping();
    void copiesReachThePrinter();
    void fileNameSetTwice();
    void pagesAndText();
    void endlessPageHeight();
    void setupFailures_data();
    void setupFailures();
    void fileThatCannotBeCreated();
    void unknownPrinterIsRefused();
    void printsOnTheQueue();

private:
    QTemporaryDir m_dir;
};

void TestPrinterOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPrinterOutput::pageSetup_data()
{
    QTest::addColumn<QString>("pageSize");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSizeF>("customMM");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSizeF>("expectedMM");

    QTest::newRow("A4 portrait") << "A4" << 0 << QSizeF() << 0 << QSizeF(210, 297);
    QTest::newRow("A4 landscape") << "A4" << 1 << QSizeF() << 0 << QSizeF(297, 210);
    QTest::newRow("LETTER") << "LETTER" << 0 << QSizeF() << 0 << QSizeF(215.9, 279.4);
    // The report's executive size is Qt's executive page, not A4.
    QTest::newRow("EXECUTIVE") << "EXECUTIVE" << 0 << QSizeF() << 0 << QSizeF(190.5, 254);
    // A custom size is held turned for landscape; the printer gets it upright plus landscape.
    QTest::newRow("custom landscape") << "CUSTOM" << 1 << QSizeF(100, 50) << 0 << QSizeF(100, 50);
    QTest::newRow("custom portrait") << "CUSTOM" << 0 << QSizeF(80, 120) << 0 << QSizeF(80, 120);
    QTest::newRow("quarter turn") << "A4" << 0 << QSizeF() << 90 << QSizeF(297, 210);
    QTest::newRow("half turn") << "A4" << 0 << QSizeF() << 180 << QSizeF(210, 297);
}

void TestPrinterOutput::pageSetup()
{
    QFETCH(QString, pageSize);
    QFETCH(int, orientation);
    QFETCH(QSizeF, customMM);
    QFETCH(int, rotation);
    QFETCH(QSizeF, expectedMM);

    const QString file = m_dir.filePath(QStringLiteral("setup-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setRotation(rotation);
    output.setOptions(pageOptions(pageSize, orientation, customMM));
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    QCOMPARE(output.scale().dpi(), double(output.printer()->resolution()));
    QVERIFY(printPages(output, {QStringLiteral("one")}));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    const QSizeF points = info.pageSizes.first();
    QVERIFY2(qAbs(points.width() - PdfReadback::mmToPoints(expectedMM.width())) < 1.0
                 && qAbs(points.height() - PdfReadback::mmToPoints(expectedMM.height())) < 1.0,
             qPrintable(QStringLiteral("page is %1 x %2 pt").arg(points.width()).arg(points.height())));
}

void TestPrinterOutput::pageSizeMapping_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mapped");
    QTest::newRow("A4") << 0 << 0;
    QTest::newRow("LETTER") << 2 << 2;
    QTest::newRow("EXECUTIVE") << 4 << 4;
    QTest::newRow("TABLOID") << 29 << 29;
    QTest::newRow("no page of its own") << 62 << 0;
    QTest::newRow("standard executive") << 71 << 4;
    QTest::newRow("last Qt size") << 118 << 118;
    QTest::newRow("past the table") << 119 << 0;
    QTest::newRow("negative") << -3 << 0;
}

void TestPrinterOutput::pageSizeMapping()
{
    QFETCH(int, id);
    QFETCH(int, mapped);
    QCOMPARE(PXReportPrinterOutput::mapPageSizeId(id), mapped);
}

void TestPrinterOutput::copiesReachThePrinter()
{
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(m_dir.filePath(QStringLiteral("copies.pdf")));
    output.setCopies(3);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    QCOMPARE(output.printer()->copyCount(), 3);
    QCOMPARE(output.copies(), 3);
}

void TestPrinterOutput::fileNameSetTwice()
{
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(m_dir.filePath(QStringLiteral("first.pdf")));
    output.setFileName(m_dir.filePath(QStringLiteral("second.pdf")));
    QCOMPARE(output.printer()->outputFileName(), m_dir.filePath(QStringLiteral("second.pdf")));
    QCOMPARE(output.printer()->outputFormat(), QPrinter::PdfFormat);
    QCOMPARE(output.outputType(), int(PXReportOutput::PdfOutput));
    QVERIFY(!output.showPrintDialog());
    QVERIFY(output.autoDelete());
}

void TestPrinterOutput::pagesAndText()
{
    const QString file = m_dir.filePath(QStringLiteral("pages.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    QVERIFY(printPages(output, {QStringLiteral("Alpha page"), QStringLiteral("Bravo page"), QStringLiteral("Charlie page")}));
    QVERIFY(!output.painter());

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 3);
    QCOMPARE(PdfReadback::text(file, 1).trimmed(), QStringLiteral("Alpha page"));
    QCOMPARE(PdfReadback::text(file, 3).trimmed(), QStringLiteral("Charlie page"));
    // Arial resolves to its metric twin, which the file carries.
    QVERIFY2(PdfReadback::fonts(file).join(' ').contains(QLatin1String("LiberationSans")),
             qPrintable(PdfReadback::fonts(file).join(' ')));
}

void TestPrinterOutput::endlessPageHeight()
{
    const QString file = m_dir.filePath(QStringLiteral("endless.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    output.setPageHeight(123.5);
    QVERIFY(printPages(output, {QStringLiteral("slip")}));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QVERIFY(qAbs(info.pageSizes.first().width() - PdfReadback::mmToPoints(210)) < 1.0);
    QVERIFY(qAbs(info.pageSizes.first().height() - PdfReadback::mmToPoints(123.5)) < 1.0);
}

void TestPrinterOutput::setupFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");

    QTest::newRow("no file name") << QString() << int(QPrinter::PdfFormat) << "No PDF file name is set.";
    QTest::newRow("name never set") << "-" << int(QPrinter::PdfFormat) << "No PDF file name is set.";
}

void TestPrinterOutput::setupFailures()
{
    QFETCH(QString, fileName);
    QFETCH(int, format);
    QFETCH(QString, message);

    PXReportPdfOutput output(2, -1, format);
    if (fileName != QLatin1String("-"))
        output.setFileName(fileName);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(!output.setup());
    QCOMPARE(output.errorText(), message);
}

void TestPrinterOutput::fileThatCannotBeCreated()
{
    const QString file = m_dir.filePath(QStringLiteral("missing-folder/unit.pdf"));
    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(output.setup());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!output.begin());
    QVERIFY(!output.painter());
    QCOMPARE(output.errorText(), QStringLiteral("The PDF file \"%1\" could not be created.").arg(file));
    output.end();
    QVERIFY(!QFile::exists(file));
}

void TestPrinterOutput::unknownPrinterIsRefused()
{
    PELORIN_REQUIRE_SERVICE("cups");
    PXReportPrinterOutput output;
    output.setShowPrintDialog(false);
    output.setPrinterName(QStringLiteral("NoSuchQueue"));
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY(!output.setup());
    QCOMPARE(output.errorText(), QStringLiteral("Printer \"NoSuchQueue\" is not available."));

    // The queue that exists is accepted.
    output.setPrinterName(qEnvironmentVariable("PELORIN_TEST_PRINTER"));
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
}

void TestPrinterOutput::printsOnTheQueue()
{
    PELORIN_REQUIRE_SERVICE("cups");
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    QFile::remove(device);

    PXReportPrinterOutput output;
    output.setAutoDelete(false);
    output.setShowPrintDialog(false);
    output.setPrinterName(queue);
    output.setCopies(2);
    output.setOptions(pageOptions(QStringLiteral("A4"), 0));
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    QCOMPARE(output.printer()->copyCount(), 2);
    QVERIFY2(printPages(output, {QStringLiteral("Queue page one"), QStringLiteral("Queue page two")}),
             qPrintable(output.errorText()));

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    const PdfReadback::Info info = PdfReadback::info(printed);
    QVERIFY2(info.valid, qPrintable(info.error));
    // Two copies of two pages.
    QCOMPARE(info.pages, 4);
    for (const QSizeF &page : info.pageSizes)
        QVERIFY(qAbs(page.width() - 595) < 1.5 && qAbs(page.height() - 842) < 1.5);
    QCOMPARE(PdfReadback::text(printed, 1).trimmed(), QStringLiteral("Queue page one"));
    QCOMPARE(PdfReadback::text(printed, 2).trimmed(), QStringLiteral("Queue page two"));
    QCOMPARE(PdfReadback::text(printed, 3).trimmed(), QStringLiteral("Queue page one"));
}

QTEST_MAIN(TestPrinterOutput)
#include "tst_printeroutput.moc"
