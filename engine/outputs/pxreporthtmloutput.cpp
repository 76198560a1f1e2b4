/*
 * Builds the document through two kinds of stream: the document stream receives the markup in
 * reading order, while the style streams collect the CSS rules for the classes that this markup
 * names. The head is written before the rules are known, so it holds a placeholder for them. Calls
 * must nest as document, section block, row, cell, content, because each begin method leaves tags
 * open for its end method, and strategy() decides at both ends whether the table belongs to the
 * block or to the row. A cell's rule is begun in beginCell and continued in writeLabel on the same
 * stream.
 */
#include "engine/outputs/pxreporthtmloutput.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportimagedata.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreportlabeldata.h"
#include "engine/items/pxreportlabelitem.h"
#include "engine/items/pxreporttableitem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"

namespace {

const QLatin1String XhtmlDocType("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
// The declaration that QTextDocument::toHtml() puts in front of its output. stripHtmlFrame removes
// it by plain text comparison, so apart from case it must match to the letter.
const QLatin1String RichTextDocType("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">");
const QLatin1String DefaultMarker("{DEFAULT}");

// Compares alpha too, so only opaque black counts. Callers leave that colour out of the rule,
// since it is what a browser shows anyway.
bool isBlack(const QColor &color)
{
    return color.rgba() == qRgba(0, 0, 0, 255);
}

} // namespace

PXReportHtmlOutput::PXReportHtmlOutput(QObject *parent)
    : PXReportMarkupLanguageOutput(parent)
{
    setOutputType(HtmlOutput);
}

PXReportHtmlOutput::~PXReportHtmlOutput() = default;

QString PXReportHtmlOutput::rowParity() const
{
    // The count is 0 at the first occurrence, which gives "odd"; 1 gives "even".
    return sectionRepeatCount() % 2 == 0 ? QStringLiteral("odd") : QStringLiteral("even");
}

void PXReportHtmlOutput::beginDocument()
{
    QTextStream &out = documentStream();
    const QByteArray le = lineEnd();
    // With a style sheet file set, no style element is put around the placeholder: a link element,
    // as styleSheetLink makes it, could not stand inside one.
    const bool inlineStyle = cssFile().isEmpty();
    out << XhtmlDocType << le;
    out << "<html>" << le << "<head>" << le;
    // Empty elements are closed: the document is well-formed XML, as XHTML asks.
    out << "<meta charset=\"" << escaped(options().encoding()) << "\" />" << le;
    out << "<title>" << escaped(options().reportName()) << "</title>" << le;
    // Markup for the head from the report's options, so it is written unescaped; escaping would
    // turn its tags into text.
    out << options().htmlHead();
    if (inlineStyle)
        out << "<style type=\"text/css\">" << le;
    // The rules are gathered while the body is written, so only their place can be marked here.
    out << stylePlaceholder() << le;
    if (inlineStyle)
        out << "</style>" << le;
    out << "</head>" << le << "<body>" << le;
    writeBodyStyle();
}

void PXReportHtmlOutput::writeBodyStyle()
{
    QTextStream &style = styleStream();
    const QByteArray le = lineEnd();
    const PXReportOptions &opts = options();
    const int printableWidth = scale().mmToPixel(opts.printableSize().width());
    QString bodyStyle = opts.htmlBodyStyle();
    style << "body{";
    // The marker asks for the report's own page and font settings. They come first and the rest of
    // the text follows, so with {DEFAULT}margin-left:0; the later margin wins over the default
    // one. Without the marker the body rule holds just the text of the option.
    if (bodyStyle.contains(DefaultMarker, Qt::CaseInsensitive)) {
        bodyStyle.remove(DefaultMarker, Qt::CaseInsensitive);
        const QFont font = opts.defaultFont();
        style << "width:" << printableWidth << "px;";
        style << "font-family:" << styleText(font.family()) << ';';
        style << "font-size:" << font.pointSizeF() << "pt;";
        style << "margin-left:" << scale().mmToPixel(opts.leftMargin()) << "px;";
        style << "margin-right:" << scale().mmToPixel(opts.rightMargin()) << "px;";
        style << "margin-top:" << scale().mmToPixel(opts.topMargin()) << "px;";
        style << "margin-bottom:" << scale().mmToPixel(opts.bottomMargin()) << "px;";
    }
    style << bodyStyle << '}' << le;
    // Section tables get the printable width of the page whether or not the body rule states it.
    style << "table.pxr{width:" << printableWidth << "px;" << "border-spacing:3px;}" << le;
}

void PXReportHtmlOutput::endDocument()
{
    documentStream() << "</body>" << lineEnd() << "</html>";
}

void PXReportHtmlOutput::beginSectionBlock(PXReportSection *section)
{
    QTextStream &out = documentStream();
    const QByteArray le = lineEnd();
    // The same name is used in a comment, in attributes and in a selector. Each place has its own
    // characters that would end it, hence commentText, escaped and styleText.
    const QString name = idName(section ? section->id() : QString());
    out << "<!-- SECTION: " << commentText(name) << " -->" << le;
    out << "<div class=\"" << escaped(name) << "\">" << le;
    if (strategy() == TablePerSectionBlock)
        out << "<table class=\"pxr section_" << escaped(name) << "\">" << le;
    // For a section these options are CSS declarations, applied to the div through its class.
    if (section && !section->htmlOptions().isEmpty())
        setStyleClass(QLatin1Char('.') + styleText(name), styleText(section->htmlOptions()));
}

void PXReportHtmlOutput::endSectionBlock(PXReportSection *)
{
    QTextStream &out = documentStream();
    if (strategy() == TablePerSectionBlock)
        out << "</table>" << lineEnd();
    // The table was opened inside the div, so it is closed first.
    out << "</div>" << lineEnd();
}

void PXReportHtmlOutput::beginRow(PXReportSection *section)
{
    QTextStream &out = documentStream();
    const QString name = idName(section ? section->id() : QString());
    if (strategy() == TablePerRow)
        out << "<table class=\"pxr section_" << escaped(name) << "\">" << lineEnd();
    // The two-argument arg() does not look for places inside the name it has just filled in. A
    // section named detail gives r_detail_odd on its first occurrence and r_detail_even on the
    // second.
    out << "<tr class=\"" << escaped(QStringLiteral("r_%1_%2").arg(name, rowParity())) << "\">";
}

void PXReportHtmlOutput::endRow(PXReportSection *)
{
    QTextStream &out = documentStream();
    out << "</tr>";
    // Also closes the table that the Excel output's beginRow opens, as that class has no endRow of
    // its own.
    if (strategy() == TablePerRow)
        out << "</table>";
    out << lineEnd();
}

void PXReportHtmlOutput::beginCell(PXReportItem *item, QTextStream &style)
{
    const QString name = itemClassName(item);
    // The class attribute is written for the cell in any case; declarations are added only when
    // openStyleClass returns true. writeLabel makes the same choice by asking whether this stream
    // is attached.
    if (openStyleClass(style, QStringLiteral("td.") + styleText(name))) {
        const QString options = item->itemData()->htmlOptions;
        if (!options.isEmpty()) {
            style << styleText(options);
            // Without the semicolon the width would run into the last option: color:red must
            // become color:red;width:80px; to be read as two declarations. The width comes last,
            // so it wins over one given in the options.
            if (!options.endsWith(QLatin1Char(';')))
                style << ';';
        }
        style << "width:" << item->paintedRect().width() << "px;";
    }
    documentStream() << "<td class=\"" << escaped(name) << "\">";
}

void PXReportHtmlOutput::endCell(PXReportItem *)
{
    documentStream() << "</td>";
}

QString PXReportHtmlOutput::labelText(PXReportItem *item)
{
    // Trimmed before escaping. The cast is unchecked, so the item must be a label or a field.
    return escaped(static_cast<PXReportLabelItem *>(item)->displayText().trimmed());
}

void PXReportHtmlOutput::writeLabel(PXReportItem *item, QTextStream &style)
{
    const auto *label = static_cast<PXReportLabelItem *>(item);
    const PXReportLabelData *data = label->labelData();
    // Everything in this block describes the class, not this one occurrence; the text after it is
    // written each time.
    if (isAttached(style)) {
        const int alignment = data->alignment;
        // Left is the default for text that runs from left to right, so it needs no declaration.
        if (!(alignment & Qt::AlignLeft)) {
            if (alignment & Qt::AlignHCenter)
                style << "text-align:center;";
            else if (alignment & Qt::AlignRight)
                style << "text-align:right;";
            else if (alignment & Qt::AlignJustify)
                style << "text-align:justify;";
        }
        // Written in every case, because a browser centres the content of a table cell vertically
        // by default. An item without a vertical flag gets top.
        style << "vertical-align:";
        if (alignment & Qt::AlignTop)
            style << "top;";
        else if (alignment & Qt::AlignVCenter)
            style << "middle;";
        else if (alignment & Qt::AlignBottom)
            style << "bottom;";
        else
            style << "top;";
        if (!isBlack(data->textColor))
            style << "color:" << data->textColor.name() << ';';
        if (data->backgroundMode == PXReportLabelData::Filled)
            style << "background-color:" << data->backgroundColor.name() << ';';
        const QFont &font = data->font;
        // Only differences from the default font are written. The cell inherits the rest from the
        // body rule, which holds that family and size when the body style has the default marker.
        const QFont defaultFont = options().defaultFont();
        if (font.family() != defaultFont.family())
            style << "font-family:" << styleText(font.family()) << ';';
        if (font.pointSizeF() != defaultFont.pointSizeF())
            style << "font-size:" << font.pointSizeF() << "pt;";
        if (font.weight() > 57)
            style << "font-weight:bold;";
        if (font.style() != QFont::StyleNormal)
            style << "font-style:italic;";
        if (font.underline())
            style << "text-decoration:underline;";
        if (font.letterSpacing() != 0)
            style << "letter-spacing:" << font.letterSpacing() << "px;";
        if (font.strikeOut())
            style << "text-decoration:line-through;";
        if (font.capitalization() == QFont::SmallCaps)
            style << "font-variant:small-caps;";
    }
    documentStream() << labelText(item);
}

QImage PXReportHtmlOutput::itemImage(PXReportItem *item, const QSize &size)
{
    const PXReportImageData *data = static_cast<PXReportImageItem *>(item)->imageData();
    // A picture that is already there is used as it is. The same return serves formats other than
    // SVG and an SVG item without data, so the result may be a null image.
    if (!data->image.isNull() || data->format != PXReportImageData::Svg || data->svgData.isEmpty())
        return data->image;
    // An SVG drawing has no picture of its own: it is drawn at the cell's size.
    QSvgRenderer renderer(data->svgData);
    if (!renderer.isValid())
        return QImage();
    // A cell without an area falls back to the size the drawing itself states: for 0 x 20 pixels
    // the default size is taken.
    const QSize target = size.isValid() && !size.isEmpty() ? size : renderer.defaultSize();
    if (target.isEmpty())
        return QImage();
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory could not be allocated, and nothing can be painted on it
    // then.
    if (image.isNull())
        return image;
    // A new QImage holds undefined pixels, which would show through wherever the drawing leaves
    // gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    return image;
}

void PXReportHtmlOutput::writeImage(PXReportItem *item)
{
    // Rounded to whole pixels, and used both to draw an SVG and for the width and height
    // attributes.
    const QSize size = item->paintedRect().size().toSize();
    documentStream() << imageTag(itemImage(item, size), size, m_saveImagesToFiles);
}

void PXReportHtmlOutput::writeBarcode(PXReportItem *item)
{
    const QSize size = item->paintedRect().size().toSize();
    // The picture, not the pixmap: reports run on worker threads too.
    documentStream() << imageTag(static_cast<PXReportBarcodeItem *>(item)->toImage(size), QSize(), m_saveImagesToFiles);
}

QString PXReportHtmlOutput::imageTag(const QImage &image, const QSize &size, bool saveToFiles)
{
    QString tag = QStringLiteral("<img ");
    QByteArray png;
    {
        // The block ends the buffer before the bytes are read. A null picture leaves them empty,
        // and the tag is still written.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull())
            image.save(&buffer, "PNG");
    }
    // A default QSize is invalid, which is how writeBarcode leaves the attributes out: its picture
    // is already made at the painted size.
    if (size.isValid())
        tag += QStringLiteral("width=\"%1\" height=\"%2\" ").arg(size.width()).arg(size.height());
    tag += QLatin1String("src=\"");
    if (saveToFiles) {
        // In a folder beside the document, named after it; named from where the document is.
        QString reference;
        // For report.html and image number 7 this is report.html_files/image0007.png. The path is
        // used for writing, the reference for the src attribute.
        const QString path = besideDocument(
            QStringLiteral("%1_files/image%2.png").arg(QFileInfo(fileName()).fileName()).arg(nextImageNumber(), 4, 10, QLatin1Char('0')),
            &reference, false);
        // An error text that is already set is kept, so a later failure does not replace the first
        // message. The tag is completed even when writing fails.
        if (!writeDocumentFile(path, png) && errorText().isEmpty())
            setErrorText(tr("The file \"%1\" could not be written.").arg(path));
        tag += escaped(reference);
    } else {
        tag += QLatin1String("data:image/png;base64,");
        tag += QString::fromLatin1(png.toBase64());
    }
    tag += QLatin1String("\"/>");
    return tag;
}

// The choice of the text comes first and the escaping second, so a template's evaluated value is
// escaped as well when the item is plain or takes its text from data or a parameter.
QString PXReportHtmlOutput::textItemHtml(PXReportItem *item)
{
    auto *text = static_cast<PXReportTextItem *>(item);
    PXReportTextData *data = text->textData();
    // A template's document text is the template: its evaluated form is the value. The item sets
    // a value only when the evaluation gives text, so the value is taken here: a later record whose
    // template gives nothing must not show this record's text.
    QString content = text->documentText();
    if (data->isTemplate) {
        content = data->value.value().toString();
        // Only the value is cleared; its data type stays. A second call for the same record would
        // therefore give an empty text for a template.
        data->value.setValue(QVariant(), data->value.dataType());
    }
    // A data source's or a parameter's text is text, whatever it looks like.
    if (data->plain || data->resource == PXReportItemData::DataSource || data->resource == PXReportItemData::Param) {
        // Escaped, so nothing of it reads as markup; line breaks closed as XHTML wants them.
        content = PXReportTextItem::plainTextToHtml(content).replace(QLatin1String("<br>"), QLatin1String("<br />"));
    }
    return content;
}

void PXReportHtmlOutput::writeText(PXReportItem *item)
{
    const auto *data = static_cast<const PXReportTextData *>(item->itemData());
    const QString name = QStringLiteral("text") + idName(item->id());
    // A stream of its own for the div inside the cell; the rule of the surrounding td is not
    // touched.
    QTextStream style;
    if (openStyleClass(style, QStringLiteral("div.") + styleText(name))) {
        const QFont defaultFont = options().defaultFont();
        style << "width:" << item->paintedRect().width() << "px;";
        if (!isBlack(data->forecolor))
            style << "color:" << data->forecolor.name() << ';';
        if (!data->useFont && data->font.family() != defaultFont.family())
            style << "font-family:" << styleText(data->font.family()) << ';';
        if (data->font.pointSizeF() != defaultFont.pointSizeF())
            style << "font-size:" << data->font.pointSizeF() << "pt;";
    }
    QTextStream &out = documentStream();
    out << "<div class=\"" << escaped(name) << "\">" << lineEnd();
    // Outside the condition above, because the content must be written, and a template's value
    // taken, for every occurrence and not only when the rule is created.
    out << stripHtmlFrame(textItemHtml(item)) << lineEnd();
    out << "</div>" << lineEnd();
}

QString PXReportHtmlOutput::stripHtmlFrame(const QString &text)
{
    QString html = text;
    html.remove(RichTextDocType, Qt::CaseInsensitive);
    // Only the tags go; what stood between the head tags stays in the text.
    for (const char *tag : {"<html>", "</html>", "<head>", "</head>"})
        html.remove(QLatin1String(tag), Qt::CaseInsensitive);
    // Matched without the closing bracket, so the attributes of the body, such as its font style,
    // carry over to the div.
    html.replace(QLatin1String("<body"), QLatin1String("<div"), Qt::CaseInsensitive);
    html.replace(QLatin1String("</body>"), QLatin1String("</div>"), Qt::CaseInsensitive);
    return html;
}

void PXReportHtmlOutput::writeTable(PXReportItem *item)
{
    const auto *table = static_cast<PXReportTableItem *>(item);
    QTextStream &out = documentStream();
    const QByteArray le = lineEnd();
    out << le << "<table class=\"" << escaped(item->id()) << "\">" << le;
    // Without a model the table is written empty.
    if (const QAbstractItemModel *model = table->model()) {
        const int columns = model->columnCount();
        // Rows and columns are hidden by their index in the model. Header and data cells pass the
        // same column test, which keeps them aligned.
        const QList<int> hiddenColumns = table->hiddenColumns();
        const QList<int> hiddenRows = table->hiddenRows();
        if (table->showHorizontalHeader()) {
            out << "<tr>" << le;
            for (int c = 0; c < columns; ++c) {
                if (!hiddenColumns.contains(c))
                    out << "<th>" << escaped(model->headerData(c, Qt::Horizontal).toString()) << "</th>";
            }
            out << le << "</tr>" << le;
        }
        const int rows = model->rowCount();
        for (int r = 0; r < rows; ++r) {
            if (hiddenRows.contains(r))
                continue;
            out << "<tr>" << le;
            for (int c = 0; c < columns; ++c) {
                // Takes the display text of a top-level index; children of a tree model are not
                // visited.
                if (!hiddenColumns.contains(c))
                    out << "<td>" << escaped(model->index(r, c).data().toString()) << "</td>";
            }
            out << le << "</tr>" << le;
        }
    }
    out << "</table> <!-- END TABLE ITEM -->" << le;
}

void PXReportHtmlOutput::writeSpacerCell(PXReportSection *section, int row, int width)
{
    // The row is part of the class name, so spacers in different rows of a section can differ in
    // width: section head and row 2 give head_spc_row2.
    const QString name = QStringLiteral("%1_spc_row%2").arg(idName(section ? section->id() : QString())).arg(row);
    QTextStream style;
    if (openStyleClass(style, QStringLiteral("td.") + styleText(name)))
        style << "width:" << width << "px;";
    // The non-breaking space keeps the cell from being empty.
    documentStream() << "<td class=\"" << escaped(name) << "\">&nbsp;</td>";
}

QString PXReportHtmlOutput::styleSheetLink(const QString &target) const
{
    // Closed like the other empty elements, to keep the head well-formed.
    return QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"") + escaped(target) + QStringLiteral("\" />");
}
