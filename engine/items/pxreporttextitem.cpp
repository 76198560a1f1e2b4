/*
 * Loads an item's text into a QTextDocument, lays it out for an output and paints it whole or,
 * after a measured page break, line by line. Reading fills the document for stored, file and URL
 * content, and each change of content resets the layout flag and the break state. A break is kept
 * as a start and an end, each a block number with a line number: measuring sets the end, and
 * walking the lines moves the start past it. Measuring must therefore come before every partial
 * paint. Both walks run inside the text layout's run().
 */
#include "engine/items/pxreporttextitem.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextStream>

#include "engine/items/pxreporttextdata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/datasources/pxreporthttpclient.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/pxreporttextlayout.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

QString elementText(PXReportXMLReader *reader)
{
    // Guards the read below, which needs the reader to stand on a start tag; anywhere else the
    // item simply has no text.
    if (!reader->isStartElement())
        return QString();
    return reader->readElementText(QXmlStreamReader::SkipChildElements);
}

} // namespace

// The record creates its document in its own constructor, so the item has one before anything is
// read. The font starts as the definition's default, and read() then applies the item's own font
// over it.
PXReportTextItem::PXReportTextItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    auto *data = new PXReportTextData;
    data->font = PXReportDef::optionsOf(def).defaultFont();
    setItemData(data, def, TextType, QStringLiteral("text"));
}

PXReportTextItem::~PXReportTextItem() = default;

// Prefers the layout of the current render context and falls back to the shared instance when the
// item has no context.
PXReportTextLayout &PXReportTextItem::textLayout() const
{
    PXReportRenderContext *context = renderContext();
    return context ? context->textLayout() : PXReportTextLayout::instance();
}

PXReportTextData *PXReportTextItem::textData() const
{
    return static_cast<PXReportTextData *>(itemData());
}

QString PXReportTextItem::documentText() const
{
    return textData()->documentText;
}

// Changes the stored string only. The document keeps its old content until setDocumentContent() is
// called.
void PXReportTextItem::setDocumentText(const QString &text)
{
    textData()->documentText = text;
}

// Order matters here: the attributes come before the content because reading the element's text
// moves the reader past the start tag that holds them, and because setDocumentContent() already
// uses font, colour, useFont and plain.
bool PXReportTextItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportTextData *d = textData();

    reader->readFont(d->font);
    // An attribute that is absent leaves the field at its default from the data record.
    const auto readBool = [reader](const char *name, bool &field) {
        const QString attribute = QLatin1String(name);
        if (reader->isAttrib(attribute))
            field = reader->attribToBool(attribute);
    };
    readBool("useFont", d->useFont);
    readBool("sizeFix", d->sizeFix);
    readBool("defPosAndSize", d->defPosAndSize);
    readBool("plain", d->plain);
    readBool("markdown", d->markdown);
    reader->readColor(QStringLiteral("forecolor"), d->forecolor);

    // Stored text and templates go into the document at once. Data source and parameter items keep
    // the element's text in d->text and leave the document alone, while file and URL items take
    // that text as the location and load the content now.
    switch (d->resource) {
    case PXReportItemData::Static:
    case PXReportItemData::Tpl:
        d->documentText = elementText(reader);
        setDocumentContent(d->documentText);
        break;
    case PXReportItemData::DataSource:
    case PXReportItemData::FileFromDs:
    case PXReportItemData::Param:
    case PXReportItemData::UrlFromDs:
        d->text = elementText(reader);
        break;
    case PXReportItemData::File:
        d->text = elementText(reader);
        readFileContent(d->text);
        break;
    case PXReportItemData::Url:
        d->text = elementText(reader);
        readUrlContent(d->text);
        break;
    default:
        skipContent(reader);
        break;
    }
    return true;
}

