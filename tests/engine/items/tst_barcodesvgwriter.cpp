/*
 * Encodes symbols with zint, turns them into SVG with renderBarcodeSvg() and checks the elements
 * of the document, in places also its exact text. encoded() builds the symbol and applies a test's
 * settings; svgElements() and svgBars() read the document back, and texts() and guardsAt() pick
 * out what the layout tests compare. Rendering also changes the symbol, for instance its quiet
 * zone, so whitespace_width and height have to be read after the render call. Positions are in
 * modules and include border and quiet zone; the MaxiCode test sets a scale of ten and expects
 * everything multiplied by it.
 */
#include <QtTest>

#include <QLocale>
#include <QSet>
#include <cmath>
#include <functional>
#include <memory>
#include <zint.h>

#include "engine/items/pxreportbarcodesvgwriter.h"
#include "tests/support/svgelements.h"

namespace {

using SymbolPointer = std::unique_ptr<zint_symbol, void (*)(zint_symbol *)>;
using Setup = std::function<void(zint_symbol *)>;

// A symbol encoded by zint; null when zint refuses the data.
SymbolPointer encoded(int symbology, const QByteArray &data, const Setup &setup = Setup())
{
    // The deleter travels with the pointer, so the symbol is freed with ZBarcode_Delete wherever
    // the returned pointer ends up.
    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = symbology;
    // The settings have to be in place before ZBarcode_Encode, which reads fields such as height
    // and primary. They come after the symbology, so a setup could even replace that.
    if (setup)
        setup(symbol.get());
    const int result = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                       data.size());
    // Warnings rank below ZINT_ERROR and keep the symbol; only a real error frees it and gives
    // null.
    if (result >= ZINT_ERROR)
        symbol.reset();
    return symbol;
}

bool isDark(const zint_symbol *symbol, int row, int column)
{
    // Eight modules to a byte, the lowest bit first: column 10 is bit 2 of byte 1.
    return (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// One text element of the document, reduced to what the layout tests compare.
struct Text
{
    double x;
    double y;
    double fontSize;
    QString characters;
};

QList<Text> texts(const QList<SvgElement> &elements)
{
    // Keeps the order of the document, which the tests rely on: digits from left to right, an
    // add-on last. The characters are trimmed because the writer sets them on an indented line of
    // their own, so a test about blanks has to look at the elements themselves.
    QList<Text> found;
    for (const SvgElement &e : svgElementsNamed(elements, QStringLiteral("text")))
        found.append({e.number("x"), e.number("y"), e.number("font-size"), e.text.trimmed()});
    return found;
}

// The bars 1 wide and 5 high at y: EAN and UPC guards (and UPC's long outer bars).
QList<double> guardsAt(const QList<SvgElement> &elements, double y)
{
    QList<double> xs;
    for (const QRectF &bar : svgBars(elements)) {
        // Width is not looked at, only position and height. qFuzzyCompare is of no use against
        // zero, so y has to be the lower edge of the bars, such as 50, and not the top of the
        // document.
        if (qFuzzyCompare(bar.y(), y) && qFuzzyCompare(bar.height(), 5.0))
            xs.append(bar.x());
    }
    return xs;
}

} // namespace

class TestBarcodeSvgWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ean13Layout();
    void ean13WithoutText();
    void upcAndEan8Layouts_data();
    void upcAndEan8Layouts();
    void upcALongBars();
    void addonBarsAndText_data();
    void addonBarsAndText();
    void modulesReproduced_data();
    void modulesReproduced();
    void textIsEscapedAndControlsBecomeSpaces();
    void colours_data();
    void colours();
    void maxiCode();
    void boxAroundCode128();
    void bindSeparatesStackedRows_data();
    void bindSeparatesStackedRows();
    void rowsWithOwnHeights();
    void failedEncodingGivesNothing();
};

