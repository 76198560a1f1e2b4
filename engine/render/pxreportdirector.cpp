/*
 * Prints a report definition to an output, record by record and page by page. run() goes through
 * runPasses(), which may count pages first and resets the state, to runPass(), which opens the
 * data sources, begins the output, renders by report kind and ends or aborts the output. In a
 * normal report detailStep() prints one record with its group bands and moves on, while
 * renderSection() breaks the page and tries again when a section does not fit. The steps share the
 * position, the state flags, the detail index and the definition's error record. A definition must
 * be set before run().
 */
#include "engine/render/pxreportdirector.h"

#include <QCoreApplication>

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportitem.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/render/pxreportcountingpass.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/render/pxreportdatasourcerelation.h"
#include "engine/render/pxreportrowreplay.h"
#include "engine/render/pxreportruncontext.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/render/pxreportlabelsheetrenderer.h"
#include "engine/render/pxreportsectionrenderer.h"
#include "engine/render/pxreporttextdocumentrenderer.h"

namespace {

// Millimetres reported as left on endless output, so that code comparing a height with the room
// needs no case of its own.
constexpr double EndlessRoom = 999999;

} // namespace

// The report is also the QObject parent and deletes the director with itself. Without a report,
// the replay limit is the default and the director makes its own evaluator.
PXReportDirector::PXReportDirector(PXReport *report)
    : QObject(report)
    , m_report(report)
    , m_sources(this, report ? report->rowReplayLimit() : PXReportRowReplay::DefaultLimit)
{
    if (report && report->externalEvaluator()) {
        m_evaluator = report->externalEvaluator();
    } else {
        m_evaluator = new PXReportEvaluator;
        m_ownsEvaluator = true;
    }
    // An external evaluator is pointed here as well. It must outlive the director, whose
    // destructor still reads it.
    m_evaluator->setDirector(this);
    m_context = std::make_unique<PXReportRunContext>(this, m_evaluator);
}

PXReportDirector::~PXReportDirector()
{
    // An external evaluator is only detached, and only while it still points here: another
    // director may have taken it over, and clearing it then would cut that one off.
    if (m_ownsEvaluator)
        delete m_evaluator;
    else if (m_evaluator && m_evaluator->director() == this)
        m_evaluator->setDirector(nullptr);
}

PXReportRenderContext *PXReportDirector::context() const
{
    return m_context.get();
}

void PXReportDirector::beforePageBreak()
{
}

// pageBreak() calls this last, so that the first row on the new page shows a value the row before
// it already had.
void PXReportDirector::clearRepeatedFieldValues()
{
    PXReportSection *detail = currentDetail();
    if (!detail)
        return;
    for (PXReportItem *item : detail->items()) {
        // The type test is what makes the static_cast valid.
        if (item->itemType() == PXReportItem::FieldType)
            static_cast<PXReportFieldItem *>(item)->clearRepeatedValue();
    }
}

void PXReportDirector::setReportDef(PXReportDef *def)
{
    m_def = def;
    m_evaluator->setReportDef(def);
}

PXReportOutput *PXReportDirector::output() const
{
    return m_report ? m_report->output() : nullptr;
}

// An index out of range reads as false here and is ignored by setFlag().
bool PXReportDirector::flag(int index) const
{
    return index >= 0 && index < FlagCount && m_flags[index];
}

void PXReportDirector::setFlag(int index, bool on)
{
    if (index >= 0 && index < FlagCount)
        m_flags[index] = on;
}

PXReportSection *PXReportDirector::currentDetail() const
{
    if (!m_def)
        return nullptr;
    // The index is -1 until the first rendering starts, which gives null here just as a definition
    // without details does.
    return m_def->details().value(m_currentDetailIndex, nullptr);
}

PXReportDataSource *PXReportDirector::currentDataSource() const
{
    PXReportSection *detail = currentDetail();
    if (!detail || detail->dataSourceId().isEmpty())
        return nullptr;
    return m_def->dataSource(detail->dataSourceId());
}

bool PXReportDirector::hasError() const
{
    return m_def && m_def->errorRecord()->isError();
}

