/*
 * Checks how report labels are read from XML, choose their text, paint, measure themselves and run
 * their conditional code. Most tests parse a small label element into a fresh report definition,
 * then compare the label's data, or paint it on a page image and look for dark pixels. Painting
 * tests hand the definition's options to an output, begin it, paint and end it. Code tests put
 * parameters and variables into the definition and point an evaluator at it before the label or
 * format uses it. Definitions, outputs and evaluators are local to each test function, so rows and
 * tests share no such state.
 */
#include <QtTest>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include "engine/items/pxreportconditionalformat.h"
#include "engine/items/pxreportlabeldata.h"
#include "engine/items/pxreportlabelitem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"

namespace {

// The cast is unchecked, so the element must be a label. A null item stays null through the cast,
// which is why the callers verify the pointer before using it.
PXReportLabelItem *readLabel(PXReportDef &def, const QString &element)
{
    return static_cast<PXReportLabelItem *>(readSingleItem(def, element));
}

// Returns what the definition finds under the id, not the local pointer, so the tests watch the
// same variable that a lookup by name reaches.
PXReportVariable *addVariable(PXReportDef &def, const QString &id, const QString &function, double value)
{
    auto *variable = new PXReportVariable;
    variable->setName(id);
    variable->setFunctionByName(function);
    variable->setValue(value);
    def.addVariable(variable);
    return def.variable(id);
}

// The bounding box of the pixels that are not white inside an area of the image.
QRect inkBox(const QImage &image, const QRect &area = QRect())
{
    // The default argument is a null rectangle and selects the whole image. Any other area is
    // clipped first, so the loops cannot index past a scan line.
    const QRect scan = area.isNull() ? image.rect() : area.intersected(image.rect());
    QRect box;
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        // Reading the line as QRgb values needs an image format with 32 bits per pixel.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = scan.left(); x <= scan.right(); ++x) {
            // The limit is a grey value, with 0 for black and 255 for white. Faint antialiased
            // edges of 160 and above are left out, so the box can be slightly tighter than the
            // drawn glyphs. Uniting with the initially null box yields the first pixel's own
            // rectangle; without any hit the result stays null, which the callers test with
            // isEmpty().
            if (qGray(line[x]) < 160)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A recording output that also ends its painter when a failed check leaves the test early.
class PageOutput : public RecordingOutput
{
public:
    using RecordingOutput::RecordingOutput;
    ~PageOutput() override { deletePainter(); }
};

// The tolerance is inclusive and in pixels: with the default, 10 and 12 are near, 10 and 13 are
// not. It absorbs rounding and antialiasing at glyph edges.
bool near(int a, int b, int tolerance = 2)
{
    return qAbs(a - b) <= tolerance;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row and gets its values through QFETCH;
// column names and types must match on both sides. The initTestCase slot runs before all others.
class TestLabelItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readStyle();
    void backgroundMode_data();
    void backgroundMode();
    void texts_data();
    void texts();
    void childrenEndAtTheLabelsEndTag();
    void paintsTextAndBackground();
    void nullOutputOnlyReceivesTheItem();
    void rotation_data();
    void rotation();
    void autoHeightMeasuresWrappedText();
    void conditionalFormat_data();
    void conditionalFormat();
    void conditionalFormatPerRecord();
    void variableScript_data();
    void variableScript();
    void variableLineAddsTheColumnOfEachRecord();
};

// The tests that measure or paint text rely on this font. A failure here makes Qt Test skip the
// remaining tests, instead of letting a substitute font produce confusing pixel differences.
void TestLabelItem::initTestCase()
{
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("DejaVu Sans")));
}

