#ifndef PXREPORTBARCODESVGLAYOUT_H
#define PXREPORTBARCODESVGLAYOUT_H

#include <QByteArray>

struct zint_symbol;

// What the SVG writer of each symbology family reads of an encoded symbol: its modules, row
// heights, texts, colours and margins, in zint units (times `scale` on the page).
struct PXReportBarcodeSvgLayout
{
    // EAN and UPC symbols of one row (or with a composite part) get guards and split texts.
    enum Guards { NoGuards, EanGuards, UpcAGuards, UpcEGuards };

    // Measures the symbol and, like zint's own plotter, writes the height, the whitespace width and
    // the upper-case colours back into it. False when a colour is not six hexadecimal digits or
    // when the symbol has no rows (a failed encoding).
    bool measure(zint_symbol *encoded);

    // zint 2.11 packs eight modules per byte, least significant bit first, and exports no accessor.
    bool isDark(int row, int column) const;
    double rowHeight(int row) const;

    zint_symbol *symbol = nullptr;
    int symbology = 0;
    int rows = 0;
    int columns = 0;
    double scale = 1;
    bool eanUpc = false;
    bool maxiCode = false;
    Guards guards = NoGuards;
    // The text as shown (EAN and UPC keep spaces for a hidden text), and its add-on part.
    QByteArray text;
    QByteArray addon;
    QByteArray foreground;
    QByteArray background;
    // Height of each row without a height of its own, and of the whole symbol.
    double sharedRowHeight = 0;
    double height = 0;
    // First dark module of the last row, and where an EAN or UPC add-on begins.
    int firstDark = 0;
    int mainEnd = 0;
    double textHeight = 0;
    double border = 0;
    // Left edge of the modules: border and whitespace.
    double left = 0;
    bool bind = false;
    bool box = false;
    // Baseline of the text under the symbol, on the page.
    double textBaseline = 0;
};

#endif // PXREPORTBARCODESVGLAYOUT_H
