#ifndef PXREPORTELLIPSEITEM_H
#define PXREPORTELLIPSEITEM_H

#include "engine/items/pxreportshapeitem.h"

// An ellipse inside the item's rectangle.
class PXReportEllipseItem : public PXReportShapeItem
{
public:
    explicit PXReportEllipseItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportEllipseItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTELLIPSEITEM_H
