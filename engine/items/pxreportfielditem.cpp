/*
 * Reads a value field's settings from its definition element, has the value evaluated for each
 * record and turns it into the text that is shown. updateValue passes the item to the render
 * context, formatDisplayText builds the display text from the evaluated value, and isEmpty judges
 * the result. The methods share one data record, created in the constructor; its
 * previousDisplayText carries state from one record to the next until clearRepeatedValue empties
 * it.
 */
#include "engine/items/pxreportfielditem.h"

#include "engine/items/pxreportfielddata.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportvalueformatter.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportFieldItem::PXReportFieldItem(PXReportDef *def, PXReportItem *parent)
    : PXReportLabelItem(FieldType, def, parent)
{
    auto *d = new PXReportFieldData;
    setItemData(d, def, FieldType, QStringLiteral("field"));
    d->value.setDataType(PXReportTypedValue::Txt);
    // A field shows a data-source column unless its element says otherwise.
    d->resource = PXReportItemData::DataSource;
    d->backgroundColor = QColor(210, 210, 255);
    saveStyle();
}

PXReportFieldItem::~PXReportFieldItem() = default;

PXReportFieldData *PXReportFieldItem::fieldData() const
{
    // The cast is unchecked and relies on the constructor having installed a PXReportFieldData.
    return static_cast<PXReportFieldData *>(itemData());
}

void PXReportFieldItem::readExtra(PXReportXMLReader *reader)
{
    // Each attribute is optional: one that is absent leaves the value already in the record, such
    // as precision -1 or format 'f'.
    PXReportFieldData *d = fieldData();
    if (reader->isAttrib(QStringLiteral("type")))
        d->value.setDataTypeByName(reader->attribToString(QStringLiteral("type")));
    if (reader->isAttrib(QStringLiteral("ftype"))) {
        static const struct {
            const char *name;
            int kind;
        } kinds[] = {
            {"sql", PXReportItemData::DataSource}, {"ds", PXReportItemData::DataSource},
            {"par", PXReportItemData::Param},      {"var", PXReportItemData::Var},
            {"sys", PXReportItemData::SysVar},     {"exp", PXReportItemData::Exp},
            {"tpl", PXReportItemData::Tpl},
        };
        const QString ftype = reader->attribToString(QStringLiteral("ftype"));
        // An ftype missing from the table also ends as DataSource, the same as sql and ds.
        d->resource = PXReportItemData::DataSource;
        for (const auto &entry : kinds) {
            if (ftype == QLatin1String(entry.name))
                d->resource = entry.kind;
        }
    }
    if (reader->isAttrib(QStringLiteral("formatting")))
        d->formatting = reader->attribToBool(QStringLiteral("formatting"));
    if (reader->isAttrib(QStringLiteral("numwidth")))
        d->numwidth = reader->attribToInt(QStringLiteral("numwidth"));
    if (reader->isAttrib(QStringLiteral("format")))
        d->format = reader->attribToString(QStringLiteral("format")).toLatin1().at(0);
    if (reader->isAttrib(QStringLiteral("precision")))
        d->precision = reader->attribToInt(QStringLiteral("precision"));
    if (reader->isAttrib(QStringLiteral("dateFormat")))
        d->dateFormat = reader->attribToString(QStringLiteral("dateFormat"));
    if (reader->isAttrib(QStringLiteral("localized")))
        d->localized = reader->attribToBool(QStringLiteral("localized"));
    if (reader->isAttrib(QStringLiteral("blankifzero")))
        d->blankifzero = reader->attribToBool(QStringLiteral("blankifzero"));
    if (reader->isAttrib(QStringLiteral("arg")))
        d->arg = reader->attribToString(QStringLiteral("arg"));
    if (reader->isAttrib(QStringLiteral("numChars")))
        d->numChars = reader->attribToInt(QStringLiteral("numChars"));
}

void PXReportFieldItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    // The run evaluates the value and has the display text formatted from it.
    if (context)
        context->evaluateItem(this);
    PXReportLabelItem::updateValue(output, context);
}

bool PXReportFieldItem::isEmpty() const
{
    PXReportFieldData *d = fieldData();
    bool empty = false;
    // Before the repeat test, a Bool is not empty even when false, and a picture or custom value
    // is empty when its variant is invalid. Other types go by their text, so a zero shown as 0
    // counts as content.
    switch (d->value.dataType()) {
    case PXReportTypedValue::Bool:
        empty = false;
        break;
    case PXReportTypedValue::Img:
    case PXReportTypedValue::Cust:
        empty = !d->value.value().isValid();
        break;
    default:
        empty = d->displayText.isEmpty();
        break;
    }
    // The comparison also stores the text, so a second call for the same record reports it as
    // repeated: texts A, A, B give false, true, false. An empty value leaves the stored text
    // alone, so in A, empty, A the last A is hidden.
    if (!empty && d->hideRepeated) {
        empty = d->displayText == d->previousDisplayText;
        d->previousDisplayText = d->displayText;
    }
    return empty;
}

QString PXReportFieldItem::displayText() const
{
    return fieldData()->displayText;
}

void PXReportFieldItem::setDisplayText(const QString &text)
{
    fieldData()->displayText = text;
}

void PXReportFieldItem::formatDisplayText()
{
    const PXReportFieldData *d = fieldData();
    PXReportValueFormatter formatter(d->value.dataType(), d->value.value());
    formatter.setFormatNumbers(d->formatting);
    formatter.setLocalized(d->localized);
    formatter.setFieldWidth(d->numwidth);
    formatter.setFormatChar(d->format);
    formatter.setPrecision(d->precision);
    formatter.setFillChar(d->fillChar);
    formatter.setBlankIfZero(d->blankifzero);
    formatter.setDateFormat(d->dateFormat);
    formatter.setTemplateText(d->arg);
    formatter.setWidth(d->numChars);
    formatter.setAlignment(d->alignment);
    // Pictures and custom values keep the text they have.
    QString text = d->displayText;
    // The text goes in and comes out through the same variable, and the settings above must be
    // complete before this call.
    formatter.format(text);
    setDisplayText(text);
}

void PXReportFieldItem::clearRepeatedValue()
{
    fieldData()->previousDisplayText.clear();
}