void PXReportDirector::recordError(const QString &message)
{
    // The error lives in the definition: without one the message is dropped and hasError() stays
    // false.
    if (m_def)
        m_def->errorRecord()->setError(message, -1);
}

// Nothing is unwound here. Callers return normally, detailStep() stops at its next look at
// FinishedFlag, and the recorded error keeps pageBegin(), pageEnd() and the report footer from
// drawing.
void PXReportDirector::abortWithError(const QString &message)
{
    recordError(message);
    setFinished(true);
    m_renderState = Stopped;
}

void PXReportDirector::cancel()
{
    setFinished(true);
    m_renderState = Stopped;
    // Recording an error makes runPass() abort the output instead of ending it, so a cancelled run
    // leaves no finished document and returns false.
    recordError(tr("Report process cancelled."));
}

// Lets queued events in during a run, which is how a click can reach cancel(). State may therefore
// have changed when this returns.
void PXReportDirector::doProcessEvents()
{
    if (m_processEvents)
        QCoreApplication::processEvents();
}

void PXReportDirector::evaluateDetailItems()
{
    PXReportSection *detail = currentDetail();
    if (!detail)
        return;
    for (PXReportItem *item : detail->items())
        item->updateValue(output(), context());
}

// --- page geometry -----------------------------------------------------------------------------

double PXReportDirector::pageFooterTopMM() const
{
    PXReportOutput *out = output();
    if (!m_def || (out && out->isEndless()))
        return -1;
    const PXReportOptions &opts = m_def->options();
    const double footer = m_def->pageFooter() ? m_def->pageFooter()->height() : 0;
    // A 297 mm page with a 10 mm bottom margin and a 15 mm footer gives 272. Without a page footer
    // the bottom margin alone is the limit.
    return opts.pageHeight() - opts.bottomMargin() - footer;
}

// On a page whose footer starts at 272 mm, y = 250 leaves 22. The result is negative once y has
// passed the footer's top.
double PXReportDirector::spaceLeftMM(double y) const
{
    if (y < 0)
        y = m_position.y();
    PXReportOutput *out = output();
    if (out && out->isEndless())
        return EndlessRoom;
    if (!m_def)
        return 0;
    const PXReportOptions &opts = m_def->options();
    const double footer = m_def->pageFooter() ? m_def->pageFooter()->height() : 0;
    return opts.pageHeight() - opts.bottomMargin() - footer - y;
}

double PXReportDirector::printableWidthMM() const
{
    if (!m_def)
        return 0;
    const PXReportOptions &opts = m_def->options();
    return opts.pageWidth() - opts.leftMargin() - opts.rightMargin();
}

// --- run ---------------------------------------------------------------------------------------

void PXReportDirector::resetRunState()
{
    for (bool &f : m_flags)
        f = false;
    m_flags[ReportHeaderPendingFlag] = true;
    m_flags[ReportFooterPendingFlag] = true;
    // Tells detailStep() that startVariablesAndGroups() has already taken the first record into
    // the variables.
    m_flags[FirstRecordFlag] = true;
}

// Needs the sources on their first record, so it follows opening or refreshing them: both the
// groups and the variables read that record.
void PXReportDirector::startVariablesAndGroups()
{
    m_variables.resetAll();
    m_groups.reset(currentDetail());
    m_groups.update(currentDetail());
    updateVariables();
    // The mark may remain from an earlier repetition, and detailStep() would then skip the closing
    // group footers.
    if (PXReportSection *detail = currentDetail())
        detail->setEndOfData(false);
}

QString PXReportDirector::outputFailureText(bool starting) const
{
    if (const PXReportOutput *out = output()) {
        if (!out->errorText().isEmpty())
            return out->errorText();
    }
    return starting ? tr("The report output could not be started.") : tr("The report output could not be finished.");
}

bool PXReportDirector::run()
{
    if (!m_def)
        return false;
    PXReportOutput *out = output();
    if (!out) {
        recordError(tr("No report output defined."));
        return false;
    }
    // The outermost run (not the nested counting pass) lends its sources the row replay for as long
    // as it lasts: the sources outlive the director.
    if (m_pass == SinglePass) {
        m_sources.lendRowReplay(true);
        const bool result = runPasses(out);
        m_sources.lendRowReplay(false);
        return result;
    }
    return runPasses(out);
}

