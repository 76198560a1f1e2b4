#include "engine/items/pxreportbarcodesvgdocument.h"

#include <QString>

PXReportBarcodeSvgDocument::PXReportBarcodeSvgDocument(const QByteArray &foreground) : m_foreground(foreground)
{
}

void PXReportBarcodeSvgDocument::line(const QByteArray &text)
{
    m_doc += text;
    m_doc += '\n';
}

void PXReportBarcodeSvgDocument::rect(double x, double y, double width, double height)
{
    line("      <rect x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" width=\"" + f2(width) + "\" height=\"" + f2(height)
         + "\" />");
}

void PXReportBarcodeSvgDocument::text(double x, double y, double fontSize, const QByteArray &characters)
{
    line("      <text x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" text-anchor=\"middle\"");
    line("         font-family=\"Helvetica\" font-size=\"" + f1(fontSize) + "\" fill=\"#" + m_foreground + "\" >");
    line("         " + xmlText(characters));
    line("      </text>");
}

QByteArray PXReportBarcodeSvgDocument::f2(double value)
{
    return QByteArray::number(value, 'f', 2);
}

QByteArray PXReportBarcodeSvgDocument::f1(double value)
{
    return QByteArray::number(value, 'f', 1);
}

QByteArray PXReportBarcodeSvgDocument::xmlText(const QByteArray &utf8)
{
    // The two non-characters an XML reader refuses become the replacement character, so that the
    // document stays well formed whatever zint put in its text.
    const QString text = QString::fromUtf8(utf8);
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
        case 0xFFFE:
        case 0xFFFF:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += ch;
        }
    }
    return out.toUtf8();
}
