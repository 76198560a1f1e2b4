#ifndef PXREPORTTEXTITEM_H
#define PXREPORTTEXTITEM_H

#include <QPointF>
#include <QString>

#include "engine/items/pxreportitem.h"

class PXReportTextData;
class PXReportTextLayout;

// Rich text (HTML) in a rectangle, from the definition, a file, a URL, a parameter or data, laid
// out by the item's own text document. It can grow with its content and, when it may break, is
// split across pages at line boundaries: the part that does not fit continues on the next pages.
class PXReportTextItem : public PXReportItem
{
public:
    explicit PXReportTextItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportTextItem() override;

    void adjustSizeToOutput(PXReportOutput *output) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    void paintRemainder(PXReportOutput *output, const QPointF &origin) override;
    bool isEmpty() const override;
    // The height (mm) of the lines from the current start that fit in availableMM, plus the
    // document margin; -1 (and no remainder any more) when not even one line fits.
    double breakPosition(double availableMM, PXReportOutput *output) override;
    // As breakPosition, but the first line from the start is taken whether it fits or not.
    double breakPositionOnNewPage(double availableMM, PXReportOutput *output) override;
    bool hasRemainder() const override;

    // Rewrites the document's fractional font sizes for a preview output (or the screen, without
    // an output); every other output resolves point sizes itself and is left alone.
    virtual void scaleDocumentFonts(PXReportOutput *output);

    // Loads a text (HTML, or plain text for a plain item) into the document.
    void setDocumentContent(const QString &text);
    // One HTML paragraph holding the text, its line feeds as line breaks.
    static QString plainTextToHtml(const QString &text);

    PXReportTextData *textData() const;
    QString documentText() const;
    void setDocumentText(const QString &text);

private:
    // Where the document is filled, laid out and drawn: the run's, or before any run the engine's.
    PXReportTextLayout &textLayout() const;
    // Draws (or, with skipDrawing, only steps over) the lines from the start to the measured end
    // with their top-left corner at topLeft (device pixels), then moves the start past them.
    void paintLines(PXReportOutput *output, const QPointF &topLeft, bool skipDrawing);
    void drawLines(PXReportOutput *output, const QPointF &topLeft, bool skipDrawing);
    void readFileContent(const QString &fileName);
    void readUrlContent(const QString &url);
    void clearBreakState();
    double measureBreak(double availableMM, PXReportOutput *output, bool atLeastOneLine);
    double measureLines(double availableMM, PXReportOutput *output, bool atLeastOneLine);

    int m_startBlock = -1;
    int m_startLine = -1;
    int m_endBlock = -1;
    int m_endLine = -1;
};

#endif // PXREPORTTEXTITEM_H
