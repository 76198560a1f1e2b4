/*
 * Carries a report definition's XML text, and the name it goes by, to the reader that parses it.
 * load() checks the source type and the text, gives the reader's definition its folder and passes
 * on to loadFromString(), which records a parse error. Type, text and name must be set before
 * load().
 */
#include "engine/pxreportsource.h"

#include "engine/definition/pxreportdef.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportxmldefreader.h"

PXReportSource::PXReportSource() = default;

PXReportSource::~PXReportSource() = default;

void PXReportSource::setFileName(const QString &name)
{
    m_fileName = name;
    setReportPath(name);
}

QString PXReportSource::reportFolder() const
{
    return folderOfFile(m_fileName);
}

void PXReportSource::copyFrom(const PXReportSource &other)
{
    if (&other == this)
        return;
    m_reportDef = other.m_reportDef;
    m_reportString = other.m_reportString;
    m_sourceType = other.m_sourceType;
    // Through the setter, so that the copy also publishes its folder; the defaulted copy
    // constructor and assignment copy the name alone.
    setFileName(other.m_fileName);
}

bool PXReportSource::load(PXReportXMLDefReader *reader)
{
    if (!reader)
        return false;
    // Errors go to the definition set here, else to the reader's; with neither, only the false
    // result tells.
    PXReportDef *def = m_reportDef ? m_reportDef : reader->reportDef();
    // A source left at its default type, 0, is refused here even when it has text.
    if (m_sourceType != StringSource) {
        // Only definitions handed over as text are part of this system.
        if (def)
            def->errorRecord()->setError(tr("Report source type %1 is not supported.").arg(m_sourceType), -1);
        return false;
    }
    if (m_reportString.isEmpty()) {
        if (def)
            def->errorRecord()->setError(tr("Report definition XML string is undefined."), -1);
        return false;
    }
    if (reader->reportDef())
        reader->reportDef()->setReportPath(reportFolder());
    return loadFromString(reader);
}

bool PXReportSource::loadFromString(PXReportXMLDefReader *reader)
{
    if (!reader)
        return false;
    // The same text is read for every unit: its parse is kept, and each run builds its own model.
    const QSharedPointer<const PXReportXMLTokens> tokens = PXReportXMLTokens::forText(m_reportString);
    // Without shared tokens the reader parses the text itself.
    const bool ok = tokens ? reader->read(tokens) : reader->read(nullptr, m_reportString);
    if (!ok) {
        PXReportDef *def = m_reportDef ? m_reportDef : reader->reportDef();
        if (def)
            def->errorRecord()->setError(tr("Parse error in file %1 at line %2, column %3:\n%4")
                                             .arg(m_fileName, QString::number(reader->lineNumber()),
                                                  QString::number(reader->columnNumber()), reader->errorString()),
                                         -1);
    }
    return ok;
}
