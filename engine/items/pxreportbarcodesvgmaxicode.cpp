/*
 * Writes a MaxiCode symbol as SVG lines: border bars first, then the bull's-eye discs, the
 * hexagons and the text. Positions are computed in zint units and multiplied by the scale on
 * output. The canvas functions use the same 74 x 72 area and margins as write(), so a change to
 * one must be made in the other.
 */
#include "engine/items/pxreportbarcodesvgmaxicode.h"

#include "engine/items/pxreportbarcodesvgdocument.h"
#include "engine/items/pxreportbarcodesvglayout.h"

double PXReportBarcodeSvgMaxiCode::canvasWidth(const PXReportBarcodeSvgLayout &layout)
{
    // The side margins include the whitespace, while the height adds the border alone: left 2 at
    // scale 1 gives 78.
    return (layout.left + 74 + layout.left) * layout.scale;
}

double PXReportBarcodeSvgMaxiCode::canvasHeight(const PXReportBarcodeSvgLayout &layout)
{
    return (layout.border + 72 + layout.border) * layout.scale;
}

void PXReportBarcodeSvgMaxiCode::write(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout)
{
    using Doc = PXReportBarcodeSvgDocument;
    const double s = layout.scale;
    const double B = layout.border;
    const double X0 = layout.left;
    const double fullWidth = X0 + 74 + X0;
    if (layout.bind || layout.box) {
        doc.rect(0, 0, fullWidth * s, B * s);
        doc.rect(0, (B + 72) * s, fullWidth * s, B * s);
    }
    if (layout.box) {
        doc.rect(0, 0, B * s, (2 * B + 72) * s);
        doc.rect((fullWidth - B) * s, 0, B * s, (2 * B + 72) * s);
    }
    const double cx = (X0 + 35.76) * s;
    const double cy = (B + 35.6) * s;
    const double radii[] = {10.85, 8.97, 7.1, 5.22, 3.31, 1.43};
    // Largest first, alternating foreground and background: each smaller disc covers the middle of
    // the one before and leaves a ring, ending with a light centre.
    for (int i = 0; i < 6; ++i) {
        doc.line("      <circle cx=\"" + Doc::f2(cx) + "\" cy=\"" + Doc::f2(cy) + "\" r=\"" + Doc::f2(radii[i] * s)
                 + "\" fill=\"#" + (i % 2 == 0 ? layout.foreground : layout.background) + "\" />");
    }
    for (int r = 0; r < layout.rows; ++r) {
        const double my = r * 2.135 + 1.43;
        for (int i = 0; i < layout.columns; ++i) {
            if (!layout.isDark(r, i))
                continue;
            // Odd rows shift by half a module so that the hexagons interlock: row 1, column 0 is
            // centred at x 2.46, y 3.565.
            const double mx = i * 2.46 + 1.23 + ((r & 1) ? 1.23 : 0);
            const double corners[12] = {X0 + mx,        B + my + 1.0, X0 + mx + 0.86, B + my + 0.5,
                                        X0 + mx + 0.86, B + my - 0.5, X0 + mx,        B + my - 1.0,
                                        X0 + mx - 0.86, B + my - 0.5, X0 + mx - 0.86, B + my + 0.5};
            QByteArray path = "      <path d=\"M ";
            for (int k = 0; k < 12; k += 2) {
                if (k > 0)
                    path += " L ";
                path += Doc::f2(corners[k] * s) + ' ' + Doc::f2(corners[k + 1] * s);
            }
            path += " Z\" />";
            doc.line(path);
        }
    }
    if (!layout.text.isEmpty())
        doc.text((X0 + layout.columns * 0.5) * s, layout.textBaseline, 8 * s, layout.text);
}
