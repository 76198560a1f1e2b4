/*
 * Paints small SVG documents into a test image with PXReportBarcodeSvgPainter and checks the
 * pixels that come out. The documents come from renderBarcodeSvg() on a symbol encoded by zint, or
 * are put together by hand where a test needs exact shapes or broken input. paintDocument() runs
 * the painter on a blue image and hands back image, result, factor and error together; the tests
 * then search that image with inkBox() and a pixel predicate. Blue marks the pixels nobody has
 * touched, so a test document must not draw in blue.
 */
#include <QtTest>

#include <QImage>
#include <QPainter>
#include <memory>
#include <zint.h>

#include "engine/items/pxreportbarcodesvgpainter.h"
#include "engine/items/pxreportbarcodesvgwriter.h"

namespace {

using SymbolPointer = std::unique_ptr<zint_symbol, void (*)(zint_symbol *)>;

// Gives an empty array when zint reports an error. Warnings rank below ZINT_ERROR and still give a
// document.
QByteArray writerDocument(int symbology, const QByteArray &data, int border = 0, int options = 0)
{
    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = symbology;
    symbol->border_width = border;
    symbol->output_options = options;
    // Scale 10 makes the MaxiCode document 740 x 720, which circlesAndPathsAreNotDrawn() counts on
    // for its factor.
    if (symbology == BARCODE_MAXICODE)
        symbol->scale = 10.0f;
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), data.size()) >= ZINT_ERROR)
        return QByteArray();
    return renderBarcodeSvg(symbol.get());
}

// A document of the writer's form with the given content inside its group.
QByteArray document(int width, int height, const QByteArray &content, const QByteArray &groupFill = "#000000")
{
    // A rect without a fill of its own takes the group's, so groupFill is the colour of the plain
    // bars.
    return "<?xml version=\"1.0\" standalone=\"no\"?>\n<svg width=\"" + QByteArray::number(width) + "\" height=\""
           + QByteArray::number(height) + "\" version=\"1.1\"\n   xmlns=\"http://www.w3.org/2000/svg\">\n"
           + "   <desc>test\n   </desc>\n\n   <g id=\"barcode\" fill=\"" + groupFill + "\">\n" + content
           + "   </g>\n</svg>\n";
}

QByteArray textElement(double x, double y, double size, const QByteArray &characters, const QByteArray &fill = "#000000")
{
    // The characters go in as they are, so a caller has to escape & and < itself. The line breaks
    // and the indentation around them belong to the element's text and reach the painter too.
    return "      <text x=\"" + QByteArray::number(x, 'f', 2) + "\" y=\"" + QByteArray::number(y, 'f', 2)
           + "\" text-anchor=\"middle\"\n         font-family=\"Helvetica\" font-size=\"" + QByteArray::number(size, 'f', 1)
           + "\" fill=\"" + fill + "\" >\n         " + characters + "\n      </text>\n";
}

struct Painted
{
    QImage image;
    bool result = false;
    double factor = 0;
    QString error;
};

// The target is in pixels of the image; what lies beyond size is lost to the checks.
Painted paintDocument(const QByteArray &svg, const QRectF &target, bool showText = true, const QSize &size = QSize(300, 220),
                      const QString &filter = QString())
{
    Painted painted;
    painted.image = QImage(size, QImage::Format_RGB32);
    painted.image.fill(QColor(0, 0, 255));
    QPainter painter(&painted.image);
    // If this pen stayed in use while the bars are drawn, they would get a green outline 3 wide,
    // which colours() would find in the pixels beside them.
    const QPen pen(Qt::green, 3);
    painter.setPen(pen);
    PXReportBarcodeSvgPainter svgPainter(&painter, svg, target);
    // Without a filter the setter is not called at all, so most tests also cover a painter that
    // never got an expression.
    if (!filter.isEmpty())
        svgPainter.setTextFilter(QRegularExpression(filter));
    painted.result = svgPainter.paint(showText);
    painted.factor = svgPainter.factor();
    // Replaced below when pen or clipping differ, so the rows of documentsThatDrawNothing() that
    // compare the error fail on a lost state, even those that expect no message.
    painted.error = svgPainter.errorString();
    // The painter's state is as it was.
    if (painter.pen() != pen || painter.hasClipping())
        painted.error = QStringLiteral("painter state not restored");
    painter.end();
    return painted;
}

bool isDark(QRgb pixel)
{
    // The blue channel is checked as well because the untouched background is dark by its grey
    // value: qGray of (0, 0, 255) is 255 * 5 / 32 = 39.
    return qGray(pixel) < 100 && qBlue(pixel) < 100;
}