bool PXReportDirector::runPasses(PXReportOutput *out)
{
    // The counting pass advances this number. If a run starts at 3 and counting takes it to 8, the
    // real rendering still has to start from 3.
    const int savedGlobalPageNumber = m_globalPageNumber;
    if (PXReportCountingPass::needed(*this, *out) && !PXReportCountingPass::run(*this, out))
        return false;

    m_toc.beginRendering();
    m_renderState = Idle;
    m_pageOutOfRange = false;
    m_lastRenderedSection = nullptr;
    m_pageStarted = false;
    m_position = QPointF(0, 0);
    m_currentRow = 0;
    m_currentDetailIndex = 0;
    m_pageNumber = 0;
    m_globalPageNumber = savedGlobalPageNumber;
    // The second pass keeps the total found by counting, so that sections can print it. Other
    // passes start from zero.
    if (m_pass != SecondPass)
        m_pageCount = 0;
    m_variables.clearLock();
    m_inPageBreak = false;
    m_rendered = false;
    m_groups.clear();
    resetRunState();

    // The result is held back because groups and sources must be released whether or not the pass
    // succeeded.
    const bool result = runPass();

    m_groups.clear();
    m_sources.close();

    // Stays false when the sources did not open, as nothing was rendered that could be listed.
    if (m_rendered)
        writeTableOfContents();
    // Back to a single pass, so that the next run decides afresh whether to count. The entries are
    // cleared only after they have been written.
    if (m_pass == SecondPass) {
        m_pass = SinglePass;
        m_toc.clear();
    }
    // A run that recorded an error failed, whatever the step that recorded it said.
    return result && !hasError();
}

bool PXReportDirector::runPass()
{
    // The output has not begun yet, so a failure here has nothing to abort.
    if (!m_sources.open())
        return false;

    if (PXReportDataSource *dataSource = currentDataSource())
        emit dataRowCount(rowsForProgress(dataSource));
    doProcessEvents();

    startVariablesAndGroups();

    PXReportOutput *out = output();
    out->setReportNumber(m_reportNumber);
    m_rendered = true;
    if (!out->begin()) {
        // Nothing can be drawn: say so rather than render into nowhere.
        abortWithError(outputFailureText(true));
        out->abort();
        return false;
    }

    bool result = true;
    // With a sub data source the whole report is printed once for each of its records; three
    // records give three reports in one output.
    PXReportDataSource *subDataSource = m_sources.subDataSource();
    if (!subDataSource) {
        result = renderByKind(true, true);
    } else {
        const bool onNewPage = m_def->options().subReportOnNewPage();
        bool first = true;
        for (;;) {
            if (!first) {
                // The sub data source has moved, so its dependants are refreshed before groups and
                // variables read their first records. The first round skips this because the code
                // above has just done it.
                m_currentDetailIndex = 0;
                resetRunState();
                m_sources.refresh();
                startVariablesAndGroups();
            }
            // When repetitions share pages, only the first begins a page and the last one is ended
            // after the loop. When they do not, each begins and ends its own.
            result = renderByKind(first || onNewPage, onNewPage);
            first = false;
            // An error or a cancel ends the repetitions: nothing more would print.
            if (hasError() || !subDataSource->next())
                break;
        }
        // Repetitions on pages of their own have ended their last page already.
        if (!onNewPage)
            pageEnd();
    }

    out = output();
    // A run that recorded an error never becomes a document: no print job, no file that passes
    // for the report.
    if (hasError())
        out->abort();
    else
        out->end();
    // A device or file that failed (a print job, a file not written) fails the run.
    if (!out->errorText().isEmpty()) {
        // An error recorded earlier is nearer the cause and is not overwritten by the output's
        // text.
        if (!hasError())
            recordError(out->errorText());
        result = false;
    }
    return result && !hasError();
}

