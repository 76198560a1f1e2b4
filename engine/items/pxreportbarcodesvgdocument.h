#ifndef PXREPORTBARCODESVGDOCUMENT_H
#define PXREPORTBARCODESVGDOCUMENT_H

#include <QByteArray>

// The text of a barcode's SVG document as it grows, one element to a line, numbers in the fixed
// notation zint's own plotter writes (two decimals, one for font sizes).
class PXReportBarcodeSvgDocument
{
public:
    explicit PXReportBarcodeSvgDocument(const QByteArray &foreground);

    void reserve(int bytes) { m_doc.reserve(bytes); }
    void line(const QByteArray &text);
    void rect(double x, double y, double width, double height);
    // A text line centred on x with its baseline at y, in the foreground colour.
    void text(double x, double y, double fontSize, const QByteArray &characters);
    QByteArray result() const { return m_doc; }

    static QByteArray f2(double value);
    static QByteArray f1(double value);
    // UTF-8 text as XML character data.
    static QByteArray xmlText(const QByteArray &utf8);

private:
    QByteArray m_doc;
    QByteArray m_foreground;
};

#endif // PXREPORTBARCODESVGDOCUMENT_H
