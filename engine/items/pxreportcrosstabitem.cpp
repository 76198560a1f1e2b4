#include "engine/items/pxreportcrosstabitem.h"

#include "engine/items/pxreportcrosstabitemdata.h"

PXReportCrossTabItem::PXReportCrossTabItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportCrossTabItemData, def, CrossTabType, QStringLiteral("crosstab"));
}

PXReportCrossTabItem::~PXReportCrossTabItem() = default;

bool PXReportCrossTabItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
