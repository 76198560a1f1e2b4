/*
 * Checks how the style of a cross table cell is read from XML and how it then formats and paints
 * itself. readStyle() turns a cell fragment into a style; the reading tests compare its fields,
 * while the others set its value and either ask for its text or paint it into a CellOutput and
 * probe the pixels of the page. Slots ending in _data feed their rows to the slot of the same
 * name. Each test builds its own definition and outputs, so none depends on what another left
 * behind.
 */
#include <QtTest>

#include <QImage>

#include "engine/items/pxreportcrosstabcellstyle.h"
#include "engine/items/pxreportcrosstabitem.h"
#include "engine/definition/pxreportdef.h"
#include "tests/support/itemreading.h"
#include "tests/support/recordingoutput.h"

namespace {

// Draws into a 40 x 20 mm image at 10 pixels per millimetre.
class CellOutput : public RecordingOutput
{
public:
    // 254 dots per inch over 25.4 mm per inch gives 10 pixels per millimetre, so the page is 400 x
    // 200 pixels and the tests can turn millimetres into pixel positions by multiplying by ten.
    // The page size is set before begin(), which starts the output with these options.
    explicit CellOutput(int type = ImageOutput) : RecordingOutput(type, 254)
    {
        PXReportOptions o;
        o.setPageSize(QSizeF(40, 20));
        setOptions(o);
        begin();
    }
};

// The cell the tests paint: 20 x 10 mm at (10 mm, 5 mm).
const QRectF Cell(100, 50, 200, 100);

// The match is exact and includes alpha: qRgb() gives an opaque colour, so a transparent or
// slightly tinted pixel does not count as white.
bool isWhite(const QImage &image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// Measures the thickness of a horizontal line by walking down one column. Both ends of the range
// count, and a pixel is ink when its grey value is below 128, so a faint smoothed edge does not
// add a row.
int inkedRowsAt(const QImage &image, int x, int fromY, int toY)
{
    int count = 0;
    for (int y = fromY; y <= toY; ++y)
        count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return count;
}

// Stops at the first pixel that is not white. An image without any pixels also counts as blank.
bool pageIsBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isWhite(image, x, y))
                return false;
        }
    }
    return true;
}

// The kind asked for has to match the ct of the fragment, otherwise the caller gets a style the
// fragment never touched; 4 is the default because most fragments here use ct="4". The style comes
// back by value, so a test can change its value freely. If no cross table could be read, a default
// style is returned instead of following a null pointer.
PXReportCrossTabCellStyle readStyle(PXReportDef &def, const QString &cell, int kind = 4)
{
    auto *item = static_cast<PXReportCrossTabItem *>(readSingleItem(
        def, QStringLiteral("<crosstab id=\"ct\" width=\"50\" height=\"10\">%1</crosstab>").arg(cell),
        PXReportItem::CrossTabType));
    return item ? item->cellStyle(kind) : PXReportCrossTabCellStyle();
}

} // namespace

class TestCrossTabCellStyle : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void read_data();
    void read();
    void cellElementsThatNameNothing();
    void text_data();
    void text();
    void yesNoDot();
    void borders();
    void background();
    void nothingOnOutputsThatDoNotDraw_data();
    void nothingOnOutputsThatDoNotDraw();
};

