/*
 * Supplies what a renderer inherits when it overrides only paint: an empty preview, height 0, an
 * empty data source id, no features, and sizes that are invalid, which callers can tell from zero.
 */
#include "engine/items/pxreportgraphrenderer.h"

PXReportGraphRenderer::PXReportGraphRenderer() = default;

PXReportGraphRenderer::~PXReportGraphRenderer() = default;

void PXReportGraphRenderer::paintPreview(QPainter *, const QRectF &, const QString &)
{
}

double PXReportGraphRenderer::height(PXReportOutput *)
{
    return 0;
}

QSizeF PXReportGraphRenderer::size(PXReportOutput *, const QSizeF &, const QString &)
{
    return QSizeF();
}

QSizeF PXReportGraphRenderer::size(PXReportOutput *, const QSizeF &)
{
    return QSizeF();
}

QString PXReportGraphRenderer::dataSourceId()
{
    return QString();
}

bool PXReportGraphRenderer::hasFeature(int)
{
    return false;
}
