#ifndef PXREPORTBARCODESVGDOCUMENT_H
#define PXREPORTBARCODESVGDOCUMENT_H

#include <QByteArray>
#include <QString>

#include "engine/items/pxreportbarcodedrawing.h"

// The text of a barcode's SVG document as it grows, one element to a line, numbers in the fixed
// notation zint's own plotter writes (two decimals, one for font sizes), and the drawing of what
// it shows (rectangles and texts). Without its text, only the drawing is kept: painting needs no
// document.
class PXReportBarcodeSvgDocument
{
public:
    explicit PXReportBarcodeSvgDocument(const QByteArray &foreground, bool withText = true);

    void reserve(int bytes);
    void line(const QByteArray &text);
    // The canvas's size and its background rectangle, in the background colour.
    void canvas(qint64 width, qint64 height, const QByteArray &background);
    void rect(double x, double y, double width, double height);
    // A text line centred on x with its baseline at y, in the foreground colour.
    void text(double x, double y, double fontSize, const QByteArray &characters);
    QByteArray result() const { return m_doc; }
    const PXReportBarcodeDrawing &drawing() const { return m_drawing; }

    static QByteArray f2(double value);
    static QByteArray f1(double value);
    // UTF-8 text as XML character data.
    static QByteArray xmlText(const QByteArray &utf8);
    // The characters a reader of that character data gets back.
    static QString characterData(const QByteArray &utf8);

private:
    QByteArray m_doc;
    QByteArray m_foreground;
    bool m_withText = true;
    PXReportBarcodeDrawing m_drawing;
};

#endif // PXREPORTBARCODESVGDOCUMENT_H
