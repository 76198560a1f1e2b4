/*
 * Declares an item that adds its own reading and painting to the shape item; its data record is
 * just forward-declared, so users of the record need its header.
 */
#ifndef PXREPORTELLIPSEITEM_H
#define PXREPORTELLIPSEITEM_H

#include "engine/items/pxreportshapeitem.h"

class PXReportEllipseData;

// An ellipse inside the item's rectangle.
class PXReportEllipseItem : public PXReportShapeItem
{
public:
    explicit PXReportEllipseItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportEllipseItem() override;

    bool read(PXReportXMLReader *reader) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;

    PXReportEllipseData *ellipseData() const;
};

#endif // PXREPORTELLIPSEITEM_H
