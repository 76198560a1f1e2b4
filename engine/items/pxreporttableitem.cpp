#include "engine/items/pxreporttableitem.h"

#include "engine/items/pxreporttableitemdata.h"

PXReportTableItem::PXReportTableItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportTableItemData, def, TableType, QStringLiteral("table"));
}

PXReportTableItem::~PXReportTableItem() = default;

bool PXReportTableItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
