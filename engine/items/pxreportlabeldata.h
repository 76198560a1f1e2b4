#ifndef PXREPORTLABELDATA_H
#define PXREPORTLABELDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a label item.
class PXReportLabelData : public PXReportItemData
{
public:
    PXReportLabelData() = default;
};

#endif // PXREPORTLABELDATA_H
