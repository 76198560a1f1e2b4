/*
 * Runs reports into PDF documents through PXReportPdfWriterOutput, then reads the finished
 * documents back to compare page counts, page sizes, words and positions. Slots ending in _data
 * fill a table, and QtTest runs the slot of the same name once per row. The reports go through
 * PXReport, except in the batch test, which drives the output by hand in the order setup(),
 * begin(), drawing, end(). The files share one temporary folder, so each needs a name of its own.
 */
#include <QtTest>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "engine/outputs/pxreportpdfwriteroutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportoptions.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/pdfwords.h"

class TestPdfWriterOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pagesOfAFile_data();
    void pagesOfAFile();
    void pageSizes_data();
    void pageSizes();
    void intoAMemoryDevice();
    void deviceNotOpenForWriting();
    void fileThatCannotBeCreated();
    void batchSharesOneDocument();

private:
    QTemporaryDir m_dir;
};

void TestPdfWriterOutput::initTestCase()
{
    // QtTest runs no test slot after a failed initTestCase(), so the tests below can use the
    // folder without checking it again.
    QVERIFY(m_dir.isValid());
}

void TestPdfWriterOutput::pagesOfAFile_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSizeF>("pagePoints");

    // A4 in whole points: 210 mm x 72 / 25.4 = 595.28 and 297 mm x 72 / 25.4 = 841.89.
    const QSizeF portrait(595, 842);
    const QSizeF landscape(842, 595);
    QTest::newRow("default resolution") << 0 << 600 << portrait;
    QTest::newRow("300 dpi") << 0 << 300 << portrait;
    QTest::newRow("half turn keeps the page") << 180 << 600 << portrait;
    QTest::newRow("quarter turn turns the page") << 90 << 600 << landscape;
    QTest::newRow("three quarters turn the page") << 270 << 600 << landscape;
    QTest::newRow("45 degrees are no turn") << 45 << 600 << portrait;
}

void TestPdfWriterOutput::pagesOfAFile()
{
    QFETCH(int, rotation);
    QFETCH(int, dpi);
    QFETCH(QSizeF, pagePoints);

    // Rotation and resolution together tell the rows apart, so no row reads a document left by
    // another.
    const QString file = m_dir.filePath(QStringLiteral("pages-%1-%2.pdf").arg(rotation).arg(dpi));
    PXReport report;
    report.setRotation(rotation);
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    // A row whose dpi equals DefaultDpi leaves the argument out and so covers the default; the
    // other rows hand their dpi over.
    const bool ok = dpi == PXReportPdfWriterOutput::DefaultDpi ? report.runReportToPdfWriter(file)
                                                               : report.runReportToPdfWriter(file, dpi);
    QVERIFY2(ok && !report.hasError(), qPrintable(report.lastErrorMsg()));

    auto *output = qobject_cast<PXReportPdfWriterOutput *>(report.output());
    QVERIFY(output);
    QCOMPARE(output->outputType(), int(PXReportOutput::PdfWriterOutput));
    QCOMPARE(output->resolution(), dpi);
    QCOMPARE(output->writer()->creator(), QStringLiteral("PXReport"));

    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    // Two records fit on a page, so five records give 2 + 2 + 1.
    QCOMPARE(info.pages, 3);
    // Both sides are rounded, so a page stored as 595.28 points still equals the 595 of the table.
    for (const QSizeF &size : info.pageSizes) {
        QCOMPARE(qRound(size.width()), qRound(pagePoints.width()));
        QCOMPARE(qRound(size.height()), qRound(pagePoints.height()));
    }
    const QList<PdfWords::Word> words = PdfWords::read(file);
    // Turned text is read in another order: compare the words of each page sorted.
    const auto sortedWords = [&words](int page) {
        QStringList texts = PdfWords::textsOnPage(words, page);
        texts.sort();
        return texts;
    };
    // The sort is by character, which puts the digits before "Row".
    QCOMPARE(sortedWords(1), (QStringList{"1", "2", "Row", "Row"}));
    QCOMPARE(sortedWords(3), (QStringList{"5", "Row"}));
    // Turned or not, everything stays on the page.
    const QSizeF pageMM(pagePoints.width() * 25.4 / 72, pagePoints.height() * 25.4 / 72);
    // The word rectangles are in millimetres, so the page is converted back first: 842 x 25.4 / 72
    // is about 297 mm.
    for (const PdfWords::Word &word : words)
        QVERIFY2(QRectF(QPointF(0, 0), pageMM).contains(word.rectMM), qPrintable(word.text));
    if (rotation == 0) {
        // Items laid out at the writer's resolution land where the definition puts them: the
        // second detail starts 100 mm below the first, the field 10 mm into it.
        const QList<PdfWords::Word> second = PdfWords::find(words, QStringLiteral("2"));
        QCOMPARE(second.size(), 1);
        const QList<PdfWords::Word> rows = PdfWords::find(words, QStringLiteral("Row"));
        QVERIFY(qAbs(rows.at(0).rectMM.left() - 30) < 1.0);
        // Tops can only be subtracted within one page; the word check above has shown that page 1
        // holds two "Row" words.
        QVERIFY(qAbs(rows.at(1).rectMM.top() - rows.at(0).rectMM.top() - 100) < 0.5);
    }
}

