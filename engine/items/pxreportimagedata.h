#ifndef PXREPORTIMAGEDATA_H
#define PXREPORTIMAGEDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of an image item.
class PXReportImageData : public PXReportItemData
{
public:
    PXReportImageData() = default;
};

#endif // PXREPORTIMAGEDATA_H