// Covers two labels: one with nearly every style attribute set to something other than its
// default, and one without attributes that shows the defaults.
void TestLabelItem::readStyle()
{
    PXReportDef def;
    // Size 7 differs from the element's 12, so the checks can tell the inherited family from the
    // size the element overrides.
    QFont defaultFont(QStringLiteral("DejaVu Sans"), 7);
    def.options().setDefaultFont(defaultFont);
    PXReportLabelItem *label = readLabel(
        def, QStringLiteral("<label id=\"l\" posX=\"1\" posY=\"2\" width=\"30\" height=\"6\" fontSize=\"12\""
                            " fontWeight=\"bold\" alignmentH=\"right\" alignmentV=\"bottom\" rotation=\"90\""
                            " wordbreak=\"true\" forecolor=\"#102030\" backcolor=\"yellow\" bgMode=\"fb\""
                            " bgDesign=\"1\" hideRepeated=\"true\" fillchar=\"*x\">Text</label>"));
    QVERIFY(label);
    const PXReportLabelData *d = label->labelData();
    QCOMPARE(d->font.family(), QStringLiteral("DejaVu Sans")); // the report's default font
    QCOMPARE(d->font.pointSize(), 12);
    QCOMPARE(d->font.weight(), int(QFont::Bold));
    // Both attributes end up in one set of flags, so the comparison fails if either the horizontal
    // or the vertical part is missing.
    QCOMPARE(d->alignment, int(Qt::AlignRight | Qt::AlignBottom));
    QCOMPARE(d->rotation, 90);
    QVERIFY(d->wordbreak);
    QCOMPARE(d->textColor, QColor(0x10, 0x20, 0x30));
    QCOMPARE(d->backgroundColor, QColor(Qt::yellow));
    QCOMPARE(d->backgroundMode, 1);
    QVERIFY(d->bgDesign);
    QVERIFY(d->hideRepeated);
    // Only the first character of the attribute counts: "*x" gives '*'.
    QCOMPARE(d->fillChar, QLatin1Char('*'));
    QCOMPARE(label->text(), QStringLiteral("Text"));
    // The style as read is what a failed conditional code brings back.
    QCOMPARE(d->savedStyle.textColor, d->textColor);
    QCOMPARE(d->savedStyle.font, d->font);
    QCOMPARE(d->savedStyle.alignment, d->alignment);

    PXReportLabelItem *plain = readLabel(def, QStringLiteral("<label/>"));
    QVERIFY(plain);
    // An exact comparison: a label without alignment attributes carries the left flag and no
    // vertical flag at all.
    QCOMPARE(plain->labelData()->alignment, int(Qt::AlignLeft));
    QCOMPARE(plain->labelData()->textColor, QColor(Qt::black));
    QCOMPARE(plain->labelData()->backgroundColor, QColor(Qt::white));
}

// The column holds the complete attribute rather than its value, so the first row can leave it out
// altogether. Missing, empty and "tr" give 0, while even an unfamiliar word such as "opaque" gives
// 1.
void TestLabelItem::backgroundMode_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << "" << 0;
    QTest::newRow("empty") << "bgMode=\"\"" << 0;
    QTest::newRow("tr") << "bgMode=\"tr\"" << 0;
    QTest::newRow("fb") << "bgMode=\"fb\"" << 1;
    QTest::newRow("other") << "bgMode=\"opaque\"" << 1;
}

void TestLabelItem::backgroundMode()
{
    QFETCH(QString, attribute);
    QFETCH(int, mode);
    PXReportDef def;
    PXReportLabelItem *label = readLabel(def, QStringLiteral("<label %1>x</label>").arg(attribute));
    QVERIFY(label);
    QCOMPARE(label->labelData()->backgroundMode, mode);
}