// Only the normal report uses the two page arguments. An unlisted kind prints nothing and still
// succeeds.
bool PXReportDirector::renderByKind(bool startPage, bool endPage)
{
    switch (m_def->options().reportKind()) {
    case PXReportOptions::Report:
        return renderReport(startPage, endPage);
    case PXReportOptions::TextDocument:
        return renderTextDocument();
    case PXReportOptions::LabelSheet:
        return renderLabels();
    default:
        return true;
    }
}

bool PXReportDirector::openDataSource(PXReportDataSource *dataSource)
{
    return m_sources.open(dataSource);
}

int PXReportDirector::rowsForProgress(PXReportDataSource *dataSource) const
{
    if (!dataSource)
        return 0;
    switch (m_pass) {
    case SinglePass:
        return dataSource->rowCount();
    case CountingPass:
    case SecondPass:
        // Progress covers both passes as one span: 50 rows are announced as 100, and row 10 is
        // reported as 10 while counting and as 60 in the second pass.
        return 2 * dataSource->rowCount();
    default:
        return 0;
    }
}

int PXReportDirector::rowForProgress(PXReportDataSource *dataSource) const
{
    switch (m_pass) {
    case SinglePass:
    case CountingPass:
        return m_currentRow;
    case SecondPass:
        return (dataSource ? dataSource->rowCount() : 0) + m_currentRow;
    default:
        return 0;
    }
}

// --- normal report -----------------------------------------------------------------------------

bool PXReportDirector::renderReport(bool startPage, bool endPage)
{
    // The lock spans the page header printed by pageBegin() as well as the report header, and is
    // released before the first detail.
    lockVariables(true, HeaderLock);
    if (startPage)
        pageBegin();
    if (PXReportSection *header = m_def->reportHeader()) {
        if (flag(ReportHeaderPendingFlag) && !hasError()) {
            // renderSection() has already tried a page break of its own, so a false result is
            // final.
            if (renderSection(header, nullptr))
                setFlag(ReportHeaderPendingFlag, false);
            else
                recordError(tr("Report header is too large."));
        }
    } else {
        setFlag(ReportHeaderPendingFlag, false);
    }
    lockVariables(false, HeaderLock);

    while (detailStep()) {
    }
    reportFooterStep();
    // Taken before pageEnd(), which moves the position down to the page footer.
    if (PXReportOutput *out = output())
        out->setLastPagePosition(m_position);
    if (endPage)
        pageEnd();

    if (flag(ReportFooterPendingFlag) && !hasError()) {
        pageBegin();
        reportFooterStep();
        if (flag(ReportFooterPendingFlag))
            recordError(tr("Report footer is too large."));
        if (endPage)
            pageEnd();
    }
    return true;
}

