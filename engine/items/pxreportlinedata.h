#ifndef PXREPORTLINEDATA_H
#define PXREPORTLINEDATA_H

#include <QPointF>

#include "engine/items/pxreportshapedata.h"

// The data record of a line item; its position is the start point.
class PXReportLineData : public PXReportShapeData
{
public:
    PXReportLineData() = default;

    QPointF endPoint; // mm
};

#endif // PXREPORTLINEDATA_H
