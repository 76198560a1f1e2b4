#ifndef PXREPORTSHAPEITEM_H
#define PXREPORTSHAPEITEM_H

#include "engine/items/pxreportitem.h"

// The base that lines, rectangles and ellipses share.
class PXReportShapeItem : public PXReportItem
{
public:
    explicit PXReportShapeItem(QGraphicsItem *parent = nullptr);
    ~PXReportShapeItem() override;

    // True for a shape that reads and paints no brush (the line).
    virtual bool hasNoFill() const;
};

#endif // PXREPORTSHAPEITEM_H