void TestCrossTabCellStyle::defaults()
{
    PXReportDef def;
    const PXReportCrossTabCellStyle style = readStyle(def, QString(), 3);
    QCOMPARE(style.kind, 3);
    // Vertical centring holds only while the kind has no cell element. Once one is present,
    // missing alignment attributes give plain left and top, as the first row of read_data()
    // expects.
    QCOMPARE(style.alignment, int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(style.foreColor, QColor(Qt::black));
    QCOMPARE(style.backBrush.style(), Qt::NoBrush);
    QCOMPARE(style.dataType, 0);
    QVERIFY(!style.formatting);
    for (const PXReportCrossTabBorder &border : style.borders)
        QVERIFY(!border.enabled);
}

// The field column is a key that read() maps to a member of the style, and expected must hold the
// same type that read() puts into its variant.
void TestCrossTabCellStyle::read_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("no alignment attributes: left and top")
        << "<cell ct=\"4\"/>" << "alignment" << QVariant(int(Qt::AlignLeft));
    QTest::newRow("alignment by names") << "<cell ct=\"4\" alignmentH=\"right\" alignmentV=\"bottom\"/>"
                                        << "alignment" << QVariant(int(Qt::AlignRight | Qt::AlignBottom));
    QTest::newRow("formatNum wins over formatting")
        << "<cell ct=\"4\" formatting=\"true\" formatNum=\"false\"/>" << "formatting" << QVariant(false);
    QTest::newRow("formatting alone") << "<cell ct=\"4\" formatting=\"1\"/>" << "formatting" << QVariant(true);
    QTest::newRow("format letter") << "<cell ct=\"4\" format=\"exp\"/>" << "format" << QVariant(int('e'));
    // Only the first character of the attribute is kept: "*-" gives "*".
    QTest::newRow("fill character") << "<cell ct=\"4\" fillChar=\"*-\"/>" << "fillChar" << QVariant(QStringLiteral("*"));
    QTest::newRow("data type") << "<cell ct=\"4\" dt=\"1\" precision=\"2\"/>" << "dataType" << QVariant(1);
    QTest::newRow("precision") << "<cell ct=\"4\" precision=\"2\"/>" << "precision" << QVariant(2);
    QTest::newRow("fore colour") << "<cell ct=\"4\" foreColor=\"#ff0000\"/>" << "foreColor" << QVariant(QColor(Qt::red));
    // One row covers three attributes: read() yields the colour only when the brush is solid and
    // bgMode is 1, and an invalid variant otherwise.
    QTest::newRow("fill brush") << "<cell ct=\"4\" fillColor=\"#00ff00\" fillStyle=\"solid\" bgMode=\"1\"/>"
                                << "backBrush" << QVariant(QColor(Qt::green));
    QTest::newRow("rotation") << "<cell ct=\"4\" rotation=\"90\"/>" << "rotation" << QVariant(90.0);
    QTest::newRow("text child") << "<cell ct=\"4\"><other>x</other><text>Sum</text></cell>" << "text"
                                << QVariant(QStringLiteral("Sum"));
    // The expected string is the one read() builds from on or off, width and colour. A missing
    // lineWidth gives width 0, and the text inside the border element has no effect.
    QTest::newRow("border without lineWidth")
        << "<cell ct=\"4\"><border pos=\"2\" enabled=\"true\" lineColor=\"#0000ff\">t</border></cell>"
        << "border2" << QVariant(QStringLiteral("on 0 #0000ff"));
    QTest::newRow("border with lineWidth") << "<cell ct=\"4\"><border pos=\"1\" enabled=\"1\" lineWidth=\"0.5\"/></cell>"
                                           << "border1" << QVariant(QStringLiteral("on 0.5 #000000"));
}

void TestCrossTabCellStyle::read()
{
    QFETCH(QString, cell);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    PXReportDef def;
    const PXReportCrossTabCellStyle style = readStyle(def, cell);
    QCOMPARE(style.kind, 4);
    // Stays invalid when no branch below knows the field, so a misspelt name in read_data() fails
    // the comparison instead of passing unnoticed.
    QVariant actual;
    if (field == QLatin1String("alignment"))
        actual = style.alignment;
    else if (field == QLatin1String("formatting"))
        actual = style.formatting;
    else if (field == QLatin1String("format"))
        actual = int(style.format);
    else if (field == QLatin1String("fillChar"))
        actual = QString(style.fillChar);
    else if (field == QLatin1String("dataType"))
        actual = style.dataType;
    else if (field == QLatin1String("precision"))
        actual = style.precision;
    else if (field == QLatin1String("foreColor"))
        actual = style.foreColor;
    else if (field == QLatin1String("backBrush"))
        actual = style.backBrush.style() == Qt::SolidPattern && style.bgMode == 1 ? QVariant(style.backBrush.color())
                                                                                 : QVariant();
    else if (field == QLatin1String("rotation"))
        actual = style.rotation;
    else if (field == QLatin1String("text"))
        actual = style.text;
    else if (field.startsWith(QLatin1String("border"))) {
        // The last digit of the field name is the index of the side: "border2" looks at
        // borders[2].
        const PXReportCrossTabBorder &b = style.borders[field.right(1).toInt()];
        actual = QStringLiteral("%1 %2 %3").arg(b.enabled ? "on" : "off").arg(b.width).arg(b.pen.color().name());
    }
    QCOMPARE(actual, expected);
}

