#include "engine/items/pxreportrectitem.h"

#include "engine/items/pxreportrectdata.h"

PXReportRectItem::PXReportRectItem(PXReportDef *def, QGraphicsItem *parent) : PXReportShapeItem(parent)
{
    setItemData(new PXReportRectData, def, RectType, QStringLiteral("rectangle"));
}

PXReportRectItem::~PXReportRectItem() = default;

bool PXReportRectItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    skipContent(reader);
    return true;
}
