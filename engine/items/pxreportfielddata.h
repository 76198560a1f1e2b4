#ifndef PXREPORTFIELDDATA_H
#define PXREPORTFIELDDATA_H

#include "engine/items/pxreportlabeldata.h"

// The data record of a field item: a label whose text comes from data.
class PXReportFieldData : public PXReportLabelData
{
public:
    PXReportFieldData() = default;
};

#endif // PXREPORTFIELDDATA_H
