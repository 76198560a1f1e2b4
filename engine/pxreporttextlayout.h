#ifndef PXREPORTTEXTLAYOUT_H
#define PXREPORTTEXTLAYOUT_H

#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class QFont;
class QPaintDevice;
class QPainter;
class QPointF;
class QRectF;
class QTextDocument;

// Rich text laid out and drawn off the GUI thread. A text document copies the application palette
// while it is made, filled, laid out and drawn, and the GUI thread may replace that palette at any
// moment (PXReportPaletteGuard). So every QTextDocument of the engine (the text items', a
// text-document report's, the markup outputs' copies) is made, filled, laid out, drawn and deleted
// here, under the guard, and nowhere else.
//
// A document is laid out for the paint device of the output it goes to. An output without one of
// its own (SVG, image and preview outputs, which draw each page on a device of its own, and the
// markup outputs) gets a stand-in at its resolution that lasts as long as the program: a layout
// never refers to a device that is gone, whatever the page it is drawn on.
class PXReportTextLayout
{
public:
    struct Deleter
    {
        void operator()(QTextDocument *document) const;
    };
    using Document = std::unique_ptr<QTextDocument, Deleter>;

    // The engine's text layout. Runs reach it through their render context; what works before a
    // run (the definition reader making an item's document) reaches it here.
    static PXReportTextLayout &instance();

    Document createDocument() const;
    void deleteDocument(QTextDocument *document) const;

    // New content: the HTML, with the default font and style sheet when a font is given.
    void setContent(QTextDocument *document, const QString &html, const QFont *defaultFont = nullptr,
                    const QString &styleSheet = QString()) const;
    QString toHtml(const QTextDocument *document) const;
    // The content rewritten: defaults and resources stay.
    void replaceHtml(QTextDocument *document, const QString &html) const;

    // Lays the document out for the device (none: the stand-in at dpi) on pages of pageSize pixels;
    // a page height of -1 lays it out in the width alone. Gives the document's size in pixels.
    QSizeF layOut(QTextDocument *document, QPaintDevice *device, double dpi, const QSizeF &pageSize) const;
    // Draws the part of the document inside clip (document pixels), the document's top left at
    // origin (painter coordinates).
    void draw(QTextDocument *document, QPainter *painter, const QPointF &origin, const QRectF &clip) const;
    // Any other work on documents: reading a layout's lines, drawing some of them, writing a document.
    void run(const std::function<void()> &work) const;

private:
    PXReportTextLayout() = default;
};

#endif // PXREPORTTEXTLAYOUT_H
