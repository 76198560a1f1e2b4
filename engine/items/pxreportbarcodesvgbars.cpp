/*
 * Writes a row-based symbol into the document: first the bars, then the EAN and UPC guards and
 * texts, then bind and box, and last the centred text if none was laid out yet. writeRows() goes
 * first because the later steps need the last row's place and height and the add-on's text
 * position it returns. Layout measures are mostly in modules and are multiplied by the scale when
 * written.
 */
#include "engine/items/pxreportbarcodesvgbars.h"

#include <zint.h>

#include "engine/items/pxreportbarcodesvgdocument.h"
#include "engine/items/pxreportbarcodesvgeanupc.h"
#include "engine/items/pxreportbarcodesvglayout.h"

namespace {

// Decides whether a bind draws separators between the rows; the bars above and below the symbol do
// not depend on it.
bool isStackable(int symbology)
{
    if (symbology < BARCODE_PDF417)
        return true;
    switch (symbology) {
    case 60: case 69: case 72: case 74: case 75: case 77: case 86: case 87: case 89: case 129:
        return true;
    default:
        return false;
    }
}

struct RowsWritten
{
    // In modules, like the height below, whereas addonTextTop is already scaled.
    double lastRowTop = 0;
    double lastRowHeight = 0;
    // Top of the add-on's text: its bars start lower than the main symbol's.
    double addonTextTop = 0;
};

// Joins equal neighbouring modules into runs and writes one rectangle per dark run: dark, dark,
// light, dark gives one of width 2 at 0 and one of width 1 at 3.
RowsWritten writeRows(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout)
{
    const double s = layout.scale;
    const int R = layout.rows;
    const int W = layout.columns;
    const double X0 = layout.left;
    RowsWritten written;
    written.lastRowTop = layout.border;
    double y = layout.border;
    bool inAddon = false;
    for (int r = 0; r < R; ++r) {
        const double h = layout.rowHeight(r);
        int i = 0;
        while (i < W) {
            const bool dark = layout.isDark(r, i);
            int j = i + 1;
            while (j < W && layout.isDark(r, j) == dark)
                ++j;
            // The add-on starts with the first run of the last row that begins beyond mainEnd.
            // With mainEnd equal to the column count this never happens, as i stays below it.
            if (!inAddon && r == R - 1 && i > layout.mainEnd) {
                written.addonTextTop = (y + 8) * s;
                inAddon = true;
            }
            if (dark) {
                if (inAddon)
                    doc.rect((X0 + i) * s, (y + 10) * s, (j - i) * s, (h - 5) * s);
                else
                    doc.rect((X0 + i) * s, y * s, (j - i) * s, h * s);
            }
            i = j;
        }
        // Stored before y moves on, so it is the row's top and not its bottom.
        written.lastRowTop = y;
        written.lastRowHeight = h;
        y += h;
    }
    return written;
}

void writeFrame(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout, double lastRowHeight)
{
    const double s = layout.scale;
    const int R = layout.rows;
    const int W = layout.columns;
    const double B = layout.border;
    const double H = layout.height;
    const double X0 = layout.left;
    const bool codablock = layout.symbology == BARCODE_CODABLOCKF;
    if (layout.bind && R > 1 && isStackable(layout.symbology)) {
        for (int r = 1; r < R; ++r) {
            // Two modules thick and centred on the row boundary: border 2 and height 10 put the
            // first from 11 to 13. This takes every row to be as high as the last.
            const double top = (r * lastRowHeight + B - 1) * s;
            // Leaves 11 modules free on the left and 14 on the right.
            if (codablock)
                doc.rect((X0 + 11) * s, top, (W - 25) * s, 2 * s);
            else
                doc.rect(X0 * s, top, W * s, 2 * s);
        }
    }
    if (layout.bind || layout.box) {
        if (codablock) {
            doc.rect(X0 * s, 0, W * s, B * s);
            doc.rect(X0 * s, (B + H) * s, W * s, B * s);
        } else {
            // Spans the side margins too, while Codablock F's bars above cover only the symbol's
            // own width.
            doc.rect(0, 0, (W + 2 * X0) * s, B * s);
            doc.rect(0, (B + H) * s, (W + 2 * X0) * s, B * s);
        }
    }
    if (layout.box) {
        // The side bars run over the top and bottom bars, so the corners are closed.
        doc.rect(0, 0, B * s, (H + 2 * B) * s);
        doc.rect((W + 2 * X0 - B) * s, 0, B * s, (H + 2 * B) * s);
    }
}

} // namespace

// Columns and both margins, scaled: 95 columns with 10 on each side at scale 2 give 230.
double PXReportBarcodeSvgBars::canvasWidth(const PXReportBarcodeSvgLayout &layout)
{
    return (layout.columns + 2 * layout.left) * layout.scale;
}

double PXReportBarcodeSvgBars::canvasHeight(const PXReportBarcodeSvgLayout &layout)
{
    return (layout.height + 2 * layout.border + layout.textHeight) * layout.scale;
}

void PXReportBarcodeSvgBars::write(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout)
{
    const RowsWritten rows = writeRows(doc, layout);
    const bool textDone = PXReportBarcodeSvgEanUpc::writeGuardsAndText(doc, layout, rows.lastRowTop,
                                                                       rows.addonTextTop);
    writeFrame(doc, layout, rows.lastRowHeight);
    // Also reached for an EAN text whose length fits no known form. The baseline is passed on
    // unscaled, unlike the other measures.
    if (!textDone && !layout.text.isEmpty())
        doc.text((layout.left + layout.columns * 0.5) * layout.scale, layout.textBaseline, 8 * layout.scale,
                 layout.text);
}
