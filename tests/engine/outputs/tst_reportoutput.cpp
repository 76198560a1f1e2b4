/*
 * Checks the shared behaviour of a report output through a small one that paints on an image, and
 * then the null output that takes its measures from another output without painting. The settings
 * come first (page lists and limits, options, rotation, resolution), then begin() creates the
 * painter and end() deletes it, and the tests look at the painter between those two calls. Slots
 * ending in _data supply the rows that the slot of the same name fetches. Each test builds its own
 * outputs, so the only state shared between them is the screen resolution, set before and reset
 * after every run.
 */
#include <QtTest>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "engine/outputs/pxreportnulloutput.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/pxreportutils.h"

namespace {

// A device output of the test's own: pages are images at a given resolution.
class ImagePageOutput : public PXReportOutput
{
public:
    // The resolution is stored twice, in the output's scale and in the image, so that measuring
    // and painting agree. An inch is 0.0254 m, so 96 dpi becomes 96 / 0.0254 = 3779.5, cut to 3779
    // dots per metre.
    explicit ImagePageOutput(int dpi, QSize pixels = QSize(200, 300))
        : m_image(pixels, QImage::Format_ARGB32)
    {
        setOutputType(ImageOutput);
        setResolution(dpi);
        m_image.setDotsPerMeterX(int(dpi / 0.0254));
        m_image.setDotsPerMeterY(int(dpi / 0.0254));
    }
    bool setup() override { return true; }
    void cleanup() override {}
    // After breakDevice() the painter is asked to start on no device at all. That is how a test
    // gets a begin() that fails, and the result of startPainter() is passed on unchanged.
    bool begin() override { return startPainter(m_broken ? nullptr : &m_image); }
    void end() override { deletePainter(); }
    void newPage() override {}
    // The function is const but has to hand out a device that can be painted on, hence the cast.
    // The image stays owned by this object.
    QPaintDevice *device() const override { return const_cast<QImage *>(&m_image); }
    // Counting the calls shows both that the hook ran for a started painter and that it did not
    // run for a failed one.
    void painterCreated(QPainter *) override { ++m_created; }

    void breakDevice() { m_broken = true; }
    int created() const { return m_created; }

private:
    QImage m_image;
    bool m_broken = false;
    int m_created = 0;
};

} // namespace

class TestReportOutput : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. A fixed 96 dpi keeps results that depend
    // on the screen, such as the preview font size, the same on every machine.
    void init() { setScreenResolution(96); }
    void cleanup() { setScreenResolution(0); }

    void defaults();
    void pageRanges_data();
    void pageRanges();
    void pageRangesAccumulate();
    void hugeRangeIsBounded();
    void pageInRange_data();
    void pageInRange();
    void rotation_data();
    void rotation();
    void beginReportsWhetherTheDeviceStarted();
    void optionsAreCopiedAndMakeEndless();
    void scaleFontOnlyForPreview();
    void resolutionTruncates();
    void nullOutputMeasuresLikeTheWrappedOne();
    void nullOutputOutlivesItsWrappedOutput();
    void painterFontKeptOnlyWhileUntouched_data();
    void painterFontKeptOnlyWhileUntouched();
};

void TestReportOutput::defaults()
{
    ImagePageOutput out(300);
    QCOMPARE(out.copies(), 1);
    QCOMPARE(out.fromPage(), 1);
    // The default upper limit lets through all pages up to 99999. The same number bounds the page
    // lists, see hugeRangeIsBounded().
    QCOMPARE(out.toPage(), 99999);
    QCOMPARE(out.rotation(), 0);
    QVERIFY(out.autoDelete());
    QVERIFY(!out.rendersSections());
    QCOMPARE(out.renderingMode(), 0);
    QVERIFY(!out.isEndless());
    QVERIFY(!out.hasContent());
    QVERIFY(!out.painter());
    QCOMPARE(out.lastPagePosition(), QPointF(0, 0));
    QCOMPARE(out.pageList(), QList<int>());
}

void TestReportOutput::pageRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("list and range") << "1,3,5-7" << QList<int>{1, 3, 5, 6, 7};
    // The ends are not swapped: a range whose start is above its end lists nothing.
    QTest::newRow("backwards range") << "7-5" << QList<int>();
    QTest::newRow("empty pieces") << ",,4," << QList<int>{4};
    QTest::newRow("single") << "12" << QList<int>{12};
    // Text that is no number is not dropped like an empty piece, it is listed as page 0.
    QTest::newRow("not a number") << "x" << QList<int>{0};
    // Only the first two numbers count: 2 and 4 give 2, 3, 4, and the 9 is ignored.
    QTest::newRow("second hyphen ends the range") << "2-4-9" << QList<int>{2, 3, 4};
    QTest::newRow("repeats kept") << "2,1-2" << QList<int>{2, 1, 2};
}

