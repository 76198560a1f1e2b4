#include "engine/items/pxreportbarcodesvgeanupc.h"

#include <initializer_list>
#include <zint.h>

#include "engine/items/pxreportbarcodesvgdocument.h"
#include "engine/items/pxreportbarcodesvglayout.h"

namespace {

// A piece of the text: its centre after the first dark module, its size, and its characters.
struct Piece
{
    double x;
    double fontSize;
    int from;
    int count;
};

// Where each form puts its guard bars (module offsets), its text and an add-on's text.
struct Form
{
    std::initializer_list<double> guards;
    std::initializer_list<Piece> texts;
    double twoDigitAddon;
    double fiveDigitAddon;
};

const Form Ean8 = {{0, 2, 32, 34, 64, 66}, {{17, 11, 0, 4}, {50, 11, 4, 4}}, 86, 100};
const Form Ean13 = {{0, 2, 46, 48, 92, 94}, {{-7, 11, 0, 1}, {24, 11, 1, 6}, {71, 11, 7, 6}}, 114, 128};
const Form UpcA = {{46, 48}, {{-5, 8, 0, 1}, {27, 11, 1, 5}, {68, 11, 6, 5}, {100, 8, 11, 1}}, 116, 130};
const Form UpcE = {{0, 2, 46, 48, 50}, {{-5, 8, 0, 1}, {24, 11, 1, 6}, {55, 8, 7, 1}}, 70, 84};

// Every other run from the first column on, dark first, down to the guards' length.
void writeLongBars(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout, int from, int before,
                   double top)
{
    const double s = layout.scale;
    const int row = layout.rows - 1;
    const int W = layout.columns;
    bool dark = true;
    int i = from;
    while (i < before && i < W) {
        const bool state = layout.isDark(row, i);
        int j = i + 1;
        while (j < W && layout.isDark(row, j) == state)
            ++j;
        if (dark)
            doc.rect((layout.left + i) * s, top, (j - i) * s, 5 * s);
        dark = !dark;
        i = j;
    }
}

} // namespace

bool PXReportBarcodeSvgEanUpc::isEanUpc(int symbology)
{
    switch (symbology) {
    case BARCODE_EANX:
    case BARCODE_UPCA:
    case BARCODE_UPCE:
    case BARCODE_ISBNX:
    case BARCODE_EANX_CC:
    case BARCODE_UPCA_CC:
    case BARCODE_UPCE_CC:
        return true;
    default:
        return false;
    }
}

int PXReportBarcodeSvgEanUpc::placeQuietZone(PXReportBarcodeSvgLayout &layout)
{
    // For UPC the add-on is found whatever the quiet zone, or its bars would stand full height and
    // its text above the symbol.
    zint_symbol *symbol = layout.symbol;
    const int c = layout.firstDark;
    const int length = layout.text.size();
    switch (layout.guards) {
    case PXReportBarcodeSvgLayout::EanGuards:
        if (length == 13 || length == 16 || length == 19) {
            if (symbol->whitespace_width == 0)
                symbol->whitespace_width = 10;
            return 96 + c;
        }
        return 68 + c;
    case PXReportBarcodeSvgLayout::UpcAGuards:
        if (symbol->whitespace_width == 0)
            symbol->whitespace_width = 10;
        return 96 + c;
    case PXReportBarcodeSvgLayout::UpcEGuards:
        if (symbol->whitespace_width == 0)
            symbol->whitespace_width = 10;
        return 51 + c;
    case PXReportBarcodeSvgLayout::NoGuards:
        break;
    }
    return layout.columns;
}

QByteArray PXReportBarcodeSvgEanUpc::addonOf(const QByteArray &text)
{
    const int plus = text.indexOf('+');
    return plus >= 0 ? text.mid(plus + 1, 5) : QByteArray();
}

bool PXReportBarcodeSvgEanUpc::writeGuardsAndText(PXReportBarcodeSvgDocument &doc,
                                                  const PXReportBarcodeSvgLayout &layout, double lastRowTop,
                                                  double addonTextTop)
{
    const int length = layout.text.size();
    const Form *form = nullptr;
    switch (layout.guards) {
    case PXReportBarcodeSvgLayout::EanGuards:
        if (length == 8 || length == 11 || length == 14)
            form = &Ean8;
        else if (length == 13 || length == 16 || length == 19)
            form = &Ean13;
        break;
    case PXReportBarcodeSvgLayout::UpcAGuards:
        form = &UpcA;
        break;
    case PXReportBarcodeSvgLayout::UpcEGuards:
        form = &UpcE;
        break;
    case PXReportBarcodeSvgLayout::NoGuards:
        break;
    }
    if (!form)
        return false;

    const double s = layout.scale;
    const int c = layout.firstDark;
    const double X = layout.left + c;
    const double Yg = (lastRowTop + layout.sharedRowHeight) * s;
    // UPC-A's outer digits have bars that reach down like the guards.
    if (form == &UpcA)
        writeLongBars(doc, layout, c, c + 11, Yg);
    for (double k : form->guards)
        doc.rect((X + k) * s, Yg, 1 * s, 5 * s);
    if (form == &UpcA)
        writeLongBars(doc, layout, c + 85, c + 96, Yg);
    for (const Piece &piece : form->texts)
        doc.text((X + piece.x) * s, layout.textBaseline, piece.fontSize * s, layout.text.mid(piece.from, piece.count));
    // A two-digit add-on is centred on the first position, a five-digit one on the second.
    const QByteArray &addon = layout.addon;
    if (addon.size() == 2)
        doc.text((X + form->twoDigitAddon) * s, addonTextTop, 11 * s, addon);
    else if (addon.size() == 5)
        doc.text((X + form->fiveDigitAddon) * s, addonTextTop, 11 * s, addon);
    return true;
}