// The rows pin down how a text is chosen: first the entry for the current language, then, unless
// the language role is set, the entry for the language code of the report's language. When neither
// exists the text is empty.
void TestLabelItem::texts_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("languageRole");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text, default language") << "<label>Hello</label>" << "00" << "" << false << "Hello";
    // Content outside a tr element is stored under "00" only, so asking for "de" finds nothing and
    // does not fall back to it.
    QTest::newRow("only 00, other language") << "<label>Hello</label>" << "de" << "de" << false << "";
    // With tr="true" the direct content "Own" is dropped, and the only entry is "de", so "00" is
    // empty.
    QTest::newRow("tr ignores own content")
        << "<label tr=\"true\">Own<tr lang=\"de\">Hallo</tr></label>" << "00" << "" << false << "";
    QTest::newRow("tr without lang is 00")
        << "<label tr=\"true\">Own<tr>Hello</tr><tr lang=\"de\">Hallo</tr></label>" << "00" << "" << false << "Hello";
    QTest::newRow("tr current language")
        << "<label tr=\"1\"><tr>Hello</tr><tr lang=\"de\">Hallo</tr></label>" << "de" << "" << false << "Hallo";
    // There is no "fr" entry, so "en_GB" is reduced to "en" and finds "Hi". The next row differs
    // only in the language role, which switches this step off.
    QTest::newRow("language code fallback")
        << "<label tr=\"true\"><tr lang=\"en\">Hi</tr></label>" << "fr" << "en_GB" << false << "Hi";
    QTest::newRow("no fallback with language role")
        << "<label tr=\"true\"><tr lang=\"en\">Hi</tr></label>" << "fr" << "en_GB" << true << "";
    // The cf attribute alone is enough for tr children to be read; no tr attribute is needed.
    QTest::newRow("cf reads the children too")
        << "<label cf=\"true\"><cf>color: red</cf><tr lang=\"00\">Coded</tr></label>" << "00" << "" << false
        << "Coded";
    QTest::newRow("cf child ignored on the plain path")
        << "<label>Plain<cf>color: red</cf></label>" << "00" << "" << false << "Plain";
}

void TestLabelItem::texts()
{
    QFETCH(QString, element);
    QFETCH(QString, current);
    QFETCH(QString, language);
    QFETCH(bool, languageRole);
    QFETCH(QString, expected);
    PXReportDef def;
    PXReportLabelItem *label = readLabel(def, element);
    QVERIFY(label);
    // The languages are set after the label has been read, so text() has to choose when it is
    // called and not while parsing.
    def.options().setCurrentLanguage(current);
    def.options().setLanguage(language);
    def.options().setLanguageRole(languageRole);
    QCOMPARE(label->text(), expected);
    QCOMPARE(label->isEmpty(), expected.isEmpty());
    // The equals sign limits this check to rows with the cf attribute. The last row has a cf child
    // but no attribute, and its code is not looked at.
    if (element.contains(QLatin1String("cf=")))
        QCOMPARE(label->conditionalCode(), QStringLiteral("color: red"));
}

void TestLabelItem::childrenEndAtTheLabelsEndTag()
{
    // Parameters with texts, children the label does not know (with a "tr" inside one), and an
    // empty unknown child before a text: every label ends at its own end tag, so the items after
    // it are all read.
    PXReportDef def;
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<label id=\"a\" hasParameters=\"true\" tr=\"true\" cf=\"true\">"
                            "<par id=\"p1\" type=\"int\">7</par><tr lang=\"de\">Eins</tr>"
                            "<note><tr lang=\"fr\">inner</tr></note><cf>color: blue</cf></label>"
                            "<label id=\"b\" tr=\"true\"><hint/><tr>Zwei</tr></label>"
                            "<label id=\"c\" hasParameters=\"true\"><parameter id=\"q\">x</parameter></label>"
                            "<label id=\"d\">Drei</label>"));
    // A label that stopped at a nested end tag, or read beyond its own, would swallow or lose its
    // neighbours and change this count.
    QCOMPARE(items.size(), 4);
    auto *a = static_cast<PXReportLabelItem *>(items.at(0));
    QCOMPARE(a->id(), QStringLiteral("a"));
    // The type attribute converts the text, so the value is the integer 7 and not the string "7".
    // Without a type, as for "q" below, it stays a string.
    QCOMPARE(a->itemData()->parameters.value(QStringLiteral("p1")), QVariant(7));
    QCOMPARE(a->translation(QStringLiteral("de")), QStringLiteral("Eins"));
    // The "fr" text sits inside an unknown child, so it must not become a translation of the
    // label.
    QCOMPARE(a->translation(QStringLiteral("fr")), QString());
    QCOMPARE(a->conditionalCode(), QStringLiteral("color: blue"));
    auto *b = static_cast<PXReportLabelItem *>(items.at(1));
    QCOMPARE(b->text(), QStringLiteral("Zwei"));
    auto *c = static_cast<PXReportLabelItem *>(items.at(2));
    QCOMPARE(c->itemData()->parameters.value(QStringLiteral("q")), QVariant(QStringLiteral("x")));
    QCOMPARE(c->text(), QString());
    QCOMPARE(items.at(3)->id(), QStringLiteral("d"));
    QCOMPARE(items.at(3)->text(), QStringLiteral("Drei"));
}

