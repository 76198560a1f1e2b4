#ifndef PXREPORTBARCODEDATA_H
#define PXREPORTBARCODEDATA_H

#include <QByteArray>
#include <QColor>
#include <QString>

#include "engine/items/pxreportbarcodedrawing.h"
#include "engine/items/pxreportitemdata.h"

// The data record of a barcode item. The numbers are handed to zint as they stand; drawing is
// what the last encoding shows, empty when nothing is encoded, and svg its document, written
// at the encoding for MaxiCode (which Qt Svg draws) and for the others when first asked for.
class PXReportBarcodeData : public PXReportItemData
{
public:
    enum BorderType { NoBorder = 0, BindBorder = 1, BoxBorder = 2 };

    PXReportBarcodeData() = default;

    qint32 barcodeType = 13;            // zint symbology (13: EAN)
    bool showText = true;               // print the human-readable text
    qint32 borderType = NoBorder;
    qint32 borderWidth = 0;             // zint units, used with a border only
    qint32 whiteSpace = 0;              // quiet zone left and right; 0 keeps zint's
    qint32 heightRatio = 0;             // symbol height; 0 keeps zint's
    qint32 cols = 0;                    // option 2
    qint32 vers = 0;                    // option 2, wins over cols
    qint32 secure = 0;                  // option 1
    qint32 mode = 0;                    // option 1, wins over secure
    QColor foreColor = QColor(Qt::black);
    QColor backColor = QColor(Qt::white);
    qint32 rotation = 0;                // degrees
    QString primary;                    // zint's primary message (Latin-1)
    PXReportBarcodeDrawing drawing;
    QByteArray svg;
    bool svgWritten = false;
};

#endif // PXREPORTBARCODEDATA_H
