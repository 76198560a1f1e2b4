/*
 * Reads the corner radii on top of the common shape attributes, and paints the box after fitting
 * its height in output pixels. The stretch works on a local rectangle, so the record keeps its
 * size for the next painting.
 */
#include "engine/items/pxreportrectitem.h"

#include <QPainter>

#include "engine/items/pxreportrectdata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportRectItem::PXReportRectItem(PXReportDef *def, PXReportItem *parent)
    : PXReportShapeItem(parent)
{
    setItemData(new PXReportRectData, def, RectType, QStringLiteral("rectangle"));
}

PXReportRectItem::~PXReportRectItem() = default;

PXReportRectData *PXReportRectItem::rectData() const
{
    return static_cast<PXReportRectData *>(itemData());
}

bool PXReportRectItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    PXReportRectData *d = rectData();
    // A missing attribute leaves the radius at its previous value, 0 for a new record.
    if (reader->isAttrib(QStringLiteral("roundX")))
        d->roundX = reader->attribToInt(QStringLiteral("roundX"));
    if (reader->isAttrib(QStringLiteral("roundY")))
        d->roundY = reader->attribToInt(QStringLiteral("roundY"));
    skipContent(reader);
    return true;
}

void PXReportRectItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const PXReportRectData *d = rectData();
    const PXReportUnitScale &scale = output->scale();
    QRectF rect = outputRect(output, origin);
    if (d->autoHeight) {
        switch (d->fitTo) {
        case PXReportItemData::FitSection:
            // The height is what remains of the section below the item: 50 mm less a position of
            // 10 mm gives 40 mm.
            rect.setHeight(scale.mmToPixel(d->sectionSize.height() - d->position.y()));
            break;
        case PXReportItemData::FitZone:
            rect.setHeight(scale.mmToPixel(d->zoneSize.height()));
            break;
        case PXReportItemData::FitPageFooter:
            // The footer's top is a place on the page, not a length, so the bottom edge is set and
            // the top edge stays.
            if (d->context)
                rect.setBottom(scale.mmToPixel(d->context->pageFooterTopMM()));
            break;
        default:
            break;
        }
        // Tested after the switch so that a valid stretch rectangle overrides fitTo; left edge and
        // width are kept.
        if (d->stretchRect.isValid())
            rect = QRectF(rect.x(), d->stretchRect.y(), rect.width(), d->stretchRect.height());
    }

    QPainter *painter = output->painter();
    if (painter && output->paintsPages()) {
        painter->setPen(outputPen(output, true));
        painter->setBrush(d->brush);
        // AbsoluteSize makes Qt take the radii as lengths, not as percentages of the box.
        if (d->roundX > 0 || d->roundY > 0)
            painter->drawRoundedRect(rect, d->roundX, d->roundY, Qt::AbsoluteSize);
        else
            painter->drawRect(rect);
    }
    // Outputs that paint no pages still receive the stretched rectangle.
    output->addItem(this, rect);
}
