#include "engine/items/pxreportellipseitem.h"

#include "engine/items/pxreportellipsedata.h"

PXReportEllipseItem::PXReportEllipseItem(PXReportDef *def, QGraphicsItem *parent) : PXReportShapeItem(parent)
{
    setItemData(new PXReportEllipseData, def, EllipseType, QStringLiteral("ellipse"));
}

PXReportEllipseItem::~PXReportEllipseItem() = default;

bool PXReportEllipseItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    skipContent(reader);
    return true;
}
