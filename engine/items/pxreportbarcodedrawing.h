#ifndef PXREPORTBARCODEDRAWING_H
#define PXREPORTBARCODEDRAWING_H

#include <QColor>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QVector>

class QPainter;

// What a barcode's SVG document draws, kept as shapes while the document is written: its canvas,
// the filled rectangles (the background in its own colour, the bars in the foreground) and the
// human-readable texts with the font family the document names, in the document's order and with
// every number as the document's text holds it. Painting it gives what the barcode SVG painter draws
// of the document, without writing the text and reading it back.
//
// The painting steps are shared with the SVG painter, so that both draw alike.
class PXReportBarcodeDrawing
{
public:
    struct Shape
    {
        QRectF rect;       // a rectangle; for a text, x and y of its anchor
        QColor color;      // a rectangle's own colour; invalid: the foreground
        double fontSize = 0; // above 0: a text
        QString text;
        QString fontFamily;
    };

    bool isEmpty() const { return !m_canvas.isValid(); }
    QSize canvas() const { return m_canvas; }
    const QVector<Shape> &shapes() const { return m_shapes; }

    void setCanvas(const QSize &canvas, const QColor &foreground);
    void addRect(double x, double y, double width, double height, const QColor &color = QColor());
    void addText(double x, double y, double fontSize, const QString &fontFamily, const QString &text);

    // Draws the shapes into target (device pixels), the texts (when showText) without the filter's
    // matches. False when there is nothing to draw.
    bool paint(QPainter *painter, const QRectF &target, bool showText, const QRegularExpression &textFilter) const;

    // Device pixels per canvas unit: the symbol keeps its proportions and fills the target's width
    // or height. 0 or less for a canvas or target without room.
    static double factorFor(const QSize &canvas, const QRectF &target);
    // Pen off, and the painting kept to the target and one pixel beyond its right and bottom edges.
    static void beginSymbol(QPainter *painter, const QRectF &target);
    static void fillRect(QPainter *painter, const QRectF &target, double factor, const QRectF &rect,
                         const QColor &color);
    // A text centred on x with its baseline one unit above y.
    static void drawText(QPainter *painter, const QRectF &target, double factor, const QPointF &anchor,
                         double fontSize, const QString &family, const QColor &color, QString text,
                         const QRegularExpression &textFilter);

    // A number as the document writes it and a reader gets it back: two decimals, one for font sizes.
    static double twoDecimals(double value);
    static double oneDecimal(double value);

private:
    QSize m_canvas;
    QColor m_foreground;
    QVector<Shape> m_shapes;
};

#endif // PXREPORTBARCODEDRAWING_H