void TestBarcodeSvgWriter::initTestCase()
{
    // Numbers keep their point whatever the locale says.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestBarcodeSvgWriter::ean13Layout()
{
    // Twelve digits go in and zint adds the check digit, here the 1 at the end of 4006381333931.
    SymbolPointer symbol = encoded(BARCODE_EANX, "400638133393");
    QVERIFY(symbol);
    QCOMPARE(symbol->width, 95);
    const QByteArray svg = renderBarcodeSvg(symbol.get());
    QString error;
    const QList<SvgElement> elements = svgElements(svg, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The quiet zone is written back into the symbol.
    QCOMPARE(symbol->whitespace_width, 10);
    QCOMPARE(symbol->height, 50.0f);

    const SvgElement root = svgElementsNamed(elements, QStringLiteral("svg")).value(0);
    // 95 modules and a quiet zone of 10 on either side make 115; bars of 50 and 9 for the text
    // make 59.
    QCOMPARE(root.attribute("width"), QStringLiteral("115"));
    QCOMPARE(root.attribute("height"), QStringLiteral("59"));
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("desc")).value(0).text.trimmed(), QStringLiteral("4006381333931"));
    // The dark guard modules are 0 and 2, 46 and 48, 92 and 94, each moved right by the quiet zone
    // of 10.
    QCOMPARE(guardsAt(elements, 50), (QList<double>{10, 12, 56, 58, 102, 104}));

    const QList<Text> found = texts(elements);
    QCOMPARE(found.size(), 3);
    // The first digit stands in the quiet zone, 7 left of the bars; the two groups of six are
    // centred 24 and 71 modules into the symbol.
    const QList<double> xs{3, 34, 81};
    const QStringList parts{QStringLiteral("4"), QStringLiteral("006381"), QStringLiteral("333931")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(found.at(i).x, xs.at(i));
        QCOMPARE(found.at(i).y, 59.0);
        QCOMPARE(found.at(i).fontSize, 11.0);
        QCOMPARE(found.at(i).characters, parts.at(i));
    }
    // Written as the plotter does: fixed decimals.
    QVERIFY(svg.contains("<text x=\"3.00\" y=\"59.00\" text-anchor=\"middle\""));
    // The checks above go through parsed numbers, where 11 and 11.0 are the same. These look at
    // the bytes, so a change in the number format or a decimal comma from the locale shows up
    // here.
    QVERIFY(svg.contains("font-family=\"Helvetica\" font-size=\"11.0\" fill=\"#000000\" >"));
    QVERIFY(svg.contains("<rect x=\"10.00\" y=\"50.00\" width=\"1.00\" height=\"5.00\" />"));
    QVERIFY(svg.startsWith("<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC"));
    QVERIFY(svg.endsWith("   </g>\n</svg>\n"));
}

void TestBarcodeSvgWriter::ean13WithoutText()
{
    // show_hrt is set before encoding and turns off the readable text, not the guards.
    SymbolPointer symbol = encoded(BARCODE_EANX, "400638133393", [](zint_symbol *s) { s->show_hrt = 0; });
    QVERIFY(symbol);
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    // With the text hidden the description must not give the number away either, so a fixed phrase
    // takes its place.
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("desc")).value(0).text.trimmed(),
             QStringLiteral("PXReport generated symbol"));
    QCOMPARE(guardsAt(elements, 50), (QList<double>{10, 12, 56, 58, 102, 104}));
    // The layout stays: three texts of spaces, and the room below the bars.
    const QList<SvgElement> textElements = svgElementsNamed(elements, QStringLiteral("text"));
    QCOMPARE(textElements.size(), 3);
    // The untrimmed text is needed here: the blanks that hold the place of the digits are what is
    // checked.
    for (const SvgElement &e : textElements)
        QVERIFY2(e.text.trimmed().isEmpty() && e.text.contains(QLatin1String("      ")), qPrintable(e.text));
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("svg")).value(0).attribute("height"), QStringLiteral("59"));
}

