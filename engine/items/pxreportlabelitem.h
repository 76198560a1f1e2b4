#ifndef PXREPORTLABELITEM_H
#define PXREPORTLABELITEM_H

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "engine/items/pxreportitem.h"

class PXReportLabelData;
class QPainter;

// A text in one font, colour and alignment inside its rectangle, optionally wrapped, rotated and
// on a filled background, with texts per language and a code block that updates report variables
// and changes the style per record. The field item derives from it.
class PXReportLabelItem : public PXReportItem
{
public:
    // Only the label's own type id creates a label record; a subclass passes its type id and
    // creates its own.
    explicit PXReportLabelItem(int typeId, PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportLabelItem() override;

    // The text for the report's current language (no other fallback than the language option's code
    // when the language role is off).
    QString text() const override;
    // Stored under the report's current language.
    void setText(const QString &text) override;
    // Stored under the language, or the report's current language when it is empty.
    virtual void setText(const QString &text, const QString &language);

    void adjustSizeToOutput(PXReportOutput *output) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    bool isEmpty() const override;
    // Runs the code block's variable lines.
    void executeScript(PXReportRenderContext *context) override;

    // Reads the "tr" and "cf" children, up to and including the label's end tag.
    virtual void readTranslations(PXReportXMLReader *reader);
    virtual void saveStyle();
    virtual void restoreStyle();
    // Further attributes of a subclass; the label has none.
    virtual void readExtra(PXReportXMLReader *reader);
    virtual void rotatePainter(QPainter *painter, const QPointF &origin, const QSizeF &size);
    // The printed text laid out in the definition's frame, in output pixels.
    virtual QRectF outputTextRect(PXReportOutput *output);

    // The variable lines ("$V{name} op expression") of a code block; false at the first line
    // that fails, whose followers do not run.
    bool runVariableScript(const QString &text, PXReportRenderContext *context);
    bool runVariableLine(const QString &line, PXReportRenderContext *context);

    PXReportLabelData *labelData() const;

    QFont font() const;
    void setFont(const QFont &font);
    int alignment() const;
    void setAlignment(int flags);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QString translation(const QString &language) const;
    QString conditionalCode() const;
    // What the item shows: a label's text for the current language, a field's formatted value.
    QString displayText() const { return printedText(); }

protected:
    // The text that is measured and drawn: a field's display text, a label's own text.
    QString printedText() const;

private:
    void readChildren(PXReportXMLReader *reader, bool withParameters, bool withTexts);
    void applyConditionalFormat(PXReportRenderContext *context);
};

#endif // PXREPORTLABELITEM_H