void TestLabelItem::paintsTextAndBackground()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 50));
    PXReportLabelItem *label =
        readLabel(def, QStringLiteral("<label id=\"l\" posX=\"10\" posY=\"5\" width=\"40\" height=\"10\" fontName=\"DejaVu Sans\""
                                      " fontSize=\"12\" bgMode=\"fb\" backcolor=\"#00ff00\" forecolor=\"#000000\""
                                      " alignmentH=\"center\" alignmentV=\"center\">HHH</label>"));
    QVERIFY(label);
    PageOutput output(PXReportOutput::ImageOutput, 254); // 10 pixels per mm
    output.setOptions(def.options());
    QVERIFY(output.begin());
    // The point is an offset in millimetres added to the label's own position, which moves the top
    // edge from 5 to 15 mm, or pixel 150.
    label->paintToOutput(&output, QPointF(0, 10));

    const QImage &page = output.page();
    const QRect rect(100, 150, 400, 100); // (10, 5 + 10) mm, 40 x 10 mm
    QCOMPARE(output.items.size(), 1);
    QCOMPARE(output.items.first().rect, QRectF(rect));
    // The probes lie two pixels inside two opposite corners, and the third two pixels outside, so
    // rounding of the edge itself cannot decide the result.
    QCOMPARE(page.pixelColor(rect.left() + 2, rect.top() + 2), QColor(Qt::green));
    QCOMPARE(page.pixelColor(rect.right() - 2, rect.bottom() - 2), QColor(Qt::green));
    QCOMPARE(page.pixelColor(rect.left() - 2, rect.top() - 2), QColor(Qt::white));
    // The text is centred inside the rectangle.
    const QRect ink = inkBox(page);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(rect.contains(ink), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    QVERIFY(near(ink.center().x(), rect.center().x(), 4));
    QVERIFY(near(ink.center().y(), rect.center().y(), 6));
    output.end();
}

// A null output still measures and records the item, but leaves no mark on the page. The
// background is black so that any painting would show up as ink.
void TestLabelItem::nullOutputOnlyReceivesTheItem()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 50));
    PXReportLabelItem *label = readLabel(
        def, QStringLiteral("<label id=\"l\" posX=\"10\" posY=\"5\" width=\"40\" height=\"10\" bgMode=\"fb\""
                            " backcolor=\"#000000\" autoHeight=\"true\">HHH</label>"));
    QVERIFY(label);
    PageOutput output(PXReportOutput::NullOutput, 254);
    output.setOptions(def.options());
    QVERIFY(output.begin());
    label->adjustSizeToOutput(&output);
    QVERIFY(!label->itemData()->adjusted); // the first real output measures again
    QVERIFY(label->itemData()->adjustedSize.height() > 0);
    label->paintToOutput(&output, QPointF());
    QCOMPARE(output.items.size(), 1);
    QCOMPARE(output.items.first().id, QStringLiteral("l"));
    QVERIFY(inkBox(output.page()).isEmpty());
    output.end();
}

void TestLabelItem::rotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::newRow("90") << 90;
    QTest::newRow("180") << 180;
}

