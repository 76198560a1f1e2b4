#ifndef PXREPORTHTMLOUTPUT_H
#define PXREPORTHTMLOUTPUT_H

#include <QImage>
#include <QSize>
#include <QString>

#include "engine/outputs/pxreportmarkuplanguageoutput.h"

// Writes a report as one XHTML file with CSS: every occurrence of a section becomes rows of an
// HTML table, every label, field, text, image, barcode and table item a cell whose look is carried
// by a generated style class; the style rules go into the document's head or into a style sheet
// file. Lengths are pixels of the screen scale.
class PXReportHtmlOutput : public PXReportMarkupLanguageOutput
{
    Q_OBJECT

public:
    explicit PXReportHtmlOutput(QObject *parent = nullptr);
    ~PXReportHtmlOutput() override;

    void beginDocument() override;
    void endDocument() override;
    void beginSectionBlock(PXReportSection *section) override;
    void endSectionBlock(PXReportSection *section) override;
    void beginRow(PXReportSection *section) override;
    void endRow(PXReportSection *section) override;
    void beginCell(PXReportItem *item, QTextStream &style) override;
    void endCell(PXReportItem *item) override;
    void writeLabel(PXReportItem *item, QTextStream &style) override;
    void writeImage(PXReportItem *item) override;
    void writeBarcode(PXReportItem *item) override;
    void writeText(PXReportItem *item) override;
    void writeTable(PXReportItem *item) override;
    void writeSpacerCell(PXReportSection *section, int row, int width) override;
    QString styleSheetLink(const QString &target) const override;

    // An img tag for the picture encoded as PNG: inline as data, or saved to the next numbered
    // file beside the document. A valid size adds width and height attributes.
    QString imageTag(const QImage &image, const QSize &size, bool saveToFiles);
    // Rich text from a text document without its document frame (type declaration, html and head
    // tags; the body becomes a div), so that it can sit inside a cell.
    static QString stripHtmlFrame(const QString &text);

    bool saveImagesToFiles() const { return m_saveImagesToFiles; }
    void setSaveImagesToFiles(bool on) { m_saveImagesToFiles = on; }

protected:
    // What a label or field shows, trimmed. It is text, not markup: it is escaped for HTML.
    static QString labelText(PXReportItem *item);
    // A text item's content as HTML (a template's evaluated value, which is taken, else the
    // document text); plain text and the text of a data source or a parameter escaped.
    static QString textItemHtml(PXReportItem *item);
    // The picture of an image item (an SVG drawing rendered at the size given).
    static QImage itemImage(PXReportItem *item, const QSize &size);
    // "odd" for the first, third, ... occurrence of a section in its block.
    QString rowParity() const;

private:
    void writeBodyStyle();

    bool m_saveImagesToFiles = false;
};

#endif // PXREPORTHTMLOUTPUT_H
