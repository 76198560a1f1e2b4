/*
 * Checks the barcode item from its XML element to its pixels. An element is read into a report
 * definition, its value is encoded by zint into an SVG document, and the symbol is painted on a
 * page image or into a PDF. What is expected comes from another route: a zint symbol set up by
 * hand, the bits of its modules, or the SVG painter working from the document. Each check builds
 * its own definition, item and output, so no state passes between checks. Where content is
 * data-driven, the evaluator has to update the item before its document or painting means
 * anything.
 */
#include <QtTest>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <zint.h>

#include "engine/items/pxreportbarcodedata.h"
#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportbarcodesvgpainter.h"
#include "engine/items/pxreportbarcodesvgwriter.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/svgelements.h"

namespace {

using SymbolPointer = std::unique_ptr<zint_symbol, void (*)(zint_symbol *)>;

// The cast is not checked at run time; it relies on BarcodeType being the type asked for. A null
// result stays null through the cast, which is why callers verify the item before they use it.
PXReportBarcodeItem *readBarcode(PXReportDef &def, const QString &element)
{
    return static_cast<PXReportBarcodeItem *>(readSingleItem(def, element, PXReportItem::BarcodeType));
}

// The document zint and the writer give for data and settings written "key=value;...": symbology,
// height, ws, border, options, fg, bg, scale, o1, o2, show, primary.
QByteArray expectedSvg(const QByteArray &data, const QString &settings)
{
    // The deleter is zint's own counterpart to ZBarcode_Create(), so the symbol is released on the
    // early return for an encoding error as well as at the end.
    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    // Stands until a symbology setting replaces it. The row "EAN by default" relies on this: its
    // settings are only "o2=9".
    symbol->symbology = BARCODE_EANX;
    // Later settings overwrite earlier ones, and keys not handled below are passed over without a
    // sign, so a misspelt key leaves zint's default in place. "symbology=20;height=30" takes two
    // rounds: the first sets the symbology to 20, the second the height to 30.
    for (const QString &setting : settings.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = setting.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first '=', so a value may hold further '=' characters, but
        // not a ';', which has already split the settings.
        const QString value = setting.section(QLatin1Char('='), 1);
        const QByteArray latin1 = value.toLatin1();
        if (key == QLatin1String("symbology"))
            symbol->symbology = value.toInt();
        else if (key == QLatin1String("height"))
            symbol->height = value.toFloat();
        else if (key == QLatin1String("ws"))
            symbol->whitespace_width = value.toInt();
        else if (key == QLatin1String("border"))
            symbol->border_width = value.toInt();
        else if (key == QLatin1String("options"))
            symbol->output_options = value.toInt();
        else if (key == QLatin1String("fg"))
            qstrcpy(symbol->fgcolour, latin1.constData());
        else if (key == QLatin1String("bg"))
            qstrcpy(symbol->bgcolour, latin1.constData());
        else if (key == QLatin1String("scale"))
            symbol->scale = value.toFloat();
        else if (key == QLatin1String("o1"))
            symbol->option_1 = value.toInt();
        else if (key == QLatin1String("o2"))
            symbol->option_2 = value.toInt();
        else if (key == QLatin1String("show"))
            symbol->show_hrt = value.toInt();
        else if (key == QLatin1String("primary"))
            qstrcpy(symbol->primary, latin1.constData());
    }
    // Results below ZINT_ERROR are success or warnings, and with those there is still a symbol to
    // render. Only real errors give the empty array, which callers can tell from any document. The
    // length is passed along, so the data need not end at a zero byte.
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), data.size()) >= ZINT_ERROR)
        return QByteArray();
    // The drawing goes through the writer, so comparing an item's document with this one tests
    // which data and settings reached zint, not the layout the writer chooses.
    return renderBarcodeSvg(symbol.get());
}