void TestReportOutput::pageRanges()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, pages);
    ImagePageOutput out(96);
    out.setPageRanges(text);
    QCOMPARE(out.pageList(), pages);
}

void TestReportOutput::pageRangesAccumulate()
{
    ImagePageOutput out(96);
    out.setPageRanges(QStringLiteral("1"));
    // A further call appends to the list, so 1 followed by 3-4 gives 1, 3, 4. Only an empty text
    // clears it, so a caller who wants to replace the list has to clear it first.
    out.setPageRanges(QStringLiteral("3-4"));
    QCOMPARE(out.pageList(), (QList<int>{1, 3, 4}));
    out.setPageRanges(QString());
    QCOMPARE(out.pageList(), QList<int>());
}

void TestReportOutput::hugeRangeIsBounded()
{
    // A mistyped range must not list billions of pages.
    ImagePageOutput out(96);
    // The end is the largest 32-bit int. It is cut to 99999, which leaves two pages, 99998 and
    // 99999.
    out.setPageRanges(QStringLiteral("99998-2147483647"));
    QCOMPARE(out.pageList(), (QList<int>{99998, 99999}));
    QVERIFY(out.isPageInRange(99999));
    QVERIFY(!out.isPageInRange(100000));
}

void TestReportOutput::pageInRange_data()
{
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("inRange");

    // An empty text leaves the page list empty, and an empty list excludes nothing: only the
    // limits decide then.
    QTest::newRow("default first") << "" << 1 << 99999 << 1 << true;
    QTest::newRow("default last") << "" << 1 << 99999 << 99999 << true;
    QTest::newRow("default past the end") << "" << 1 << 99999 << 100000 << false;
    QTest::newRow("page 0 counts as 1") << "" << 1 << 99999 << 0 << true;
    // With a list present a page has to pass both tests. Of the pages 2 and 4 and the limits 1 to
    // 3 only page 2 remains: 4 is beyond the limits and 3 is not listed.
    QTest::newRow("listed and in limits") << "2,4" << 1 << 3 << 2 << true;
    QTest::newRow("listed beyond limits") << "2,4" << 1 << 3 << 4 << false;
    QTest::newRow("in limits, not listed") << "2,4" << 1 << 3 << 3 << false;
    QTest::newRow("page 0 listed as 1") << "1" << 1 << 5 << 0 << true;
    // Limits of 0 to 0 shut out every page, even page 0, because that one counts as page 1 and 1
    // is above the upper limit.
    QTest::newRow("null output range") << "" << 0 << 0 << 0 << false;
}

void TestReportOutput::pageInRange()
{
    QFETCH(QString, ranges);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, page);
    QFETCH(bool, inRange);
    ImagePageOutput out(96);
    out.setPageRanges(ranges);
    out.setPageRange(from, to);
    QCOMPARE(out.isPageInRange(page), inRange);
}

void TestReportOutput::rotation_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("rotated");
    QTest::addColumn<QPointF>("origin");   // where the page's (0, 0) lands
    QTest::addColumn<QPointF>("unitX");    // where (1, 0) lands

    // A4 at 25.4 dpi: 210 x 297 pixels.
    QTest::newRow("none") << 0 << 0 << false << QPointF(0, 0) << QPointF(1, 0);
    QTest::newRow("45 is no rotation") << 45 << 0 << false << QPointF(0, 0) << QPointF(1, 0);
    // A quarter turn moves the page's top left corner to the right edge of a sheet now 297 wide,
    // and the x axis runs downwards from there: (1, 0) lands one pixel below the corner.
    QTest::newRow("90") << 90 << 0 << true << QPointF(297, 0) << QPointF(297, 1);
    QTest::newRow("180") << 180 << 0 << true << QPointF(210, 297) << QPointF(209, 297);
    // Turned the other way the corner lies at the bottom, at y = 210, and the x axis runs upwards.
    // -90 has to give the same result as 270.
    QTest::newRow("270") << 270 << 0 << true << QPointF(0, 210) << QPointF(0, 209);
    QTest::newRow("-90") << -90 << 0 << true << QPointF(0, 210) << QPointF(0, 209);
    // Landscape options already hold the turned size, so the page turns the same way.
    QTest::newRow("90 landscape") << 90 << 1 << true << QPointF(297, 0) << QPointF(297, 1);
}