// Paints the same label upright and rotated on two pages and compares the ink boxes relative to
// the item's corner. The letters have no symmetry that would hide a turn in the wrong direction.
void TestLabelItem::rotation()
{
    QFETCH(int, rotation);
    const QString element = QStringLiteral("<label id=\"l\" posX=\"20\" posY=\"20\" width=\"40\" height=\"8\""
                                           " fontName=\"DejaVu Sans\" fontSize=\"14\" rotation=\"%1\">LF</label>");
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 100));
    PXReportLabelItem *upright = readLabel(def, element.arg(0));
    QVERIFY(upright);
    PXReportDef rotatedDef;
    rotatedDef.options().setPageSize(QSizeF(100, 100));
    PXReportLabelItem *rotated = readLabel(rotatedDef, element.arg(rotation));
    QVERIFY(rotated);

    PageOutput output(PXReportOutput::ImageOutput, 254);
    output.setOptions(def.options());
    QVERIFY(output.begin());
    // The item's corner in pixels: 20 mm at 10 pixels per mm. Subtracting it makes both boxes
    // relative to the item.
    const QPoint p(200, 200);
    upright->paintToOutput(&output, QPointF());
    const QRect u = inkBox(output.page()).translated(-p);
    // The rotated label needs an empty page, otherwise the second scan would also enclose the
    // upright text.
    output.newPage();
    rotated->paintToOutput(&output, QPointF());
    const QRect r = inkBox(output.page()).translated(-p);
    const QSizeF box = rotated->outputTextRect(&output).size();
    output.end();
    // The edges of an empty box mean nothing, so both paintings must have left ink before they are
    // compared.
    QVERIFY(!u.isEmpty() && !r.isEmpty());

    // QRect's right and bottom are the last pixels inside, hence the -1 in the formulas below. For
    // 90 degrees, a height of 60 and an upright bottom at 49 put the rotated left edge at 60 - 49
    // - 1 = 10. For 180 degrees, a width of 100 and an upright right edge at 79 give 20.
    const int w = qRound(box.width());
    const int h = qRound(box.height());
    // Gathers all measured boxes, since a failed condition alone would not tell which edge is off.
    const QString trace = QStringLiteral("upright %1,%2 %3x%4 rotated %5,%6 %7x%8 box %9x%10")
                              .arg(u.x()).arg(u.y()).arg(u.width()).arg(u.height())
                              .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(w).arg(h);
    if (rotation == 90) {
        // The text's top-left corner goes to (left + text height, top) and the text runs downwards.
        QVERIFY2(near(r.left(), h - u.bottom() - 1) && near(r.top(), u.left()) && near(r.bottom(), u.right()),
                 qPrintable(trace));
    } else {
        // Upside down within a box of the text rectangle's size at the item's top-left corner.
        QVERIFY2(near(r.left(), w - u.right() - 1) && near(r.top(), h - u.bottom() - 1), qPrintable(trace));
        // Half a turn keeps width and height. A quarter turn swaps them, which the top and bottom
        // checks of the other branch cover.
        QVERIFY2(near(r.width(), u.width()) && near(r.height(), u.height()), qPrintable(trace));
    }
}

void TestLabelItem::autoHeightMeasuresWrappedText()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 100));
    PageOutput output(PXReportOutput::ImageOutput, 254);
    output.setOptions(def.options());
    QVERIFY(output.begin());

    const QFont font(QStringLiteral("DejaVu Sans"), 10);
    // The metrics are taken for the output's device, so they use its 254 dpi and not the screen's
    // resolution.
    const QFontMetricsF metrics(font, output.device());
    // Wide enough for one word, too narrow for two: three lines.
    const double widthMM = output.scale().pixelToMM(metrics.horizontalAdvance(QStringLiteral("WWWW WWWW")) - 4);
    PXReportLabelItem *label = readLabel(
        def, QStringLiteral("<label id=\"l\" posX=\"5\" posY=\"5\" width=\"%1\" height=\"4\" fontName=\"DejaVu Sans\""
                            " fontSize=\"10\" wordbreak=\"true\" autoHeight=\"true\">WWWW WWWW WWWW</label>")
                 .arg(widthMM));
    QVERIFY(label);
    label->adjustSizeToOutput(&output);
    QVERIFY(label->itemData()->adjusted);
    // Three line heights plus 0.7 mm, which is 7 pixels here: a line height of 41 would give 130.
    // The height of 4 mm in the element is too small for this, so the label must have grown.
    const double expectedPixels = 3 * metrics.height() + output.scale().mmToPixel(0.7);
    QVERIFY2(qAbs(output.scale().mmToRealPixel(label->currentSizeMM().height()) - expectedPixels) < 3,
             qPrintable(QString::number(label->currentSizeMM().height())));
    QVERIFY(qAbs(label->currentSizeMM().width() - widthMM) < 0.1); // whole pixels

    // Measured once per run: a later text does not change the size.
    const QSizeF measured = label->currentSizeMM();
    // One short word would need a single line, so an unchanged size shows that the second call
    // does not measure again.
    label->setText(QStringLiteral("W"));
    label->adjustSizeToOutput(&output);
    QCOMPARE(label->currentSizeMM(), measured);
    output.end();
}

