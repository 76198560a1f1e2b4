#ifndef PXREPORTSHAPEITEM_H
#define PXREPORTSHAPEITEM_H

#include <QBrush>
#include <QPen>

#include "engine/items/pxreportitem.h"

class PXReportShapeData;

// The base that lines, rectangles and ellipses share: pen, brush, line width, the per-record
// colour and width expressions, and the vertical stretch to the section, zone or page footer.
class PXReportShapeItem : public PXReportItem
{
public:
    explicit PXReportShapeItem(PXReportItem *parent = nullptr);
    ~PXReportShapeItem() override;

    // Common attributes, pen, brush, line width, fitTo and the expressions; a kind reads its own
    // attributes after it and consumes the element.
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;

    // True for a shape that reads and paints no brush (the line).
    virtual bool hasNoFill() const;
    // The line ignores a brush.
    virtual void setBrush(const QBrush &brush);
    virtual void setPen(const QPen &pen);

    PXReportShapeData *shapeData() const;
    QPen pen() const;
    QBrush brush() const;
    double lineWidth() const;
    void setLineWidth(double mm);

protected:
    // The pen with the line width in whole device pixels; below one pixel the thinnest line
    // unless the kind takes the width as it comes.
    QPen outputPen(const PXReportOutput *output, bool thinBelowOnePixel) const;
};

#endif // PXREPORTSHAPEITEM_H
