#ifndef PXREPORTRECTITEM_H
#define PXREPORTRECTITEM_H

#include "engine/items/pxreportshapeitem.h"

class PXReportRectData;

// A rectangle frame or box, with optional rounded corners.
class PXReportRectItem : public PXReportShapeItem
{
public:
    explicit PXReportRectItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportRectItem() override;

    bool read(PXReportXMLReader *reader) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;

    PXReportRectData *rectData() const;
};

#endif // PXREPORTRECTITEM_H