void TestPdfWriterOutput::pageSizes_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QSizeF>("pageMM");

    QTest::newRow("A5 landscape") << "<pagesize>A5</pagesize><orientation>landscape</orientation>" << QSizeF(210, 148);
    QTest::newRow("letter") << "<pagesize>LETTER</pagesize>" << QSizeF(215.9, 279.4);
    QTest::newRow("custom size") << "<pagesize width=\"100\" height=\"150\">CUSTOM</pagesize>" << QSizeF(100, 150);
    // Width and height are given upright here, and landscape swaps them: 100 x 150 becomes 150 x
    // 100.
    QTest::newRow("custom size landscape")
        << "<pagesize width=\"100\" height=\"150\">CUSTOM</pagesize><orientation>landscape</orientation>"
        << QSizeF(150, 100);
}

void TestPdfWriterOutput::pageSizes()
{
    QFETCH(QString, options);
    QFETCH(QSizeF, pageMM);

    const QString file = m_dir.filePath(QStringLiteral("size-%1.pdf").arg(QTest::currentDataTag()));
    PXReport report;
    // The options' own margins come last and keep the small pages printable.
    OutputReport::setDefinition(report, OutputReport::namesReport(1, 20, options));
    QVERIFY2(report.runReportToPdfWriter(file), qPrintable(report.lastErrorMsg()));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // Millimetres become points before rounding, for example 210 mm gives 595.28 and compares as
    // 595.
    QCOMPARE(qRound(info.pageSizes.first().width()), qRound(PdfReadback::mmToPoints(pageMM.width())));
    QCOMPARE(qRound(info.pageSizes.first().height()), qRound(PdfReadback::mmToPoints(pageMM.height())));
}

void TestPdfWriterOutput::intoAMemoryDevice()
{
    QBuffer buffer;
    // The caller opens the device before the run; deviceNotOpenForWriting() covers one opened the
    // wrong way.
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(3));
    QVERIFY2(report.runReportToPdfWriter(&buffer), qPrintable(report.lastErrorMsg()));
    // The document is complete when the run has ended, with nothing written anywhere else.
    QVERIFY(buffer.data().startsWith("%PDF-"));
    // A line end may follow the closing marker of a PDF, so white space is trimmed before the
    // comparison.
    QVERIFY(buffer.data().trimmed().endsWith("%%EOF"));

    // The readback helpers take a file name, so the bytes are copied to a file before they are
    // inspected.
    const QString file = m_dir.filePath(QStringLiteral("memory.pdf"));
    QFile copy(file);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(buffer.data());
    copy.close();
    QCOMPARE(PdfReadback::info(file).pages, 2);
    QCOMPARE(PdfReadback::text(file, 2).simplified(), QStringLiteral("Row 3"));
}

void TestPdfWriterOutput::deviceNotOpenForWriting()
{
    QBuffer buffer;
    // The buffer is open, but for reading only: being open is not enough for the run to start.
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(1));
    QVERIFY(!report.runReportToPdfWriter(&buffer));
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("The device for the PDF document is not open for writing."));
    QVERIFY(buffer.data().isEmpty());
}

void TestPdfWriterOutput::fileThatCannotBeCreated()
{
    // Neither of the two parent folders exists, and the run must report that instead of creating
    // them.
    const QString file = m_dir.filePath(QStringLiteral("missing/folder/report.pdf"));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(1));
    QVERIFY(!report.runReportToPdfWriter(file));
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("The PDF document \"%1\" could not be created.").arg(file));
    QVERIFY(!QFile::exists(file));
}

void TestPdfWriterOutput::batchSharesOneDocument()
{
    // Two reports of one batch: one painter, the second report on a new page after the first's.
    const QString file = m_dir.filePath(QStringLiteral("batch.pdf"));
    PXReportPdfWriterOutput output(file);
    output.setDpi(150);
    output.setBatchMode(true);
    // Plays one report of the batch. The first and last flags are set before setup() and stay in
    // force until end(). The lambda returns nothing because QVERIFY leaves it with a plain return.
    const auto drawReport = [&output](bool first, bool last, const QStringList &pages) {
        output.setBatchFirst(first);
        output.setBatchLast(last);
        QVERIFY(output.setup());
        QVERIFY(output.begin());
        for (int i = 0; i < pages.size(); ++i) {
            // The report's first page is already there after begin(), also for the second report,
            // so newPage() is called only between texts.
            if (i > 0)
                output.newPage();
            output.painter()->drawText(output.scale().mmToPixelPoint(QPointF(20, 30)), pages.at(i));
            output.setHasContent(true);
        }
        output.end();
    };
    drawReport(true, false, {"first-a", "first-b"});
    // The first report's end() must leave the painter active, since the second report goes on
    // drawing with it.
    QPainter *shared = output.painter();
    QVERIFY(shared && shared->isActive());
    drawReport(false, true, {"second-a"});
    // Only the end() of the report marked as last closes the document and gives up the painter.
    QVERIFY(!output.painter());
    QVERIFY(output.errorText().isEmpty());

    // Two pages of the first report plus one of the second; an extra page at the change of reports
    // would make it four.
    QCOMPARE(PdfReadback::info(file).pages, 3);
    QCOMPARE(PdfReadback::text(file, 3).simplified(), QStringLiteral("second-a"));
}

QTEST_MAIN(TestPdfWriterOutput)
#include "tst_pdfwriteroutput.moc"