// Tells bars and text from the background even when that is coloured: yellow has a grey value of
// 223 and does not count as dark. Antialiased edges fall on either side of the middle, so callers
// sample the middle of a module.
bool isDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Returns the smallest rectangle around the pixels that take accepts, or a null rectangle when
// there are none, which callers use as the test for "nothing drawn". A null area means the whole
// image; any other has to lie inside the image, as its pixels are read without clipping. Accepted
// pixels at (2,3) and (5,4) give a box at (2,3) of 4 x 2.
QRect boxOf(const QImage &image, const std::function<bool(QRgb)> &take, const QRect &area = QRect())
{
    const QRect within = area.isNull() ? image.rect() : area;
    QRect box;
    // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            // Uniting with the null box just gives the pixel's own rectangle, so the first hit
            // needs no special case.
            if (take(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Counts a coloured background as well as bars and text, which makes the whole extent of a symbol
// measurable. The comparison includes the alpha value and is exact, so the page has to start as
// opaque white.
bool isPainted(QRgb pixel)
{
    return pixel != qRgb(255, 255, 255);
}

// 10 pixels per millimetre on a page of 60 x 60 mm.
class PageOutput : public RecordingOutput
{
public:
    // A resolution of 254 per inch is 10 per millimetre, so the page is 600 x 600 pixels and the
    // checks turn millimetres into pixels by adding a zero. The page size has to be set before
    // begin(), which starts the page.
    explicit PageOutput(int type = ImageOutput)
        : RecordingOutput(type, 254)
    {
        PXReportOptions small;
        small.setPageSize(QSizeF(60, 60));
        setOptions(small);
        begin();
    }
    // A derived destructor runs before its base's, so the painter goes while the recording
    // output's own members still exist.
    ~PageOutput() override { deletePainter(); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the slot with the same name and "_data". A failed QVERIFY or QCOMPARE returns from the slot
// at once, so code after it may rely on what it checked. Inside a helper it would only leave the
// helper.
class TestBarcodeItem : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void encodingSettings_data();
    void encodingSettings();
    void addonTextOverItsBars_data();
    void addonTextOverItsBars();
    void nothingToEncode_data();
    void nothingToEncode();
    void evaluation_data();
    void evaluation();
    void staticAndFileContentIsNotUpdated();
    void paintsTheEncodedModules();
    void outputTypes_data();
    void outputTypes();
    void rotation180IsTheSymbolUpsideDown();
    void quarterTurns_data();
    void quarterTurns();
    void maxiCodeIsNeverTurned();
    void code93HidesItsCheckCharacters();
    void paintsWhatItsDocumentShows_data();
    void paintsWhatItsDocumentShows();
    void eanWithoutTextKeepsTheRoomBelow();
    void printsIntoAPdf();
};

// The expected text packs the item's settings into one string in the order given beside the
// column, so that a row shows at a glance which of them differ from the defaults. read() has to
// build its text in the same order.
void TestBarcodeItem::read_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("expected"); // type height ws border/width fore back rotation cols vers secure mode showText

    const QString defaults = QStringLiteral("13 0 0 0/0 #000000 #ffffff 0 0 0 0 0 1");
    QTest::newRow("defaults") << "<barcode/>" << defaults;
    QTest::newRow("EAN") << "<barcode barcodeType=\"EAN\"/>" << defaults;
    QTest::newRow("EAN13") << "<barcode barcodeType=\"EAN13\"/>" << defaults;
    QTest::newRow("EANX") << "<barcode barcodeType=\"EANX\"/>" << defaults;
    QTest::newRow("a number") << "<barcode barcodeType=\"20\"/>" << "20 0 0 0/0 #000000 #ffffff 0 0 0 0 0 1";
    // A type that is neither a known name nor a number does not fall back to the default 13 but
    // becomes 0, and so does a known name in the wrong case, as the next row shows.
    QTest::newRow("not a number") << "<barcode barcodeType=\"abc\"/>" << "0 0 0 0/0 #000000 #ffffff 0 0 0 0 0 1";
    QTest::newRow("names are exact") << "<barcode barcodeType=\"ean\"/>" << "0 0 0 0/0 #000000 #ffffff 0 0 0 0 0 1";
    QTest::newRow("heightRatio wins") << "<barcode heightRatio=\"40\" heightFactor=\"30\"/>"
                                      << "13 40 0 0/0 #000000 #ffffff 0 0 0 0 0 1";
    QTest::newRow("heightFactor alone") << "<barcode heightFactor=\"30\"/>" << "13 30 0 0/0 #000000 #ffffff 0 0 0 0 0 1";
    QTest::newRow("everything")
        << "<barcode barcodeType=\"55\" whiteSpace=\"4\" borderType=\"2\" borderWidth=\"3\" foreColor=\"#102030\""
           " backColor=\"yellow\" rotation=\"90\" cols=\"5\" vers=\"7\" secure=\"2\" mode=\"4\" showText=\"false\"/>"
        << "55 0 4 2/3 #102030 #ffff00 90 5 7 2 4 0";
    QTest::newRow("showText 1") << "<barcode showText=\"1\"/>" << defaults;
    // An attribute that is present replaces the default even if its text is not understood: "yes"
    // turns the text off although it is on by default. Empty attributes, in the next row, leave
    // the default alone.
    QTest::newRow("showText yes is false") << "<barcode showText=\"yes\"/>" << "13 0 0 0/0 #000000 #ffffff 0 0 0 0 0 0";
    QTest::newRow("empty attributes are ignored") << "<barcode barcodeType=\"\" showText=\"\" heightRatio=\"\" foreColor=\"\"/>"
                                                  << defaults;
    // An unreadable colour does not keep the default white. QColor::name() gives #000000 for an
    // invalid colour, and the item's document ends up with a black background too, as the encoding
    // rows check.
    QTest::newRow("unreadable colour") << "<barcode backColor=\"no colour\"/>" << "13 0 0 0/0 #000000 #000000 0 0 0 0 0 1";
}

void TestBarcodeItem::read()
{
    QFETCH(QString, element);
    QFETCH(QString, expected);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(def, element);
    QVERIFY(item);
    const PXReportBarcodeData *d = item->barcodeData();
    // Each arg() fills the lowest-numbered place still open, so the calls have to stay in the
    // order of the places. The two colours go in with one call, which fills %6 and %7 together.
    const QString actual = QStringLiteral("%1 %2 %3 %4/%5 %6 %7 %8 %9 %10 %11 %12 %13")
                               .arg(d->barcodeType)
                               .arg(d->heightRatio)
                               .arg(d->whiteSpace)
                               .arg(d->borderType)
                               .arg(d->borderWidth)
                               .arg(d->foreColor.name(), d->backColor.name())
                               .arg(d->rotation)
                               .arg(d->cols)
                               .arg(d->vers)
                               .arg(d->secure)
                               .arg(d->mode)
                               .arg(int(d->showText));
    QCOMPARE(actual, expected);
    QCOMPARE(item->itemType(), 0x20008);
    QCOMPARE(item->tagName(), QStringLiteral("barcode"));
}

// Each row pairs the attributes of an element with the zint settings they should lead to. Settings
// a row does not name are expected to keep zint's own defaults, so a row also fails when the item
// sets something extra that shows in the document.
void TestBarcodeItem::encodingSettings_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("settings"); // what zint is expected to get

    QTest::newRow("EAN by default") << "" << QByteArray("400638133393") << "o2=9";
    QTest::newRow("height") << "barcodeType=\"20\" heightRatio=\"30\"" << QByteArray("QX-4711") << "symbology=20;height=30";
    QTest::newRow("whitespace") << "barcodeType=\"20\" whiteSpace=\"6\"" << QByteArray("QX-4711") << "symbology=20;ws=6";
    // The item's border types are not zint's flags: type 1 becomes output option 2 (bind) and type
    // 2 becomes option 4 (box). The width counts only together with a type, as the row after the
    // box checks.
    QTest::newRow("bind") << "barcodeType=\"20\" borderType=\"1\" borderWidth=\"3\"" << QByteArray("QX-4711")
                          << "symbology=20;options=2;border=3";
    QTest::newRow("box") << "barcodeType=\"20\" borderType=\"2\" borderWidth=\"2\"" << QByteArray("QX-4711")
                         << "symbology=20;options=4;border=2";
    QTest::newRow("border width alone does nothing") << "barcodeType=\"20\" borderWidth=\"5\"" << QByteArray("QX-4711")
                                                     << "symbology=20";
    QTest::newRow("black and white stay zint's") << "barcodeType=\"20\" foreColor=\"#000000\" backColor=\"white\""
                                                 << QByteArray("QX-4711") << "symbology=20";
    // zint takes six hexadecimal digits without the '#', and the mixed case of #00FF7f is expected
    // in lower case.
    QTest::newRow("colours") << "barcodeType=\"20\" foreColor=\"#ff0000\" backColor=\"#00FF7f\"" << QByteArray("QX-4711")
                             << "symbology=20;fg=ff0000;bg=00ff7f";
    QTest::newRow("unreadable background is black") << "barcodeType=\"20\" backColor=\"no colour\""
                                                    << QByteArray("QX-4711") << "symbology=20;bg=000000";
    QTest::newRow("without text") << "barcodeType=\"20\" showText=\"false\"" << QByteArray("QX-4711")
                                  << "symbology=20;show=0";
    // cols and vers share zint's option_2, so only one of them can be passed on. With cols 5 and
    // vers 7 the 7 arrives; the 5 does only when vers is missing. mode and secure share option_1
    // in the same way, with mode going first.
    QTest::newRow("vers wins over cols") << "barcodeType=\"55\" cols=\"5\" vers=\"7\"" << QByteArray("Quarrix unit 4711")
                                         << "symbology=55;o2=7";
    QTest::newRow("cols alone") << "barcodeType=\"55\" cols=\"5\"" << QByteArray("Quarrix unit 4711") << "symbology=55;o2=5";
    QTest::newRow("mode wins over secure") << "barcodeType=\"55\" secure=\"2\" mode=\"4\"" << QByteArray("Quarrix unit 4711")
                                           << "symbology=55;o1=4";
    QTest::newRow("secure alone") << "barcodeType=\"55\" secure=\"2\"" << QByteArray("Quarrix unit 4711")
                                  << "symbology=55;o1=2";
    QTest::newRow("MaxiCode at scale 10 with a primary")
        << "barcodeType=\"57\" mode=\"2\" primary=\"152382802840001\"" << QByteArray("Quarrix unit 4711")
        << "symbology=57;scale=10;o1=2;primary=152382802840001";
    // The two letters after "Gr" take two bytes each in UTF-8. They have to reach zint as those
    // bytes, not converted to Latin-1 on the way.
    QTest::newRow("UTF-8 bytes unchanged") << "barcodeType=\"20\"" << QByteArray("Gr\xc3\xbc\xc3\x9f") << "symbology=20";
    // With option_2 at 1 the document's text includes the two check characters. Keeping them out
    // of sight is left to the painting, checked in code93HidesItsCheckCharacters().
    QTest::newRow("Code 93 with its check characters") << "barcodeType=\"25\"" << QByteArray("ABC") << "symbology=25;o2=1";
    // For the EAN and UPC types option_2 is the gap before the add-on. UPC-A gets 11, while UPC-E
    // and EAN get 9.
    QTest::newRow("UPC-A add-on gap") << "barcodeType=\"34\"" << QByteArray("01234567890+12") << "symbology=34;o2=11";
    QTest::newRow("UPC-E add-on gap") << "barcodeType=\"37\"" << QByteArray("0123456+12") << "symbology=37;o2=9";
}

void TestBarcodeItem::encodingSettings()
{
    QFETCH(QString, attributes);
    QFETCH(QByteArray, code);
    QFETCH(QString, settings);
    PXReportDef def;
    // The code is escaped because it becomes an XML attribute; a quote or an ampersand would
    // otherwise end the value or spoil the element.
    PXReportBarcodeItem *item = readBarcode(
        def, QStringLiteral("<barcode %1 code=\"%2\"/>").arg(attributes, QString::fromUtf8(code).toHtmlEscaped()));
    QVERIFY(item);
    const QByteArray expected = expectedSvg(code, settings);
    // Without this, settings that zint refuses would give two empty documents, and the comparison
    // would pass without having tested anything.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(item->svg(), expected);
    // The document is asked for before and after an explicit encode(): svg() has to work without
    // that call, and encoding again must not change the result.
    QVERIFY(item->encode());
    QCOMPARE(item->svg(), expected);
}

void TestBarcodeItem::addonTextOverItsBars_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");

    QTest::newRow("EAN-13 + 2") << "13" << "400638133393+12";
    QTest::newRow("EAN-13 + 5") << "13" << "400638133393+54321";
    QTest::newRow("EAN-8 + 2") << "13" << "1234567+12";
    QTest::newRow("EAN-8 + 5") << "13" << "1234567+54321";
    QTest::newRow("UPC-A + 2") << "34" << "01234567890+12";
    QTest::newRow("UPC-A + 5") << "34" << "01234567890+54321";
    QTest::newRow("UPC-E + 2") << "37" << "0123456+12";
    QTest::newRow("UPC-E + 5") << "37" << "0123456+54321";
    QTest::newRow("ISBN + 2") << "69" << "9780306406157+12";
}

// The text of an add-on has to stand centred over the add-on's bars, whatever the gap between them
// and the main symbol. The bars are found by their position in the document, not by counting
// modules.
void TestBarcodeItem::addonTextOverItsBars()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(def, QStringLiteral("<barcode barcodeType=\"%1\" code=\"%2\"/>").arg(type, code));
    QVERIFY(item);
    const QList<SvgElement> elements = svgElements(item->svg());
    // The limits start the wrong way round, so the first bar found replaces both. If no bar
    // qualifies, left stays greater than right and the check after the loop fails.
    double left = 1e9;
    double right = -1e9;
    for (const QRectF &bar : svgBars(elements)) {
        // Bars of the add-on start ten units lower than those of the main symbol, which leaves
        // room for their text above. That start is what singles them out here.
        if (bar.y() == 10.0) {
            left = qMin(left, bar.left());
            right = qMax(right, bar.right());
        }
    }
    QVERIFY(left < right);
    // Relies on the writer putting the add-on's text last; the next check confirms it by its
    // content, "12" for "400638133393+12".
    const SvgElement addon = svgElementsNamed(elements, QStringLiteral("text")).last();
    QCOMPARE(addon.text.trimmed(), code.section(QLatin1Char('+'), 1));
    // The text's x is compared with the middle of the bars, half a unit either way. For bars from
    // 120 to 140 the text may stand from 129.5 to 130.5.
    QVERIFY2(qAbs(addon.number("x") - (left + right) / 2) <= 0.5,
             qPrintable(QStringLiteral("text at %1, bars %2 to %3").arg(addon.number("x")).arg(left).arg(right)));
}

