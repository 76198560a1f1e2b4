#ifndef PXREPORTLABELITEM_H
#define PXREPORTLABELITEM_H

#include "engine/items/pxreportitem.h"

// A text in one font, colour and alignment inside its rectangle. The field item derives from it.
class PXReportLabelItem : public PXReportItem
{
public:
    // Only the label's own type id creates a label record; a subclass passes its type id and
    // creates its own.
    explicit PXReportLabelItem(int typeId, PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportLabelItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTLABELITEM_H
