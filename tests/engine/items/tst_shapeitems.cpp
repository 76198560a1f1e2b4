/*
 * Paints lines, rectangles and ellipses into an image and checks both the pixels and the
 * rectangles reported to the output. Items are read from XML by readItems(), which also fixes a
 * small page, so that expected positions can be worked out by hand at 10 pixels per millimetre. A
 * painting test hands the definition's options to a PageOutput, begins it, paints, and then looks
 * at its page and its recorded items. The stretch tests set section size, zone size and render
 * context themselves, because no layout runs. The remaining tests cover reading, zone offsets,
 * dynamic expressions and pens or brushes set in code.
 */
#include <QtTest>

#include <QImage>

#include "engine/items/pxreportellipseitem.h"
#include "engine/items/pxreportlinedata.h"
#include "engine/items/pxreportlineitem.h"
#include "engine/items/pxreportrectdata.h"
#include "engine/items/pxreportrectitem.h"
#include "engine/items/pxreportshapedata.h"
#include "engine/definition/pxreportdef.h"
#include "engine/render/pxreportdirector.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/recordingoutput.h"

namespace {

// Page 100 x 100 mm with margins of 20 mm left and right and 10 mm at the bottom, and a page
// footer 15 mm high: the footer begins at 75 mm.
const char *const PageFooter = "<pagefooter height=\"15\"/>";

// Wraps the elements in a page header, loads the report into def and sets the page measures on it.
// A failed load gives an empty list, which the callers notice by its size. The returned items
// belong to def's page header, so callers keep def alive while they use them and do not delete
// them.
QList<PXReportItem *> readItems(PXReportDef &def, const QString &elements)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QStringLiteral("<PXReport version=\"2.0\"><pageheader height=\"40\">") + elements
                           + QStringLiteral("</pageheader>") + QLatin1String(PageFooter)
                           + QStringLiteral("</PXReport>"));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    if (!source.load(&reader) || !def.pageHeader())
        return {};
    // These options sit in the definition only; a test that paints has to copy them to its output
    // with setOptions().
    def.options().setPageSize(QSizeF(100, 100));
    def.options().setLeftMargin(20);
    def.options().setRightMargin(20);
    def.options().setBottomMargin(10);
    return def.pageHeader()->items();
}

// Gives null unless exactly one item was read, so callers check the pointer first. The cast is not
// checked: the element has to be a line, a rectangle or an ellipse.
PXReportShapeItem *readShape(PXReportDef &def, const QString &element)
{
    const QList<PXReportItem *> items = readItems(def, element);
    return items.size() == 1 ? static_cast<PXReportShapeItem *>(items.first()) : nullptr;
}

// Draws into an image at 10 pixels per millimetre; ends its painter even when a check fails.
class PageOutput : public RecordingOutput
{
public:
    // 254 dpi makes one millimetre exactly 10 pixels. Another output type can be passed to see how
    // items treat it.
    explicit PageOutput(int type = ImageOutput)
        : RecordingOutput(type, 254)
    {
    }
    ~PageOutput() override { deletePainter(); }
};

// Tells drawn pixels from paper by their grey value, so colours count as well: pure red has a grey
// of 87 and is ink, white has 255 and is not. Faint edge pixels from smoothing stay above the
// limit.
bool isInk(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 160;
}

// The rows inked in one column of the image: first and last (-1, -1 when none).
QPair<int, int> inkedRows(const QImage &image, int x)
{
    // The first row is set once and the last one moves with every hit, so gaps between the two are
    // not noticed.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (isInk(image, x, y)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// Counts inked rows from fromY to toY, both included. Over a narrow window around one edge this is
// the thickness of the pen.
int inkedRowCount(const QImage &image, int x, int fromY, int toY)
{
    int count = 0;
    for (int y = fromY; y <= toY; ++y)
        count += isInk(image, x, y) ? 1 : 0;
    return count;
}

} // namespace

class TestShapeItems : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void lineGeometry();
    void penWidth_data();
    void penWidth();
    void roundedAndEllipse();
    void lineStretch_data();
    void lineStretch();
    void rectStretch_data();
    void rectStretch();
    void linePinnedToTheRightMargin();
    void nullOutputOnlyReceivesTheItems();
    void lineMovesBothEndsWithTheZoneOffset();
    void dynamicExpressions();
    void penAndBrushSetInCode();
};