// Handles one record from group bands to the move to the next, and returns true while it should be
// called again. The order of its steps decides which record each band and variable sees.
bool PXReportDirector::detailStep()
{
    if (flag(FinishedFlag))
        return false;
    PXReportSection *detail = currentDetail();
    if (!detail)
        return false;
    PXReportDataSource *dataSource = currentDataSource();
    // A detail without rows, or naming no data source, gives way to the next detail with rows.
    if (!dataSource || dataSource->rowCount() == 0) {
        if (!nextDetail())
            return false;
        detail = currentDetail();
        dataSource = currentDataSource();
        if (!detail || !dataSource)
            return false;
    }
    // An optional source that moves in step with the main one but never ends the detail.
    PXReportDataSource *second = detail->dataSourceId2().isEmpty() ? nullptr : m_def->dataSource(detail->dataSourceId2());

    if (!detail->pageBreakExpression().isEmpty() && m_evaluator->evaluateLogicalExpression(detail->pageBreakExpression()))
        pageBreak(false, true);
    // Ending a page can finish the run when it was the last one requested, so the flag is read
    // again after each step that may break the page.
    if (flag(FinishedFlag))
        return false;
    // Footers of groups ended by the last move print before the variables take the new record, so
    // their totals do not include it.
    if (!m_groups.printFooters(false))
        return false;
    // The first record was taken at the start, and a retried one by the step that failed. Updating
    // again would count it twice.
    if (!flag(FirstRecordFlag)) {
        if (flag(RetryFlag))
            setFlag(RetryFlag, false);
        else
            updateVariables();
    }
    if (!m_groups.printHeaders()) {
        setFlag(RetryFlag, true);
        return false;
    }
    const bool rendered = renderSection(detail, nullptr);
    if (flag(FinishedFlag))
        return false;
    if (!rendered) {
        setFlag(RetryFlag, true);
        // The state is still PageBegun when no detail has printed since the page began, so yet
        // another page would give no more room.
        if (m_renderState == PageBegun)
            recordError(tr("Detail section is too large."));
        return false;
    }

    setFlag(FirstRecordFlag, false);
    m_renderState = DetailPrinted;
    if (nextRecord(dataSource)) {
        ++m_currentRow;
        // If the main source has 10 rows and the second 6, the second is marked unavailable from
        // row 7 on while the detail carries on.
        if (second)
            second->setAvailable(nextRecord(second));
        const int progress = rowForProgress(dataSource);
        emit dataRowProgress(dataSource->id(), progress);
        emit dataRowProgress(progress);
        // Compares the new record with the open groups; the next call prints the footers and
        // headers this asks for.
        m_groups.update(detail);
        return true;
    }
    // The move failed, so the source still stands on the last record, and renderSection() must not
    // step back before the closing group footers.
    setFlag(EndOfDataFlag, true);
    if (!detail->endOfData()) {
        if (!m_groups.printFooters(true))
            return false;
        detail->setEndOfData(true);
    }
    // The result is not needed: if no detail is left, FinishedFlag is set and the next call
    // returns false.
    nextDetail();
    return true;
}