void TestBarcodeSvgWriter::upcAndEan8Layouts_data()
{
    QTest::addColumn<int>("symbology");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("whitespace");
    QTest::addColumn<QList<double>>("guards"); // x of the short bars below the symbol
    QTest::addColumn<QString>("layout");       // x font-size characters of each text

    // EAN-8 keeps zint's quiet zone (none).
    QTest::newRow("EAN-8") << int(BARCODE_EANX) << QByteArray("1234567") << 0
                           << QList<double>{0, 2, 32, 34, 64, 66} << "17 11 1234; 50 11 5670";
    // 51 modules and a quiet zone of 10. The outer digits are smaller, at size 8: the number
    // system digit 5 left of the bars at 10 - 5 = 5, the check digit 4 to the right of them at 10
    // + 51 + 4 = 65. The right guard has three bars, so five are listed.
    QTest::newRow("UPC-E") << int(BARCODE_UPCE) << QByteArray("0123456") << 10
                           << QList<double>{10, 12, 56, 58, 60} << "5 8 0; 34 11 123456; 65 8 5";
    // Thirteen digits with the check digit already in them; the layout is that of EAN-13.
    QTest::newRow("ISBN") << int(BARCODE_ISBNX) << QByteArray("9780306406157") << 10
                          << QList<double>{10, 12, 56, 58, 102, 104} << "3 11 9; 34 11 780306; 81 11 406157";
}

void TestBarcodeSvgWriter::upcAndEan8Layouts()
{
    QFETCH(int, symbology);
    QFETCH(QByteArray, data);
    QFETCH(int, whitespace);
    QFETCH(QList<double>, guards);
    QFETCH(QString, layout);
    SymbolPointer symbol = encoded(symbology, data);
    QVERIFY(symbol);
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    // Read after rendering, since the writer fills in the quiet zone: the setup left it alone, yet
    // UPC-E and ISBN show 10 here.
    QCOMPARE(symbol->whitespace_width, whitespace);
    QCOMPARE(guardsAt(elements, 50), guards);
    QStringList actual;
    for (const Text &t : texts(elements)) {
        QCOMPARE(t.y, 59.0);
        // arg() writes a double without trailing zeros and with a point under any default locale,
        // so 5.00 in the document compares as 5.
        actual << QStringLiteral("%1 %2 %3").arg(t.x).arg(t.fontSize).arg(t.characters);
    }
    QCOMPARE(actual.join(QLatin1String("; ")), layout);
}

void TestBarcodeSvgWriter::upcALongBars()
{
    SymbolPointer symbol = encoded(BARCODE_UPCA, "01234567890");
    QVERIFY(symbol);
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    QCOMPARE(symbol->whitespace_width, 10);

    // The bars of the outer digits and their guards reach down; so do the centre guards.
    QList<QRectF> expected;
    // Adds one expected long bar for each dark run that begins in the modules from up to before.
    // The first condition skips light modules and those that only continue a run; a run is
    // followed to its end even past before. For a run of modules 0 to 0 this gives a bar at 10
    // with width 1.
    const auto stretch = [&](int from, int before) {
        for (int i = from; i < before; ++i) {
            if (!isDark(symbol.get(), 0, i) || (i > from && isDark(symbol.get(), 0, i - 1)))
                continue;
            int j = i;
            while (j < symbol->width && isDark(symbol.get(), 0, j))
                ++j;
            expected.append(QRectF(10 + i, 50, j - i, 5));
        }
    };
    // The left guard takes modules 0 to 2 and the first digit 3 to 9; on the other side the last
    // digit takes 85 to 91 and the guard 92 to 94.
    stretch(0, 11);
    // The centre guards are modules 46 and 48 plus the quiet zone. They are added between the two
    // stretches because the lists are compared in document order.
    expected << QRectF(56, 50, 1, 5) << QRectF(58, 50, 1, 5);
    stretch(85, 96);
    QList<QRectF> longBars;
    for (const QRectF &bar : svgBars(elements)) {
        if (bar.y() == 50.0)
            longBars.append(bar);
    }
    QCOMPARE(longBars, expected);

    QStringList layout;
    for (const Text &t : texts(elements))
        layout << QStringLiteral("%1 %2 %3").arg(t.x).arg(t.fontSize).arg(t.characters);
    // The outer digits stand 5 away from the bars at size 8: 10 - 5 = 5 on the left, 10 + 95 + 5 =
    // 110 on the right.
    QCOMPARE(layout.join(QLatin1String("; ")), QStringLiteral("5 8 0; 37 11 12345; 78 11 67890; 110 8 5"));
}

