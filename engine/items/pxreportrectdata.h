#ifndef PXREPORTRECTDATA_H
#define PXREPORTRECTDATA_H

#include "engine/items/pxreportshapedata.h"

// The data record of a rectangle item.
class PXReportRectData : public PXReportShapeData
{
public:
    PXReportRectData() = default;

    // Corner radii in output pixels.
    qint32 roundX = 0;
    qint32 roundY = 0;
};

#endif // PXREPORTRECTDATA_H
