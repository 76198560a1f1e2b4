/*
 * Replaces the parts of the HTML output that rest on style rules with markup that stands alone:
 * colours and number formats go straight into the td, font traits become b, i, u and s tags, and
 * the style streams handed in are ignored. The calls nest as in the base class: document, section
 * block, row, cell, content. The inherited endDocument and endRow write the closing tags for what
 * beginDocument and beginRow open here, so both classes must agree on these tags and on
 * strategy(). Pictures, barcodes and tables go through the inherited writers.
 */
#include "engine/outputs/pxreportexcelhtmloutput.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include "engine/items/pxreportfielddata.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportlabeldata.h"
#include "engine/items/pxreportlabelitem.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreporttypedvalue.h"

namespace {

// Items of both kinds may be cast to PXReportLabelItem, which beginCell does after this check.
bool isLabelKind(const PXReportItem *item)
{
    return item->itemType() == PXReportItem::LabelType || item->itemType() == PXReportItem::FieldType;
}

// Tests the data type kept beside the value, not the value itself: such a field can still hold
// something that is no number, for which numberText gives an empty text.
bool isNumericField(const PXReportItem *item)
{
    return item->itemType() == PXReportItem::FieldType
           && item->itemData()->value.dataType() == PXReportTypedValue::Num;
}

// The value in full: a spreadsheet reads it back as the number it is (six significant digits
// would turn 12345678 into 12345700). Empty when the value is no number.
QString numberText(const QVariant &value)
{
    // Whole numbers do not pass through double, which is exact only up to 2^53: 9007199254740993
    // would come out as 9007199254740992.
    switch (int(value.type())) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default:
        break;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return QString();
    // The shortest digits that read back as the same double, with a decimal point and no group
    // separators whatever the locale: 0.1 stays 0.1.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString PXReportExcelHtmlOutput::attributeText(const QString &text)
{
    // name, name=value, name="value" or name='value', separated by blanks.
    static const QRegularExpression attribute(QStringLiteral(
        "\\G\\s*([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+)))?"));
    QStringList attributes;
    int from = 0;
    // Each match must start where the last one ended (\G), so the first thing that is no attribute
    // ends the loop: nowrap colspan=2 followed by a stray quote gives nowrap colspan="2".
    for (;;) {
        const QRegularExpressionMatch match = attribute.match(text, from);
        if (!match.hasMatch() || match.capturedLength() == 0)
            break;
        from = match.capturedEnd();
        QString value;
        bool hasValue = false;
        for (int group = 2; group <= 4; ++group) {
            // A group that took no part in the match starts at -1. An empty value such as alt=""
            // does have a start, so it is kept and not reduced to a bare name.
            if (match.capturedStart(group) >= 0) {
                value = match.captured(group);
                hasValue = true;
            }
        }
        // The two-argument arg() fills both places in one pass, so a %1 or %2 inside the value
        // stays as it is.
        attributes << (hasValue ? QStringLiteral("%1=\"%2\"").arg(match.captured(1), escaped(value)) : match.captured(1));
    }
    return attributes.join(QLatin1Char(' '));
}

PXReportExcelHtmlOutput::PXReportExcelHtmlOutput(QObject *parent)
    : PXReportHtmlOutput(parent)
{
    setOutputType(ExcelHtmlOutput);
    // The base class starts with this off, which puts pictures inline as base64 data.
    setSaveImagesToFiles(true);
    setStrategy(TablePerSectionBlock);
}

PXReportExcelHtmlOutput::~PXReportExcelHtmlOutput() = default;

void PXReportExcelHtmlOutput::beginDocument()
{
    QTextStream &out = documentStream();
    const QByteArray le = lineEnd();
    out << "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
           "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" xmlns=\"http://www.w3.org/TR/REC-html40\">"
        << le;
    out << "<head>" << le;
    out << "<title>" << escaped(options().reportName()) << "</title>" << le;
    // The attribute stands in single quotes, so an apostrophe in the encoding name is written as a
    // character reference; as it is, it would end the value.
    out << "<meta content='application/vnd.ms-excel;charset=" << escaped(options().encoding()).replace(QLatin1Char('\''), QLatin1String("&#39;"))
        << "' http-equiv=Content-type />" << le;
    out << "<meta name=ProgId content=Excel.Sheet />" << le;
    out << "<meta name=Generator content=\"Microsoft Excel 11\">" << le;
    // The workbook XML sits in a conditional comment that Office reads and other programs skip.
    // The last line opens the body, which the inherited endDocument closes.
    for (const char *line : {"<style type=\"text/css\">", "<!--table", "@page{}", "-->", "</style>",
                             "<!--[if gte mso 9]><xml>",
                             "  <x:ExcelWorkbook><x:ExcelWorksheets><x:ExcelWorksheet>",
                             "    <x:Name>Sheet1</x:Name>", "    <x:WorksheetOptions><x:Panes>",
                             "    </x:Panes></x:WorksheetOptions>", "    </x:ExcelWorksheet></x:ExcelWorksheets>",
                             "  </x:ExcelWorkbook>", "</xml>", "<![endif]-->", "</head>", "<body>"})
        out << line << le;
}

void PXReportExcelHtmlOutput::beginSectionBlock(PXReportSection *section)
{
    QTextStream &out = documentStream();
    const QString name = idName(section ? section->id() : QString());
    out << "<!-- SECTION: " << commentText(name) << " -->" << lineEnd();
    // endSectionBlock asks strategy() again to decide on the closing tag, so the strategy must not
    // change within a block.
    if (strategy() == TablePerSectionBlock)
        out << "<table class=\"" << escaped(name) << "\">" << lineEnd();
}

void PXReportExcelHtmlOutput::endSectionBlock(PXReportSection *)
{
    if (strategy() == TablePerSectionBlock)
        documentStream() << "</table>" << lineEnd();
}

void PXReportExcelHtmlOutput::beginRow(PXReportSection *section)
{
    QTextStream &out = documentStream();
    // Closed by the inherited endRow, which tests for the same strategy.
    if (strategy() == TablePerRow)
        out << "<table class=\"" << escaped(idName(section ? section->id() : QString())) << "\">" << lineEnd();
    out << "<tr>" << lineEnd();
}

void PXReportExcelHtmlOutput::beginCell(PXReportItem *item, QTextStream &)
{
    QTextStream &out = documentStream();
    out << "<td";
    // Each declaration is added with a leading semicolon, so none needs to know whether it is the
    // first; the one in front is removed before writing.
    QString style;
    if (isLabelKind(item)) {
        const PXReportLabelData *data = static_cast<PXReportLabelItem *>(item)->labelData();
        if (!data->wordbreak)
            out << " nowrap=\"nowrap\"";
        // A bit mask that also holds the vertical flags, hence the bit tests; the first horizontal
        // flag found decides.
        const int alignment = data->alignment;
        const char *word = (alignment & Qt::AlignLeft)      ? "left"
                           : (alignment & Qt::AlignHCenter) ? "center"
                           : (alignment & Qt::AlignRight)   ? "right"
                           : (alignment & Qt::AlignJustify) ? "justify"
                                                            : "";
        out << " align=\"" << word << '"';
        if (data->textColor.rgba() != qRgba(0, 0, 0, 255))
            style += QStringLiteral(";color:") + data->textColor.name();
        if (data->backgroundMode == PXReportLabelData::Filled && data->backgroundColor.rgba() != qRgba(255, 255, 255, 255))
            style += QStringLiteral(";background-color:") + data->backgroundColor.name();
        if (isNumericField(item)) {
            const PXReportFieldData *field = static_cast<PXReportFieldItem *>(item)->fieldData();
            // With formatting on and a precision of 2 the format becomes #,##0.00; without
            // formatting it stays #,##0. The bound keeps a negative or huge precision from
            // becoming the length of the run of zeros.
            style += QStringLiteral(";vnd.ms-excel.numberformat:#,##0");
            if (field->formatting) {
                style += QLatin1Char('.');
                style += QString(qBound(0, field->precision, MaxFormatDecimals), QLatin1Char('0'));
            }
        }
    }
    const QString options = attributeText(item->itemData()->htmlOptions);
    if (!options.isEmpty())
        out << ' ' << options;
    if (style.startsWith(QLatin1Char(';')))
        style.remove(0, 1);
    if (!style.isEmpty())
        out << " style=\"" << escaped(style) << '"';
    out << '>';
}

void PXReportExcelHtmlOutput::endCell(PXReportItem *)
{
    documentStream() << "</td>" << lineEnd();
}

void PXReportExcelHtmlOutput::writeLabel(PXReportItem *item, QTextStream &)
{
    const QFont font = static_cast<PXReportLabelItem *>(item)->font();
    const bool bold = font.weight() > 57;
    const bool italic = font.italic();
    const bool underline = font.underline();
    const bool strikeOut = font.strikeOut();
    QTextStream &out = documentStream();
    if (bold)
        out << "<b>";
    if (italic)
        out << "<i>";
    if (underline)
        out << "<u>";
    if (strikeOut)
        out << "<s>";
    QString content;
    // The raw number goes first, so that the number format of the cell does the formatting. A
    // value that is no number falls back to the escaped display text.
    if (isNumericField(item))
        content = numberText(item->itemData()->value.value());
    if (content.isEmpty())
        content = labelText(item);
    out << content;
    // Closed in the reverse order of opening, so that the tags nest.
    if (strikeOut)
        out << "</s>";
    if (underline)
        out << "</u>";
    if (italic)
        out << "</i>";
    if (bold)
        out << "</b>";
}

void PXReportExcelHtmlOutput::writeText(PXReportItem *item)
{
    QTextStream &out = documentStream();
    out << "<div width=\"" << item->paintedRect().width() << "\">" << lineEnd();
    // textItemHtml takes a template's value out of the item, so it may be called only once per
    // written text.
    out << stripHtmlFrame(textItemHtml(item)) << lineEnd();
    out << "</div>" << lineEnd();
}

void PXReportExcelHtmlOutput::writeSpacerCell(PXReportSection *, int, int width)
{
    // The width stands in the cell itself, so the section and row, which the base class needs for
    // a class name, are not used.
    documentStream() << "<td width=\"" << width << "\">&nbsp;</td>" << lineEnd();
}
