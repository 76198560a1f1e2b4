/*
 * Fills the drawing attributes from XML, overwrites colours and width from expressions for each
 * record, and converts the width to pixels only when a pen is requested for painting. The
 * constructor sets no data record: a derived class has to install one based on PXReportShapeData
 * before the methods here are used, because they cast it without a check.
 */
#include "engine/items/pxreportshapeitem.h"

#include "engine/items/pxreportshapedata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportShapeItem::PXReportShapeItem(PXReportItem *parent)
    : PXReportItem(parent)
{
}

PXReportShapeItem::~PXReportShapeItem() = default;

PXReportShapeData *PXReportShapeItem::shapeData() const
{
    return static_cast<PXReportShapeData *>(itemData());
}

bool PXReportShapeItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportShapeData *d = shapeData();
    reader->readPen(d->pen);
    // The virtual call lets a derived class opt out of the brush without its own read order.
    if (!hasNoFill())
        reader->readBrush(d->brush);
    d->lineWidth = reader->readLineWidth();
    if (reader->isAttrib(QStringLiteral("fitTo"))) {
        const QString fitTo = reader->attribToString(QStringLiteral("fitTo"));
        // An unknown word leaves fitTo unchanged.
        if (fitTo == QLatin1String("section"))
            d->fitTo = PXReportItemData::FitSection;
        else if (fitTo == QLatin1String("zone"))
            d->fitTo = PXReportItemData::FitZone;
        else if (fitTo == QLatin1String("pfooter"))
            d->fitTo = PXReportItemData::FitPageFooter;
    }
    if (reader->isAttrib(QStringLiteral("dynFillColor")))
        d->dynFillColor = reader->attribToString(QStringLiteral("dynFillColor"));
    if (reader->isAttrib(QStringLiteral("dynLineColor")))
        d->dynLineColor = reader->attribToString(QStringLiteral("dynLineColor"));
    if (reader->isAttrib(QStringLiteral("dynLineWidth")))
        d->dynLineWidth = reader->attribToString(QStringLiteral("dynLineWidth"));
    return true;
}

void PXReportShapeItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    PXReportItem::updateValue(output, context);
    PXReportShapeData *d = shapeData();
    QString result;
    // When evaluateExpression() returns false, the attribute keeps what it had, which may be the
    // result for an earlier record.
    if (evaluateExpression(context, d->dynLineColor, result))
        d->pen.setColor(QColor(result));
    // Only the colour changes, not the style: a brush of style NoBrush still paints nothing.
    if (evaluateExpression(context, d->dynFillColor, result))
        d->brush.setColor(QColor(result));
    // Text that is not a number converts to a width of 0.
    if (evaluateExpression(context, d->dynLineWidth, result))
        d->lineWidth = result.toDouble();
}

bool PXReportShapeItem::hasNoFill() const
{
    return false;
}

void PXReportShapeItem::setBrush(const QBrush &brush)
{
    shapeData()->brush = brush;
}

void PXReportShapeItem::setPen(const QPen &pen)
{
    shapeData()->pen = pen;
}

QPen PXReportShapeItem::pen() const
{
    return shapeData()->pen;
}

QBrush PXReportShapeItem::brush() const
{
    return shapeData()->brush;
}

double PXReportShapeItem::lineWidth() const
{
    return shapeData()->lineWidth;
}

void PXReportShapeItem::setLineWidth(double mm)
{
    shapeData()->lineWidth = mm;
}

QPen PXReportShapeItem::outputPen(const PXReportOutput *output, bool thinBelowOnePixel) const
{
    // Works on a copy, so the record's pen does not depend on the output's resolution. A width of
    // 0 is Qt's cosmetic pen, one pixel wide under any painter scale, which keeps very thin lines
    // visible.
    QPen pen = shapeData()->pen;
    const int width = output->scale().mmToPixel(shapeData()->lineWidth);
    pen.setWidth(thinBelowOnePixel && width < 1 ? 0 : width);
    return pen;
}
