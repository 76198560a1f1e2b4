#ifndef PXREPORTRECTDATA_H
#define PXREPORTRECTDATA_H

#include "engine/items/pxreportshapedata.h"

// The data record of a rectangle item.
class PXReportRectData : public PXReportShapeData
{
public:
    PXReportRectData() = default;
};

#endif // PXREPORTRECTDATA_H