// Two ways to have no symbol: the item holds no code at all, or it holds one that zint refuses
// with these settings. isEmpty() is true only for the first, though the painting comes out blank
// for both.
void TestBarcodeItem::nothingToEncode_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("empty");

    QTest::newRow("no code") << "<barcode posX=\"1\" posY=\"1\" width=\"40\" height=\"20\"/>" << true;
    QTest::newRow("empty code") << "<barcode code=\"\" posX=\"1\" posY=\"1\" width=\"40\" height=\"20\"/>" << true;
    QTest::newRow("data EAN refuses") << "<barcode code=\"abc\" posX=\"1\" posY=\"1\" width=\"40\" height=\"20\"/>" << false;
    QTest::newRow("whitespace zint refuses")
        << "<barcode barcodeType=\"20\" whiteSpace=\"1000\" code=\"QX\" posX=\"1\" posY=\"1\" width=\"40\" height=\"20\"/>"
        << false;
    QTest::newRow("primary longer than zint holds")
        << QStringLiteral("<barcode barcodeType=\"130\" primary=\"%1\" code=\"[99]1234\" posX=\"1\" posY=\"1\" width=\"40\""
                          " height=\"20\"/>")
               .arg(QString(200, QLatin1Char('1')))
        << false;
}

// An item without a symbol must neither paint nor report an error, yet still take its place in the
// output.
void TestBarcodeItem::nothingToEncode()
{
    QFETCH(QString, element);
    QFETCH(bool, empty);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(def, element);
    QVERIFY(item);
    QCOMPARE(item->isEmpty(), empty);
    QVERIFY(item->svg().isEmpty());
    QVERIFY(!item->encode());

    // The evaluator may be null here because the elements name no data-driven resource.
    PageOutput output;
    item->updateValue(&output, nullptr);
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(boxOf(output.page(), isPainted).isNull());
    QCOMPARE(output.items.size(), 1);
    // The item is recorded with its full rectangle although nothing was drawn: 1, 1, 40 and 20 mm
    // at 10 pixels a millimetre.
    QCOMPARE(output.items.first().rect, QRectF(10, 10, 400, 200));
    // Not reported anywhere.
    QVERIFY(def.errorRecord()->isOK());
}

