#ifndef PXREPORTLINEITEM_H
#define PXREPORTLINEITEM_H

#include "engine/items/pxreportshapeitem.h"

// A line from its start point (the position) to its end point.
class PXReportLineItem : public PXReportShapeItem
{
public:
    explicit PXReportLineItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportLineItem() override;

    bool read(PXReportXMLReader *reader) override;
    bool hasRectGeometry() const override;
    bool hasNoFill() const override;
};

#endif // PXREPORTLINEITEM_H
