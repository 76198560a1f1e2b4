#ifndef PXREPORTBARCODESVGWRITER_H
#define PXREPORTBARCODESVGWRITER_H

#include <QByteArray>

#include "engine/items/pxreportbarcodedrawing.h"

struct zint_symbol;

// The SVG document of a symbol that zint has encoded: one rectangle per dark run of modules
// (hexagons and rings for MaxiCode), EAN and UPC guards, add-ons and texts, row separators and
// borders, all in zint units times the symbol's scale. Like zint's own plotter it writes the
// height, the whitespace width and the upper-case colours back into the symbol.
//
// An empty document when a colour is not six hexadecimal digits, or when the symbol has no rows
// (a failed encoding).
//
// Each symbology family has its writer: PXReportBarcodeSvgBars (row by row, with the EAN and UPC
// additions of PXReportBarcodeSvgEanUpc) and PXReportBarcodeSvgMaxiCode.
QByteArray renderBarcodeSvg(zint_symbol *symbol);
// The drawing of that document (empty where the document is), and the document's text when svg is
// given: painting needs the drawing only.
PXReportBarcodeDrawing renderBarcode(zint_symbol *symbol, QByteArray *svg = nullptr);

#endif // PXREPORTBARCODESVGWRITER_H
