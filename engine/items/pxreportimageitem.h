#ifndef PXREPORTIMAGEITEM_H
#define PXREPORTIMAGEITEM_H

#include "engine/items/pxreportitem.h"

// A raster or SVG image from the definition, a file, a URL, a parameter or data.
class PXReportImageItem : public PXReportItem
{
public:
    explicit PXReportImageItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportImageItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTIMAGEITEM_H
