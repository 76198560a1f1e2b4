#ifndef PXREPORTELLIPSEDATA_H
#define PXREPORTELLIPSEDATA_H

#include "engine/items/pxreportshapedata.h"

// The data record of an ellipse item.
class PXReportEllipseData : public PXReportShapeData
{
public:
    PXReportEllipseData() = default;
};

#endif // PXREPORTELLIPSEDATA_H