// A file that is missing or cannot be opened leaves both the stored text and the document as they
// were; only the missing one is reported.
void PXReportTextItem::readFileContent(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists()) {
        qWarning("TextItem: File not found: %s", fileName.toLocal8Bit().constData());
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file); // a byte-order mark decides, else the locale's encoding
    textData()->documentText = in.readAll();
    setDocumentContent(textData()->documentText);
}

// The downloaded bytes are taken as UTF-8. The data is copied into the string before the client's
// buffer is cleared.
void PXReportTextItem::readUrlContent(const QString &url)
{
    PXReportHttpClient client;
    client.download(url);
    textData()->documentText = QString::fromUtf8(client.data());
    client.clearData();
    setDocumentContent(textData()->documentText);
}

QString PXReportTextItem::plainTextToHtml(const QString &text)
{
    // Plain text is text: what looks like markup in it is shown, not interpreted.
    QString html = text.toHtmlEscaped();
    // Must follow the escaping: the other way round, the break tags inserted here would be escaped
    // and shown as text.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<p>") + html + QLatin1String("</p>");
}

void PXReportTextItem::setDocumentContent(const QString &text)
{
    PXReportTextData *d = textData();
    if (!d->document)
        return;
    // A null font tells the layout that the item sets none. QColor::name() gives red, green and
    // blue only, so transparency in the colour does not reach the style rule.
    textLayout().setContent(d->document, d->plain ? plainTextToHtml(text) : text, d->useFont ? &d->font : nullptr,
                            QStringLiteral("body, a, p { color: %1; }").arg(d->forecolor.name()));
    // Makes the next adjustSizeToOutput() lay out the new content instead of keeping the old size.
    d->adjusted = false;
    // Line positions of a measured break belong to the layout that was just replaced.
    clearBreakState();
}

void PXReportTextItem::clearBreakState()
{
    m_startBlock = m_startLine = m_endBlock = m_endLine = -1;
}

// Evaluation runs before the base class so that the base sees the new value. In rendering mode 1
// the evaluation also returns HTML, which replaces the value under its existing data type; an
// empty result leaves the value alone.
void PXReportTextItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    PXReportTextData *d = textData();
    if (context) {
        if (output && output->renderingMode() == 1) {
            QString html;
            context->evaluateItem(this, &html);
            if (!html.isEmpty())
                d->value.setValue(html, d->value.dataType());
        } else {
            context->evaluateItem(this);
        }
    }
    PXReportItem::updateValue(output, context);
}

// A template counts as empty only when its document has no content and its value is null. Other
// items are judged by the stored text alone, whatever the document holds.
bool PXReportTextItem::isEmpty() const
{
    const PXReportTextData *d = textData();
    if (d->isTemplate)
        return (!d->document || d->document->isEmpty()) && d->value.value().isNull();
    return d->documentText.isEmpty();
}

void PXReportTextItem::adjustSizeToOutput(PXReportOutput *output)
{
    PXReportTextData *d = textData();
    if (d->adjusted || !output || !d->document)
        return;
    const PXReportUnitScale &scale = output->scale();

    QSizeF size = scale.mmToPixelSize(d->size);
    if (d->pinToRight) {
        const PXReportOptions &options = PXReportDef::optionsOf(d->def);
        // The width runs from the item's left edge to the right margin, with the position counted
        // from the left margin: page 210, margins 20 and 10, x 30 gives 150 mm.
        size.setWidth(scale.mmToRealPixel(options.pageWidth() - options.leftMargin() - options.rightMargin()
                                          - d->position.x()));
    }
    // A fixed size is the document's page; otherwise the text flows down in the item's width.
    const QSizeF pageSize = d->sizeFix ? size : QSizeF(size.width(), -1);
    const QSizeF laidOut = textLayout().layOut(d->document, output->device(), scale.dpi(), pageSize);
    d->adjustedSize = scale.pixelToMMSize(laidOut) + QSizeF(0, 0.7);
    // The counting pass may measure on another device than the printing pass: lay out again then.
    if (output->outputType() != PXReportOutput::NullOutput)
        d->adjusted = true;
}

