/*
 * Streams through an SVG barcode document and draws its rectangles and texts as they are read,
 * without building a tree. paint() looks for the root element and hands over to drawSymbol(),
 * which sets the scale and dispatches the children to drawRect() and drawText(). They share one
 * reader, so each method must leave it at the end of the element it handled. Errors are kept in
 * the reader, and paint() reports them through its result.
 */
#include "engine/items/pxreportbarcodesvgpainter.h"

#include <QColor>
#include <QPainter>

#include "engine/items/pxreportbarcodedrawing.h"

PXReportBarcodeSvgPainter::PXReportBarcodeSvgPainter(QPainter *painter, const QByteArray &svg, const QRectF &target)
    : m_reader(svg)
    , m_painter(painter)
    , m_target(target)
    , m_errorMode(svg.isEmpty() || svg.startsWith("error"))
{
}

bool PXReportBarcodeSvgPainter::paint(bool showText)
{
    if (m_errorMode || !m_painter)
        return false;
    // Nothing between here and restore() returns early, so the caller's painter state comes back
    // even after an XML error.
    m_painter->save();
    m_showText = showText;
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (!m_reader.isStartElement())
            continue;
        // A raised error makes atEnd() true, so a foreign root element ends the loop.
        if (m_reader.name() == m_rootName)
            drawSymbol();
        else
            m_reader.raiseError(tr("Invalid SVG stream"));
    }
    m_painter->restore();
    return !m_reader.hasError();
}

void PXReportBarcodeSvgPainter::drawSymbol()
{
    const QXmlStreamAttributes attributes = m_reader.attributes();
    // toInt() gives 0 for a missing or fractional number, so "12.5" is refused below just as a
    // missing size is.
    m_size = QSize(attributes.value(QLatin1String("width")).toInt(), attributes.value(QLatin1String("height")).toInt());
    if (m_size.width() <= 0 || m_size.height() <= 0) {
        // Without a size there is no scale to draw at.
        m_reader.raiseError(tr("Invalid SVG stream"));
        return;
    }
    m_factor = PXReportBarcodeDrawing::factorFor(m_size, m_target);
    // This is not an error: the symbol is skipped whole, and paint() still returns true for a
    // well-formed document.
    if (m_factor <= 0) {
        // An empty target shows nothing.
        m_reader.skipCurrentElement();
        return;
    }

    PXReportBarcodeDrawing::beginSymbol(m_painter, m_target);

    QColor groupColor(Qt::black);
    while (!m_reader.atEnd()) {
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        // The branches below consume their own end tags, except "g", whose children are read by
        // this same loop. The first end tag seen here is therefore that of the group, and paint()
        // reads what follows; another element after the group would raise its error.
        if (token == QXmlStreamReader::EndElement)
            return;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = m_reader.name();
        if (name == QLatin1String("g")) {
            const QStringRef fill = m_reader.attributes().value(QLatin1String("fill"));
            if (!fill.isEmpty())
                groupColor = QColor(fill.toString());
        } else if (name == QLatin1String("rect")) {
            drawRect(groupColor);
        } else if (name == QLatin1String("text") && m_showText) {
            drawText();
        } else {
            m_reader.skipCurrentElement();
        }
    }
}

void PXReportBarcodeSvgPainter::drawRect(const QColor &groupColor)
{
    // Taken before skipCurrentElement(), which moves the reader past this element and its
    // attributes.
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const QRectF rect(attributes.value(QLatin1String("x")).toDouble(), attributes.value(QLatin1String("y")).toDouble(),
                      attributes.value(QLatin1String("width")).toDouble(),
                      attributes.value(QLatin1String("height")).toDouble());
    const QStringRef fill = attributes.value(QLatin1String("fill"));
    const QColor color = fill.isEmpty() ? groupColor : QColor(fill.toString());
    m_reader.skipCurrentElement();
    if (!m_reader.hasError())
        PXReportBarcodeDrawing::fillRect(m_painter, m_target, m_factor, rect, color);
}

void PXReportBarcodeSvgPainter::drawText()
{
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const double y = attributes.value(QLatin1String("y")).toDouble();
    const double x = attributes.value(QLatin1String("x")).toDouble();
    const double fontSize = attributes.value(QLatin1String("font-size")).toDouble();
    const QString family = attributes.value(QLatin1String("font-family")).toString();
    const QStringRef fill = attributes.value(QLatin1String("fill"));
    const QColor color = fill.isEmpty() ? QColor(Qt::black) : QColor(fill.toString());

    // Reads up to the end tag and leaves out the content of child elements, so the attributes had
    // to be fetched first.
    const QString text = m_reader.readElementText(QXmlStreamReader::SkipChildElements);
    if (m_reader.hasError())
        return;
    PXReportBarcodeDrawing::drawText(m_painter, m_target, m_factor, QPointF(x, y), fontSize, family, color, text,
                                     m_textFilter);
}
