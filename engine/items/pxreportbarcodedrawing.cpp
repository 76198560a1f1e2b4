#include "engine/items/pxreportbarcodedrawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <limits>

namespace {

// The document's text rounds the exact binary value to the nearest decimal, ties to even (printf
// in the default rounding mode); a long double holds a double times a power of ten up to 1000
// exactly, so that rounding it gives the same digits, and dividing gives the double a reader gets
// from them.
static_assert(std::numeric_limits<long double>::digits >= 64, "a double times 100 must be exact");

double roundedTo(double value, long double scale)
{
    if (!std::isfinite(value))
        return value;
    return double(std::nearbyint(static_cast<long double>(value) * scale)) / double(scale);
}

} // namespace

void PXReportBarcodeDrawing::setCanvas(const QSize &canvas, const QColor &foreground)
{
    m_canvas = canvas;
    m_foreground = foreground;
}

void PXReportBarcodeDrawing::addRect(double x, double y, double width, double height, const QColor &color)
{
    Shape shape;
    shape.rect = QRectF(twoDecimals(x), twoDecimals(y), twoDecimals(width), twoDecimals(height));
    shape.color = color;
    m_shapes.append(shape);
}

void PXReportBarcodeDrawing::addText(double x, double y, double fontSize, const QString &fontFamily, const QString &text)
{
    Shape shape;
    shape.rect = QRectF(twoDecimals(x), twoDecimals(y), 0, 0);
    shape.fontSize = oneDecimal(fontSize);
    shape.text = text;
    shape.fontFamily = fontFamily;
    m_shapes.append(shape);
}

double PXReportBarcodeDrawing::twoDecimals(double value)
{
    return roundedTo(value, 100);
}

double PXReportBarcodeDrawing::oneDecimal(double value)
{
    return roundedTo(value, 10);
}

double PXReportBarcodeDrawing::factorFor(const QSize &canvas, const QRectF &target)
{
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return 0;
    double factor = target.width() / canvas.width();
    if (canvas.height() * factor > target.height())
        factor = target.height() / canvas.height();
    return factor > 0 ? factor : 0;
}

void PXReportBarcodeDrawing::beginSymbol(QPainter *painter, const QRectF &target)
{
    painter->setPen(Qt::NoPen);
    painter->setClipRect(target.adjusted(0, 0, 1, 1), Qt::ReplaceClip);
}

void PXReportBarcodeDrawing::fillRect(QPainter *painter, const QRectF &target, double factor, const QRectF &rect,
                                      const QColor &color)
{
    const QRectF scaled(rect.x() * factor, rect.y() * factor, rect.width() * factor, rect.height() * factor);
    const QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Pdf) {
        painter->fillRect(scaled.translated(target.topLeft()), color);
        return;
    }
    // On a PDF, fillRect is this rectangle with the pen off and a brush of the colour, set and put back for
    // each module, which writes the page's graphics state out again each time: set once, they draw the same.
    if (painter->pen().style() != Qt::NoPen)
        painter->setPen(Qt::NoPen);
    if (painter->brush().style() != Qt::SolidPattern || painter->brush().color() != color)
        painter->setBrush(color);
    painter->drawRect(scaled.translated(target.topLeft()));
}

void PXReportBarcodeDrawing::drawText(QPainter *painter, const QRectF &target, double factor, const QPointF &anchor,
                                      double fontSize, const QString &family, const QColor &color, QString text,
                                      const QRegularExpression &textFilter)
{
    text = text.trimmed();
    if (!textFilter.pattern().isEmpty())
        text.remove(textFilter);
    text = text.trimmed();

    QFont font(family);
    const int pixelSize = int(fontSize * factor);
    if (pixelSize >= 1)
        font.setPixelSize(pixelSize);
    painter->setFont(font);
    painter->setPen(QPen(QBrush(color), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    const QFontMetrics metrics = painter->device() ? QFontMetrics(font, painter->device()) : QFontMetrics(font);
    const int width = metrics.boundingRect(text).width();
    painter->drawText(QPointF(anchor.x() * factor - width / 2, (anchor.y() - 1) * factor) + target.topLeft(), text);
}

bool PXReportBarcodeDrawing::paint(QPainter *painter, const QRectF &target, bool showText,
                                   const QRegularExpression &textFilter) const
{
    if (!painter || isEmpty())
        return false;
    const double factor = factorFor(m_canvas, target);
    if (factor <= 0)
        return true;
    painter->save();
    beginSymbol(painter, target);
    for (const Shape &shape : m_shapes) {
        if (shape.fontSize <= 0)
            fillRect(painter, target, factor, shape.rect, shape.color.isValid() ? shape.color : m_foreground);
        else if (showText)
            drawText(painter, target, factor, shape.rect.topLeft(), shape.fontSize, shape.fontFamily, m_foreground,
                     shape.text, textFilter);
    }
    painter->restore();
    return true;
}
