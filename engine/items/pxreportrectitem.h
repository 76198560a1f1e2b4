#ifndef PXREPORTRECTITEM_H
#define PXREPORTRECTITEM_H

#include "engine/items/pxreportshapeitem.h"

// A rectangle frame or box.
class PXReportRectItem : public PXReportShapeItem
{
public:
    explicit PXReportRectItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportRectItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTRECTITEM_H