// The fitTo numbers run from 0 for none over 1 for the section and 2 for the zone to 3 for the
// page footer. The roundX column counts only for rectangles; the other rows carry a 0 that read()
// does not compare.
void TestShapeItems::read_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<int>("fitTo");
    QTest::addColumn<int>("brushStyle");
    QTest::addColumn<QString>("penColor");
    QTest::addColumn<int>("penStyle");
    QTest::addColumn<int>("roundX");

    // Read from XML without lineWidth, a rectangle gets a width of 0, not the 0.2 of one built in
    // code; see penAndBrushSetInCode().
    QTest::newRow("rectangle without attributes")
        << "<rectangle/>" << 0.0 << 0 << int(Qt::NoBrush) << "#000000" << int(Qt::SolidLine) << 0;
    QTest::newRow("rectangle")
        << "<rectangle lineWidth=\"0.5\" lineColor=\"#123456\" lineStyle=\"dash\" fillColor=\"red\" fillStyle=\"solid\""
           " fitTo=\"zone\" roundX=\"10\" roundY=\"4\">content is ignored</rectangle>"
        << 0.5 << 2 << int(Qt::SolidPattern) << "#123456" << int(Qt::DashLine) << 10;
    QTest::newRow("ellipse") << "<ellipse fitTo=\"pfooter\" fillStyle=\"solid\" lineStyle=\"no\"/>" << 0.0 << 3
                             << int(Qt::SolidPattern) << "#000000" << int(Qt::NoPen) << 0;
    // A line has no area to fill, so its fill attributes are passed over, while fitTo and
    // lineWidth are read as for the other shapes.
    QTest::newRow("line reads no brush") << "<line fillColor=\"red\" fillStyle=\"solid\" fitTo=\"section\" lineWidth=\"0.3\"/>"
                                         << 0.3 << 1 << int(Qt::NoBrush) << "#000000" << int(Qt::SolidLine) << 0;
    // An unknown name gives the same 0 as a missing attribute.
    QTest::newRow("unknown fitTo") << "<rectangle fitTo=\"page\"/>" << 0.0 << 0 << int(Qt::NoBrush) << "#000000"
                                   << int(Qt::SolidLine) << 0;
}

void TestShapeItems::read()
{
    QFETCH(QString, element);
    QFETCH(double, lineWidth);
    QFETCH(int, fitTo);
    QFETCH(int, brushStyle);
    QFETCH(QString, penColor);
    QFETCH(int, penStyle);
    QFETCH(int, roundX);
    PXReportDef def;
    PXReportShapeItem *shape = readShape(def, element);
    QVERIFY(shape);
    QCOMPARE(shape->lineWidth(), lineWidth);
    QCOMPARE(shape->itemData()->fitTo, fitTo);
    QCOMPARE(int(shape->brush().style()), brushStyle);
    QCOMPARE(shape->pen().color().name(), penColor);
    QCOMPARE(int(shape->pen().style()), penStyle);
    // Only a rectangle has rectData(), so the type must be tested before the cast.
    if (shape->itemType() == PXReportItem::RectType)
        QCOMPARE(static_cast<PXReportRectItem *>(shape)->rectData()->roundX, roundX);
}

void TestShapeItems::lineGeometry()
{
    PXReportDef def;
    // Position and size attributes are given along with the end points to show that a line ignores
    // them: its position is the from point, and its size stays 0 x 0.
    const QList<PXReportItem *> items = readItems(
        def, QStringLiteral("<line id=\"ln\" fromX=\"1\" fromY=\"2\" toX=\"3\" toY=\"4\" posX=\"9\" posY=\"9\" width=\"9\""
                            " dynLineColor=\"$P{c}\" dynLineWidth=\"$P{w}\"/><label id=\"after\">x</label>"));
    QCOMPARE(items.size(), 2);
    auto *line = static_cast<PXReportLineItem *>(items.first());
    QCOMPARE(line->position(), QPointF(1, 2));
    QCOMPARE(line->endPoint(), QPointF(3, 4));
    QCOMPARE(line->size(), QSizeF(0, 0));
    QVERIFY(!line->hasRectGeometry());
    // Reading keeps the expressions as text; they are evaluated in updateValue().
    QCOMPARE(line->shapeData()->dynLineColor, QStringLiteral("$P{c}"));
    QCOMPARE(line->shapeData()->dynLineWidth, QStringLiteral("$P{w}"));
    // The item behind the line must still be read, so the line has to consume its whole element.
    QCOMPARE(items.at(1)->id(), QStringLiteral("after"));
}