// The second record's value holds both kinds of quotes, so a way of putting values into a template
// or a script that does not treat quotes properly shows up in the second round.
void TestBarcodeItem::evaluation_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("values"); // after the first and the second record

    QTest::newRow("datasource") << "<barcode barcodeType=\"20\" resource=\"datasource\">$D{units.serial}</barcode>"
                                << QStringList{"WD-0001", "O'Neil \"2\""};
    QTest::newRow("datasource, bare reference") << "<barcode barcodeType=\"20\" resource=\"datasource\">units.serial</barcode>"
                                                << QStringList{"WD-0001", "O'Neil \"2\""};
    QTest::newRow("param") << "<barcode barcodeType=\"20\" resource=\"param\">lot</barcode>"
                           << QStringList{"L-17", "L-17"};
    QTest::newRow("tpl keeps the quotes of its values")
        << "<barcode barcodeType=\"20\" resource=\"tpl\">SN-$D{units.serial}/$P{lot}</barcode>"
        << QStringList{"SN-WD-0001/L-17", "SN-O'Neil \"2\"/L-17"};
    // Only the value's length enters the result, so quotes counted twice or lost would show:
    // WD-0001 has 7 characters, and O'Neil "2" has 10 with its blank and quotes.
    QTest::newRow("exp") << "<barcode barcodeType=\"20\" resource=\"exp\">'X-' + $D{units.serial}.length</barcode>"
                         << QStringList{"X-7", "X-10"};
    // The angle brackets are escaped for the XML only; the script sees "<" and ">" as ordinary
    // strings around the value.
    QTest::newRow("exp with a quote in the value")
        << "<barcode barcodeType=\"20\" resource=\"exp\">\"&lt;\" + $D{units.serial} + \"&gt;\"</barcode>"
        << QStringList{"<WD-0001>", "<O'Neil \"2\">"};
    QTest::newRow("other kinds change nothing") << "<barcode barcodeType=\"20\" code=\"fixed\" resource=\"var\">x</barcode>"
                                                << QStringList{"fixed", "fixed"};
}

void TestBarcodeItem::evaluation()
{
    QFETCH(QString, element);
    QFETCH(QStringList, values);
    PXReportDef def;
    auto *units = new MemoryDataSource(QStringLiteral("units"), {QStringLiteral("serial")},
                                       {{QVariant(QStringLiteral("WD-0001"))}, {QVariant(QStringLiteral("O'Neil \"2\""))}});
    def.addDataSource(units);
    def.addParameter(QStringLiteral("lot"), QStringLiteral("L-17"));
    PXReportBarcodeItem *item = readBarcode(def, element);
    QVERIFY(item);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    // The source has to be open before first() and next() can move through its records. The item
    // reads whichever record is current at the time of updateValue().
    QVERIFY(units->open());

    // Two rounds are needed to catch a symbol left over from before: in the second, a document
    // kept from the first record would no longer match the value.
    for (int record = 0; record < 2; ++record) {
        QVERIFY(record == 0 ? units->first() : units->next());
        item->updateValue(nullptr, &evaluator);
        QCOMPARE(item->itemData()->value.value().toString(), values.at(record));
        // The symbol belongs to the current value.
        QCOMPARE(item->svg(), expectedSvg(values.at(record).toUtf8(), QStringLiteral("symbology=20")));
    }
    QVERIFY(def.errorRecord()->isOK());
}

