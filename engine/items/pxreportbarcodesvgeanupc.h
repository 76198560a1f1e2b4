#ifndef PXREPORTBARCODESVGEANUPC_H
#define PXREPORTBARCODESVGEANUPC_H

#include <QByteArray>

class PXReportBarcodeSvgDocument;
struct PXReportBarcodeSvgLayout;

// The EAN and UPC family (EAN-8, EAN-13, ISBN, UPC-A, UPC-E, their composite forms): quiet zones,
// the guard bars that reach into the text line, the text split around them, and the add-on.
class PXReportBarcodeSvgEanUpc
{
public:
    static bool isEanUpc(int symbology);
    // Gives the symbol its quiet zone (a whitespace width of 10 unless one is set) and returns the
    // column after the main symbol, where an add-on begins; the symbol's width for other families.
    static int placeQuietZone(PXReportBarcodeSvgLayout &layout);
    // The up to five characters after the "+" of the text.
    static QByteArray addonOf(const QByteArray &text);
    // Guards and texts below the bars; false when the symbol's text has no layout of this family,
    // so that it is centred as for any symbol.
    static bool writeGuardsAndText(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout,
                                   double lastRowTop, double addonTextTop);
};

#endif // PXREPORTBARCODESVGEANUPC_H
