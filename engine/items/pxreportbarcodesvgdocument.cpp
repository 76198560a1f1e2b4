/*
 * Records each canvas, rectangle and text twice: as a line of SVG, if the text is wanted, and as a
 * shape in the drawing. Both are fed from the same call, so they keep the same order. canvas()
 * belongs before the other shapes, since its background would cover what was drawn earlier.
 */
#include "engine/items/pxreportbarcodesvgdocument.h"

#include <QString>

namespace {

// The family of the human-readable texts, as zint's own plotter names it.
const QString &textFamily()
{
    static const QString family = QStringLiteral("Helvetica");
    return family;
}

} // namespace

// The foreground is given as hex digits without the '#', which is added wherever the colour is
// used.
PXReportBarcodeSvgDocument::PXReportBarcodeSvgDocument(const QByteArray &foreground, bool withText)
    : m_foreground(foreground)
    , m_withText(withText)
{
}

void PXReportBarcodeSvgDocument::reserve(int bytes)
{
    if (m_withText)
        m_doc.reserve(bytes);
}

void PXReportBarcodeSvgDocument::line(const QByteArray &text)
{
    if (!m_withText)
        return;
    m_doc += text;
    m_doc += '\n';
}

void PXReportBarcodeSvgDocument::canvas(qint64 width, qint64 height, const QByteArray &background)
{
    const QByteArray w = QByteArray::number(width);
    const QByteArray h = QByteArray::number(height);
    line("      <rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#" + background + "\" />");
    m_drawing.setCanvas(QSize(int(width), int(height)), QColor(QLatin1Char('#') + QLatin1String(m_foreground)));
    m_drawing.addRect(0, 0, double(width), double(height), QColor(QLatin1Char('#') + QLatin1String(background)));
}

void PXReportBarcodeSvgDocument::rect(double x, double y, double width, double height)
{
    // line() would drop the text anyway; testing here saves formatting the numbers when only the
    // drawing is kept.
    if (m_withText)
        line("      <rect x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" width=\"" + f2(width) + "\" height=\"" + f2(height)
             + "\" />");
    m_drawing.addRect(x, y, width, height);
}

void PXReportBarcodeSvgDocument::text(double x, double y, double fontSize, const QByteArray &characters)
{
    if (m_withText) {
        line("      <text x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" text-anchor=\"middle\"");
        line("         font-family=\"" + textFamily().toLatin1() + "\" font-size=\"" + f1(fontSize) + "\" fill=\"#"
             + m_foreground + "\" >");
        line("         " + xmlText(characters));
        line("      </text>");
    }
    // The drawing gets the plain characters, without the escapes the document needs.
    m_drawing.addText(x, y, fontSize, textFamily(), characterData(characters));
}

// Fixed notation with a point whatever the locale: 1.5 becomes 1.50.
QByteArray PXReportBarcodeSvgDocument::f2(double value)
{
    return QByteArray::number(value, 'f', 2);
}

QByteArray PXReportBarcodeSvgDocument::f1(double value)
{
    return QByteArray::number(value, 'f', 1);
}

// Used for the document and the drawing alike, so both show the same characters.
QString PXReportBarcodeSvgDocument::characterData(const QByteArray &utf8)
{
    // The two non-characters an XML reader refuses become the replacement character, so that the
    // document stays well formed whatever zint put in its text.
    QString text = QString::fromUtf8(utf8);
    for (QChar &ch : text) {
        if (ch.unicode() == 0xFFFE || ch.unicode() == 0xFFFF)
            ch = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// Goes through the text once, so the ampersand of an escape just written is not escaped again.
// Quotes stay as they are, because the result stands between tags and not in an attribute.
QByteArray PXReportBarcodeSvgDocument::xmlText(const QByteArray &utf8)
{
    const QString text = characterData(utf8);
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += ch;
        }
    }
    return out.toUtf8();
}