// For static and file content updateValue() has to leave everything alone: the code stays "A"
// although the element's text refers to x, and the position stays 0 although dynPosX would give
// 12. The second half runs a data-driven item with the same parameter, to show that the value and
// position do change there.
void TestBarcodeItem::staticAndFileContentIsNotUpdated()
{
    for (const char *resource : {"static", "file"}) {
        PXReportDef def;
        def.addParameter(QStringLiteral("x"), 12);
        PXReportBarcodeItem *item = readBarcode(
            def, QStringLiteral("<barcode barcodeType=\"20\" resource=\"%1\" code=\"A\" dynPosX=\"$P{x}\">$P{x}</barcode>")
                     .arg(QLatin1String(resource)));
        QVERIFY(item);
        const QByteArray svg = item->svg();
        PXReportEvaluator evaluator;
        evaluator.setReportDef(&def);
        item->updateValue(nullptr, &evaluator);
        QCOMPARE(item->itemData()->value.value().toString(), QStringLiteral("A"));
        QCOMPARE(item->svg(), svg);
        // Not even the base's update runs.
        QCOMPARE(item->itemData()->dynamicPosition.x(), 0.0);
    }

    // A data-driven one gets both.
    PXReportDef def;
    def.addParameter(QStringLiteral("x"), 12);
    PXReportBarcodeItem *item =
        readBarcode(def, QStringLiteral("<barcode barcodeType=\"20\" resource=\"param\" dynPosX=\"$P{x}\">x</barcode>"));
    QVERIFY(item);
    // A data-driven item has no value before its first update, so there is nothing to encode yet
    // and the document is empty.
    QVERIFY(item->svg().isEmpty());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    item->updateValue(nullptr, &evaluator);
    QCOMPARE(item->itemData()->value.value().toInt(), 12);
    QVERIFY(!item->svg().isEmpty());
    QCOMPARE(item->itemData()->dynamicPosition.x(), 12.0);
}

// Compares the painted page module by module with the bits of a symbol encoded separately, so
// neither the writer nor the SVG painter supplies what is expected.
void TestBarcodeItem::paintsTheEncodedModules()
{
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(
        def, QStringLiteral("<barcode barcodeType=\"20\" whiteSpace=\"4\" code=\"PELORIN-4711\" posX=\"2\" posY=\"3\""
                            " width=\"10\" height=\"40\"/>"));
    QVERIFY(item);
    // A dynamic position is forced on the item to show that painting leaves it out; otherwise the
    // symbol would lie 50 pixels further right and down.
    item->itemData()->hasDynamicPosition = true;
    item->itemData()->dynamicPosition = QPointF(5, 5);
    const SvgElement root = svgElementsNamed(svgElements(item->svg()), QStringLiteral("svg")).value(0);
    // The document's width in units includes the four modules of whitespace on each side, so it is
    // eight more than the width of the bare symbol.
    const int width = root.attribute("width").toInt();
    // Three pixels per module: the width decides.
    item->setSize(QSizeF(width * 0.3, 40));
    PageOutput output;
    item->updateValue(&output, nullptr);
    item->paintToOutput(&output, QPointF(1, 2));
    // The item's own rectangle: its position and the origin, nothing dynamic.
    const QRectF rect(30, 50, width * 3, 400);
    // The item's position (2, 3) and the origin (1, 2) add up to (3, 5) mm, which is pixel (30,
    // 50).
    QCOMPARE(output.items.value(0).rect, rect);

    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = BARCODE_CODE128;
    QVERIFY(ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>("PELORIN-4711"), 12) < ZINT_ERROR);
    // One row of pixels is enough, as the bars run straight down: 25 units below the top at 3
    // pixels each, well inside the bars and above the text.
    const int y = 50 + 25 * 3;
    for (int c = 0; c < symbol->width; ++c) {
        // zint packs the modules of a row into bits, lowest bit first. Module 11 is bit 3 of byte
        // 1.
        const bool dark = (symbol->encoded_data[0][c >> 3] >> (c & 7)) & 1;
        // Skips the four modules of whitespace and takes the middle of a module's three pixels,
        // away from its edges. Module 0 is read at 30 + 12 + 1 = 43.
        const int x = 30 + (4 + c) * 3 + 1;
        QVERIFY2(isDark(output.page().pixel(x, y)) == dark, qPrintable(QStringLiteral("module %1").arg(c)));
    }
    // Quiet zones on both sides, and nothing outside the symbol.
    for (int x : {30, 30 + 11, 30 + (4 + symbol->width) * 3 + 1})
        QVERIFY(!isDark(output.page().pixel(x, y)));
    // The background may fill the rectangle but must not reach past it.
    QVERIFY(rect.contains(boxOf(output.page(), isPainted)));
}

void TestBarcodeItem::outputTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("draws");
    // Runs through all types from 0 to 16, so that those which must not draw are checked as well
    // as those which must.
    for (int type = 0; type <= 16; ++type) {
        const bool draws = type <= 3 || type == 5 || type == 6 || type == 16;
        QTest::addRow("type %d", type) << type << draws;
    }
}

void TestBarcodeItem::outputTypes()
{
    QFETCH(int, type);
    QFETCH(bool, draws);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(
        def, QStringLiteral("<barcode id=\"bc\" barcodeType=\"20\" code=\"QX\" posX=\"1\" posY=\"2\" width=\"30\" height=\"15\"/>"));
    QVERIFY(item);
    PageOutput output(type);
    item->paintToOutput(&output, QPointF(0, 0));
    QCOMPARE(!boxOf(output.page(), isDark).isNull(), draws);
    // Recording does not depend on drawing: even an output type for which the item paints nothing
    // gets it once, with its id and rectangle.
    QCOMPARE(output.items.size(), 1);
    QCOMPARE(output.items.first().id, QStringLiteral("bc"));
    QCOMPARE(output.items.first().rect, QRectF(10, 20, 300, 150));
}

