/*
 * Turns a report into text by filling in template blocks. setup() parses the template into
 * m_blocks, keyed by kind of section; begin() opens a staged file and writes the DH block,
 * renderSection() looks up, evaluates and appends the block of one section, and end() adds DF and
 * finishes the file, while abort() throws it away. setup() has to succeed first, since the later
 * calls take their text from m_blocks. The template and the written file share one encoding.
 */
#include "engine/outputs/pxreporttextoutput.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include "engine/items/pxreportitem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/pxreportrendercontext.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"

namespace {

const QLatin1String BeginMarker("<!-- BEGIN {");
const QLatin1String EndMarker("<!-- END -->");

// The report's encoding for the template and the written file (UTF-8 when the name is unknown),
// so that a text does not depend on the machine's locale.
QTextCodec *codecFor(const PXReportOptions &options)
{
    QTextCodec *codec = QTextCodec::codecForName(options.encoding().toLatin1());
    return codec ? codec : QTextCodec::codecForName("UTF-8");
}

} // namespace

PXReportTextOutput::PXReportTextOutput(QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(TextOutput);
    setRendersSections(true);
}

PXReportTextOutput::~PXReportTextOutput()
{
    closeFile();
}

bool PXReportTextOutput::setup()
{
    clearError();
    // Set first, so that each early return below leaves the template refused; it is cleared once
    // the whole file has been read.
    m_templateRefused = true;
    if (m_templateFileName.isEmpty())
        return false;
    m_blocks.clear();
    m_inBlock = false;
    m_blockKey.clear();
    m_blockText.clear();
    QFile file(m_templateFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec(codecFor(options()));
    // Tells an empty file, which is refused, from one with lines but no blocks, which is accepted
    // and yields no text.
    bool any = false;
    while (!in.atEnd()) {
        any = true;
        if (!readTemplateLine(in.readLine()))
            return false;
    }
    if (!any)
        return false;
    // A block still open at the end of the file is dropped.
    m_inBlock = false;
    m_blockText.clear();
    m_templateRefused = false;
    return true;
}

// Blocks do not nest: a BEGIN inside a block or an END outside one refuses the template. Lines
// between blocks are skipped.
bool PXReportTextOutput::readTemplateLine(const QString &line)
{
    if (line.startsWith(BeginMarker)) {
        if (m_inBlock)
            return false;
        const QString trimmed = line.trimmed();
        // Cuts the 5 characters of "} -->" off the end and the 12 of the begin marker off the
        // front: "<!-- BEGIN {PH} -->" has 19, left(14) keeps "<!-- BEGIN {PH" and mid(12) leaves
        // "PH".
        m_blockKey = trimmed.left(trimmed.size() - 5).mid(12);
        m_blockText.clear();
        m_inBlock = true;
        return true;
    }
    if (line.startsWith(EndMarker)) {
        if (!m_inBlock)
            return false;
        // A key that occurs twice keeps its last block.
        m_blocks.insert(m_blockKey, m_blockText);
        m_blockText.clear();
        m_inBlock = false;
        return true;
    }
    if (m_inBlock) {
        // readLine() strips the line end, so it is put back.
        m_blockText += line;
        m_blockText += QLatin1Char('\n');
    }
    return true;
}

void PXReportTextOutput::cleanup()
{
}

bool PXReportTextOutput::begin()
{
    // What an earlier run left open or staged goes before a new file is staged.
    closeFile();
    stagedFiles().discard();
    m_file = new QFile(stagedFiles().stage(fileName()));
    if (fileName().isEmpty() || !PXReportStagedFiles::openStaged(*m_file, QIODevice::Text)) {
        setErrorText(tr("The file \"%1\" could not be written.").arg(fileName()));
        delete m_file;
        m_file = nullptr;
        stagedFiles().discard();
        return false;
    }
    m_stream = new QTextStream(m_file);
    m_stream->setCodec(codecFor(options()));
    *m_stream << m_blocks.value(QStringLiteral("DH"));
    return true;
}

// DF, like DH in begin(), is written as it stands in the template, without evaluation.
void PXReportTextOutput::end()
{
    if (m_stream) {
        *m_stream << m_blocks.value(QStringLiteral("DF"));
        // The stream buffers its text, so a failed write may show in status() only after the
        // flush.
        m_stream->flush();
        finishStagedFile(*m_file, m_stream->status() == QTextStream::Ok,
                         tr("The file \"%1\" could not be written.").arg(fileName()));
    }
    closeFile();
}

void PXReportTextOutput::abort()
{
    closeFile();
    stagedFiles().discard();
}

void PXReportTextOutput::closeFile()
{
    // The stream goes before the file, because its destructor still flushes into it.
    delete m_stream;
    m_stream = nullptr;
    if (m_file)
        m_file->close();
    delete m_file;
    m_file = nullptr;
}

void PXReportTextOutput::newPage()
{
}

QString PXReportTextOutput::blockKey(const PXReportSection *section)
{
    if (!section)
        return QString();
    switch (section->sectionType()) {
    case PXReportSection::PageHeader:
        return QStringLiteral("PH");
    case PXReportSection::PageFooter:
        return QStringLiteral("PF");
    case PXReportSection::ReportHeader:
        return QStringLiteral("RH");
    case PXReportSection::ReportFooter:
        return QStringLiteral("RF");
    case PXReportSection::Detail:
        return QStringLiteral("D.") + section->id();
    case PXReportSection::GroupHeader:
    case PXReportSection::GroupFooter: {
        const PXReportGroup *group = section->group();
        if (!group)
            return QString();
        // For detail D1 and group G1 the header's key is "GH.D1.G1"; a group without a detail
        // gives "GH..G1".
        const QString detail = group->detail() ? group->detail()->id() : QString();
        return (section->sectionType() == PXReportSection::GroupHeader ? QStringLiteral("GH.") : QStringLiteral("GF."))
               + detail + QLatin1Char('.') + group->groupId();
    }
    default:
        return QString();
    }
}

QString PXReportTextOutput::blockFor(const PXReportSection *section) const
{
    const QString key = blockKey(section);
    return key.isEmpty() ? QString() : m_blocks.value(key);
}

bool PXReportTextOutput::renderSection(PXReportSection *section, PXReportRenderContext *context)
{
    // A section without a block counts as rendered and writes nothing.
    QString text = blockFor(section);
    if (text.isEmpty() || !context)
        return true;
    // Field items are updated beforehand only for a block that contains "$F{", which spares other
    // blocks the work.
    if (text.contains(QLatin1String("$F{"))) {
        for (PXReportItem *item : section->items()) {
            if (item->itemType() == PXReportItem::FieldType)
                item->updateValue(this, context);
        }
    }
    context->setCurrentItems(section);
    // evaluate() works on text in place, so the same string is written afterwards.
    const bool evaluated = context->evaluate(text);
    // Item references elsewhere (another output of an evaluator kept by the caller) resolve
    // against the whole definition again.
    context->setCurrentItems(nullptr);
    if (evaluated) {
        if (m_stream)
            *m_stream << text;
        return true;
    }
    // The director takes a section that did not render for one that did not fit: it would start a
    // page, evaluate the block again and report a section too large. Stop the run and say why.
    PXReportDef *def = context->reportDef();
    const QString reason = def && def->errorRecord()->isError()
                               ? def->errorRecord()->errorMessage()
                               : tr("The text output block %1 could not be evaluated.").arg(blockKey(section));
    context->abortWithError(reason);
    return true;
}