bool PXReportDirector::nextDetail()
{
    const int count = m_def->details().size();
    bool found = false;
    while (m_currentDetailIndex < count - 1) {
        // The row count restarts with each detail, so the MaxRecords limit applies to each one
        // separately.
        m_currentRow = 0;
        ++m_currentDetailIndex;
        PXReportDataSource *dataSource = currentDataSource();
        if (dataSource && dataSource->rowCount() != 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        setFinished(true);
        // The report footer sees the last record.
        if (PXReportDataSource *dataSource = currentDataSource()) {
            if (PXReportDataSourceRelation *relation = m_sources.relation())
                relation->last(dataSource);
        }
        return false;
    }

    PXReportSection *detail = currentDetail();
    PXReportDataSource *dataSource = currentDataSource();
    emit dataRowCount(rowsForProgress(dataSource));
    detail->setEndOfData(false);
    // The source must stand on its first record before the groups are reset and the print
    // condition is evaluated.
    if (PXReportDataSourceRelation *relation = m_sources.relation())
        relation->first(dataSource);
    m_variables.resetReadFrom(dataSource);
    m_groups.reset(detail);
    m_groups.update(detail);
    // Group headers are not reprinted by this break, because detailStep() is about to print those
    // of the new detail.
    if (detail->startsOnNewPage()
        && (detail->printCondition().isEmpty() || m_evaluator->evaluateLogicalExpression(detail->printCondition())))
        pageBreak(false, false);
    setFlag(EndOfDataFlag, false);
    // The variables have not taken this detail's first record yet, so the flag stays off and
    // detailStep() updates them.
    setFlag(FirstRecordFlag, false);
    return true;
}

bool PXReportDirector::nextRecord(PXReportDataSource *dataSource)
{
    // Ends a source whose moves never fail. Callers see false as at the end of data, and the
    // recorded error makes the run fail.
    if (m_currentRow > MaxRecords) {
        recordError(tr("Too much processed data records. Endless loop is probably happening."));
        setFinished(true);
        m_renderState = Stopped;
        return false;
    }
    PXReportDataSource *target = dataSource ? dataSource : currentDataSource();
    if (!target)
        return false;
    PXReportDataSourceRelation *relation = m_sources.relation();
    // The relation tree also refreshes the child sources of the one moved; without a tree, only
    // the source itself moves.
    return relation ? relation->next(target) : target->next();
}

void PXReportDirector::updateVariables()
{
    m_variables.update();
}

void PXReportDirector::lockVariables(bool on, int lockId)
{
    m_variables.lock(on, lockId);
}

void PXReportDirector::reportFooterStep()
{
    PXReportSection *footer = m_def->reportFooter();
    if (!footer) {
        setFlag(ReportFooterPendingFlag, false);
        return;
    }
    // The footer waits until all details are done. The pending flag keeps a second call from
    // printing it again.
    if (flag(FinishedFlag) && flag(ReportFooterPendingFlag) && !hasError()) {
        if (renderSection(footer, nullptr))
            setFlag(ReportFooterPendingFlag, false);
        else
            recordError(tr("Report footer is too large."));
    }
}

// True only if the source really moved. Callers may move forward again only in that case, or a
// record would be skipped.
bool PXReportDirector::stepBackForTrimming()
{
    PXReportDataSource *dataSource = currentDataSource();
    PXReportDataSourceRelation *relation = m_sources.relation();
    return dataSource && relation && relation->previous(dataSource);
}

bool PXReportDirector::renderSection(PXReportSection *section, PXReportGroup *group)
{
    // A missing or held section counts as printed, so callers can pass an optional page header
    // without testing it.
    if (!section || section->isHeld())
        return true;
    emit sectionProgress(section->id());
    const int type = section->sectionType();
    if (type == PXReportSection::ReportFooter && section->startsOnNewPage())
        pageBreak(false, true);

    const PXReportOptions &opts = m_def->options();
    bool steppedBack = false;
    // A group footer prints when the source is already on the next group's first record. For rows
    // A, A, B it steps back from B, so that the footer's fields show the last A.
    if (opts.reportKind() == PXReportOptions::Report && type == PXReportSection::GroupFooter
        && !flag(EndOfDataFlag) && opts.dataTrimming())
        steppedBack = stepBackForTrimming();

    PXReportOutput *out = output();
    // On endless paper there is no page footer to anchor to.
    if (section->anchorToPageFooter() && !section->autoHeight() && out && !out->isEndless()) {
        const double room = spaceLeftMM();
        // With 60 mm of room and a 20 mm section the position moves down 39.5, leaving 20.5: the
        // section and a gap of half a millimetre above the footer.
        if (room > section->height())
            m_position.ry() += room - section->height() - 0.5;
    }

    bool result;
    {
        PXReportSectionRenderer renderer(this, section, group);
        result = renderer.render();
    }
    if (result) {
        // Group headers stay held only until another kind of section has printed; from then on
        // they may print again.
        if (type != PXReportSection::GroupHeader) {
            if (PXReportSection *detail = currentDetail()) {
                for (PXReportGroup *detailGroup : detail->groups()) {
                    if (detailGroup->header())
                        detailGroup->header()->setHeld(false);
                }
            }
        }
    } else {
        const double body = opts.pageHeight() - opts.bottomMargin() - opts.topMargin();
        // A page break cannot help here: it would print the page header and footer again, and a
        // section taller than the body (277 mm on a 297 mm page with two 10 mm margins) fits on no
        // page.
        if (type == PXReportSection::PageHeader || type == PXReportSection::PageFooter || section->height() > body) {
            abortWithError(tr("Invalid section size: %1").arg(section->tagName()));
        } else {
            // The source is already on the record that did not fit. Stepping back lets the footer
            // of the page being closed show the last record printed on it.
            const bool stepBack = (!steppedBack && type == PXReportSection::GroupHeader)
                || (type == PXReportSection::Detail && m_lastRenderedSection
                    && m_lastRenderedSection->sectionType() == PXReportSection::Detail);
            pageBreak(stepBack, true);
            // The break may have reprinted this very group header and left it held; rendering it
            // here would print it twice.
            if (section->isHeld()) {
                result = true;
            } else {
                // The second and last attempt, now from the new page's position. Its failure is
                // returned to the caller.
                PXReportSectionRenderer renderer(this, section, group);
                result = renderer.render();
            }
        }
    }
    // Undoes the step back whether or not the footer was printed, so the loop continues on the
    // record it had reached.
    if (steppedBack)
        nextRecord(currentDataSource());
    return result;
}

void PXReportDirector::pageBegin()
{
    m_variables.resetPageScope();
    if (hasError())
        return;
    m_renderState = PageBegun;
    ++m_pageNumber;
    ++m_globalPageNumber;
    PXReportOutput *out = output();
    // A page out of range is still counted and laid out, so that later pages get the right numbers
    // and content.
    m_pageOutOfRange = !out || !out->isPageInRange(m_globalPageNumber);
    if (!m_pageOutOfRange) {
        // For a range of 3 to 5, page 3 does not ask for a new page, since none has been started;
        // pages 4 and 5 do.
        if (m_globalPageNumber > 1 && m_pageStarted)
            out->newPage();
        m_pageStarted = true;
    }
    emit pageProgress(m_globalPageNumber);
    doProcessEvents();
    const PXReportOptions &opts = m_def->options();
    // Set before the page header is rendered, because the header moves the position down to where
    // the body starts.
    m_position = QPointF(opts.leftMargin(), opts.topMargin());
    if (!renderSection(m_def->pageHeader(), nullptr))
        recordError(tr("Page header is too large."));
}

void PXReportDirector::pageEnd()
{
    // Stored before the early returns, so endless output reports its last position too.
    if (m_report)
        m_report->setLastPagePositionMM(m_position);
    PXReportOutput *out = output();
    if (!out || out->isEndless() || hasError())
        return;
    m_renderState = PrintingPageFooter;
    PXReportSection *footer = m_def->pageFooter();
    if (!footer)
        return;
    m_position = QPointF(m_def->options().leftMargin(), pageFooterTopMM());
    // Rendered directly and not through renderSection(), which would answer a footer that does not
    // fit with another page break.
    PXReportSectionRenderer renderer(this, footer, nullptr);
    if (!renderer.renderPageFooter())
        recordError(tr("Page footer is too large."));
    // Past the last requested page there is nothing more to print, but the counting pass goes on
    // because it needs the full page count.
    if (m_pageNumber == out->toPage() && m_pass != CountingPass) {
        setFinished(true);
        m_renderState = Stopped;
    }
}

void PXReportDirector::pageBreak(bool stepBack, bool reprintGroupHeaders)
{
    PXReportOutput *out = output();
    // Endless output has no pages to break. A section printed during a break may ask for one
    // itself, and the flag stops that from recursing.
    if (!out || out->isEndless() || m_inPageBreak)
        return;
    m_inPageBreak = true;
    beforePageBreak();

    bool stepped = false;
    if (stepBack && m_def->options().dataTrimming()) {
        stepped = stepBackForTrimming();
        // Only a record that was stepped back gives values back (and takes them again below).
        if (stepped)
            lockVariables(true, PageBreakLock);
    }
    if (m_pass == CountingPass)
        m_toc.markPageEnded();

    // The old page's footer and the new page's header both print while the source is stepped back;
    // the record is moved forward again only afterwards.
    pageEnd();
    pageBegin();

    if (stepped) {
        lockVariables(false, PageBreakLock);
        nextRecord(currentDataSource());
    }
    // Before the first record has printed there is no open group to repeat, and the first page
    // gets its headers from detailStep().
    if (reprintGroupHeaders && m_pageNumber != 1 && !flag(FirstRecordFlag))
        m_groups.reprintHeaders(currentDetail());
    clearRepeatedFieldValues();
    m_inPageBreak = false;
}

// --- other report kinds ------------------------------------------------------------------------

bool PXReportDirector::renderTextDocument()
{
    return PXReportTextDocumentRenderer(this).render();
}

bool PXReportDirector::renderLabels()
{
    return PXReportLabelSheetRenderer(this).render();
}

// Called after the sources are closed, so the entries must already hold what they print.
bool PXReportDirector::writeTableOfContents()
{
    // The counting pass lays out what the second pass prints: its entries are the same sections
    // once more. Each rendering writes the entries it made, so every section is listed once.
    return m_pass != CountingPass && m_toc.write(m_def->options());
}