// The bounding box of the pixels the predicate takes; empty when none.
template <typename Predicate>
QRect inkBox(const QImage &image, Predicate take, const QRect &area = QRect())
{
    // A null area means the whole image. A given one must lie inside the image, since each of its
    // points is read.
    const QRect within = area.isNull() ? image.rect() : area;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (!take(image.pixel(x, y)))
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    // A QRect made from two corner points includes both, so ink in columns 10 to 60 is 51 wide. A
    // single pixel gives 1 x 1, which is not null and so differs from no ink.
    return left == INT_MAX ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool isUntouched(QRgb pixel)
{
    // An exact match, so a pixel blended even slightly with another colour counts as drawn.
    return pixel == qRgb(0, 0, 255);
}

} // namespace

class TestBarcodeSvgPainter : public QObject
{
    Q_OBJECT

private slots:
    void scaledIntoTheTarget_data();
    void scaledIntoTheTarget();
    void colours();
    void clippedToTheTarget();
    void textWithoutShowTextButFrameStays();
    void textPlacement();
    void textFilter_data();
    void textFilter();
    void documentsThatDrawNothing_data();
    void documentsThatDrawNothing();
    void documentCutShort();
    void circlesAndPathsAreNotDrawn();
};

void TestBarcodeSvgPainter::scaledIntoTheTarget_data()
{
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QRect>("drawn");

    // The document is 115 x 59.
    QTest::newRow("wide target: the height decides") << QRectF(10, 20, 230, 59) << 1.0 << QRect(10, 20, 115, 59);
    // The factor is the smaller of the two ratios, here min(115 / 115, 200 / 59) = 1. The room
    // left over stays at the bottom, as it stays at the right in the row above.
    QTest::newRow("tall target: the symbol stays at the top") << QRectF(10, 10, 115, 200) << 1.0 << QRect(10, 10, 115, 59);
    QTest::newRow("twice the size") << QRectF(5, 5, 230, 118) << 2.0 << QRect(5, 5, 230, 118);
    // 57.5 / 115 = 0.5 decides. The symbol then measures 57.5 x 29.5 pixels, and the pixels it
    // covers in part count as drawn, which makes 58 x 30.
    QTest::newRow("half the width") << QRectF(0, 0, 57.5, 100) << 0.5 << QRect(0, 0, 58, 30);
}

void TestBarcodeSvgPainter::scaledIntoTheTarget()
{
    QFETCH(QRectF, target);
    QFETCH(double, factor);
    QFETCH(QRect, drawn);
    const QByteArray svg = writerDocument(BARCODE_EANX, "400638133393");
    QVERIFY(!svg.isEmpty());
    const Painted painted = paintDocument(svg, target);
    QVERIFY2(painted.result, qPrintable(painted.error));
    QCOMPARE(painted.factor, factor);
    // The background fills the symbol's rectangle, nothing outside it.
    QCOMPARE(inkBox(painted.image, [](QRgb p) { return !isUntouched(p); }), drawn);
}

void TestBarcodeSvgPainter::colours()
{
    // Ten units on 100 pixels give the factor 10: the first bar covers pixels 20 to 49 in the
    // group's red, the second 60 to 79 in its own green.
    const QByteArray svg = document(10, 10,
                                    "      <rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#FFFFFF\" />\n"
                                    "      <rect x=\"2\" y=\"2\" width=\"3\" height=\"3\" />\n"
                                    "      <rect x=\"6\" y=\"6\" width=\"2\" height=\"2\" fill=\"#00FF00\" />\n",
                                    "#FF0000");
    const Painted painted = paintDocument(svg, QRectF(0, 0, 100, 100));
    QVERIFY2(painted.result, qPrintable(painted.error));
    QCOMPARE(painted.image.pixel(35, 35), qRgb(255, 0, 0));
    QCOMPARE(painted.image.pixel(65, 65), qRgb(0, 255, 0));
    QCOMPARE(painted.image.pixel(90, 10), qRgb(255, 255, 255));
    // No outline around the bars.
    QCOMPARE(painted.image.pixel(19, 35), qRgb(255, 255, 255));
    // Pixel 19 above is the last one before the bar, pixel 50 the first one after it.
    QCOMPARE(painted.image.pixel(50, 35), qRgb(255, 255, 255));
}

