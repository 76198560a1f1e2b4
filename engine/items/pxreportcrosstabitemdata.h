#ifndef PXREPORTCROSSTABITEMDATA_H
#define PXREPORTCROSSTABITEMDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a cross-table item.
class PXReportCrossTabItemData : public PXReportItemData
{
public:
    PXReportCrossTabItemData() = default;
};

#endif // PXREPORTCROSSTABITEMDATA_H
