#ifndef PXREPORTTABLEITEM_H
#define PXREPORTTABLEITEM_H

#include "engine/items/pxreportitem.h"

// The content of a registered item model, drawn as its view shows it.
class PXReportTableItem : public PXReportItem
{
public:
    explicit PXReportTableItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportTableItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTTABLEITEM_H
