#ifndef PXREPORTLINEITEM_H
#define PXREPORTLINEITEM_H

#include <QPointF>

#include "engine/items/pxreportshapeitem.h"

class PXReportLineData;

// A line from its start point (the position) to its end point.
class PXReportLineItem : public PXReportShapeItem
{
public:
    explicit PXReportLineItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportLineItem() override;

    bool read(PXReportXMLReader *reader) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    // Both ends move with the zone offset.
    void subtractOffset() override;
    void addOffset() override;
    bool hasRectGeometry() const override;
    bool hasNoFill() const override;
    void setBrush(const QBrush &brush) override;

    PXReportLineData *lineData() const;
    QPointF endPoint() const;
    void setEndPoint(const QPointF &mm);
};

#endif // PXREPORTLINEITEM_H