// The "ok" column is the result of parse(), which is separate from what gets set: a format can
// report failure and still carry a colour from one of its lines.
void TestLabelItem::conditionalFormat_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("foreground"); // empty: not set
    QTest::addColumn<bool>("fontChanged");
    QTest::addColumn<QString>("family");     // empty: not checked
    QTest::addColumn<int>("bold");           // -1: not checked
    QTest::addColumn<int>("pointSize");      // -1: not checked

    QTest::newRow("colour in capitals") << "COLOR: red" << true << "#ff0000" << false << "" << -1 << -1;
    // An unusable value is passed over without an error, unlike an unknown tag. Size 0 in the next
    // row likewise leaves the font at 10 points and unchanged.
    QTest::newRow("unknown colour name") << "color: notacolour" << true << "" << false << "" << -1 << -1;
    QTest::newRow("font size 0") << "font-size: 0" << true << "" << false << "" << -1 << 10;
    QTest::newRow("font size") << "font-size: 14" << true << "" << true << "" << -1 << 14;
    QTest::newRow("unknown tag") << "shadow: 1" << false << "" << false << "" << -1 << -1;
    QTest::newRow("empty tag") << ": red" << false << "" << false << "" << -1 << -1;
    QTest::newRow("blank line") << "color: red\n   " << false << "#ff0000" << false << "" << -1 << -1;
    QTest::newRow("no colon") << "color" << true << "" << false << "" << -1 << -1;
    // The value ends at the second colon, so "Bold" is dropped and only the family remains.
    QTest::newRow("value cut at a colon")
        << "font-family: Liberation Sans: Bold" << true << "" << true << "Liberation Sans" << -1 << -1;
    // Braces mark a script whose result becomes the value; 1 > 0 is true and switches bold on.
    QTest::newRow("script value") << "font-bold: {1 > 0}" << true << "" << true << "" << 1 << -1;
    // Setting bold to false still counts as a font change, although the base font was not bold.
    QTest::newRow("false in capitals") << "font-bold: FALSE" << true << "" << true << "" << 0 << -1;
    // The line goes on with what the failed script left; the label discards the whole format.
    QTest::newRow("script error") << "font-bold: {(}" << false << "" << true << "" << -1 << -1;
    QTest::newRow("lines after an error still apply")
        << "shadow: 1\r\ncolor: blue" << false << "#0000ff" << false << "" << -1 << -1;
    QTest::newRow("variable lines only") << "$V{v} += 1\n$V{v} = 3" << true << "" << false << "" << -1 << -1;
    QTest::newRow("parameter reference") << "color: $P{colour}" << true << "#008000" << false << "" << -1 << -1;
    // The parameter does not exist, so the reference leaves an empty value and the size stays at
    // 10.
    QTest::newRow("empty after references") << "font-size: $P{none}" << true << "" << false << "" << -1 << 10;
    // Inserted parameter text is not examined again, so its braces remain part of the family name.
    // The next two rows check the same for a reference inside a value and for a value used within
    // a script.
    QTest::newRow("a value never becomes a script")
        << "font-family: $P{code}" << true << "" << true << "{ 'Evil' }" << -1 << -1;
    QTest::newRow("a value holding a reference stays text")
        << "font-family: $P{ref}" << true << "" << true << "$V{v}" << -1 << -1;
    QTest::newRow("a value in a script is data")
        << "font-family: { $P{code} }" << true << "" << true << "{ 'Evil' }" << -1 << -1;
}

