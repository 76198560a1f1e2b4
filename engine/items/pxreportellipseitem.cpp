/*
 * Draws an ellipse that fills the item's rectangle, using the pen and brush of the shape base
 * class, which also reads the item's settings.
 */
#include "engine/items/pxreportellipseitem.h"

#include <QPainter>

#include "engine/items/pxreportellipsedata.h"
#include "engine/outputs/pxreportoutput.h"

PXReportEllipseItem::PXReportEllipseItem(PXReportDef *def, PXReportItem *parent)
    : PXReportShapeItem(parent)
{
    setItemData(new PXReportEllipseData, def, EllipseType, QStringLiteral("ellipse"));
}

PXReportEllipseItem::~PXReportEllipseItem() = default;

PXReportEllipseData *PXReportEllipseItem::ellipseData() const
{
    // The constructor installs this record type, which the unchecked cast relies on.
    return static_cast<PXReportEllipseData *>(itemData());
}

bool PXReportEllipseItem::read(PXReportXMLReader *reader)
{
    PXReportShapeItem::read(reader);
    skipContent(reader);
    return true;
}

void PXReportEllipseItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const QRectF rect = outputRect(output, origin);
    QPainter *painter = output->painter();
    if (painter && output->paintsPages()) {
        painter->setPen(outputPen(output, false));
        painter->setBrush(shapeData()->brush);
        painter->drawEllipse(rect);
    }
    // The item is registered even if nothing was drawn, so an output without a painter still
    // receives its rectangle.
    output->addItem(this, rect);
}