void TestCrossTabCellStyle::cellElementsThatNameNothing()
{
    // Kinds and sides that do not exist are skipped; the element after them still reads.
    PXReportDef def;
    auto *item = static_cast<PXReportCrossTabItem *>(
        readSingleItem(def,
                       QStringLiteral("<crosstab id=\"ct\"><cell ct=\"9\"><text>no</text></cell>"
                                      "<cell ct=\"-1\"><text>no</text></cell>"
                                      "<cell ct=\"8\"><border pos=\"4\" enabled=\"true\"/><border pos=\"-1\" "
                                      "enabled=\"true\"/><text>Total</text></cell></crosstab>"),
                       PXReportItem::CrossTabType));
    QVERIFY(item);
    // Looks at every kind, not just 8, so that a rejected element whose text "no" landed in a
    // neighbouring kind would show up as well.
    for (int kind = 0; kind < PXReportCrossTabItem::CellKindCount; ++kind) {
        QCOMPARE(item->cellStyle(kind).kind, kind);
        QCOMPARE(item->cellStyle(kind).text, kind == 8 ? QStringLiteral("Total") : QString());
        for (const PXReportCrossTabBorder &border : item->cellStyle(kind).borders)
            QVERIFY(!border.enabled);
    }
}

// Every row is read with the fixed text "Fixed" in the cell, so the rows also show when that text
// is used: kind 0 prints it although the value is 7, while kind 4 prints the value 2.5.
void TestCrossTabCellStyle::text_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value's own text") << 4 << "" << QVariant(2.5) << "2.5";
    QTest::newRow("label kind: its fixed text") << 0 << "" << QVariant(7) << "Fixed";
    QTest::newRow("formatted number") << 4 << "dt=\"1\" formatting=\"true\" precision=\"2\"" << QVariant(3) << "3.00";
    QTest::newRow("template") << 5 << "dt=\"1\" formatString=\"= %1 kg\"" << QVariant(12) << "= 12 kg";
    QTest::newRow("blank if zero") << 7 << "dt=\"1\" blankIfZero=\"true\"" << QVariant(0.0) << "";
    QTest::newRow("date format") << 4 << "dt=\"2\" formatString=\"dd.MM.yyyy\"" << QVariant(QDate(2024, 3, 9))
                                 << "09.03.2024";
}

void TestCrossTabCellStyle::text()
{
    QFETCH(int, kind);
    QFETCH(QString, attributes);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    PXReportDef def;
    // The attributes must be filled in last. The template row carries a %1 of its own in
    // formatString, and a later arg() call would replace it; as it stands, "= %1 kg" reaches the
    // style intact and 12 becomes "= 12 kg".
    PXReportCrossTabCellStyle style =
        readStyle(def, QStringLiteral("<cell ct=\"%1\" %2><text>Fixed</text></cell>").arg(kind).arg(attributes), kind);
    style.value = value;
    QCOMPARE(style.cellText(), expected);
}

void TestCrossTabCellStyle::yesNoDot()
{
    PXReportDef def;
    PXReportCrossTabCellStyle style =
        readStyle(def, QStringLiteral("<cell ct=\"4\" dt=\"5\" foreColor=\"#ff0000\"><text>.</text></cell>"));
    // The cell starts at (100, 50) and measures 200 x 100, so its centre is (200, 100).
    const QPoint centre = Cell.center().toPoint();

    CellOutput yes;
    style.value = true;
    style.paint(&yes, Cell, 0);
    // 0.75 mm at 10 pixels per millimetre: a radius of 8 pixels (7.5 rounded).
    QCOMPARE(yes.page().pixelColor(centre), QColor(Qt::red));
    // 6 pixels from the centre lies inside the radius of 8, and the 10 pixels checked next lie
    // outside it, which bounds the dot from both sides without depending on its smoothed rim.
    QCOMPARE(yes.page().pixelColor(centre + QPoint(6, 0)), QColor(Qt::red));
    QVERIFY(isWhite(yes.page(), centre.x() + 10, centre.y()));
    QVERIFY(isWhite(yes.page(), centre.x(), centre.y() - 10));

    // A second output is needed because the first page already carries the red dot.
    CellOutput no;
    style.value = false;
    style.paint(&no, Cell, 0);
    QVERIFY(pageIsBlank(no.page()));
}

