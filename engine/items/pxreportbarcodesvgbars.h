#ifndef PXREPORTBARCODESVGBARS_H
#define PXREPORTBARCODESVGBARS_H

class PXReportBarcodeSvgDocument;
struct PXReportBarcodeSvgLayout;

// Every symbology drawn row by row (linear, stacked and matrix symbols): a rectangle per run of
// dark modules, the separators a bind puts between stacked rows, bind and box, and the text
// centred below, unless the EAN and UPC family lays it out.
class PXReportBarcodeSvgBars
{
public:
    static void write(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout);
    static double canvasWidth(const PXReportBarcodeSvgLayout &layout);
    static double canvasHeight(const PXReportBarcodeSvgLayout &layout);
};

#endif // PXREPORTBARCODESVGBARS_H