void TestReportOutput::rotation()
{
    QFETCH(int, degrees);
    QFETCH(int, orientation);
    QFETCH(bool, rotated);
    QFETCH(QPointF, origin);
    QFETCH(QPointF, unitX);

    ImagePageOutput out(25);
    // The constructor takes whole dpi only, so the exact value is set on the scale afterwards. At
    // 25.4 dpi one pixel is one millimetre, and the expected points can be read as millimetres of
    // an A4 page.
    out.scale().setDpi(25.4);
    PXReportOptions options;
    options.setPageSize(0, orientation);
    out.setOptions(options);
    out.setRotation(degrees);
    QCOMPARE(out.isRotated(), rotated);

    // The transform is read right after begin(), so options and rotation have to be set by now.
    // The image is only 200 x 300 pixels: the expected offsets of 210 and 297 come from the page
    // size in the options, not from the device.
    QVERIFY(out.begin());
    const QTransform t = out.painter()->transform();
    QCOMPARE(t.map(QPointF(0, 0)), origin);
    const QPointF x = t.map(QPointF(1, 0));
    // The tolerance allows for rounding in the turned coordinates. On failure the message shows
    // where the point landed.
    QVERIFY2(qAbs(x.x() - unitX.x()) < 1e-9 && qAbs(x.y() - unitX.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(x.x()).arg(x.y())));
    out.end();
}

void TestReportOutput::beginReportsWhetherTheDeviceStarted()
{
    ImagePageOutput out(96);
    QVERIFY(out.begin());
    QVERIFY(out.painter() && out.painter()->isActive());
    QCOMPARE(out.created(), 1);
    out.end();
    QVERIFY(!out.painter());

    ImagePageOutput broken(96);
    broken.breakDevice();
    // A failed begin() must leave no painter behind, or a caller testing painter() would paint on
    // nothing. The hook for a new painter is not called either.
    QVERIFY(!broken.begin());
    QVERIFY(!broken.painter());
    QCOMPARE(broken.created(), 0);
}

void TestReportOutput::optionsAreCopiedAndMakeEndless()
{
    ImagePageOutput out(96);
    PXReportOptions options;
    options.setTopMargin(33);
    out.setOptions(options);
    // Changing the caller's record after setOptions() must not reach the output, which still
    // reports 33.
    options.setTopMargin(1);
    QCOMPARE(out.options().topMargin(), 33.0);
    QVERIFY(!out.isEndless());

    options.setEndless(true);
    out.setOptions(options);
    QVERIFY(out.isEndless());
    // A later record that is not endless does not take the flag back.
    options.setEndless(false);
    out.setOptions(options);
    QVERIFY(out.isEndless());
    // There are two flags: the one in the stored options follows the last record, while the
    // output's own flag, once on, stays on.
    QVERIFY(!out.options().isEndless());
}

void TestReportOutput::scaleFontOnlyForPreview()
{
    ImagePageOutput out(1200);
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    out.scaleFont(font);
    QCOMPARE(font.pointSizeF(), 10.0);

    out.setOutputType(PXReportOutput::PreviewOutput);
    // A preview enlarges the font by output resolution over screen resolution: 10 * 1200 / 96 =
    // 125 points. The image output above left the same font at 10.
    out.scaleFont(font);
    QCOMPARE(font.pointSizeF(), 125.0);

    // A pixel-sized font has no point size to scale.
    QFont pixels;
    // Qt reports a point size of -1 for a font set in pixels, so scaling it would ask for a
    // negative size. Such a font has to come back unchanged.
    pixels.setPixelSize(12);
    out.scaleFont(pixels);
    QCOMPARE(pixels.pixelSize(), 12);
}

void TestReportOutput::resolutionTruncates()
{
    ImagePageOutput out(96);
    out.scale().setDpi(299.9);
    // The scale keeps 299.9, and only the whole number read from it loses its fraction; it is not
    // rounded up to 300.
    QCOMPARE(out.resolution(), 299);
    out.setResolution(600);
    QCOMPARE(out.scale().dpi(), 600.0);
    // 25.4 mm are one inch, so they measure exactly 600 pixels at 600 dpi.
    QCOMPARE(out.scale().mmToPixel(25.4), 600);
}