void TestBarcodeSvgWriter::addonBarsAndText_data()
{
    QTest::addColumn<int>("symbology");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("whitespace");
    QTest::addColumn<double>("addonX");
    QTest::addColumn<QString>("addon");

    QTest::newRow("EAN-13 + 2") << int(BARCODE_EANX) << QByteArray("400638133393+12") << 0 << 124.0 << "12";
    QTest::newRow("EAN-13 + 5") << int(BARCODE_EANX) << QByteArray("400638133393+54321") << 0 << 138.0 << "54321";
    QTest::newRow("EAN-8 + 5") << int(BARCODE_EANX) << QByteArray("1234567+54321") << 0 << 100.0 << "54321";
    // Compare with the row of whitespace 4 below: 126 and 120 differ by the 6 between a quiet zone
    // of 10 and one of 4.
    QTest::newRow("UPC-A + 2") << int(BARCODE_UPCA) << QByteArray("01234567890+12") << 0 << 126.0 << "12";
    QTest::newRow("UPC-E + 5") << int(BARCODE_UPCE) << QByteArray("0123456+54321") << 0 << 94.0 << "54321";
    // With a quiet zone of its own UPC still finds its add-on: short bars and the text above them.
    QTest::newRow("UPC-A + 2, whitespace 4") << int(BARCODE_UPCA) << QByteArray("01234567890+12") << 4 << 120.0 << "12";
    QTest::newRow("UPC-E + 2, whitespace 4") << int(BARCODE_UPCE) << QByteArray("0123456+12") << 4 << 74.0 << "12";
}

void TestBarcodeSvgWriter::addonBarsAndText()
{
    QFETCH(int, symbology);
    QFETCH(QByteArray, data);
    QFETCH(int, whitespace);
    QFETCH(double, addonX);
    QFETCH(QString, addon);
    // A whitespace of 0 leaves the choice of the quiet zone to the writer; another value has to be
    // kept.
    SymbolPointer symbol = encoded(symbology, data, [whitespace](zint_symbol *s) { s->whitespace_width = whitespace; });
    QVERIFY(symbol);
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));

    const QList<Text> found = texts(elements);
    QVERIFY(!found.isEmpty());
    // The add-on comes last, after the digits of the main symbol.
    const Text last = found.last();
    QCOMPARE(last.characters, addon);
    QCOMPARE(last.x, addonX);
    // The text of the add-on stands above its bars, with the baseline at 8 and the bars starting
    // at 10.
    QCOMPARE(last.y, 8.0);
    QCOMPARE(last.fontSize, 11.0);

    // Add-on bars start 10 below the top and reach as far down as the guards; the main bars do not.
    const double x0 = symbol->whitespace_width;
    int addonBars = 0;
    for (const QRectF &bar : svgBars(elements)) {
        // Two digits take 4 + 7 + 2 + 7 = 20 modules and five take 4 + 5 * 7 + 4 * 2 = 47, counted
        // back from the right edge of the symbol.
        if (bar.x() >= x0 + symbol->width - (addon.size() == 2 ? 20 : 47)) {
            ++addonBars;
            QCOMPARE(bar.y(), 10.0);
            // From 10 down to 55, where the guards end as well: 50 + 5.
            QCOMPARE(bar.height(), 45.0);
        } else if (bar.height() != 5.0) {
            // Bars of height 5 are the guards' extensions and are left out; the other main bars
            // run from 0 to 50.
            QCOMPARE(bar.y(), 0.0);
            QCOMPARE(bar.height(), 50.0);
        }
    }
    // The add-on's guard has two bars, each digit two and each separator one: 2 + 2 * 2 + 1 = 7
    // and 2 + 5 * 2 + 4 = 16.
    QCOMPARE(addonBars, addon.size() == 2 ? 7 : 16);
}

