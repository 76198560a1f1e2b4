#ifndef PXREPORTSHAPEDATA_H
#define PXREPORTSHAPEDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record shared by lines, rectangles and ellipses.
class PXReportShapeData : public PXReportItemData
{
public:
    PXReportShapeData() = default;
};

#endif // PXREPORTSHAPEDATA_H
