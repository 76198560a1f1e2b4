#ifndef PXREPORTBARCODEDATA_H
#define PXREPORTBARCODEDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a barcode item.
class PXReportBarcodeData : public PXReportItemData
{
public:
    PXReportBarcodeData() = default;
};

#endif // PXREPORTBARCODEDATA_H