void TestLabelItem::conditionalFormat()
{
    QFETCH(QString, code);
    QFETCH(bool, ok);
    QFETCH(QString, foreground);
    QFETCH(bool, fontChanged);
    QFETCH(QString, family);
    QFETCH(int, bold);
    QFETCH(int, pointSize);

    PXReportDef def;
    def.addParameter(QStringLiteral("colour"), QStringLiteral("green"));
    def.addParameter(QStringLiteral("code"), QStringLiteral("{ 'Evil' }"));
    def.addParameter(QStringLiteral("ref"), QStringLiteral("$V{v}"));
    addVariable(def, QStringLiteral("v"), QStringLiteral("SUM"), 0);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    PXReportConditionalFormat format;
    // The base font on which the code's font lines build; its 10 points are what the rows expect
    // when a size is ignored.
    format.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QCOMPARE(format.parse(code, &evaluator), ok);
    QCOMPARE(format.isForegroundColorSet(), !foreground.isEmpty());
    if (!foreground.isEmpty())
        QCOMPARE(format.foregroundColor().name(), foreground);
    QCOMPARE(format.isFontChanged(), fontChanged);
    if (!family.isEmpty())
        QCOMPARE(format.font().family(), family);
    // Negative numbers, like the empty family above, mean that the row makes no statement about
    // this property.
    if (bold >= 0)
        QCOMPARE(format.font().bold(), bold == 1);
    if (pointSize >= 0)
        QCOMPARE(format.font().pointSize(), pointSize);
    // Format lines never touch the variables.
    QCOMPARE(def.variable(QStringLiteral("v"))->value().toDouble(), 0.0);
}

// One label passes through all records, so each result depends on the records before it. After the
// third record fails, the fourth gets its new size but black text, because the red of the first
// record was discarded as well.
void TestLabelItem::conditionalFormatPerRecord()
{
    PXReportDef def;
    PXReportLabelItem *label = readLabel(
        def, QStringLiteral("<label id=\"l\" cf=\"true\" fontName=\"DejaVu Sans\" fontSize=\"9\" forecolor=\"black\">"
                            "<tr>Text</tr><cf>color: $P{c}\nfont-size: { if ($P{s} == 0) throw 1; $P{s} }</cf></label>"));
    QVERIFY(label);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    struct Record {
        const char *colour;
        int size;
        const char *expectedColour;
        int expectedSize;
    };
    const Record records[] = {
        {"red", 14, "#ff0000", 14},
        {"", 16, "#ff0000", 16},     // a value the code does not set holds
        {"blue", 0, "#000000", 9},   // the code fails: the style as read comes back
        {"", 12, "#000000", 12},
    };
    for (const Record &record : records) {
        // Adding a parameter under an existing name must replace its value, as the label has to
        // see the current record's colour and size.
        def.addParameter(QStringLiteral("c"), QString::fromLatin1(record.colour));
        def.addParameter(QStringLiteral("s"), record.size);
        label->updateValue(nullptr, &evaluator);
        QCOMPARE(label->textColor().name(), QString::fromLatin1(record.expectedColour));
        QCOMPARE(label->font().pointSize(), record.expectedSize);
    }
}

