/*
 * Builds a markup document as a string in memory while sections are rendered, and stages the text
 * for writing when the run ends. Between beginSection and endSection, addItem collects item
 * pointers in a map sorted by position; endSection then walks the map and calls the subclass
 * operations for rows and cells. Successive sections with the same id share one block, which the
 * next different section or end closes. Style rules gather apart in m_styleClasses and replace the
 * placeholder in the text at the end. begin must come before the first section, because it
 * attaches the streams to their strings.
 */
#include "engine/outputs/pxreportmarkuplanguageoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>

#include "engine/items/pxreportitem.h"
#include "engine/items/pxreportlabeldata.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreporttextlayout.h"
#include "engine/pxreportutils.h"

PXReportMarkupLanguageOutput::PXReportMarkupLanguageOutput(QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(NullOutput);
    setRendersSections(false);
    setRenderingMode(1);
}

PXReportMarkupLanguageOutput::~PXReportMarkupLanguageOutput() = default;

bool PXReportMarkupLanguageOutput::setup()
{
    clearError();
    m_first = true;
    m_sectionRepeatCount = 0;
    m_imageCount = 0;
    return true;
}

void PXReportMarkupLanguageOutput::cleanup()
{
}

bool PXReportMarkupLanguageOutput::begin()
{
    // A new run writes a new document: an output run twice must not write the first run's
    // document again in front of the second. Only the reports of one batch share a document.
    if (!batchMode() || batchFirst())
        clearDocument();
    // Cleared for every report, even where a batch keeps the document: end has already turned the
    // last report's classes into text.
    m_styleClasses.clear();
    m_currentItems.clear();
    m_documentStream.setString(&m_document, QIODevice::WriteOnly | QIODevice::Append);
    m_styleStream.setString(&m_styleText, QIODevice::WriteOnly | QIODevice::Append);
    // Forgetting the last section makes this report open a block of its own, even if the previous
    // report of the batch ended with a section of the same id.
    m_lastSectionKey = QStringLiteral("#####");
    m_lastSection = nullptr;
    m_first = true;
    beginDocument();
    return true;
}

void PXReportMarkupLanguageOutput::end()
{
    // m_first is still true when no section was begun: then no block is open and there is none to
    // close.
    if (!m_first)
        endSectionBlock(m_lastSection);
    endDocument();
    m_documentStream.flush();

    // The map hands out the selectors sorted, not in the order they were opened. Where two rules
    // of equal weight hit one element, CSS lets the later one win, so the selector names decide.
    for (const auto &styleClass : m_styleClasses)
        m_styleStream << styleClass.first << '{' << styleClass.second << '}' << m_lineEnd;
    m_styleStream.flush();
    m_styleClasses.clear();

    if (!m_cssFile.isEmpty())
        writeStyleSheet();
    else
        m_document.replace(m_stylePlaceholder, m_styleText);
    // Emptied so that the next report of a batch does not write these rules again.
    m_styleText.clear();

    m_currentItems.clear();
    m_lastSection = nullptr;
    // An error that writeStyleSheet has just set is kept: the first failure is the one reported.
    if (!stageTextFile(fileName(), m_document, options().encoding()) && errorText().isEmpty())
        setErrorText(tr("The file \"%1\" could not be written.").arg(fileName()));
    commitFiles(tr("The file \"%1\" could not be written."));
}

void PXReportMarkupLanguageOutput::abort()
{
    clearDocument();
}

// Shared by abort and by a begin that does not continue a batch. The picture number and the repeat
// count stay as they are; setup resets those.
void PXReportMarkupLanguageOutput::clearDocument()
{
    m_document.clear();
    m_styleText.clear();
    m_styleClasses.clear();
    m_currentItems.clear();
    m_lastSectionKey = QStringLiteral("#####");
    m_lastSection = nullptr;
    m_first = true;
    // The files written for the document so far go with it.
    stagedFiles().discard();
}