// Paints the same element upright and turned, each on its own page, and compares every pixel with
// the one opposite. The width makes that exact comparison possible: "PELORIN" in Code 128 has 112
// modules, and 336 pixels give each of them exactly three.
void TestBarcodeItem::rotation180IsTheSymbolUpsideDown()
{
    const QString element = QStringLiteral("<barcode barcodeType=\"20\" code=\"PELORIN\" showText=\"false\" backColor=\"yellow\""
                                           " posX=\"5\" posY=\"5\" width=\"33.6\" height=\"25\" rotation=\"%1\"/>");
    PXReportDef def;
    PXReportBarcodeItem *upright = readBarcode(def, element.arg(0));
    PXReportDef def180;
    PXReportBarcodeItem *turned = readBarcode(def180, element.arg(180));
    QVERIFY(upright && turned);
    PageOutput first;
    upright->paintToOutput(&first, QPointF(0, 0));
    PageOutput second;
    turned->paintToOutput(&second, QPointF(0, 0));

    const QRect rect(50, 50, 336, 250);
    QVERIFY(rect.contains(boxOf(first.page(), isPainted)));
    QVERIFY(rect.contains(boxOf(second.page(), isPainted)));
    // Two pages without any bars would also match when turned, so the first has to show some.
    QVERIFY(!boxOf(first.page(), isDark).isNull());
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const QRgb a = first.page().pixel(rect.left() + x, rect.top() + y);
            // right() and bottom() are the last pixels inside the rectangle, so x = 0 at column 50
            // is compared with column 385, and x = 335 the other way round.
            const QRgb b = second.page().pixel(rect.right() - x, rect.bottom() - y);
            if (a != b)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
}

void TestBarcodeItem::quarterTurns_data()
{
    QTest::addColumn<int>("rotation");
    // Corners are inclusive. For 90 degrees the pivot is (130, 130), and the symbol is first moved
    // down by 30; a point (x, y) then lands at (230 - y, x). The upright symbol covers x from 100
    // to 271 and y from 100 to 160, which gives columns 70 to 129 and rows 100 to 270.
    QTest::addColumn<QRect>("painted");

    // The rectangle is (100, 100) 200 x 60 pixels; the symbol fills its height, 3 pixels a unit,
    // and is 171 wide. A quarter turn pivots at half the height; three quarters also move by
    // twice the width.
    QTest::newRow("90") << 90 << QRect(QPoint(70, 100), QPoint(129, 270));
    // Here the sine is -1, so the pivot is (70, 70), and the symbol is first moved left by 400. A
    // point (x, y) lands at (y, 540 - x), which gives columns 100 to 159 and rows 269 to 439, well
    // below the item's own rectangle.
    QTest::newRow("270") << 270 << QRect(QPoint(100, 269), QPoint(159, 439));
}

void TestBarcodeItem::quarterTurns()
{
    QFETCH(int, rotation);
    QFETCH(QRect, painted);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(
        def, QStringLiteral("<barcode barcodeType=\"20\" code=\"AB\" showText=\"false\" heightRatio=\"20\" backColor=\"yellow\""
                            " posX=\"10\" posY=\"10\" width=\"20\" height=\"6\" rotation=\"%1\"/>")
                 .arg(rotation));
    QVERIFY(item);
    // The expected boxes rest on this width: start, two characters and check character at 11
    // modules each and the stop at 13 make 57, and 57 units at 3 pixels are 171.
    QCOMPARE(svgElementsNamed(svgElements(item->svg()), QStringLiteral("svg")).value(0).attribute("width"),
             QStringLiteral("57"));
    PageOutput output;
    item->paintToOutput(&output, QPointF(0, 0));
    const QRect box = boxOf(output.page(), isPainted);
    // Each edge may be off by one pixel, which allows for rounding at the border of the turned
    // symbol.
    QVERIFY2(qAbs(box.left() - painted.left()) <= 1 && qAbs(box.top() - painted.top()) <= 1
                 && qAbs(box.right() - painted.right()) <= 1 && qAbs(box.bottom() - painted.bottom()) <= 1,
             qPrintable(QStringLiteral("painted %1,%2 to %3,%4")
                            .arg(box.left())
                            .arg(box.top())
                            .arg(box.right())
                            .arg(box.bottom())));
}

// Both rotations have to give the same upright box. The yellow background makes the full extent of
// the symbol visible to isPainted().
void TestBarcodeItem::maxiCodeIsNeverTurned()
{
    for (int rotation : {0, 90}) {
        PXReportDef def;
        PXReportBarcodeItem *item = readBarcode(
            def, QStringLiteral("<barcode barcodeType=\"57\" code=\"Quarrix unit 4711\" backColor=\"yellow\" posX=\"5\""
                                " posY=\"5\" width=\"30\" height=\"10\" rotation=\"%1\"/>")
                     .arg(rotation));
        QVERIFY(item);
        PageOutput output;
        item->paintToOutput(&output, QPointF(0, 0));
        // 740 x 720 scaled into 300 x 100 with the proportions kept, at the top-left corner.
        const QRect box = boxOf(output.page(), isPainted);
        // The height decides the scale: 100 / 720 is about 0.139, which makes the 740 units of
        // width 102.8 pixels, so 103 with a pixel to spare. Turned by 90 degrees, the box would
        // lie elsewhere.
        QVERIFY2(qAbs(box.left() - 50) <= 1 && qAbs(box.top() - 50) <= 1 && qAbs(box.width() - 103) <= 1
                     && qAbs(box.height() - 100) <= 1,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.left()).arg(box.top()).arg(box.width()).arg(box.height())));
        // Rings and hexagons are there.
        QVERIFY(!boxOf(output.page(), isDark).isNull());
    }
}

