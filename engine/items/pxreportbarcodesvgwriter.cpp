/*
 * Measures an encoded symbol and writes it as an SVG document, with a drawing of the same content
 * gathered alongside. The prologue, size, description and group are common to all symbologies; the
 * modules come from the MaxiCode writer or the bar writer. Measuring comes first, as the canvas
 * size, the colours and the choice of writer depend on it.
 */
#include "engine/items/pxreportbarcodesvgwriter.h"

#include <cmath>
#include <zint.h>

#include "engine/items/pxreportbarcodesvgbars.h"
#include "engine/items/pxreportbarcodesvgdocument.h"
#include "engine/items/pxreportbarcodesvglayout.h"
#include "engine/items/pxreportbarcodesvgmaxicode.h"

PXReportBarcodeDrawing renderBarcode(zint_symbol *symbol, QByteArray *svg)
{
    PXReportBarcodeSvgLayout layout;
    // On failure *svg is left untouched, so renderBarcodeSvg() returns its empty array.
    if (!layout.measure(symbol))
        return PXReportBarcodeDrawing();

    PXReportBarcodeSvgDocument doc(layout.foreground, svg != nullptr);
    doc.reserve(1024 + layout.rows * layout.columns * 8);
    doc.line("<?xml version=\"1.0\" standalone=\"no\"?>");
    doc.line("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"");
    doc.line("   \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">");
    const double canvasWidth = layout.maxiCode ? PXReportBarcodeSvgMaxiCode::canvasWidth(layout)
                                               : PXReportBarcodeSvgBars::canvasWidth(layout);
    const double canvasHeight = layout.maxiCode ? PXReportBarcodeSvgMaxiCode::canvasHeight(layout)
                                                : PXReportBarcodeSvgBars::canvasHeight(layout);
    // Rounded up to whole units so that no fraction is cut off, 100.2 becoming 101; the painter
    // reads these sizes as integers.
    const qint64 width = qint64(std::ceil(canvasWidth));
    const qint64 height = qint64(std::ceil(canvasHeight));
    doc.line("<svg width=\"" + QByteArray::number(width) + "\" height=\"" + QByteArray::number(height)
             + "\" version=\"1.1\"");
    doc.line("   xmlns=\"http://www.w3.org/2000/svg\">");
    // The text alone does not tell: a hidden EAN or UPC text is kept as spaces and is not empty.
    if (!layout.text.isEmpty() && layout.symbol->show_hrt)
        doc.line("   <desc>" + PXReportBarcodeSvgDocument::xmlText(layout.text));
    else
        doc.line("   <desc>PXReport generated symbol");
    doc.line("   </desc>");
    doc.line("");
    doc.line("   <g id=\"barcode\" fill=\"#" + layout.foreground + "\">");
    doc.canvas(width, height, layout.background);

    if (layout.maxiCode)
        PXReportBarcodeSvgMaxiCode::write(doc, layout);
    else
        PXReportBarcodeSvgBars::write(doc, layout);

    doc.line("   </g>");
    doc.line("</svg>");
    if (svg)
        *svg = doc.result();
    return doc.drawing();
}

QByteArray renderBarcodeSvg(zint_symbol *symbol)
{
    QByteArray svg;
    renderBarcode(symbol, &svg);
    return svg;
}