void TestBarcodeSvgPainter::clippedToTheTarget()
{
    // With the factor 5 this rect starts at pixel 10 - 25 = -15 and ends far outside the image, so
    // the clip alone decides where the ink stops.
    const QByteArray svg = document(10, 10, "      <rect x=\"-5\" y=\"-5\" width=\"1000\" height=\"1000\" />\n");
    const Painted painted = paintDocument(svg, QRectF(10, 10, 50, 50));
    QVERIFY2(painted.result, qPrintable(painted.error));
    // The clip is the target grown by a pixel to the right and at the bottom.
    QCOMPARE(inkBox(painted.image, isDark), QRect(10, 10, 51, 51));
}

void TestBarcodeSvgPainter::textWithoutShowTextButFrameStays()
{
    // EAN texts come before the box in the document.
    const QByteArray svg = writerDocument(BARCODE_EANX, "400638133393", 2, BARCODE_BOX);
    // The premise of the test: the frame follows the texts, so a painter that gave up at the first
    // text it leaves out would lose the frame.
    QVERIFY(svg.contains("<text") && svg.lastIndexOf("<text") < svg.lastIndexOf("<rect"));
    const QRectF target(0, 0, 238, 126); // twice the document's 119 x 63
    const Painted withText = paintDocument(svg, target, true);
    const Painted withoutText = paintDocument(svg, target, false);
    QVERIFY2(withText.result && withoutText.result, qPrintable(withText.error + withoutText.error));
    QCOMPARE(withText.factor, 2.0);

    // Below the frame and the guards: inked with the text only.
    const QRect band(0, 116, 238, 10);
    // The guards end at unit 2 + 50 + 5 = 57, pixel 114, and the frame's lower bar at unit 54,
    // pixel 108, so the band from 116 on is free of both.
    QVERIFY(!inkBox(withText.image, isDark, band).isNull());
    QVERIFY(inkBox(withoutText.image, isDark, band).isNull());
    // The bottom bar of the frame is drawn either way.
    for (const QImage &image : {withText.image, withoutText.image}) {
        // Row 106 is unit 53, inside the lower bar from 52 to 54. Column 200 lies between the
        // centre and the right guards, so no guard can pass for the frame.
        QVERIFY(isDark(image.pixel(200, 106)));
        // The side bars are 2 units wide: pixels 0 to 3 on the left, 234 to 237 on the right.
        QVERIFY(isDark(image.pixel(1, 60)));
        QVERIFY(isDark(image.pixel(236, 60)));
    }
}

void TestBarcodeSvgPainter::textPlacement()
{
    // The letter H stands flat on the baseline and has nothing below it, so the lowest ink shows
    // where the baseline is.
    const QByteArray svg = document(100, 20, textElement(50, 15, 10, "HHH", "#FF0000"));
    const Painted painted = paintDocument(svg, QRectF(20, 10, 200, 40));
    QVERIFY2(painted.result, qPrintable(painted.error));
    QCOMPARE(painted.factor, 2.0);
    // Thresholds instead of pure red, since the edges of letters may be blended with the blue.
    const QRect box = inkBox(painted.image, [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100; });
    QVERIFY(!box.isNull());
    // Centred on x, baseline a unit above y, letters 20 pixels high at most.
    QVERIFY2(qAbs(box.center().x() - (20 + 100)) <= 2, qPrintable(QStringLiteral("centre %1").arg(box.center().x())));
    // 15 less one unit is 14, times 2 is 28, and the target starts at 10, which puts the baseline
    // at 38.
    QVERIFY2(box.bottom() >= 10 + 28 - 2 && box.bottom() <= 10 + 28, qPrintable(QStringLiteral("bottom %1").arg(box.bottom())));
    QVERIFY2(box.height() >= 10 && box.height() <= 20, qPrintable(QStringLiteral("height %1").arg(box.height())));
}

void TestBarcodeSvgPainter::textFilter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    // textFilter() uses the expression .{2}$, which takes the last two characters and finds no
    // match in a text of one.
    QTest::newRow("check characters removed") << QByteArray("ABCHK") << QByteArray("ABC");
    QTest::newRow("one character stays") << QByteArray("A") << QByteArray("A");
    QTest::newRow("two characters vanish") << QByteArray("AB") << QByteArray();
    // Without trimming first the expression would take the two blanks at the end and leave the HK.
    QTest::newRow("trimmed before") << QByteArray("  ABCHK  ") << QByteArray("ABC");
    // Removing CD leaves a blank at the end, which would move the centred text if it stayed.
    QTest::newRow("trimmed after") << QByteArray("AB CD") << QByteArray("AB");
}