bool PXReportMarkupLanguageOutput::stageTextFile(const QString &fileName, const QString &text, const QString &codecName)
{
    const QString staged = stagedFiles().stage(fileName);
    if (writeTextFile(staged, text, codecName))
        return true;
    stagedFiles().drop(staged);
    return false;
}

bool PXReportMarkupLanguageOutput::writeDocumentFile(const QString &fileName, const QByteArray &bytes)
{
    stagedFiles().makeFolders(fileName);
    const QString staged = stagedFiles().stage(fileName);
    QFile file(staged);
    // A short write counts as a failure too, not only a write that returns an error.
    if (PXReportStagedFiles::openStaged(file) && file.write(bytes) == bytes.size()) {
        // Closing flushes: a full disk shows here.
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    stagedFiles().drop(staged);
    return false;
}

// For a document "/out/report.html", "@" writes "/out/report.css" and links it as a file URL,
// while "main.css" writes "/out/main.css" and links it as "main.css". The style sheet is always
// UTF-8, whatever encoding the document has.
void PXReportMarkupLanguageOutput::writeStyleSheet()
{
    QString linkTarget;
    QString styleFile;
    if (m_cssFile == QLatin1String("@")) {
        // Beside the document, named after it.
        styleFile = besideDocument(QFileInfo(fileName()).completeBaseName() + QLatin1String(".css"), &linkTarget, true);
    } else if (QFileInfo(m_cssFile).isAbsolute()) {
        styleFile = m_cssFile;
        linkTarget = QUrl::fromLocalFile(m_cssFile).toString();
    } else {
        // A relative name is read relative to the document: it is written there too.
        styleFile = besideDocument(m_cssFile, nullptr, false);
        linkTarget = m_cssFile;
    }
    m_document.replace(m_stylePlaceholder, styleSheetLink(linkTarget));
    if (!stageTextFile(styleFile, m_styleText, QStringLiteral("UTF-8")))
        setErrorText(tr("The file \"%1\" could not be written.").arg(styleFile));
}

// Only the last suffix goes: "/out/report.v2.html" gives "/out/report.v2". A bare "report.html"
// gives "./report".
QString PXReportMarkupLanguageOutput::outputBaseName() const
{
    const QFileInfo info(fileName());
    return info.path() + QLatin1Char('/') + info.completeBaseName();
}

QString PXReportMarkupLanguageOutput::besideDocument(const QString &relativeName, QString *reference,
                                                     bool fileUrl) const
{
    // Written under the document's folder, where a reader of the document looks for it.
    const QFileInfo document(fileName());
    const QString path = document.path() + QLatin1Char('/') + relativeName;
    if (reference) {
        // A document with a relative name refers to the file by its relative name, which holds
        // because both lie under the same folder: for "out/report.html" and "img/a.png" the file
        // is "out/img/a.png" and the reference "img/a.png".
        if (!document.isAbsolute())
            *reference = relativeName;
        else
            *reference = fileUrl ? QUrl::fromLocalFile(path).toString() : path;
    }
    return path;
}

// The replacement is repeated because one pass can leave a new pair behind: "---" first becomes "-
// --" and only then "- - -".
QString PXReportMarkupLanguageOutput::commentText(const QString &text)
{
    QString comment = escaped(text);
    // "--" may not stand in a comment, and a trailing "-" would run into its end.
    while (comment.contains(QLatin1String("--")))
        comment.replace(QLatin1String("--"), QLatin1String("- -"));
    if (comment.endsWith(QLatin1Char('-')))
        comment += QLatin1Char(' ');
    return comment;
}

QString PXReportMarkupLanguageOutput::styleText(const QString &text)
{
    QString style = text;
    // The blank belongs to the escape and ends it. Without it, "<b" would become "\3Cb", which CSS
    // reads as one longer hexadecimal number.
    style.replace(QLatin1Char('<'), QLatin1String("\\3C "));
    style.replace(QLatin1Char('&'), QLatin1String("\\26 "));
    return style;
}

void PXReportMarkupLanguageOutput::newPage()
{
}

// Truncating makes nearly equal heights one line: y 12.341 and 12.349 both give 1234 and share a
// row, while 12.352 gives 1235 and starts another.
PXReportMarkupLanguageOutput::PositionKey PXReportMarkupLanguageOutput::positionKey(const PXReportItem *item)
{
    const QPointF position = item->position();
    return PositionKey(truncToInt(position.y() * 100), truncToInt(position.x() * 100));
}

void PXReportMarkupLanguageOutput::addItem(PXReportItem *item, const QRectF &deviceRect)
{
    if (!item)
        return;
    // These kinds get no cell at all, so endSection never meets them.
    switch (item->itemType()) {
    case PXReportItem::LineType:
    case PXReportItem::RectType:
    case PXReportItem::EllipseType:
    case PXReportItem::CrossTabType:
        return;
    default:
        break;
    }
    item->setPaintedRect(deviceRect);
    // Among items at one position the one added last comes first.
    const PositionKey key = positionKey(item);
    // lower_bound is the first entry with an equal key, and the hint places the new one just
    // before it; a plain emplace would place it after.
    m_currentItems.emplace_hint(m_currentItems.lower_bound(key), key, item);
}

void PXReportMarkupLanguageOutput::beginSection(PXReportSection *section, PXReportRenderContext *context)
{
    if (!section)
        return;
    // The section's templates are evaluated while it is rendered: their values from data go into
    // the document as text.
    if (context)
        context->setEscapeTemplateValues(true);
    const QString key = idName(section->id());
    // Compared as markup names, so ids that differ only in a blank and "_" count as the same
    // section. The repeat count is 0 for the first occurrence in a block, 2 for the third.
    if (key == m_lastSectionKey) {
        ++m_sectionRepeatCount;
    } else {
        if (!m_first)
            endSectionBlock(m_lastSection);
        beginSectionBlock(section);
        m_sectionRepeatCount = 0;
    }
    // Opened before any item is known; endSection closes it and opens further rows as needed.
    beginRow(section);
    m_currentItems.clear();
    m_lastSectionKey = key;
    m_lastSection = section;
    m_first = false;
}

void PXReportMarkupLanguageOutput::endSection(PXReportSection *section, PXReportRenderContext *context)
{
    if (context)
        context->setEscapeTemplateValues(false);
    if (!section)
        return;
    int row = 0;
    bool firstItem = true;
    int previousY = 0;
    for (const auto &entry : m_currentItems) {
        const int y = entry.first.first;
        const int x = entry.first.second;
        PXReportItem *item = entry.second;
        bool startsRow = firstItem;
        // The map is sorted by y first, so y never falls here and a larger one means a new line: y
        // values 500, 500, 900 give rows 0, 0, 1.
        if (!firstItem && y > previousY) {
            endRow(section);
            beginRow(section);
            ++row;
            startsRow = true;
        }
        // Only the space before a row's first item gets a cell, not gaps between items. x is in
        // hundredths and the division keeps whole millimetres: 1250 gives 12.
        if (startsRow && x > 0)
            writeSpacerCell(section, row, scale().mmToPixel(x / 100));
        firstItem = false;
        previousY = y;

        // A fresh stream for each item, so nothing can run on into the previous item's class. It
        // stays unattached unless beginCell or writeLabel opens a class with it.
        QTextStream style;
        beginCell(item, style);
        switch (item->itemType()) {
        case PXReportItem::LabelType:
        case PXReportItem::FieldType:
            writeLabel(item, style);
            break;
        case PXReportItem::TextType:
            writeText(item);
            break;
        case PXReportItem::ImageType:
            writeImage(item);
            break;
        case PXReportItem::BarcodeType:
            writeBarcode(item);
            break;
        case PXReportItem::TableType:
            writeTable(item);
            break;
        // Other kinds keep their cell, but an empty one.
        default:
            break;
        }
        endCell(item);
    }
    // Also closes the row of a section without items, which beginSection opened.
    endRow(section);
    // The items belong to the section's run: none is kept past it.
    m_currentItems.clear();
}

// The write operations do nothing here: a kind the subclass does not override leaves its cell
// empty.
void PXReportMarkupLanguageOutput::writeLabel(PXReportItem *, QTextStream &)
{
}

// endSection does not call this, as addItem leaves lines out.
void PXReportMarkupLanguageOutput::writeLine(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeRectangle(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeImage(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeText(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeBarcode(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeOther(PXReportItem *)
{
}

void PXReportMarkupLanguageOutput::writeTable(PXReportItem *)
{
}

// Without an override a row starts directly with its first item, whatever its x.
void PXReportMarkupLanguageOutput::writeSpacerCell(PXReportSection *, int, int)
{
}

// Reads m_document, which end leaves in place with its styles filled in: call this after end and
// before the next begin or abort clears it. Both copies are tried even if the first fails, and
// they are written directly under their own names, not staged.
bool PXReportMarkupLanguageOutput::exportDocument()
{
    const PXReportTextLayout &layout = PXReportTextLayout::instance();
    const PXReportTextLayout::Document document = layout.createDocument();
    layout.setContent(document.get(), m_document);
    const QString base = outputBaseName();
    bool odfWritten = false;
    bool plainWritten = false;
    layout.run([&] {
        QTextDocumentWriter odf(base + QLatin1String(".odt"), QByteArray("odf"));
        odfWritten = odf.write(document.get());
        QTextDocumentWriter plain(base + QLatin1String(".txt"), QByteArray("plaintext"));
        plainWritten = plain.write(document.get());
    });
    return odfWritten && plainWritten;
}

QString PXReportMarkupLanguageOutput::idName(const QString &text) const
{
    QString name = text;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QString PXReportMarkupLanguageOutput::borderStyleName(int penStyle) const
{
    switch (penStyle) {
    case 1:
        return QStringLiteral("solid");
    case 2:
        return QStringLiteral("dashed");
    case 3:
    case 4:
    case 5:
        return QStringLiteral("dotted");
    case 6:
        return QStringLiteral("double");
    default:
        return QString();
    }
}

QString PXReportMarkupLanguageOutput::itemClassName(PXReportItem *item) const
{
    if (!item)
        return QString();
    const PXReportSection *section = item->section();
    // Section "Page Header" and item "title 1" give "Page_Header_item_title_1"; with conditional
    // code at row 7, "_row7" follows. Both values go in by one arg call, so a "%2" inside an id is
    // not taken for a place marker.
    QString name = QStringLiteral("%1_item_%2").arg(idName(section ? section->id() : QString()), idName(item->id()));
    const int type = item->itemType();
    if (type == PXReportItem::LabelType || type == PXReportItem::FieldType) {
        const auto *data = static_cast<const PXReportLabelData *>(item->itemData());
        if (data->hasConditionalCode) {
            const PXReportRenderContext *context = item->renderContext();
            name += QStringLiteral("_row") + QString::number(context ? context->currentRow() : 0);
        }
    }
    return name;
}

// With a style sheet file set and no override, the placeholder is simply removed from the
// document.
QString PXReportMarkupLanguageOutput::styleSheetLink(const QString &) const
{
    return QString();
}

void PXReportMarkupLanguageOutput::setStyleClass(const QString &selector, const QString &style)
{
    m_styleClasses[selector] = style;
}

bool PXReportMarkupLanguageOutput::openStyleClass(QTextStream &stream, const QString &selector)
{
    // emplace leaves an existing class untouched, so the first item to open a selector defines its
    // style. The stream then writes straight into the map's string and must not be used once the
    // classes are cleared.
    const auto inserted = m_styleClasses.emplace(selector, QString());
    if (!inserted.second)
        return false;
    stream.setString(&inserted.first->second, QIODevice::WriteOnly | QIODevice::Append);
    return true;
}