// Variable lines run in order. Some mistakes end the whole script, others skip only their own
// line; the second variable "w" shows which of the two happened.
void TestLabelItem::variableScript_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("other"); // the variable "w" (start 0)

    // Adding 2.9 to 0 gives 2.9, of which a COUNT variable keeps 2.
    QTest::newRow("count truncates the sum") << "COUNT" << 0.0 << "$V{v} += $P{n}" << 2.0 << 0.0;
    // The operator is the one right after the reference, so the later minus belongs to the
    // expression. In the next row the expression ends at the second equal sign, leaving 4.
    QTest::newRow("minus in an assignment") << "SUM" << 1.0 << "$V{v} = 10 - 3" << 7.0 << 0.0;
    QTest::newRow("two equal signs") << "SUM" << 1.0 << "$V{v} = 4 = 5" << 4.0 << 0.0;
    // Traced from 10: minus 4 is 6, times 3 is 18, divided by 2 is 9. The blank line between them
    // does not stop the script.
    QTest::newRow("operators") << "SUM" << 10.0 << "$V{v} -= 4\n$V{v} *= 3\n\n$V{v} /= 2" << 9.0 << 0.0;
    QTest::newRow("count divided by zero holds") << "COUNT" << 5.0 << "$V{v} /= 0\n$V{w} += 1" << 5.0 << 1.0;
    // The first line has already raised "w" to 1 and is not undone; the last line is not reached,
    // so "v" stays 0.
    QTest::newRow("unknown variable stops")
        << "SUM" << 0.0 << "$V{w} += 1\n$V{nosuch} += 1\n$V{v} += 1" << 0.0 << 1.0;
    QTest::newRow("no operator stops") << "SUM" << 0.0 << "$V{w} 5\n$V{v} += 1" << 0.0 << 0.0;
    QTest::newRow("empty expression stops") << "SUM" << 0.0 << "$V{w} +=\n$V{v} += 1" << 0.0 << 0.0;
    QTest::newRow("leading blank is no variable line") << "SUM" << 0.0 << "  $V{v} += 1\n$V{w} += 2" << 0.0 << 2.0;
    // A failing expression costs only its own line, in contrast to the empty expression above,
    // which stops the script.
    QTest::newRow("script error keeps the value and goes on")
        << "SUM" << 3.0 << "$V{v} += (\n$V{w} += 1" << 3.0 << 1.0;
    QTest::newRow("format lines are passed over") << "SUM" << 0.0 << "color: red\n$V{v} += 2" << 2.0 << 0.0;
    QTest::newRow("variable reference") << "SUM" << 4.0 << "$V{w} = $V{v} * 2" << 4.0 << 8.0;
    // A parameter's text enters the script as data, not as code.
    QTest::newRow("parameter text is data") << "SUM" << 1.0 << "$V{v} += $P{expr}" << 1.0 << 0.0;
}

void TestLabelItem::variableScript()
{
    QFETCH(QString, function);
    QFETCH(double, start);
    QFETCH(QString, code);
    QFETCH(double, expected);
    QFETCH(double, other);

    PXReportDef def;
    def.addParameter(QStringLiteral("n"), 2.9);
    // Run as code, this text would add 2 and turn the start value 1 into 3; the row expects 1.
    def.addParameter(QStringLiteral("expr"), QStringLiteral("1 + 1"));
    PXReportVariable *v = addVariable(def, QStringLiteral("v"), function, start);
    PXReportVariable *w = addVariable(def, QStringLiteral("w"), QStringLiteral("SUM"), 0);
    // The code is escaped so that markup characters in it cannot break the XML; the reader turns
    // them back.
    QString element = QStringLiteral("<label id=\"l\" cf=\"true\"><cf>%1</cf></label>").arg(code.toHtmlEscaped());
    PXReportLabelItem *label = readLabel(def, element);
    QVERIFY(label);
    // XML parsing turns a carriage return with line feed into a single line feed, so the expected
    // code is brought to the same form.
    QCOMPARE(label->conditionalCode(), code.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    label->executeScript(&evaluator);
    QCOMPARE(v->value().toDouble(), expected);
    QCOMPARE(w->value().toDouble(), other);
}

// Follows a running total over the records of a data source. The script is run once per record by
// hand, and the third value, 10, is not visited.
void TestLabelItem::variableLineAddsTheColumnOfEachRecord()
{
    PXReportDef def;
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("size")},
                                      {{QVariant(3)}, {QVariant(4.5)}, {QVariant(10)}});
    def.addDataSource(rows);
    PXReportVariable *total = addVariable(def, QStringLiteral("total"), QStringLiteral("SUM"), 0);
    PXReportLabelItem *label = readLabel(
        def, QStringLiteral("<label id=\"l\" cf=\"1\"><tr>x</tr><cf>$V{total} += $D{rows.size}</cf></label>"));
    QVERIFY(label);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    // Opening already places the source on its first record, so the script adds 3 before next() is
    // called. The second run adds 4.5, which makes 7.5.
    QVERIFY(rows->open());
    label->executeScript(&evaluator);
    QVERIFY(rows->next());
    label->executeScript(&evaluator);
    QCOMPARE(total->value().toDouble(), 7.5);
    // Evaluating the format lines (a new record) does not run the variable lines.
    label->updateValue(nullptr, &evaluator);
    QCOMPARE(total->value().toDouble(), 7.5);
}

// Supplies main(), which creates the application object that fonts and painting need and runs the
// slots. The moc file is included because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestLabelItem)
#include "tst_labelitem.moc"