void TestBarcodeItem::code93HidesItsCheckCharacters()
{
    PXReportDef def;
    PXReportBarcodeItem *item =
        readBarcode(def, QStringLiteral("<barcode barcodeType=\"25\" code=\"ABC\" posX=\"0\" posY=\"0\" width=\"40\" height=\"20\"/>"));
    QVERIFY(item);
    // A copy, as the check characters are cut out of it below. The replaced text has to match the
    // writer's indentation and line end exactly; if it does not, nothing is replaced, the expected
    // picture keeps the check characters and the comparison fails.
    QByteArray svg = item->svg();
    // The document has the text with its two check characters ...
    QCOMPARE(svgElementsNamed(svgElements(svg), QStringLiteral("text")).value(0).text.trimmed(), QStringLiteral("ABCHK"));
    PageOutput output;
    item->paintToOutput(&output, QPointF(0, 0));

    // ... and the painting shows the data only, in the document's font.
    svg.replace("         ABCHK\n", "         ABC\n");
    // Same size and white ground as the output's page, because the comparison at the end covers
    // the whole image and not just the symbol.
    QImage expected(output.page().size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    PXReportBarcodeSvgPainter(&painter, svg, QRectF(0, 0, 400, 200)).paint(true);
    // The painter has to be finished with the image before the image is compared.
    painter.end();
    QCOMPARE(output.page(), expected);
}

// The item paints from the shapes of its document without writing and reading the document: the
// same pixels as the SVG painter draws from the document, for every family's layout, colours,
// borders, turnings, hidden texts and targets of either proportion, the text in the font the
// document names (not the report's, which a stored format never asked for).
void TestBarcodeItem::paintsWhatItsDocumentShows_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QSize>("target");

    // The place only makes the element complete. The symbol is drawn into the row's target, not
    // into this rectangle.
    const QString place = QStringLiteral(" posX=\"0\" posY=\"0\" width=\"50\" height=\"20\"");
    // Every attribute string starts with a blank, since it is joined directly to the place before
    // it.
    const auto row = [&](const char *name, const QString &attributes, const QSize &target = QSize(400, 160)) {
        QTest::newRow(name) << QStringLiteral("<barcode%1%2/>").arg(place, attributes) << target;
    };
    row("Code 128", QStringLiteral(" barcodeType=\"20\" code=\"SN-ABC-123\""));
    row("Code 128 in a tall target", QStringLiteral(" barcodeType=\"20\" code=\"SN-ABC-123\""), QSize(123, 301));
    // Has more modules than pixels across, so the two ways of painting have to agree on partly
    // covered pixels too.
    row("Code 128 in a small target", QStringLiteral(" barcodeType=\"20\" code=\"SN-ABC-123\""), QSize(37, 11));
    // The value read is "A&B <c>". The document has to escape it and its reader to undo that,
    // while the item's direct way never does, so both have to end with the same text.
    row("Code 128 of an ampersand", QStringLiteral(" barcodeType=\"20\" code=\"A&amp;B &lt;c&gt;\""));
    row("EAN-13 with add-on", QStringLiteral(" code=\"400638133393+12345\""));
    row("EAN-8", QStringLiteral(" code=\"1234567\""));
    row("EAN-13 without text", QStringLiteral(" code=\"400638133393\" showText=\"false\""));
    row("UPC-A with add-on", QStringLiteral(" barcodeType=\"34\" code=\"72527273070+12\""));
    row("UPC-E", QStringLiteral(" barcodeType=\"37\" code=\"0123456\""));
    row("Code 93", QStringLiteral(" barcodeType=\"25\" code=\"ABC\""));
    row("coloured with a box", QStringLiteral(" barcodeType=\"20\" code=\"12\" foreColor=\"#a03010\" backColor=\"#e0f0ff\""
                                              " borderType=\"2\" borderWidth=\"3\" whiteSpace=\"4\" heightRatio=\"33\""));
    row("stacked with bind", QStringLiteral(" barcodeType=\"55\" code=\"stacked rows of a PDF417\" borderType=\"1\" borderWidth=\"2\""));
    row("Codablock-F with bind", QStringLiteral(" barcodeType=\"74\" code=\"CODABLOCK F 1234567890\" borderType=\"1\" borderWidth=\"1\""));
    row("QR code", QStringLiteral(" barcodeType=\"58\" code=\"SN-ABC-123\""));
    row("turned by 90", QStringLiteral(" barcodeType=\"20\" code=\"SN-1\" rotation=\"90\""));
    row("turned by 180", QStringLiteral(" barcodeType=\"20\" code=\"SN-1\" rotation=\"180\""));
}

