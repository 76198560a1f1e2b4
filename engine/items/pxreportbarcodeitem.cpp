#include "engine/items/pxreportbarcodeitem.h"

#include "engine/items/pxreportbarcodedata.h"

PXReportBarcodeItem::PXReportBarcodeItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportBarcodeData, def, BarcodeType, QStringLiteral("barcode"));
}

PXReportBarcodeItem::~PXReportBarcodeItem() = default;

bool PXReportBarcodeItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
