#ifndef PXREPORTTEXTDATA_H
#define PXREPORTTEXTDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a rich-text item.
class PXReportTextData : public PXReportItemData
{
public:
    PXReportTextData() = default;
};

#endif // PXREPORTTEXTDATA_H
