#include "engine/items/pxreportbarcodesvgpainter.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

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
    m_painter->save();
    m_showText = showText;
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (!m_reader.isStartElement())
            continue;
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
    m_size = QSize(attributes.value(QLatin1String("width")).toInt(), attributes.value(QLatin1String("height")).toInt());
    if (m_size.width() <= 0 || m_size.height() <= 0) {
        // Without a size there is no scale to draw at.
        m_reader.raiseError(tr("Invalid SVG stream"));
        return;
    }
    m_factor = m_target.width() / m_size.width();
    if (m_size.height() * m_factor > m_target.height())
        m_factor = m_target.height() / m_size.height();
    if (!(m_factor > 0)) {
        // An empty target shows nothing.
        m_factor = 0;
        m_reader.skipCurrentElement();
        return;
    }

    m_painter->setPen(Qt::NoPen);
    m_painter->setClipRect(m_target.adjusted(0, 0, 1, 1), Qt::ReplaceClip);

    QColor groupColor(Qt::black);
    while (!m_reader.atEnd()) {
        const QXmlStreamReader::TokenType token = m_reader.readNext();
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
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const QRectF rect(attributes.value(QLatin1String("x")).toDouble() * m_factor,
                      attributes.value(QLatin1String("y")).toDouble() * m_factor,
                      attributes.value(QLatin1String("width")).toDouble() * m_factor,
                      attributes.value(QLatin1String("height")).toDouble() * m_factor);
    const QStringRef fill = attributes.value(QLatin1String("fill"));
    const QColor color = fill.isEmpty() ? groupColor : QColor(fill.toString());
    m_reader.skipCurrentElement();
    if (!m_reader.hasError())
        m_painter->fillRect(rect.translated(m_target.topLeft()), color);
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

    QString text = m_reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    if (m_reader.hasError())
        return;
    if (!m_textFilter.pattern().isEmpty())
        text.remove(m_textFilter);
    text = text.trimmed();

    QFont font(family);
    const int pixelSize = int(fontSize * m_factor);
    if (pixelSize >= 1)
        font.setPixelSize(pixelSize);
    m_painter->setFont(font);
    m_painter->setPen(QPen(QBrush(color), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_painter->setBrush(Qt::NoBrush);
    const QFontMetrics metrics = m_painter->device() ? QFontMetrics(font, m_painter->device()) : QFontMetrics(font);
    const int width = metrics.boundingRect(text).width();
    m_painter->drawText(QPointF(x * m_factor - width / 2, (y - 1) * m_factor) + m_target.topLeft(), text);
}