void TestBarcodeSvgWriter::modulesReproduced_data()
{
    QTest::addColumn<int>("symbology");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<int>("whitespace");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("options");

    QTest::newRow("Code 128") << int(BARCODE_CODE128) << QByteArray("Pelorin-4711") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("Code 39, whitespace and box") << int(BARCODE_CODE39) << QByteArray("QX 4711") << QByteArray() << 4 << 3
                                                 << int(BARCODE_BOX);
    QTest::newRow("EAN-13 with add-on") << int(BARCODE_EANX) << QByteArray("400638133393+54321") << QByteArray() << 0
                                        << 0 << 0;
    QTest::newRow("UPC-A") << int(BARCODE_UPCA) << QByteArray("01234567890") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("PDF417, rows share the height") << int(BARCODE_PDF417) << QByteArray("Quarrix erasure certificate")
                                                   << QByteArray() << 0 << 0 << 0;
    QTest::newRow("QR code, rows of their own height") << int(BARCODE_QRCODE) << QByteArray("https://quarrix.invalid/u/4711")
                                                       << QByteArray() << 0 << 0 << 0;
    QTest::newRow("Data Matrix") << int(BARCODE_DATAMATRIX) << QByteArray("QX-4711") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("Code 16K, bound rows") << int(BARCODE_CODE16K) << QByteArray("CODE16K TEST 1234567890 ABCDEFGHIJ")
                                          << QByteArray() << 0 << 0 << 0;
    QTest::newRow("Codablock-F") << int(BARCODE_CODABLOCKF) << QByteArray("CODABLOCK F TEST 1234567890")
                                 << QByteArray() << 0 << 0 << 0;
    // The composite takes its linear part from primary; the data holds only the part stacked above
    // it.
    QTest::newRow("EAN composite") << int(BARCODE_EANX_CC) << QByteArray("[99]1234-abcd") << QByteArray("331234567890")
                                   << 0 << 0 << 0;
}

// Every module of the symbol against the document: the centre of a dark module lies in a bar,
// that of a light one in none, and there is one bar per run of dark modules.
void TestBarcodeSvgWriter::modulesReproduced()
{
    QFETCH(int, symbology);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, primary);
    QFETCH(int, whitespace);
    QFETCH(int, border);
    QFETCH(int, options);
    // Captured by reference, which is fine because encoded() calls the setup before it returns.
    SymbolPointer symbol = encoded(symbology, data, [&](zint_symbol *s) {
        s->whitespace_width = whitespace;
        s->border_width = border;
        s->output_options = options;
        if (!primary.isEmpty())
            qstrcpy(s->primary, primary.constData());
    });
    QVERIFY(symbol);
    const zint_symbol *s = symbol.get();
    // Rendering comes before the sums below, since the writer may fill in the quiet zone. For
    // EAN-13 and UPC-A the row gives 0, and x0 would be 10 too small if it were read earlier.
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    const QList<QRectF> bars = svgBars(elements);
    QVERIFY(!bars.isEmpty());

    double fixed = 0;
    int sharing = 0;
    for (int r = 0; r < s->rows; ++r) {
        // A row height of 0 means that the row takes an equal share of what the fixed rows leave
        // of the height. With a height of 50 and ten such rows each gets 5.
        if (s->row_height[r] == 0.0f)
            ++sharing;
        fixed += s->row_height[r];
    }
    const double shared = sharing ? (s->height - fixed) / sharing : 0;
    const double x0 = s->border_width + s->whitespace_width;
    double top = s->border_width;
    QSet<int> barsUsed;
    int runs = 0;
    for (int r = 0; r < s->rows; ++r) {
        const double h = s->row_height[r] == 0.0f ? shared : s->row_height[r];
        const double y = top + h / 2;
        for (int c = 0; c < s->width; ++c) {
            // The centre of a module keeps clear of its edges, where QRectF::contains would also
            // accept the neighbouring bar.
            const QPointF centre(x0 + c + 0.5, y);
            int hit = -1;
            for (int b = 0; b < bars.size() && hit < 0; ++b) {
                // The first bar that contains the point is taken. A frame lies outside the modules
                // and is never hit.
                if (bars.at(b).contains(centre))
                    hit = b;
            }
            const bool dark = isDark(s, r, c);
            // A bar that is too wide shows up here at a light module, one that is too narrow or
            // missing at a dark one.
            QVERIFY2((hit >= 0) == dark, qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
            if (dark) {
                barsUsed.insert(hit);
                if (c == 0 || !isDark(s, r, c - 1))
                    ++runs;
            }
        }
        top += h;
    }
    // A run split into two bars gives more bars than runs, and a bar shared by two rows gives
    // fewer, so only one bar per run passes.
    QCOMPARE(barsUsed.size(), runs);

    const SvgElement root = svgElementsNamed(elements, QStringLiteral("svg")).value(0);
    // The 9 units below the bars are there only if zint set a text and it is to be shown; a QR
    // code has none.
    const double textRoom = s->show_hrt && s->text[0] ? 9 : 0;
    QCOMPARE(root.number("width"), std::ceil(s->width + 2 * x0));
    // Rows may have fractional heights, while the document's size is a whole number rounded up.
    QCOMPARE(root.number("height"), std::ceil(s->height + 2 * s->border_width + textRoom));
}