void TestShapeItems::penWidth_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<int>("thickness");
    // A width of 0 still draws, one pixel thick, and so does 0.04 mm, which is only 0.4 pixels.
    // Wider pens follow the scale: 0.5 mm gives 5 pixels.
    QTest::newRow("rectangle 0 is the thinnest line") << "rectangle" << 0.0 << 1;
    QTest::newRow("rectangle below a pixel") << "rectangle" << 0.04 << 1;
    QTest::newRow("rectangle 0.2 mm") << "rectangle" << 0.2 << 2;
    QTest::newRow("rectangle 0.5 mm") << "rectangle" << 0.5 << 5;
    QTest::newRow("line 0.5 mm") << "line" << 0.5 << 5;
    QTest::newRow("ellipse 0.5 mm") << "ellipse" << 0.5 << 5;
    QTest::newRow("ellipse 0") << "ellipse" << 0.0 << 1;
}

void TestShapeItems::penWidth()
{
    QFETCH(QString, kind);
    QFETCH(double, lineWidth);
    QFETCH(int, thickness);
    PXReportDef def;
    // A 30 x 20 mm box at (10, 10) mm; the line runs along its top edge.
    const QString geometry = kind == QLatin1String("line") ? QStringLiteral("fromX=\"10\" fromY=\"10\" toX=\"40\" toY=\"10\"")
                                                           : QStringLiteral("posX=\"10\" posY=\"10\" width=\"30\" height=\"20\"");
    // The first arg() call fills %1 and %2 together, the second one puts the width into %3.
    PXReportShapeItem *shape =
        readShape(def, QStringLiteral("<%1 %2 lineWidth=\"%3\"/>").arg(kind, geometry).arg(lineWidth));
    QVERIFY(shape);
    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    shape->paintToOutput(&output, QPointF());
    // Column 250 is the middle of a box from 100 to 400, where even the ellipse touches its top
    // edge at 100. Rows 90 to 110 hold that edge with its pen and stay clear of the bottom edge at
    // 300.
    QCOMPARE(inkedRowCount(output.page(), 250, 90, 110), thickness);
}

void TestShapeItems::roundedAndEllipse()
{
    PXReportDef def;
    // In pixels the plain rectangle covers 50 to 250 by 50 to 150, the rounded one 300 to 500 by
    // 50 to 150, and the ellipse 50 to 450 by 300 to 500.
    const QList<PXReportItem *> items = readItems(
        def, QStringLiteral("<rectangle id=\"plain\" posX=\"5\" posY=\"5\" width=\"20\" height=\"10\"/>"
                            "<rectangle id=\"round\" posX=\"30\" posY=\"5\" width=\"20\" height=\"10\" roundX=\"30\" roundY=\"30\"/>"
                            "<ellipse id=\"oval\" posX=\"5\" posY=\"30\" width=\"40\" height=\"20\" fillColor=\"#ff0000\""
                            " fillStyle=\"solid\"/>"));
    QCOMPARE(items.size(), 3);
    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    for (PXReportItem *item : items)
        item->paintToOutput(&output, QPointF());
    const QImage &page = output.page();
    // Plain corners are drawn, rounded ones (30 device pixels) are not; the edges are.
    QVERIFY(isInk(page, 50, 50));
    QVERIFY(!isInk(page, 300, 50));
    QVERIFY(!isInk(page, 302, 52));
    // The middle of the top edge and the middle of the left edge lie outside the rounded corners:
    // a radius of 30 leaves the left side straight from 80 to 120.
    QVERIFY(isInk(page, 400, 50));
    QVERIFY(isInk(page, 300, 100));
    // The ellipse is inscribed in its rectangle and filled.
    QVERIFY(!isInk(page, 50, 300));
    QVERIFY(!isInk(page, 449, 499));
    // Topmost and leftmost point of the ellipse, on its axes at x = 250 and y = 400. The centre,
    // where the two cross, must show the fill colour itself.
    QVERIFY(isInk(page, 250, 300));
    QVERIFY(isInk(page, 50, 400));
    QCOMPARE(page.pixelColor(250, 400), QColor(Qt::red));
}

