#include "engine/items/pxreportlabelitem.h"

#include "engine/items/pxreportlabeldata.h"

PXReportLabelItem::PXReportLabelItem(int typeId, PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    if (typeId == LabelType)
        setItemData(new PXReportLabelData, def, LabelType, QStringLiteral("label"));
}

PXReportLabelItem::~PXReportLabelItem() = default;

bool PXReportLabelItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