void TestBarcodeSvgWriter::textIsEscapedAndControlsBecomeSpaces()
{
    SymbolPointer symbol = encoded(BARCODE_CODE128, "A&B<C>");
    QVERIFY(symbol);
    QByteArray svg = renderBarcodeSvg(symbol.get());
    // The text appears twice in the document, in the description and in the text element, and each
    // has to be escaped.
    QVERIFY(svg.contains("<desc>A&amp;B&lt;C&gt;"));
    QVERIFY(svg.contains("         A&amp;B&lt;C&gt;\n"));
    QString error;
    QList<SvgElement> elements = svgElements(svg, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Parsing turns the entities back into characters, which shows that the text was escaped once
    // and not twice.
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("desc")).value(0).text.trimmed(), QStringLiteral("A&B<C>"));
    QCOMPARE(texts(elements).value(0).characters, QStringLiteral("A&B<C>"));

    // A text as zint may leave it: a tab, and UTF-8 beyond ASCII, which stays.
    qstrcpy(reinterpret_cast<char *>(symbol->text), "A\tB\xc3\xa9");
    svg = renderBarcodeSvg(symbol.get());
    elements = svgElements(svg, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(texts(elements).value(0).characters, QString(QStringLiteral("A B") + QChar(0xe9)));
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("desc")).value(0).text.trimmed(), texts(elements).value(0).characters);
}

void TestBarcodeSvgWriter::colours_data()
{
    QTest::addColumn<QByteArray>("foreground");
    QTest::addColumn<QByteArray>("background");
    QTest::addColumn<bool>("usable");

    QTest::newRow("lower case is written upper case") << QByteArray("ff0000") << QByteArray("00ff7f") << true;
    QTest::newRow("foreground with a non-digit") << QByteArray("12345G") << QByteArray("FFFFFF") << false;
    QTest::newRow("foreground of seven characters") << QByteArray("1234567") << QByteArray("FFFFFF") << false;
    QTest::newRow("foreground with alpha") << QByteArray("FF000080") << QByteArray("FFFFFF") << false;
    QTest::newRow("short background") << QByteArray("000000") << QByteArray("FFF") << false;
    QTest::newRow("background with a non-digit") << QByteArray("000000") << QByteArray("FFFFFX") << false;
}

void TestBarcodeSvgWriter::colours()
{
    QFETCH(QByteArray, foreground);
    QFETCH(QByteArray, background);
    QFETCH(bool, usable);
    SymbolPointer symbol = encoded(BARCODE_CODE128, "QX");
    QVERIFY(symbol);
    // The colours are fixed-size arrays in the symbol and qstrcpy does not check the length, so a
    // new row has to fit into them.
    qstrcpy(symbol->fgcolour, foreground.constData());
    qstrcpy(symbol->bgcolour, background.constData());
    const QByteArray svg = renderBarcodeSvg(symbol.get());
    // A colour of the wrong length or with a character that is no hex digit gives no document at
    // all, not one in a default colour.
    QCOMPARE(!svg.isEmpty(), usable);
    if (!usable)
        return;
    // The upper case form is written back into the symbol, not only into the document.
    QCOMPARE(QByteArray(symbol->fgcolour), foreground.toUpper());
    QCOMPARE(QByteArray(symbol->bgcolour), background.toUpper());
    const QList<SvgElement> elements = svgElements(svg);
    // The bars take their colour from the group, so it is the foreground. The first rect is the
    // background, and the texts carry a fill of their own.
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("g")).value(0).attribute("fill"), QStringLiteral("#FF0000"));
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("rect")).value(0).attribute("fill"), QStringLiteral("#00FF7F"));
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("text")).value(0).attribute("fill"), QStringLiteral("#FF0000"));
}