void TestShapeItems::lineStretch_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("stretch");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");

    // The section (height 40 mm) is painted at y = 10 mm; the zone is 12 mm high.
    const QPointF down1(20, 5), down2(20, 10);
    QTest::newRow("no stretch") << "" << down1 << down2 << QRectF() << 150 << 200;
    // fitTo alone does nothing; it takes autoHeight to stretch a shape.
    QTest::newRow("without autoHeight") << "fitTo=\"section\"" << down1 << down2 << QRectF() << 150 << 200;
    // The end moves to the bottom of the section, (10 + 40) * 10 = 500.
    QTest::newRow("section") << "autoHeight=\"true\" fitTo=\"section\"" << down1 << down2 << QRectF() << 150 << 500;
    // The same line with its ends swapped. It still starts at 150 but ends at 450, not at 500, so
    // the direction matters and the two points cannot be exchanged freely.
    QTest::newRow("section, drawn upwards")
        << "autoHeight=\"true\" fitTo=\"section\"" << down2 << down1 << QRectF() << 150 << 450;
    // The zone's height is laid off from the top of the line and not from the top of the section:
    // 150 + 12 * 10 = 270.
    QTest::newRow("zone") << "autoHeight=\"true\" fitTo=\"zone\"" << down1 << down2 << QRectF() << 150 << 270;
    // The footer begins at 75 mm of the page, so the end is 750 wherever the section is painted.
    QTest::newRow("page footer") << "autoHeight=\"true\" fitTo=\"pfooter\"" << down1 << down2 << QRectF() << 150 << 750;
    QTest::newRow("page footer, short line")
        << "autoHeight=\"true\" fitTo=\"pfooter\"" << QPointF(20, 1) << QPointF(20, 2) << QRectF() << 110 << 750;
    // A stretch rectangle is in device pixels and wins over fitTo: the line runs from its top at
    // 300 to its bottom at 600 and ignores its own position.
    QTest::newRow("stretch rectangle")
        << "autoHeight=\"true\" fitTo=\"section\"" << down1 << down2 << QRectF(0, 300, 10, 300) << 300 << 600;
}

void TestShapeItems::lineStretch()
{
    QFETCH(QString, attributes);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRectF, stretch);
    QFETCH(int, top);
    QFETCH(int, bottom);
    PXReportDef def;
    PXReportShapeItem *line = readShape(def, QStringLiteral("<line id=\"ln\" fromX=\"%1\" fromY=\"%2\" toX=\"%3\" toY=\"%4\" %5/>")
                                                 .arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()).arg(attributes));
    QVERIFY(line);
    PXReportDirector director(nullptr);
    director.setReportDef(&def);
    // 100 mm of page less the bottom margin of 10 and the footer of 15 leaves 75, which the footer
    // rows of the table rest on.
    QCOMPARE(director.pageFooterTopMM(), 75.0);
    // The page footer's position is reached through the director's context, so the context is set
    // before painting. Section and zone size are given by hand in place of a layout.
    line->setRenderContext(director.context());
    line->setSectionSize(QSizeF(60, 40));
    line->setZoneSize(QSizeF(60, 12));
    line->itemData()->stretchRect = stretch;

    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    line->paintToOutput(&output, QPointF(0, 10));
    // The line stands at x = 20 mm, which is column 200.
    const QPair<int, int> rows = inkedRows(output.page(), 200);
    // The pen may reach one pixel past either end, so the ink has a tolerance of 1. The reported
    // rectangle has none and must match exactly.
    QVERIFY2(qAbs(rows.first - top) <= 1 && qAbs(rows.second - bottom) <= 1,
             qPrintable(QStringLiteral("%1..%2").arg(rows.first).arg(rows.second)));
    QCOMPARE(output.items.size(), 1);
    QCOMPARE(output.items.first().rect.top(), double(top));
    QCOMPARE(output.items.first().rect.bottom(), double(bottom));
}

