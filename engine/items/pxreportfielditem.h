#ifndef PXREPORTFIELDITEM_H
#define PXREPORTFIELDITEM_H

#include "engine/items/pxreportlabelitem.h"

class PXReportFieldData;

// A label whose text is a formatted value from data, a parameter, a variable or an expression.
// Its own text names what it shows; the render context evaluates the value for every record and the
// field formats it into the display text it sizes and paints.
class PXReportFieldItem : public PXReportLabelItem
{
public:
    explicit PXReportFieldItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportFieldItem() override;

    void readExtra(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    // By the value's data type; with hideRepeated a value equal to the previous one counts as empty.
    bool isEmpty() const override;

    PXReportFieldData *fieldData() const;

    QString displayText() const;
    void setDisplayText(const QString &text);
    // The value through the value formatter into the display text.
    void formatDisplayText();
    // Forgets the previous display text, so that a repeated value prints again (a new page).
    void clearRepeatedValue();
    // The style as read from the definition (format roles start from it).
    void restoreSavedStyle() { restoreStyle(); }
};

#endif // PXREPORTFIELDITEM_H
