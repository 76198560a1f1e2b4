#include "engine/items/pxreportlineitem.h"

#include "engine/items/pxreportlinedata.h"

PXReportLineItem::PXReportLineItem(PXReportDef *def, QGraphicsItem *parent) : PXReportShapeItem(parent)
{
    setItemData(new PXReportLineData, def, LineType, QStringLiteral("line"));
}

PXReportLineItem::~PXReportLineItem() = default;

bool PXReportLineItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    skipContent(reader);
    return true;
}

bool PXReportLineItem::hasRectGeometry() const
{
    return false;
}

bool PXReportLineItem::hasNoFill() const
{
    return true;
}
