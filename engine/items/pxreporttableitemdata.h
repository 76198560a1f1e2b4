#ifndef PXREPORTTABLEITEMDATA_H
#define PXREPORTTABLEITEMDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a table item.
class PXReportTableItemData : public PXReportItemData
{
public:
    PXReportTableItemData() = default;
};

#endif // PXREPORTTABLEITEMDATA_H
