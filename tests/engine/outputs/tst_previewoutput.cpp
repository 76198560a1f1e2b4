/*
 * Checks the preview output, which records each report page as a QPicture in memory, along with
 * the page sizes and the page on which each report starts. Some tests run a whole report through
 * PXReport, others call the output directly in the order setup(), begin(), newPage(), end(). To
 * see what was recorded, replay() paints a page onto an image whose ink is then measured.
 */
#include <QtTest>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include "engine/outputs/pxreportpreviewoutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportunitscale.h"
#include "tests/support/outputreport.h"

namespace {

// A recorded page replayed onto a white image of the page's size at the output's scale.
QImage replay(const PXReportPreviewOutput &output, int index)
{
    // The index counts from 0 and must be below pageCount(), because at() does not accept one
    // outside the list.
    const QSizeF mm = output.pageSizes().at(index);
    QImage image(output.scale().mmToPixel(mm.width()), output.scale().mmToPixel(mm.height()), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the white ground is what the ink is measured against.
    image.fill(Qt::white);
    QPainter painter(&image);
    const QPicture picture = output.picture(index);
    painter.drawPicture(0, 0, picture);
    return image;
}

} // namespace

class TestPreviewOutput : public QObject
{
    Q_OBJECT

private slots:
    void recordsEveryPage();
    void batchStartPages();
    void pageRangeNeverEndsAPreview();
    void endlessReportRecordsItsContentHeight();
    void fontsAreScaledForTheScreen();
    void runawayReportIsBounded();
};

void TestPreviewOutput::recordsEveryPage()
{
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    QVERIFY2(report.runReportToPreview(), qPrintable(report.lastErrorMsg()));
    // A QPointer turns null when its object is deleted, which is how the end of this test notices
    // whether the second run destroyed the output.
    QPointer<PXReportPreviewOutput> output = qobject_cast<PXReportPreviewOutput *>(report.output());
    QVERIFY(output);
    QVERIFY(!output->autoDelete());
    QCOMPARE(output->outputType(), int(PXReportOutput::PreviewOutput));
    QCOMPARE(output->pageCount(), 3);
    QCOMPARE(output->pageSizes(), (QList<QSizeF>{QSizeF(210, 297), QSizeF(210, 297), QSizeF(210, 297)}));
    // Start pages count from 1, while picture() and pageSizes() are indexed from 0.
    QCOMPARE(output->reportStartPages(), QList<int>{1});

    // Each recorded page replays with its records where the definition puts them.
    const int secondRecordTop = output->scale().mmToPixel(117);
    for (int page = 0; page < 3; ++page) {
        const QRect ink = OutputReport::inkBounds(replay(*output, page));
        QVERIFY2(!ink.isNull(), qPrintable(QString::number(page)));
        QVERIFY(qAbs(ink.left() - output->scale().mmToPixel(30)) <= 2);
        QCOMPARE(ink.bottom() > secondRecordTop, page < 2);
    }
    // An index past the last page gives a null picture, not an error.
    QVERIFY(output->picture(3).isNull());

    // Another run replaces the output; the recorded one is still the caller's to take.
    output->setParent(nullptr);
    QVERIFY(report.runReportToPreview());
    QVERIFY(output);
    QCOMPARE(output->pageCount(), 3);
    delete output.data();
}

void TestPreviewOutput::batchStartPages()
{
    // Two reports of two pages each into one preview.
    PXReportPreviewOutput output;
    output.setBatchMode(true);
    for (int number = 1; number <= 2; ++number) {
        output.setBatchFirst(number == 1);
        output.setBatchLast(number == 2);
        output.setReportNumber(number);
        QVERIFY(output.setup());
        QVERIFY(output.begin());
        // begin() supplies a report's first page and this call its second, so the two reports fill
        // pages 1 to 2 and 3 to 4.
        output.newPage();
        output.end();
    }
    QCOMPARE(output.pageCount(), 4);
    QCOMPARE(output.reportStartPages(), (QList<int>{1, 3}));
    QVERIFY(!output.painter());
}

void TestPreviewOutput::pageRangeNeverEndsAPreview()
{
    PXReport report;
    PXReportPreviewOutput output;
    // The output lives on the stack, so nothing else may delete it.
    output.setAutoDelete(false);
    output.setPageRange(1, 2);
    OutputReport::setDefinition(report, OutputReport::namesReport(7));
    report.setOutput(&output, false);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    // Seven records at two a page make four pages; stopping after page 2 of the range would leave
    // two.
    QCOMPARE(output.pageCount(), 4);
    QVERIFY(!OutputReport::inkBounds(replay(output, 3)).isNull());
}

void TestPreviewOutput::endlessReportRecordsItsContentHeight()
{
    // The content ends at 15 + 4 x 10 = 55 mm.
    const QString body = QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
                                        "<field id=\"f\" posX=\"0\" posY=\"0\" width=\"60\" height=\"8\">rows.name</field>"
                                        "</items></detail></details>");
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::definition(body, QStringLiteral("<endless>true</endless>"
                                                                                      "<doublePass>true</doublePass>"),
                                                                 OutputReport::rowsSource(4)));
    QVERIFY2(report.runReportToPreview(), qPrintable(report.lastErrorMsg()));
    auto *output = qobject_cast<PXReportPreviewOutput *>(report.output());
    QVERIFY(output);
    // The page takes the height of the content, 55 mm, instead of the 297 mm of A4; the width
    // stays.
    QCOMPARE(output->pageCount(), 1);
    QCOMPARE(output->pageSizes().first(), QSizeF(210, 55));
}

void TestPreviewOutput::fontsAreScaledForTheScreen()
{
    PXReportPreviewOutput output;
    output.setResolution(300);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    output.scaleFont(font);
    // The factor is the output's resolution over the screen's: on a 96 dpi screen, 10 pt becomes
    // 10 x 300 / 96 = 31.25 pt.
    QCOMPARE(font.pointSizeF(), 10 * 300 / PXReportUnitScale::screenDpi());
}

// The pages are kept in memory: past the limit a report is still laid out but no longer kept,
// and the run fails saying why.
void TestPreviewOutput::runawayReportIsBounded()
{
    PXReport report;
    PXReportPreviewOutput output;
    output.setAutoDelete(false);
    output.setPageLimit(3);
    // Twelve records make six pages, twice the limit set above.
    OutputReport::setDefinition(report, OutputReport::namesReport(12));
    report.setOutput(&output, false);
    QVERIFY(!report.runReport());
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("The preview holds at most 3 pages (512 MB); the report has more."));
    // The count stops at the limit as well, so each page counted has a picture and a size.
    QCOMPARE(output.pageCount(), 3);
    QCOMPARE(output.pageSizes().size(), 3);
    QVERIFY(!output.painter());
    // The pages kept are the report's first ones.
    for (int page = 0; page < 3; ++page)
        QVERIFY(!OutputReport::inkBounds(replay(output, page)).isNull());
    QCOMPARE(PXReportPreviewOutput::DefaultPageLimit, PXReportPreviewOutput().pageLimit());
}

QTEST_MAIN(TestPreviewOutput)
#include "tst_previewoutput.moc"
