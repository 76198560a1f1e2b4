#ifndef PXREPORTBARCODESVGMAXICODE_H
#define PXREPORTBARCODESVGMAXICODE_H

class PXReportBarcodeSvgDocument;
struct PXReportBarcodeSvgLayout;

// MaxiCode: a hexagon per dark module on a fixed 74 x 72 canvas around the bull's-eye rings,
// with the symbol's bind or box and its text below.
class PXReportBarcodeSvgMaxiCode
{
public:
    static void write(PXReportBarcodeSvgDocument &doc, const PXReportBarcodeSvgLayout &layout);
    static double canvasWidth(const PXReportBarcodeSvgLayout &layout);
    static double canvasHeight(const PXReportBarcodeSvgLayout &layout);
};

#endif // PXREPORTBARCODESVGMAXICODE_H
