#ifndef PXREPORTTEXTITEM_H
#define PXREPORTTEXTITEM_H

#include "engine/items/pxreportitem.h"

// Rich text (HTML) in a rectangle, from the definition, a file, a parameter or data.
class PXReportTextItem : public PXReportItem
{
public:
    explicit PXReportTextItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportTextItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTTEXTITEM_H
