#ifndef PXREPORTIMAGEDATA_H
#define PXREPORTIMAGEDATA_H

#include <QByteArray>
#include <QImage>
#include <Qt>

#include "engine/items/pxreportitemdata.h"

// The data record of an image item. Reports run on worker threads, so the picture is kept as a
// QImage, never as a pixmap.
class PXReportImageData : public PXReportItemData
{
public:
    enum Format { Bin = 0, B64 = 1, Svg = 2 };
    enum TransformMode { Fast = 0, Smooth = 1 };

    PXReportImageData() = default;

    qint32 aspectMode = Qt::KeepAspectRatio; // Qt's aspect-ratio modes: 0 ignore, 1 keep, 2 expand
    qint32 transformMode = Fast;
    qint32 format = Bin;
    qint32 alignment = Qt::AlignLeft | Qt::AlignTop;
    QByteArray htmlWidth;
    QByteArray htmlHeight;
    QByteArray svgData;
    QImage image; // the loaded picture of the bin and b64 formats
};

#endif // PXREPORTIMAGEDATA_H
