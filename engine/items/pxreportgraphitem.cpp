#include "engine/items/pxreportgraphitem.h"

#include "engine/items/pxreportgraphdata.h"

PXReportGraphItem::PXReportGraphItem(PXReportDef *def, QGraphicsItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportGraphData, def, GraphType, QStringLiteral("graph"));
}

PXReportGraphItem::~PXReportGraphItem() = default;

bool PXReportGraphItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    skipContent(reader);
    return true;
}