void TestBarcodeItem::paintsWhatItsDocumentShows()
{
    QFETCH(QString, element);
    QFETCH(QSize, target);
    PXReportDef def;
    PXReportBarcodeItem *item = readBarcode(def, element);
    QVERIFY(item);
    const PXReportBarcodeData *d = item->barcodeData();
    QByteArray svg = item->svg();
    QVERIFY(!svg.isEmpty());

    // The target starts away from the corner, so a painting that ignores the rectangle's origin
    // differs from one that honours it.
    const QRectF rect(QPointF(7, 5), QSizeF(target));
    const QSize page = target + QSize(20, 20);
    QImage blank(page, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // The two images share their pixels with blank until a painter starts on them; each then gets
    // its own copy, and blank stays white for the check at the end. The braces end each painter
    // before its image is compared.
    QImage fromItem = blank;
    {
        QPainter p(&fromItem);
        item->drawSymbol(&p, rect);
    }
    QImage fromDocument = blank;
    {
        // The item's turning, around the document's painter.
        QPainter p(&fromDocument);
        // The SVG painter knows nothing of rotation, so the item's turning is repeated here and
        // has to follow any change made to it there.
        const int rotation = d->rotation;
        if (rotation != 0) {
            // At 90 degrees the sine is 1 and the pivot lies half the height right of and below
            // the corner. At 180 it is practically 0, so the turn is about the corner itself and
            // the move by the full width and height brings the symbol back into its rectangle.
            const double a = rotation * 3.14159265 / 180;
            const double shift = rect.height() * std::sin(a) * 0.5;
            const QPointF pivot = rect.topLeft() + QPointF(shift, shift);
            // Painter transformations reach a point in the reverse order of the calls: first the
            // extra move chosen below, then the pivot to the origin, the turn, and the pivot back.
            // Another order of calls would turn about another point.
            p.translate(pivot);
            p.rotate(rotation);
            p.translate(-pivot);
            if (rotation == 90)
                p.translate(0, rect.height() * 0.5);
            else if (rotation == 180)
                p.translate(-rect.width(), -rect.height());
            else if (rotation == 270)
                p.translate(-2 * rect.width(), 0);
        }
        PXReportBarcodeSvgPainter svgPainter(&p, svg, rect);
        // The pattern matches the last two characters of the text, the check characters zint adds:
        // "ABCHK" is to show as "ABC".
        if (d->barcodeType == BARCODE_CODE93)
            svgPainter.setTextFilter(QRegularExpression(QStringLiteral(".{2}$")));
        QVERIFY(svgPainter.paint(d->showText));
    }
    // Two blank images would be equal as well, so the item has to have drawn something.
    QVERIFY(fromItem != blank);
    QCOMPARE(fromItem, fromDocument);
}

// Hiding the text must not stretch the bars into its place: bars and guards have to end at the
// same rows with and without it.
void TestBarcodeItem::eanWithoutTextKeepsTheRoomBelow()
{
    QRect boxes[2];
    for (bool showText : {true, false}) {
        PXReportDef def;
        PXReportBarcodeItem *item = readBarcode(
            def, QStringLiteral("<barcode code=\"400638133393\" showText=\"%1\" posX=\"0\" posY=\"0\" width=\"23\" height=\"20\"/>")
                     .arg(showText ? QLatin1String("true") : QLatin1String("false")));
        QVERIFY(item);
        PageOutput output;
        item->paintToOutput(&output, QPointF(0, 0));
        // 115 x 59 at two pixels a unit: bars to 100, guards to 110, text below.
        const QImage &page = output.page();
        // Column 21 lies in unit 10, the first guard bar. It is dark at row 99, within the
        // ordinary bars, and at row 108, where only guards reach, but no longer at row 112.
        QVERIFY(isDark(page.pixel(21, 99)) && isDark(page.pixel(21, 108)));
        QVERIFY(!isDark(page.pixel(21, 112)));
        // Looks only at rows 111 to 118, below the guards, where nothing but text can be dark.
        // Index 0 is the painting with text, index 1 the one without.
        boxes[showText ? 0 : 1] = boxOf(page, isDark, QRect(0, 111, 230, 8));
    }
    QVERIFY(!boxes[0].isNull());
    QVERIFY(boxes[1].isNull());
}

// Takes a data-driven item through a real PDF and reads the file back three ways: its text, its
// fonts and its modules as pixels.
void TestBarcodeItem::printsIntoAPdf()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("barcode.pdf"));
    PXReportDef def;
    def.addParameter(QStringLiteral("unit"), QStringLiteral("QX-4711"));
    // Half a millimetre a unit.
    PXReportBarcodeItem *item = readBarcode(
        def, QStringLiteral("<barcode barcodeType=\"20\" resource=\"param\" posX=\"10\" posY=\"10\" width=\"1\" height=\"40\">"
                            "unit</barcode>"));
    QVERIFY(item);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(def.options());
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    QVERIFY(output.begin());
    item->updateValue(&output, &evaluator);
    // The document exists only after the update has given the item its value, so the width is
    // taken now and replaces the 1 mm from the element before painting.
    const int width = svgElementsNamed(svgElements(item->svg()), QStringLiteral("svg")).value(0).attribute("width").toInt();
    QVERIFY(width > 0);
    item->setSize(QSizeF(width * 0.5, 40));
    item->paintToOutput(&output, QPointF(0, 0));
    // Ends the document, so that the file is complete before anything reads it.
    output.end();

    QVERIFY2(PdfReadback::text(file).contains(QLatin1String("QX-4711")), qPrintable(PdfReadback::text(file)));
    // The text's one font is the one the document names, whatever the report's is.
    const QStringList fonts = PdfReadback::fonts(file);
    QCOMPARE(fonts.size(), 1);
    // The system may have another family stand in for Helvetica, so the name is taken from the
    // font actually used. Blanks are removed because font names in a PDF are written without them.
    const QString family = QRawFont::fromFont(QFont(QStringLiteral("Helvetica"))).familyName().remove(QLatin1Char(' '));
    QVERIFY2(fonts.first().contains(family), qPrintable(fonts.first() + QStringLiteral(" is no ") + family));

    // Read back at 10 pixels a millimetre: five a module.
    QProcess raster;
    // With -gray and -singlefile the result is page.pgm, without a page number in its name. The
    // resolution of 254 gives the same 10 pixels a millimetre as the page images above.
    raster.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"), QStringLiteral("-f"), QStringLiteral("1"),
                  QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), file, dir.filePath(QStringLiteral("page"))});
    // Also fails when the program could not be started, so this check needs pdftoppm on the
    // machine.
    QVERIFY(raster.waitForFinished(60000));
    QCOMPARE(raster.exitCode(), 0);
    const QImage page(dir.filePath(QStringLiteral("page.pgm")));
    QVERIFY(!page.isNull());

    SymbolPointer symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = BARCODE_CODE128;
    QVERIFY(ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>("QX-4711"), 7) < ZINT_ERROR);
    // The item starts at 10 mm, so at pixel 100, and the row lies 25 modules of five pixels
    // further down, at 225, across the bars.
    const int y = 100 + 25 * 5;
    for (int c = 0; c < symbol->width; ++c) {
        const bool dark = (symbol->encoded_data[0][c >> 3] >> (c & 7)) & 1;
        // Reads the third of a module's five pixels: module 0 at column 102, module 1 at 107.
        // There is no whitespace to skip, as the element asks for none.
        QVERIFY2(isDark(page.pixel(100 + c * 5 + 2, y)) == dark, qPrintable(QStringLiteral("module %1").arg(c)));
    }
}

// Fonts and painting text need a GUI application object, so the variant without a GUI would not do
// here.
QTEST_MAIN(TestBarcodeItem)
#include "tst_barcodeitem.moc"
