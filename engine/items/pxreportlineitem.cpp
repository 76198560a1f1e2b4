/*
 * Turns a line's two ends from millimetres into output pixels, stretches or pins them on request,
 * then draws the line and registers its bounds with the output. Painting changes only local copies
 * of the ends, so the record stays in millimetres and the item can be painted again at another
 * origin.
 */
#include "engine/items/pxreportlineitem.h"

#include <QPainter>

#include "engine/items/pxreportlinedata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportLineItem::PXReportLineItem(PXReportDef *def, PXReportItem *parent)
    : PXReportShapeItem(parent)
{
    // lineData() casts the record without a check, which holds because the record is created here
    // with the matching type.
    setItemData(new PXReportLineData, def, LineType, QStringLiteral("line"));
}

PXReportLineItem::~PXReportLineItem() = default;

PXReportLineData *PXReportLineItem::lineData() const
{
    return static_cast<PXReportLineData *>(itemData());
}

QPointF PXReportLineItem::endPoint() const
{
    return lineData()->endPoint;
}

void PXReportLineItem::setEndPoint(const QPointF &mm)
{
    lineData()->endPoint = mm;
}

bool PXReportLineItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    PXReportLineData *d = lineData();
    d->position = reader->readFromPos();
    d->endPoint = reader->readToPos();
    // Has to stay last: it moves the reader on, and the reads above need the line element's
    // attributes.
    skipContent(reader);
    return true;
}

void PXReportLineItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const PXReportLineData *d = lineData();
    const PXReportUnitScale &scale = output->scale();
    QPointF p1 = scale.mmToPixelPoint(d->position + origin);
    QPointF p2 = scale.mmToPixelPoint(d->endPoint + origin);

    if (d->autoHeight) {
        // The references let the stretch work on either drawing direction: with p1.y 300 and p2.y
        // 100, p2 is the upper end. Only y is changed below.
        QPointF &upper = p2.y() < p1.y() ? p2 : p1;
        QPointF &lower = &upper == &p1 ? p2 : p1;
        // A valid stretch rectangle takes precedence over fitTo and sets both ends; its values are
        // already pixels.
        if (d->stretchRect.isValid()) {
            upper.setY(d->stretchRect.top());
            lower.setY(d->stretchRect.bottom());
        } else {
            switch (d->fitTo) {
            case PXReportItemData::FitSection:
                // A line starting 10 mm down a 50 mm section becomes 40 mm high.
                lower.setY(upper.y() + scale.mmToPixel(d->sectionSize.height() - d->position.y()));
                break;
            case PXReportItemData::FitZone:
                lower.setY(upper.y() + scale.mmToPixel(d->zoneSize.height()));
                break;
            case PXReportItemData::FitPageFooter:
                if (d->context)
                    lower.setY(scale.mmToPixel(d->context->pageFooterTopMM()));
                break;
            default:
                break;
            }
        }
    }
    if (d->pinToRight && d->def) {
        // On a 210 mm page with a 10 mm right margin, the right end moves to 200 mm, whatever the
        // origin.
        QPointF &right = p1.x() > p2.x() ? p1 : p2;
        const PXReportOptions &options = d->def->options();
        right.setX(scale.mmToRealPixel(options.pageWidth() - options.rightMargin()));
    }

    QPainter *painter = output->painter();
    if (painter && output->paintsPages()) {
        painter->setPen(outputPen(output, true));
        painter->drawLine(p1, p2);
    }
    // Registered even when nothing was painted. Normalizing is needed because the second point may
    // lie left of or above the first.
    output->addItem(this, QRectF(p1, p2).normalized());
}

void PXReportLineItem::subtractOffset()
{
    lineData()->position -= lineData()->zoneOffset;
    lineData()->endPoint -= lineData()->zoneOffset;
}

void PXReportLineItem::addOffset()
{
    lineData()->position += lineData()->zoneOffset;
    lineData()->endPoint += lineData()->zoneOffset;
}

bool PXReportLineItem::hasRectGeometry() const
{
    return false;
}

bool PXReportLineItem::hasNoFill() const
{
    // Makes the shape's read() skip the brush attributes.
    return true;
}

void PXReportLineItem::setBrush(const QBrush &)
{
}