void TestBarcodeSvgWriter::maxiCode()
{
    for (int border : {0, 2}) {
        SymbolPointer symbol = encoded(BARCODE_MAXICODE, "Pelorin 4711", [border](zint_symbol *s) {
            s->scale = 10.0f;
            s->border_width = border;
            s->output_options = border ? BARCODE_BOX : 0;
        });
        QVERIFY(symbol);
        const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
        const double b = border;
        const SvgElement root = svgElementsNamed(elements, QStringLiteral("svg")).value(0);
        // 74 x 72 units with the border added on both sides, times the scale: 740 x 720 without a
        // border, 780 x 760 with one of 2.
        QCOMPARE(root.number("width"), (74 + 2 * b) * 10);
        QCOMPARE(root.number("height"), (72 + 2 * b) * 10);

        const QList<SvgElement> circles = svgElementsNamed(elements, QStringLiteral("circle"));
        QCOMPARE(circles.size(), 6);
        // The discs go from the largest to the smallest, dark and light in turn, so each covers
        // the middle of the one before and rings remain. In another order the large ones would
        // hide the small.
        const double radii[] = {108.5, 89.7, 71.0, 52.2, 33.1, 14.3};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(circles.at(i).attribute("cx"), QString::number((b + 35.76) * 10, 'f', 2));
            QCOMPARE(circles.at(i).attribute("cy"), QString::number((b + 35.6) * 10, 'f', 2));
            QCOMPARE(circles.at(i).number("r"), radii[i]);
            QCOMPARE(circles.at(i).attribute("fill"), i % 2 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000"));
        }
        if (border == 0)
            QCOMPARE(circles.first().attribute("cx"), QStringLiteral("357.60"));

        // One hexagon per dark module, its first corner below the module's centre.
        QSet<QString> expected;
        for (int r = 0; r < symbol->rows; ++r) {
            for (int i = 0; i < symbol->width; ++i) {
                if (!isDark(symbol.get(), r, i))
                    continue;
                // Odd rows are moved right by half a module. For the first module without a
                // border, mx is 1.23 and my is 1.43, so its path starts with M 12.30 24.30.
                const double mx = i * 2.46 + 1.23 + (r % 2 ? 1.23 : 0);
                const double my = r * 2.135 + 1.43;
                expected.insert(QStringLiteral("M %1 %2").arg((b + mx) * 10, 0, 'f', 2).arg((b + my + 1.0) * 10, 0, 'f', 2));
            }
        }
        QSet<QString> starts;
        for (const SvgElement &path : svgElementsNamed(elements, QStringLiteral("path"))) {
            const QString d = path.attribute("d");
            // One start and five lines, closed by Z, make the six corners.
            QCOMPARE(d.count(QLatin1String(" L ")), 5);
            QVERIFY(d.endsWith(QLatin1String(" Z")));
            starts.insert(d.left(d.indexOf(QLatin1String(" L "))));
        }
        // Compared as strings with two decimals and as sets, so the order of the paths does not
        // matter.
        QCOMPARE(starts, expected);

        const QList<QRectF> bars = svgBars(elements);
        if (border == 0) {
            QVERIFY(bars.isEmpty());
        } else {
            const double w = (74 + 2 * b) * 10;
            // The frame in the order top, bottom, left, right. The lower bar starts at (2 + 72) *
            // 10 = 740 and the side bars take the full height of 760.
            QCOMPARE(bars, (QList<QRectF>{QRectF(0, 0, w, 20), QRectF(0, 740, w, 20), QRectF(0, 0, 20, 760),
                                          QRectF(w - 20, 0, 20, 760)}));
        }
    }
}

void TestBarcodeSvgWriter::boxAroundCode128()
{
    SymbolPointer symbol = encoded(BARCODE_CODE128, "PELORIN", [](zint_symbol *s) {
        s->border_width = 2;
        s->output_options = BARCODE_BOX;
    });
    QVERIFY(symbol);
    const double w = symbol->width;
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    const QList<QRectF> bars = svgBars(elements);
    QVERIFY(bars.size() >= 4);
    // The frame is written after the bars of the symbol, so it makes up the last four.
    const QList<QRectF> frame = bars.mid(bars.size() - 4);
    QCOMPARE(frame, (QList<QRectF>{QRectF(0, 0, w + 4, 2), QRectF(0, 52, w + 4, 2), QRectF(0, 0, 2, 54),
                                   QRectF(w + 2, 0, 2, 54)}));
    // The text stands below the frame.
    QCOMPARE(texts(elements).value(0).y, 2 * 2 + 50.0 + 9);
    QCOMPARE(texts(elements).value(0).x, 2 + w / 2);
}