// Applies to preview outputs, or when there is no output at all. The sizes are changed by
// exporting the document to HTML, rewriting the text and loading it back.
void PXReportTextItem::scaleDocumentFonts(PXReportOutput *output)
{
    PXReportTextData *d = textData();
    if ((output && output->outputType() != PXReportOutput::PreviewOutput) || !d->document)
        return;
    const double factor = output ? output->scale().fontScaleFactor() : PXReportUnitScale().fontScaleFactor();

    // Only sizes written with decimals: a rewritten size has none, so it is never scaled twice.
    static const QRegularExpression fractionalSize(QStringLiteral("font-size:[0-9]+\\.[0-9][0-9]"));
    QString html = textLayout().toHtml(d->document);
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = fractionalSize.match(html, from);
        if (!match.hasMatch())
            break;
        QString points = match.captured();
        // Strips the ten characters of the property name and colon, then the point and two
        // decimals: font-size:12.00 leaves 12, and a factor of 2 writes 24.
        points.remove(0, 10);
        points.chop(3);
        const QString replacement = QStringLiteral("font-size:%1").arg(points.toDouble() * factor);
        html.replace(match.capturedStart(), match.capturedLength(), replacement);
        // Continues behind the replacement, whose length may differ from the match.
        from = match.capturedStart() + replacement.size();
    }
    textLayout().replaceHtml(d->document, html);
}

void PXReportTextItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    PXReportTextData *d = textData();
    const QRectF rect = outputRect(output, origin);
    QPainter *painter = output->painter();
    const bool draws = painter && d->document && output->paintsPages();
    if (draws) {
        scaleDocumentFonts(output);
        if (d->useFont) {
            painter->setPen(d->forecolor);
            painter->setFont(d->font);
        }
        // A pending start means a break was measured, so only the lines up to that break are
        // painted.
        if (hasRemainder())
            paintLines(output, rect.topLeft(), false);
        else
            textLayout().draw(d->document, painter, rect.topLeft(), QRectF(QPointF(0, 0), rect.size()));
    } else if (hasRemainder()) {
        // Nothing is drawn here, but the next page must still go on after these lines.
        paintLines(output, rect.topLeft(), true);
    }
    // Registered with the output whether or not anything was drawn.
    output->addItem(this, rect);
}

void PXReportTextItem::paintRemainder(PXReportOutput *output, const QPointF &origin)
{
    if (!output || !hasRemainder())
        return;
    paintLines(output, output->scale().mmToPixelPoint(textData()->position + origin), true);
}

bool PXReportTextItem::hasRemainder() const
{
    return m_startBlock >= 0;
}

double PXReportTextItem::breakPosition(double availableMM, PXReportOutput *output)
{
    return measureBreak(availableMM, output, false);
}

double PXReportTextItem::breakPositionOnNewPage(double availableMM, PXReportOutput *output)
{
    return measureBreak(availableMM, output, true);
}

double PXReportTextItem::measureBreak(double availableMM, PXReportOutput *output, bool atLeastOneLine)
{
    if (availableMM < 0 || !textData()->document)
        return -1;
    double height = -1;
    // The lambda writes to a local by reference, so the result counts on run() finishing it before
    // returning.
    textLayout().run([&] { height = measureLines(availableMM, output, atLeastOneLine); });
    return height;
}