void TestCrossTabCellStyle::borders()
{
    PXReportDef def;
    // The checks below tie pos 0 to the top, 2 to the bottom and 3 to the left. Side 3 has a
    // lineWidth but is disabled, which shows that a width alone draws nothing; side 1 is not
    // mentioned at all.
    const PXReportCrossTabCellStyle style = readStyle(
        def, QStringLiteral("<cell ct=\"4\"><border pos=\"0\" enabled=\"true\"/>"
                            "<border pos=\"2\" enabled=\"true\" lineWidth=\"0.5\"/>"
                            "<border pos=\"3\" enabled=\"false\" lineWidth=\"1\"/></cell>"));
    CellOutput output;
    style.paint(&output, Cell, 0);
    const QImage &page = output.page();
    // Top: 1 pixel (no lineWidth gives 0, drawn as 1); bottom: 0.5 mm = 5 pixels; left: off.
    QCOMPARE(inkedRowsAt(page, 200, 40, 60), 1);
    // The bottom edge is at y = 50 + 100 = 150, and the range reaches 10 pixels to either side, so
    // the line is counted in full wherever it lies relative to the edge.
    QCOMPARE(inkedRowsAt(page, 200, 140, 160), 5);
    // The left edge is probed on both sides, at x = 100 and x = 99, because a line drawn along it
    // could fall on either pixel.
    QVERIFY(isWhite(page, 100, 100));
    QVERIFY(isWhite(page, 99, 100));
    QVERIFY(isWhite(page, 300, 100));
}

void TestCrossTabCellStyle::background()
{
    PXReportDef def;
    const PXReportCrossTabCellStyle filled =
        readStyle(def, QStringLiteral("<cell ct=\"4\" fillColor=\"#0000ff\" fillStyle=\"solid\" bgMode=\"1\"/>"));
    CellOutput output;
    filled.paint(&output, Cell, 0);
    // These two points lie 5 pixels inside opposite corners, so both being blue shows that the
    // fill spans the cell; the white point at x = 95 shows that it stops at the left edge.
    QCOMPARE(output.page().pixelColor(105, 55), QColor(Qt::blue));
    QCOMPARE(output.page().pixelColor(295, 145), QColor(Qt::blue));
    QVERIFY(isWhite(output.page(), 95, 55));

    // The brush alone (bgMode other than 1) fills nothing.
    PXReportDef def2;
    PXReportCrossTabCellStyle unfilled =
        readStyle(def2, QStringLiteral("<cell ct=\"4\" fillColor=\"#0000ff\" fillStyle=\"solid\" bgMode=\"2\"/>"));
    // An empty value keeps text off the page, so the blank check speaks for the fill alone.
    unfilled.value = QString();
    CellOutput plain;
    unfilled.paint(&plain, Cell, 0);
    QVERIFY(pageIsBlank(plain.page()));
}

void TestCrossTabCellStyle::nothingOnOutputsThatDoNotDraw_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("null output") << int(PXReportOutput::NullOutput);
    QTest::newRow("text output") << int(PXReportOutput::TextOutput);
    QTest::newRow("html output") << int(PXReportOutput::HtmlOutput);
}

void TestCrossTabCellStyle::nothingOnOutputsThatDoNotDraw()
{
    QFETCH(int, type);
    PXReportDef def;
    // Fill, top border and text would each leave marks on an image output, so a blank page shows
    // that all three are skipped.
    PXReportCrossTabCellStyle style =
        readStyle(def, QStringLiteral("<cell ct=\"4\" fillColor=\"#0000ff\" fillStyle=\"solid\" bgMode=\"1\">"
                                      "<border pos=\"0\" enabled=\"true\"/></cell>"));
    style.value = QStringLiteral("text");
    CellOutput output(type);
    style.paint(&output, Cell, 0);
    QVERIFY(pageIsBlank(output.page()));
}

// Supplies main() and runs the private slots. The moc file is included below it because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestCrossTabCellStyle)
#include "tst_crosstabcellstyle.moc"
