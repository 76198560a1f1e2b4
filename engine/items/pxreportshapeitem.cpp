#include "engine/items/pxreportshapeitem.h"

PXReportShapeItem::PXReportShapeItem(QGraphicsItem *parent) : PXReportItem(parent)
{
}

PXReportShapeItem::~PXReportShapeItem() = default;

bool PXReportShapeItem::hasNoFill() const
{
    return false;
}