// Returns the height in millimetres of the lines that fit, and records the last of them as the
// end. With no start pending it begins at the top; otherwise it goes on where drawLines() stopped.
double PXReportTextItem::measureLines(double availableMM, PXReportOutput *output, bool atLeastOneLine)
{
    PXReportTextData *d = textData();
    if (m_startBlock < 0 || m_startLine < 0) {
        m_startBlock = 0;
        m_startLine = 0;
    }
    const PXReportUnitScale scale = output ? output->scale() : PXReportUnitScale();
    d->document->size(); // makes sure the layout is complete
    const double marginMM = scale.pixelToMM(d->document->documentMargin());

    double sum = 0;
    bool anyFits = false;
    bool full = false;
    // The start line applies to the first block only; the loop sets it to 0 for those that follow.
    int firstLine = m_startLine;
    for (QTextBlock block = d->document->findBlockByNumber(m_startBlock); block.isValid() && !full;
         block = block.next(), firstLine = 0) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        for (int i = firstLine; i < layout->lineCount(); ++i) {
            const double height = scale.pixelToMM(layout->lineAt(i).height());
            // With 12 mm available, a 1 mm margin and 5 mm lines, two lines fit (11) and the third
            // (16) does not, so the result is 11. With 3 mm none fits, but atLeastOneLine still
            // takes the first and returns 6, which lets a line taller than the page make progress.
            if (availableMM < sum + height + marginMM && (anyFits || !atLeastOneLine)) {
                full = true;
                break;
            }
            sum += height;
            m_endBlock = block.blockNumber();
            m_endLine = i;
            anyFits = true;
        }
    }
    if (anyFits)
        return sum + marginMM;
    // Clearing the start makes hasRemainder() false again, so paintToOutput() does not try a
    // partial paint.
    m_startBlock = -1;
    m_startLine = -1;
    return -1;
}

void PXReportTextItem::paintLines(PXReportOutput *output, const QPointF &topLeft, bool skipDrawing)
{
    textLayout().run([&] { drawLines(output, topLeft, skipDrawing); });
}

void PXReportTextItem::drawLines(PXReportOutput *output, const QPointF &topLeft, bool skipDrawing)
{
    PXReportTextData *d = textData();
    QTextDocument *document = d->document;
    const double margin = document->documentMargin();
    double y = topLeft.y() + margin;
    double paintedHeight = margin;
    const double width = document->size().width();
    QPainter *painter = output ? output->painter() : nullptr;

    // Without a measured end there is nothing to walk: the end is -1, which is below any valid
    // start, and the state is dropped.
    if (m_startBlock < 0 || m_endBlock < m_startBlock) {
        clearBreakState();
    } else {
        for (int b = m_startBlock; b <= m_endBlock; ++b) {
            const QTextBlock block = document->findBlockByNumber(b);
            QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
            if (!layout)
                continue;
            const int first = b == m_startBlock ? m_startLine : 0;
            const int last = b == m_endBlock ? qMin(m_endLine, layout->lineCount() - 1) : layout->lineCount() - 1;
            for (int i = first; i <= last; ++i) {
                QTextLine line = layout->lineAt(i);
                // QTextLine::draw() adds the line's own position to the given point. Its y is
                // zeroed because the running y already holds the offset within this piece.
                line.setPosition(QPointF(line.x(), 0));
                if (!skipDrawing && painter)
                    line.draw(painter, QPointF(topLeft.x() + margin, y));
                y += line.height();
                paintedHeight += line.height();
            }
        }

        const QTextBlock endBlock = document->findBlockByNumber(m_endBlock);
        const int endLineCount = endBlock.isValid() && endBlock.layout() ? endBlock.layout()->lineCount() : 0;
        if (m_endLine < endLineCount - 1) {
            m_startBlock = m_endBlock;
            m_startLine = m_endLine + 1;
        } else if (endBlock.isValid() && endBlock.next().isValid()) {
            m_startBlock = m_endBlock + 1;
            m_startLine = 0;
        } else {
            m_startBlock = -1;
            m_startLine = -1;
        }
        // The end is used up, so the next piece needs its own measurement.
        m_endBlock = -1;
        m_endLine = -1;
        if (m_startBlock < 0) {
            // The lines were moved to the top for drawing piece by piece: the next whole drawing
            // needs a fresh layout.
            document->markContentsDirty(0, document->characterCount());
            d->adjusted = false;
        }
    }
    // In output pixels: the top margin plus the lines walked, counted even when drawing was
    // skipped.
    d->stretchRect = QRectF(topLeft, QSizeF(width, paintedHeight));
}
