#ifndef PXREPORTLINEDATA_H
#define PXREPORTLINEDATA_H

#include "engine/items/pxreportshapedata.h"

// The data record of a line item; its position is the start point.
class PXReportLineData : public PXReportShapeData
{
public:
    PXReportLineData() = default;
};

#endif // PXREPORTLINEDATA_H
