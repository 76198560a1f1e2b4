#include "engine/items/pxreporttextitem.h"

#include "engine/items/pxreporttextdata.h"

PXReportTextItem::PXReportTextItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportTextData, def, TextType, QStringLiteral("text"));
}

PXReportTextItem::~PXReportTextItem() = default;

bool PXReportTextItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
