/*
 * Turns an encoded zint symbol into the measurements that the SVG writers share: bounded row and
 * column counts, row heights, texts, colours and margins. measure() fills the fields in an order
 * where later ones build on earlier ones, and a false result leaves the layout half filled, so it
 * is usable only after true. isDark() and rowHeight() read through the stored symbol pointer, so
 * the symbol must outlive the layout.
 */
#include "engine/items/pxreportbarcodesvglayout.h"

#include <QtGlobal>
#include <zint.h>

#include "engine/items/pxreportbarcodesvgeanupc.h"

namespace {

constexpr int MaxRows = int(sizeof(zint_symbol::row_height) / sizeof(float));
// Eight modules per byte, so a row of 20 bytes would allow 160 columns; measure() clamps to this
// so that isDark() stays inside the array.
constexpr int MaxColumns = int(sizeof(zint_symbol::encoded_data[0]) * 8);

// Upper-cases a colour text in place; true when it is exactly six hexadecimal digits.
bool normaliseColour(char *colour, int capacity)
{
    // Stops at the capacity as well as at the terminator, so an unterminated colour is not read
    // past its array.
    int length = 0;
    for (; length < capacity && colour[length]; ++length) {
        char &c = colour[length];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    if (length != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char c = colour[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

PXReportBarcodeSvgLayout::Guards guardsOf(int symbology, int rows)
{
    // The plain codes need a single row; the composite codes bring further rows and keep their
    // guards at any row count.
    if ((symbology == BARCODE_EANX && rows == 1) || symbology == BARCODE_EANX_CC || symbology == BARCODE_ISBNX)
        return PXReportBarcodeSvgLayout::EanGuards;
    if ((symbology == BARCODE_UPCA && rows == 1) || symbology == BARCODE_UPCA_CC)
        return PXReportBarcodeSvgLayout::UpcAGuards;
    if ((symbology == BARCODE_UPCE && rows == 1) || symbology == BARCODE_UPCE_CC)
        return PXReportBarcodeSvgLayout::UpcEGuards;
    return PXReportBarcodeSvgLayout::NoGuards;
}

} // namespace

bool PXReportBarcodeSvgLayout::isDark(int row, int column) const
{
    // Column 10 is bit 2 of byte 1. Nothing is range-checked here: callers stay below rows and
    // columns.
    return (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

double PXReportBarcodeSvgLayout::rowHeight(int row) const
{
    return symbol->row_height[row] == 0.0f ? sharedRowHeight : double(symbol->row_height[row]);
}

bool PXReportBarcodeSvgLayout::measure(zint_symbol *encoded)
{
    if (!encoded || encoded->rows < 1 || encoded->width < 1)
        return false;
    symbol = encoded;
    symbology = symbol->symbology;
    rows = qMin(symbol->rows, MaxRows);
    columns = qMin(symbol->width, MaxColumns);
    eanUpc = PXReportBarcodeSvgEanUpc::isEanUpc(symbology);
    maxiCode = symbology == BARCODE_MAXICODE;
    guards = guardsOf(symbology, rows);
    scale = double(symbol->scale);

    // EAN and UPC keep their layout without the text, as spaces around the "+".
    const QByteArray hrt(reinterpret_cast<const char *>(symbol->text),
                         int(qstrnlen(reinterpret_cast<const char *>(symbol->text), sizeof(symbol->text))));
    if (symbol->show_hrt) {
        text = hrt;
    } else if (eanUpc) {
        text = hrt;
        for (char &c : text) {
            if (c != '+')
                c = ' ';
        }
    }

    // Both colours are normalised before either result is tested, so a bad foreground does not
    // leave the background in lower case.
    const bool foregroundOk = normaliseColour(symbol->fgcolour, int(sizeof(symbol->fgcolour)));
    const bool backgroundOk = normaliseColour(symbol->bgcolour, int(sizeof(symbol->bgcolour)));
    if (!foregroundOk || !backgroundOk)
        return false;
    foreground = QByteArray(symbol->fgcolour, 6);
    background = QByteArray(symbol->bgcolour, 6);

    if (symbol->height == 0.0f)
        symbol->height = 50.0f;

    // Rows of height 0 share what the others leave of the symbol's height.
    double fixedHeights = 0;
    int sharingRows = 0;
    for (int r = 0; r < rows; ++r) {
        if (symbol->row_height[r] == 0.0f)
            ++sharingRows;
        else
            fixedHeights += double(symbol->row_height[r]);
    }
    // With a height of 50 and three rows, one fixed at 20, the other two get (50 - 20) / 2 = 15
    // each. Without sharing rows the sum of the fixed heights replaces the symbol's height.
    if (sharingRows == 0)
        symbol->height = float(fixedHeights);
    else
        sharedRowHeight = (double(symbol->height) - fixedHeights) / sharingRows;
    height = double(symbol->height);

    // Counts on from the field's initial 0, so it relies on a fresh layout; a last row without
    // dark modules ends at columns.
    while (firstDark < columns && !isDark(rows - 1, firstDark))
        ++firstDark;

    // Has to come before left is computed, because it may change the symbol's whitespace width.
    mainEnd = PXReportBarcodeSvgEanUpc::placeQuietZone(*this);
    if (eanUpc)
        addon = PXReportBarcodeSvgEanUpc::addonOf(text);
    for (char &ch : text) {
        if (uchar(ch) < 0x20)
            ch = ' ';
    }

    textHeight = text.isEmpty() ? 0 : 9;
    border = symbol->border_width;
    left = border + symbol->whitespace_width;
    bind = symbol->output_options & BARCODE_BIND;
    box = symbol->output_options & BARCODE_BOX;
    // A bind or box counts the border twice: border 2, height 50 and text 9 at scale 1 give 63,
    // against 61 without.
    textBaseline = ((bind || box ? 2 * border : border) + height + textHeight) * scale;
    return true;
}
