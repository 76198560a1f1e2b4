#ifndef SVGELEMENTS_H
#define SVGELEMENTS_H

// Reads the barcode documents of the engine's SVG writer back into their elements, for the
// barcode tests. Header only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QXmlStreamReader>

struct SvgElement
{
    QString name;
    QHash<QString, QString> attributes;
    QString text; // character data directly inside the element

    QString attribute(const char *key) const { return attributes.value(QLatin1String(key)); }
    double number(const char *key) const { return attribute(key).toDouble(); }
    bool has(const char *key) const { return attributes.contains(QLatin1String(key)); }
    QRectF rect() const { return QRectF(number("x"), number("y"), number("width"), number("height")); }
};

// Every element of the document in document order; error gets the reader's error, if any.
inline QList<SvgElement> svgElements(const QByteArray &svg, QString *error = nullptr)
{
    QList<SvgElement> elements;
    QList<int> open;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            SvgElement element;
            element.name = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.insert(attribute.name().toString(), attribute.value().toString());
            open.append(elements.size());
            elements.append(element);
        } else if (reader.isEndElement()) {
            if (!open.isEmpty())
                open.removeLast();
        } else if (reader.isCharacters() && !open.isEmpty()) {
            elements[open.last()].text += reader.text().toString();
        }
    }
    if (error)
        *error = reader.hasError() ? reader.errorString() : QString();
    return elements;
}

inline QList<SvgElement> svgElementsNamed(const QList<SvgElement> &elements, const QString &name)
{
    QList<SvgElement> found;
    for (const SvgElement &element : elements) {
        if (element.name == name)
            found.append(element);
    }
    return found;
}

// The rectangles without a fill of their own: everything but the background.
inline QList<QRectF> svgBars(const QList<SvgElement> &elements)
{
    QList<QRectF> bars;
    for (const SvgElement &element : elements) {
        if (element.name == QLatin1String("rect") && !element.has("fill"))
            bars.append(element.rect());
    }
    return bars;
}

#endif // SVGELEMENTS_H