void TestBarcodeSvgWriter::bindSeparatesStackedRows_data()
{
    QTest::addColumn<int>("symbology");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("inset");  // separator starts this far into the symbol
    QTest::addColumn<double>("shorter"); // and is this much shorter than it

    QTest::newRow("Code 16K") << int(BARCODE_CODE16K) << QByteArray("CODE16K TEST 1234567890 ABCDEFGHIJ") << 0.0 << 0.0;
    QTest::newRow("Code 49") << int(BARCODE_CODE49) << QByteArray("CODE 49 TEST 1234567890") << 0.0 << 0.0;
    // The separator leaves 11 units free on the left and 25 - 11 = 14 on the right.
    QTest::newRow("Codablock-F") << int(BARCODE_CODABLOCKF) << QByteArray("CODABLOCK F TEST 1234567890") << 11.0 << 25.0;
}

void TestBarcodeSvgWriter::bindSeparatesStackedRows()
{
    QFETCH(int, symbology);
    QFETCH(QByteArray, data);
    QFETCH(double, inset);
    QFETCH(double, shorter);
    SymbolPointer symbol = encoded(symbology, data, [](zint_symbol *s) {
        s->output_options = BARCODE_BIND;
        s->border_width = 2;
    });
    QVERIFY(symbol);
    // At least two separators are needed to check the distance between them.
    QVERIFY(symbol->rows > 2);
    const int rows = symbol->rows;
    const double w = symbol->width;
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    // The rows are taken to be of equal height, so each boundary is a multiple of h.
    const double h = double(symbol->height) / rows;
    QList<QRectF> separators;
    for (const QRectF &bar : svgBars(elements)) {
        // Bars at the very top or from 2 + height on belong to the outer edge and do not count as
        // separators.
        if (bar.height() == 2.0 && bar.y() > 0 && bar.y() < 2 + symbol->height)
            separators.append(bar);
    }
    QCOMPARE(separators.size(), rows - 1);
    for (int r = 1; r < rows; ++r)
        QCOMPARE(separators.at(r - 1), QRectF(2 + inset, r * h + 2 - 1, w - shorter, 2));
}

void TestBarcodeSvgWriter::rowsWithOwnHeights()
{
    // Asks for a total height of 80, which zint spreads over the rows.
    SymbolPointer symbol = encoded(BARCODE_QRCODE, "QX-4711", [](zint_symbol *s) { s->height = 80; });
    QVERIFY(symbol);
    float sum = 0;
    for (int r = 0; r < symbol->rows; ++r) {
        // No row may be left at 0, or the sum would miss the rows that share the rest.
        QVERIFY(symbol->row_height[r] > 0);
        sum += symbol->row_height[r];
    }
    const QList<SvgElement> elements = svgElements(renderBarcodeSvg(symbol.get()));
    QCOMPARE(symbol->height, sum);
    // Without a border or a text the document is exactly as high as the rows together.
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("svg")).value(0).number("height"), double(sum));
}

void TestBarcodeSvgWriter::failedEncodingGivesNothing()
{
    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = BARCODE_EANX;
    // Letters are not valid for EAN. The symbol is made by hand because encoded() would free it on
    // the error, and here the writer has to meet the failed symbol itself.
    QVERIFY(ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>("abc"), 3) >= ZINT_ERROR);
    QCOMPARE(symbol->rows, 0);
    QVERIFY(renderBarcodeSvg(symbol.get()).isEmpty());
    // A null pointer is accepted and gives an empty result too.
    QVERIFY(renderBarcodeSvg(nullptr).isEmpty());
}

QTEST_MAIN(TestBarcodeSvgWriter)
#include "tst_barcodesvgwriter.moc"
