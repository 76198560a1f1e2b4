#ifndef PXREPORTGRAPHITEM_H
#define PXREPORTGRAPHITEM_H

#include "engine/items/pxreportitem.h"

// A rectangle whose drawing a renderer registered in the definition supplies.
class PXReportGraphItem : public PXReportItem
{
public:
    explicit PXReportGraphItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportGraphItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTGRAPHITEM_H