void TestBarcodeSvgPainter::textFilter()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    const QRectF target(0, 0, 300, 60);
    const Painted filtered =
        paintDocument(document(100, 20, textElement(50, 15, 10, text)), target, true, QSize(300, 220), QStringLiteral(".{2}$"));
    // The reference is painted without a filter from the text already cut, so the comparison does
    // not depend on the font in use.
    const Painted expected = paintDocument(document(100, 20, shown.isEmpty() ? QByteArray() : textElement(50, 15, 10, shown)),
                                           target);
    QVERIFY(filtered.result && expected.result);
    QCOMPARE(filtered.image, expected.image);
    // Keeps two blank images from passing as equal when a text should be visible.
    QCOMPARE(inkBox(filtered.image, isDark).isNull(), shown.isEmpty());
}

void TestBarcodeSvgPainter::documentsThatDrawNothing_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");

    // Input without any markup gives false and no message, unlike a wrong root element or a
    // missing size.
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("an error text") << QByteArray("error: no symbol") << QString();
    QTest::newRow("another root") << QByteArray("<html><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\"/></html>")
                                  << QStringLiteral("Invalid SVG stream");
    QTest::newRow("no width") << document(0, 20, "      <rect x=\"0\" y=\"0\" width=\"5\" height=\"5\" />\n")
                              << QStringLiteral("Invalid SVG stream");
    // The star stands for whatever message comes: the wording of the XML parser is not pinned.
    QTest::newRow("not XML") << QByteArray("<svg width=\"10\" height=\"10\"><g><rect x=\"0\"></g></svg>")
                             << QStringLiteral("*");
}

void TestBarcodeSvgPainter::documentsThatDrawNothing()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, error);
    const Painted painted = paintDocument(svg, QRectF(0, 0, 100, 100));
    QVERIFY(!painted.result);
    if (error != QLatin1String("*"))
        QCOMPARE(painted.error, error);
    // Not even a background may be left behind by a refused document.
    QVERIFY(inkBox(painted.image, [](QRgb p) { return !isUntouched(p); }).isNull());
}

void TestBarcodeSvgPainter::documentCutShort()
{
    const QByteArray svg = writerDocument(BARCODE_CODE128, "PELORIN-4711");
    QVERIFY(!svg.isEmpty());
    // Cut in the middle of the bars: what came before is drawn.
    const int cut = svg.indexOf("<rect", svg.size() / 2);
    QVERIFY(cut > 0);
    const Painted whole = paintDocument(svg, QRectF(0, 0, 300, 220));
    // Eight characters more keep the opening of the tag up to the equals sign of x, so the input
    // ends inside a start tag.
    const Painted cutShort = paintDocument(svg.left(cut + 8), QRectF(0, 0, 300, 220));
    QVERIFY(whole.result);
    // False here does not mean an empty image: the bars are drawn while the document is being
    // read.
    QVERIFY(!cutShort.result);
    const QRect wholeInk = inkBox(whole.image, isDark);
    const QRect cutInk = inkBox(cutShort.image, isDark);
    QVERIFY(!cutInk.isNull());
    // The left edges agree because the factor comes from the root element, which lies before the
    // cut.
    QCOMPARE(cutInk.left(), wholeInk.left());
    QVERIFY2(cutInk.right() < wholeInk.right() - 20, qPrintable(QStringLiteral("%1 %2").arg(cutInk.right()).arg(wholeInk.right())));
}

void TestBarcodeSvgPainter::circlesAndPathsAreNotDrawn()
{
    const QByteArray svg = writerDocument(BARCODE_MAXICODE, "Pelorin 4711");
    // Without this check a document that has no such shapes would pass the test for the wrong
    // reason.
    QVERIFY(svg.contains("<circle") && svg.contains("<path"));
    const Painted painted = paintDocument(svg, QRectF(0, 0, 148, 144));
    QVERIFY2(painted.result, qPrintable(painted.error));
    // 148 / 740 and 144 / 720 are both 0.2.
    QCOMPARE(painted.factor, 0.2);
    // Only the white background.
    QVERIFY(inkBox(painted.image, isDark).isNull());
    // White instead of blue shows that painting took place, so the lack of dark pixels is not that
    // of an idle painter.
    QCOMPARE(painted.image.pixel(70, 70), qRgb(255, 255, 255));
}

// Drawing text needs the GUI application object that QTEST_MAIN sets up, so an appless main would
// not do here.
QTEST_MAIN(TestBarcodeSvgPainter)
#include "tst_barcodesvgpainter.moc"