void TestShapeItems::rectStretch_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QSizeF>("zoneSize");
    QTest::addColumn<QRectF>("stretch");
    QTest::addColumn<QRectF>("expected");

    // A 30 x 5 mm rectangle at (10, 5) mm in a section painted at y = 10 mm, 40 mm high.
    const QSizeF zone(60, 12);
    // Without autoHeight the rectangle keeps its 5 mm: it starts at (10 + 5) * 10 = 150 and is 50
    // pixels high.
    QTest::newRow("no stretch") << "fitTo=\"section\"" << zone << QRectF() << QRectF(100, 150, 300, 50);
    // Only the height changes; the bottom moves to the section's end at 500, so 500 - 150 = 350.
    QTest::newRow("section") << "autoHeight=\"true\" fitTo=\"section\"" << zone << QRectF() << QRectF(100, 150, 300, 350);
    QTest::newRow("zone") << "autoHeight=\"true\" fitTo=\"zone\"" << zone << QRectF() << QRectF(100, 150, 300, 120);
    // (-1, -1) is the zone size of an item that has no zone. It is scaled like any other height
    // and gives -10, so the reported rectangle has a negative height.
    QTest::newRow("outside a zone layout")
        << "autoHeight=\"true\" fitTo=\"zone\"" << QSizeF(-1, -1) << QRectF() << QRectF(100, 150, 300, -10);
    // From 150 down to the footer at 750 gives 600.
    QTest::newRow("page footer") << "autoHeight=\"true\" fitTo=\"pfooter\"" << zone << QRectF()
                                 << QRectF(100, 150, 300, 600);
    // The stretch rectangle supplies top and height only; left and width stay those of the item,
    // 100 and 300.
    QTest::newRow("stretch rectangle") << "autoHeight=\"true\" fitTo=\"section\"" << zone
                                       << QRectF(0, 300, 10, 250) << QRectF(100, 300, 300, 250);
}

void TestShapeItems::rectStretch()
{
    QFETCH(QString, attributes);
    QFETCH(QSizeF, zoneSize);
    QFETCH(QRectF, stretch);
    QFETCH(QRectF, expected);
    PXReportDef def;
    PXReportShapeItem *rect = readShape(
        def, QStringLiteral("<rectangle id=\"rc\" posX=\"10\" posY=\"5\" width=\"30\" height=\"5\" %1/>").arg(attributes));
    QVERIFY(rect);
    PXReportDirector director(nullptr);
    director.setReportDef(&def);
    rect->setRenderContext(director.context());
    rect->setSectionSize(QSizeF(60, 40));
    rect->setZoneSize(zoneSize);
    rect->itemData()->stretchRect = stretch;

    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    rect->paintToOutput(&output, QPointF(0, 10));
    QCOMPARE(output.items.size(), 1);
    QCOMPARE(output.items.first().rect, expected);
    // With a negative height there is no top and bottom to compare, so the ink is checked only for
    // real rectangles.
    if (expected.height() > 0) {
        const QPair<int, int> rows = inkedRows(output.page(), 250);
        QVERIFY2(qAbs(rows.first - int(expected.top())) <= 1 && qAbs(rows.second - int(expected.bottom())) <= 1,
                 qPrintable(QStringLiteral("%1..%2").arg(rows.first).arg(rows.second)));
    }
}

void TestShapeItems::linePinnedToTheRightMargin()
{
    PXReportDef def;
    PXReportShapeItem *line =
        readShape(def, QStringLiteral("<line fromX=\"10\" fromY=\"10\" toX=\"20\" toY=\"10\" pinToRight=\"true\"/>"));
    QVERIFY(line);
    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    line->paintToOutput(&output, QPointF());
    // Page width 100 less the right margin 20: the right end moves to 80 mm, the left one stays.
    QCOMPARE(output.items.first().rect, QRectF(100, 100, 700, 0));
    // The points lie just inside and just outside both ends, far enough off for the pen not to
    // matter.
    QVERIFY(isInk(output.page(), 101, 100));
    QVERIFY(isInk(output.page(), 790, 100));
    QVERIFY(!isInk(output.page(), 90, 100));
    QVERIFY(!isInk(output.page(), 810, 100));
}

void TestShapeItems::nullOutputOnlyReceivesTheItems()
{
    PXReportDef def;
    const QList<PXReportItem *> items = readItems(
        def, QStringLiteral("<line id=\"a\" fromX=\"1\" fromY=\"1\" toX=\"50\" toY=\"50\" lineWidth=\"1\"/>"
                            "<rectangle id=\"b\" posX=\"5\" posY=\"5\" width=\"20\" height=\"10\" fillStyle=\"solid\"/>"
                            "<ellipse id=\"c\" posX=\"5\" posY=\"30\" width=\"20\" height=\"10\" fillStyle=\"solid\"/>"));
    QCOMPARE(items.size(), 3);
    // The output takes the null type but still has an image, so anything painted by mistake would
    // show up there.
    PageOutput output(PXReportOutput::NullOutput);
    output.setOptions(def.options());
    QVERIFY(output.begin());
    for (PXReportItem *item : items)
        item->paintToOutput(&output, QPointF());
    QCOMPARE(output.items.size(), 3);
    // The items are recorded in the order of painting, shapes without ink included.
    QCOMPARE(output.items.at(2).id, QStringLiteral("c"));
    const QImage &page = output.page();
    // The whole page is counted, since a stray mark could be anywhere.
    int inked = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            inked += isInk(page, x, y) ? 1 : 0;
    }
    QCOMPARE(inked, 0);
}

