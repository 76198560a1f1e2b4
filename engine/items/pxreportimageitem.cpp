#include "engine/items/pxreportimageitem.h"

#include "engine/items/pxreportimagedata.h"

PXReportImageItem::PXReportImageItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportImageData, def, ImageType, QStringLiteral("image"));
}

PXReportImageItem::~PXReportImageItem() = default;

bool PXReportImageItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
