#ifndef PXREPORTBARCODESVGPAINTER_H
#define PXREPORTBARCODESVGPAINTER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QXmlStreamReader>

class QPainter;

// Draws a barcode document of the engine's SVG writer: the group colour, filled rectangles and
// the human-readable texts, nothing else (MaxiCode's rings and hexagons go to Qt Svg instead).
// The symbol keeps its proportions, fills the target's width or height and starts at the
// target's top-left corner. One painter serves one drawing.
class PXReportBarcodeSvgPainter
{
    Q_DECLARE_TR_FUNCTIONS(PXReportBarcodeSvgPainter)

public:
    PXReportBarcodeSvgPainter(QPainter *painter, const QByteArray &svg, const QRectF &target);

    // Matches removed from every text before it is drawn.
    void setTextFilter(const QRegularExpression &filter) { m_textFilter = filter; }
    // True when the document read without an XML error; what was drawn before an error stays.
    bool paint(bool showText);
    QString errorString() const { return m_reader.errorString(); }
    // Device pixels per document unit; 0 until the "svg" element has been read.
    double factor() const { return m_factor; }

private:
    void drawSymbol();
    void drawRect(const QColor &groupColor);
    void drawText();

    QXmlStreamReader m_reader;
    QPainter *m_painter = nullptr;
    QRectF m_target;
    double m_factor = 0;
    bool m_showText = true;
    bool m_errorMode = false;
    QSize m_size;
    QString m_rootName = QStringLiteral("svg");
    QRegularExpression m_textFilter;
};

#endif // PXREPORTBARCODESVGPAINTER_H