// A line keeps its end as a point of its own and not as a size, so an offset applied to the
// position alone would change its length and slope.
void TestShapeItems::lineMovesBothEndsWithTheZoneOffset()
{
    PXReportDef def;
    auto *line = static_cast<PXReportLineItem *>(
        readShape(def, QStringLiteral("<line fromX=\"10\" fromY=\"20\" toX=\"30\" toY=\"40\"/>")));
    QVERIFY(line);
    line->itemData()->zoneOffset = QPointF(0, 5);
    // Takes the zone offset of (0, 5) from both ends: 20 becomes 15 and 40 becomes 35. addOffset()
    // is the exact reverse and must bring the first values back.
    line->subtractOffset();
    QCOMPARE(line->position(), QPointF(10, 15));
    QCOMPARE(line->endPoint(), QPointF(30, 35));
    line->addOffset();
    QCOMPARE(line->position(), QPointF(10, 20));
    QCOMPARE(line->endPoint(), QPointF(30, 40));
}

void TestShapeItems::dynamicExpressions()
{
    PXReportDef def;
    PXReportShapeItem *rect = readShape(
        def, QStringLiteral("<rectangle posX=\"1\" posY=\"1\" width=\"5\" height=\"5\" lineWidth=\"0.3\""
                            " dynLineColor=\"$P{line}\" dynFillColor=\"$P{fill}\" dynLineWidth=\"$P{width}\"/>"));
    QVERIFY(rect);
    PXReportEvaluator evaluator;
    // The evaluator finds the $P{...} parameters through the definition, so it needs def before
    // the first update.
    evaluator.setReportDef(&def);

    def.addParameter(QStringLiteral("line"), QStringLiteral("#00ff00"));
    def.addParameter(QStringLiteral("fill"), QStringLiteral("blue"));
    def.addParameter(QStringLiteral("width"), 1.5);
    // The results land in the shape's own pen and brush, and no output is needed for that.
    rect->updateValue(nullptr, &evaluator);
    QCOMPARE(rect->pen().color(), QColor(Qt::green));
    QCOMPARE(rect->brush().color(), QColor(Qt::blue));
    QCOMPARE(rect->brush().style(), Qt::NoBrush); // a colour alone does not make the brush paint
    QCOMPARE(rect->lineWidth(), 1.5);

    // Adding a parameter under a known name replaces its value, which the second update then picks
    // up.
    def.addParameter(QStringLiteral("line"), QStringLiteral("nosuchcolour"));
    def.addParameter(QStringLiteral("width"), QStringLiteral("wide"));
    rect->updateValue(nullptr, &evaluator);
    // A bad value does not keep the earlier result: an unknown colour name leaves the pen with an
    // invalid colour, and a text that is no number gives the width 0, neither the last 1.5 nor the
    // 0.3 from the XML.
    QVERIFY(!rect->pen().color().isValid());
    QCOMPARE(rect->lineWidth(), 0.0);
}

void TestShapeItems::penAndBrushSetInCode()
{
    PXReportDef def;
    PXReportRectItem rect(&def);
    // The width a rectangle has when built in code.
    QCOMPARE(rect.lineWidth(), 0.2);
    rect.setBrush(QBrush(Qt::yellow, Qt::SolidPattern));
    rect.setPen(QPen(Qt::NoPen));
    QCOMPARE(rect.brush().color(), QColor(Qt::yellow));
    QCOMPARE(rect.pen().style(), Qt::NoPen);

    PXReportLineItem line(&def);
    // A line ignores the brush it is given, just as it does when read from XML, while its pen can
    // be set freely.
    line.setBrush(QBrush(Qt::yellow, Qt::SolidPattern));
    QCOMPARE(line.brush().style(), Qt::NoBrush);
    line.setPen(QPen(Qt::red));
    QCOMPARE(line.pen().color(), QColor(Qt::red));
}

QTEST_MAIN(TestShapeItems)
#include "tst_shapeitems.moc"