void TestReportOutput::nullOutputMeasuresLikeTheWrappedOne()
{
    ImagePageOutput real(600);
    real.setEndless(true);
    PXReportNullOutput null(&real);

    QCOMPARE(null.outputType(), int(PXReportOutput::NullOutput));
    QCOMPARE(null.scale().dpi(), 600.0);
    QCOMPARE(null.device(), real.device());
    QVERIFY(!null.isEndless()); // the director copies the flag itself
    // No page is in range, neither the first and the last nor page 0, which other outputs count as
    // page 1.
    for (int page : {0, 1, 2, 99999})
        QVERIFY(!null.isPageInRange(page));

    // A whole run in the order of a real one, with null items and sections: the null output must
    // accept each call without looking into them.
    QVERIFY(null.setup());
    QVERIFY(null.begin());
    QVERIFY(!null.painter());
    null.newPage();
    null.addItem(nullptr, QRectF(0, 0, 10, 10));
    null.beginSection(nullptr, nullptr);
    QVERIFY(!null.renderSection(nullptr, nullptr));
    null.endSection(nullptr, nullptr);
    null.setPageHeight(500);
    null.setLastPagePosition(QPointF(0, 123.5));
    null.end();
    null.cleanup();
    // The last position is read after end() and cleanup(), so both have to leave it alone. Added
    // items do not count as content.
    QCOMPARE(null.lastPagePosition(), QPointF(0, 123.5));
    QVERIFY(!null.hasContent());
    // The real output was not touched.
    QVERIFY(!real.painter());
    QCOMPARE(real.created(), 0);
}

void TestReportOutput::nullOutputOutlivesItsWrappedOutput()
{
    // Created on the heap so that it can be destroyed while the null output is still in use.
    auto *real = new ImagePageOutput(300);
    PXReportNullOutput null(real);
    delete real;
    QVERIFY(!null.wrappedOutput());
    QVERIFY(!null.device());
    // The resolution does not depend on the wrapped output being alive, so measuring goes on at
    // 300 dpi. The device is gone, and asking for it gives null instead of a dangling pointer.
    QCOMPARE(null.scale().dpi(), 300.0);

    PXReportNullOutput none(nullptr);
    QVERIFY(!none.device());
}

// The macro only needs the class declaration, so the member functions below may follow it. It also
// creates the application object that fonts and painters need.
QTEST_MAIN(TestReportOutput)
void TestReportOutput::painterFontKeptOnlyWhileUntouched_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("kept");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("another font set") << "set" << false;
    // restore() brings back the font given before save(), so giving it again can be left out.
    QTest::newRow("another font inside save and restore") << "save" << true;
    // A new painter starts with a font of its own. Remembering the last font given without
    // noticing the new painter would leave the label in the wrong one.
    QTest::newRow("painter begun anew") << "restart" << false;
}

// Labels give the painter their font through the output, which leaves out giving it the same font
// again; whatever else touched the painter's font must not leave a label in a font not its own.
void TestReportOutput::painterFontKeptOnlyWhileUntouched()
{
    QFETCH(QString, between);
    QFETCH(bool, kept);
    ImagePageOutput out(96);
    QVERIFY(out.begin());
    QFont labelFont(QStringLiteral("DejaVu Serif"));
    labelFont.setPointSizeF(13);
    QFont other(QStringLiteral("DejaVu Sans Mono"));
    other.setPointSizeF(7);

    out.setPainterFont(labelFont);
    // Kept for the comparison at the end, which asks whether the painter still holds this very
    // font.
    const QFont given = out.painter()->font();
    if (between == QLatin1String("set")) {
        out.painter()->setFont(other);
    } else if (between == QLatin1String("save")) {
        out.painter()->save();
        out.painter()->setFont(other);
        out.painter()->restore();
    } else if (between == QLatin1String("restart")) {
        out.end();
        QVERIFY(out.begin());
    }
    // The same font as a new object, as each label paints with a copy of its own.
    QFont again = labelFont;
    again.setPointSizeF(13);
    out.setPainterFont(again);

    const QFont now = out.painter()->font();
    QCOMPARE(now.family(), labelFont.family());
    QCOMPARE(now.pointSizeF(), 13.0);
    // isCopyOf() compares the shared data and not the look. Family and size are right in every
    // row, so only this tells a font left in place from an equal one given again.
    QCOMPARE(now.isCopyOf(given), kept);
    out.end();
}

#include "tst_reportoutput.moc"
