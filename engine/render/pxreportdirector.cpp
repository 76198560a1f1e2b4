#include "engine/render/pxreportdirector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextStream>

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreportitem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/outputs/pxreportnulloutput.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/pxreporttextlayout.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/render/pxreportdatasourcerelation.h"
#include "engine/render/pxreportrowreplay.h"
#include "engine/render/pxreportruncontext.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/render/pxreportsectionrenderer.h"
#include "engine/render/pxreporttocentry.h"
#include "engine/definition/pxreportvariable.h"

namespace {

constexpr double EndlessRoom = 999999;

} // namespace

PXReportDirector::PXReportDirector(PXReport *report)
    : QObject(report)
    , m_report(report)
{
    if (report && report->externalEvaluator()) {
        m_evaluator = report->externalEvaluator();
    } else {
        m_evaluator = new PXReportEvaluator;
        m_ownsEvaluator = true;
    }
    m_evaluator->setDirector(this);
    m_context = std::make_unique<PXReportRunContext>(this, m_evaluator);
    const int replayLimit = report ? report->rowReplayLimit() : PXReportRowReplay::DefaultLimit;
    if (replayLimit > 0)
        m_rowReplay = std::make_unique<PXReportRowReplay>(replayLimit);
}

PXReportDirector::~PXReportDirector()
{
    if (m_ownsEvaluator)
        delete m_evaluator;
    else if (m_evaluator && m_evaluator->director() == this)
        m_evaluator->setDirector(nullptr);
    delete m_relation;
    qDeleteAll(m_tocEntries);
}

PXReportRenderContext *PXReportDirector::context() const
{
    return m_context.get();
}

void PXReportDirector::beforePageBreak()
{
}

void PXReportDirector::clearRepeatedFieldValues()
{
    PXReportSection *detail = currentDetail();
    if (!detail)
        return;
    for (PXReportItem *item : detail->items()) {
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
    return m_def->details().value(m_currentDetailIndex, nullptr);
}

PXReportDataSource *PXReportDirector::currentDataSource() const
{
    PXReportSection *detail = currentDetail();
    if (!detail || detail->dataSourceId().isEmpty())
        return nullptr;
    return m_def->dataSource(detail->dataSourceId());
}

void PXReportDirector::addTocEntry(PXReportTocEntry *entry)
{
    if (entry)
        m_tocEntries.append(entry);
    ++m_tocEntryCounter;
}

bool PXReportDirector::hasError() const
{
    return m_def && m_def->errorRecord()->isError();
}

void PXReportDirector::recordError(const QString &message)
{
    if (m_def)
        m_def->errorRecord()->setError(message, -1);
}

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
    recordError(tr("Report process cancelled."));
}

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
    return opts.pageHeight() - opts.bottomMargin() - footer;
}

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
    m_flags[FirstRecordFlag] = true;
}

void PXReportDirector::startVariablesAndGroups()
{
    const auto &variables = m_def->variables();
    for (PXReportVariable *variable : variables)
        variable->reset();
    initGroups();
    updateGroups(currentDetail());
    updateVariables();
    if (PXReportSection *detail = currentDetail())
        detail->setEndOfData(false);
}

void PXReportDirector::installRowReplay(bool on)
{
    if (!m_def || !m_rowReplay)
        return;
    const auto &sources = m_def->dataSources();
    for (PXReportDataSource *dataSource : sources)
        dataSource->setStatementRunner(on ? m_rowReplay.get() : nullptr);
}

void PXReportDirector::closeAllDataSources()
{
    if (!m_def)
        return;
    const auto &sources = m_def->dataSources();
    for (PXReportDataSource *dataSource : sources)
        dataSource->close();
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
        installRowReplay(true);
        const bool result = runPasses(out);
        installRowReplay(false);
        return result;
    }
    return runPasses(out);
}

bool PXReportDirector::runPasses(PXReportOutput *out)
{
    const int savedGlobalPageNumber = m_globalPageNumber;
    const PXReportOptions &opts = m_def->options();

    if (opts.reportKind() == PXReportOptions::Report && opts.doublePass() && m_pass == SinglePass) {
        auto *nullOutput = new PXReportNullOutput(out);
        nullOutput->setEndless(out->isEndless());
        m_report->setOutput(nullOutput, false);
        m_pass = CountingPass;
        const bool counted = run();
        m_report->setOutput(out, false);
        if (!counted || hasError()) {
            m_pass = SinglePass;
            delete nullOutput;
            if (!hasError())
                recordError(tr("The report could not be rendered."));
            return false;
        }
        m_pass = SecondPass;
        m_pageCount = m_pageNumber;
        if (opts.isEndless())
            out->setPageHeight(nullOutput->lastPagePosition().y());
        delete nullOutput;
    }

    m_tocEntryCounter = 0;
    m_tocFirstEntry = m_tocEntries.size();
    m_renderState = Idle;
    m_pageOutOfRange = false;
    m_lastRenderedSection = nullptr;
    m_pageStarted = false;
    m_position = QPointF(0, 0);
    m_currentRow = 0;
    m_currentDetailIndex = 0;
    m_pageNumber = 0;
    m_globalPageNumber = savedGlobalPageNumber;
    if (m_pass != SecondPass)
        m_pageCount = 0;
    m_variableLock = NoLock;
    m_inPageBreak = false;
    m_subDataSource = nullptr;
    m_rendered = false;
    m_openGroups.clear();
    m_pendingGroups.clear();
    resetRunState();

    const bool result = runPass();

    m_openGroups.clear();
    m_pendingGroups.clear();
    closeAllDataSources();
    delete m_relation;
    m_relation = nullptr;

    if (m_rendered)
        writeTableOfContents();
    if (m_pass == SecondPass) {
        m_pass = SinglePass;
        qDeleteAll(m_tocEntries);
        m_tocEntries.clear();
    }
    // A run that recorded an error failed, whatever the step that recorded it said.
    return result && !hasError();
}

bool PXReportDirector::runPass()
{
    const auto &sources = m_def->dataSources();
    if (sources.isEmpty()) {
        recordError(tr("No datasource is defined."));
        return false;
    }
    for (PXReportDataSource *dataSource : sources)
        dataSource->setErrorRecord(m_def->errorRecord());
    for (PXReportDataSource *dataSource : sources) {
        if (dataSource->openRole() == PXReportDataSource::OpenSub && !dataSource->isOpened()
            && !openDataSource(dataSource))
            return false;
    }

    if (!m_relation)
        m_relation = new PXReportDataSourceRelation(this);
    if (m_relation->childCount() == 0 && !m_relation->build(sources)) {
        recordError(m_relation->message());
        return false;
    }
    if (!m_relation->openAll()) {
        if (!hasError())
            recordError(tr("The data sources could not be opened."));
        return false;
    }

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
    if (!m_subDataSource) {
        result = renderByKind(true, true);
    } else {
        const bool onNewPage = m_def->options().subReportOnNewPage();
        bool first = true;
        for (;;) {
            if (!first) {
                m_currentDetailIndex = 0;
                resetRunState();
                const auto &all = m_def->dataSources();
                for (PXReportDataSource *dataSource : all)
                    dataSource->setAvailable(true);
                for (PXReportDataSource *dataSource : all) {
                    const int role = dataSource->openRole();
                    if (role == PXReportDataSource::OpenSub || role == PXReportDataSource::OpenGroup)
                        continue;
                    dataSource->evaluate(context());
                    if (dataSource->update())
                        dataSource->first();
                }
                startVariablesAndGroups();
            }
            result = renderByKind(first || onNewPage, onNewPage);
            first = false;
            // An error or a cancel ends the repetitions: nothing more would print.
            if (hasError() || !m_subDataSource->next())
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
        if (!hasError())
            recordError(out->errorText());
        result = false;
    }
    return result && !hasError();
}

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
    if (!dataSource)
        return false;
    if (dataSource->isOpened() || !dataSource->isEnabled())
        return true;
    dataSource->evaluate(context());
    emit dataSourceOpen(dataSource->id());
    doProcessEvents();

    if (!dataSource->open()) {
        const QString message = m_def->errorRecord()->errorMessage();
        recordError(QStringLiteral("Cannot open datasource \"%1\"\nError: %2").arg(dataSource->id(), message));
        return false;
    }
    if (dataSource->openRole() == PXReportDataSource::OpenSub) {
        m_subDataSource = dataSource;
        dataSource->first();
    }
    if (dataSource->hasParameters()) {
        m_def->addParameters(dataSource->parameters(), false);
        const auto &items = m_def->dataDrivenItems();
        for (PXReportItem *item : items) {
            if (item->resourceKind() == PXReportItemData::Param)
                item->reloadParameterContent();
        }
    }
    emit dataSourceOpened(dataSource->id(), dataSource->size());

    const int rows = dataSource->rowCount();
    if (dataSource->openRole() == PXReportDataSource::OpenBegin && !dataSource->allowEmpty() && rows == 0) {
        recordError(tr("Data not found in datasource: %1").arg(dataSource->id()));
        return false;
    }
    if (rows != 0) {
        dataSource->first();
        dataSource->setAvailable(true);
    }
    return true;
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
    lockVariables(true, HeaderLock);
    if (startPage)
        pageBegin();
    if (PXReportSection *header = m_def->reportHeader()) {
        if (flag(ReportHeaderPendingFlag) && !hasError()) {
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
    PXReportDataSource *second = detail->dataSourceId2().isEmpty() ? nullptr : m_def->dataSource(detail->dataSourceId2());

    if (!detail->pageBreakExpression().isEmpty() && m_evaluator->evaluateLogicalExpression(detail->pageBreakExpression()))
        pageBreak(false, true);
    if (flag(FinishedFlag))
        return false;
    if (!processGroupFooters(false))
        return false;
    if (!flag(FirstRecordFlag)) {
        if (flag(RetryFlag))
            setFlag(RetryFlag, false);
        else
            updateVariables();
    }
    if (!processGroupHeaders()) {
        setFlag(RetryFlag, true);
        return false;
    }
    const bool rendered = renderSection(detail, nullptr);
    if (flag(FinishedFlag))
        return false;
    if (!rendered) {
        setFlag(RetryFlag, true);
        if (m_renderState == PageBegun)
            recordError(tr("Detail section is too large."));
        return false;
    }

    setFlag(FirstRecordFlag, false);
    m_renderState = DetailPrinted;
    if (nextRecord(dataSource)) {
        ++m_currentRow;
        if (second)
            second->setAvailable(nextRecord(second));
        const int progress = rowForProgress(dataSource);
        emit dataRowProgress(dataSource->id(), progress);
        emit dataRowProgress(progress);
        updateGroups(detail);
        return true;
    }
    setFlag(EndOfDataFlag, true);
    if (!detail->endOfData()) {
        if (!processGroupFooters(true))
            return false;
        detail->setEndOfData(true);
    }
    nextDetail();
    return true;
}

bool PXReportDirector::nextDetail()
{
    const int count = m_def->details().size();
    bool found = false;
    while (m_currentDetailIndex < count - 1) {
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
            if (m_relation)
                m_relation->last(dataSource);
        }
        return false;
    }

    PXReportSection *detail = currentDetail();
    PXReportDataSource *dataSource = currentDataSource();
    emit dataRowCount(rowsForProgress(dataSource));
    detail->setEndOfData(false);
    if (m_relation)
        m_relation->first(dataSource);
    const auto &variables = m_def->variables();
    for (PXReportVariable *variable : variables) {
        if (variable->dataSource() == dataSource)
            variable->reset();
    }
    initGroups();
    updateGroups(detail);
    if (detail->startsOnNewPage()
        && (detail->printCondition().isEmpty() || m_evaluator->evaluateLogicalExpression(detail->printCondition())))
        pageBreak(false, false);
    setFlag(EndOfDataFlag, false);
    setFlag(FirstRecordFlag, false);
    return true;
}

bool PXReportDirector::nextRecord(PXReportDataSource *dataSource)
{
    if (m_currentRow > MaxRecords) {
        recordError(tr("Too much processed data records. Endless loop is probably happening."));
        setFinished(true);
        m_renderState = Stopped;
        return false;
    }
    PXReportDataSource *target = dataSource ? dataSource : currentDataSource();
    if (!target)
        return false;
    return m_relation ? m_relation->next(target) : target->next();
}

void PXReportDirector::initGroups()
{
    m_openGroups.clear();
    m_pendingGroups.clear();
    PXReportSection *detail = currentDetail();
    if (!detail)
        return;
    const auto &groups = detail->groups();
    for (PXReportGroup *group : groups) {
        if (group->header())
            group->header()->setHeld(false);
        if (group->footer())
            group->footer()->setHeld(false);
        group->setHeaderPrinted(false);
        group->reset();
    }
    // The outermost group ends on top.
    for (int i = groups.size() - 1; i >= 0; --i)
        m_pendingGroups.push_back(groups.at(i));
}

void PXReportDirector::updateGroups(PXReportSection *detail)
{
    if (!detail)
        return;
    bool outerChanged = false;
    const auto &groups = detail->groups();
    for (PXReportGroup *group : groups) {
        if (!m_evaluator->evaluateGroupExpression(group)) {
            recordError(tr("Invalid group column or expression: %1\nGroup ID: %2\nValue: %3")
                            .arg(group->groupExpression(), group->groupId(), group->currentValue()));
            setFinished(true);
            m_renderState = Stopped;
            continue;
        }
        if (outerChanged)
            group->setChanged(true);
        if (group->isChanged())
            outerChanged = true;
    }
}

bool PXReportDirector::processGroupFooters(bool all)
{
    while (!m_openGroups.isEmpty()) {
        PXReportGroup *group = m_openGroups.last();
        if (!group->isChanged() && !all)
            return true;
        // The footer of a changed group belongs to the record before.
        const bool lowered = group->isChanged() && !all;
        if (lowered)
            --m_currentRow;
        if (!renderSection(group->footer(), group)) {
            if (lowered)
                ++m_currentRow;
            // It did not fit on a fresh page either: the rest of the report would be cut off unsaid.
            if (!hasError())
                recordError(tr("Group footer is too large."));
            return false;
        }
        m_openGroups.removeLast();
        m_pendingGroups.push_back(group);
        resetGroupVariables(group);
        if (lowered)
            ++m_currentRow;
    }
    return true;
}

void PXReportDirector::resetGroupVariables(PXReportGroup *group)
{
    if (!group)
        return;
    if (group->header())
        group->header()->setHeld(false);
    const QStringList ids = group->resetVariables().split(QLatin1Char(','));
    for (const QString &id : ids) {
        if (PXReportVariable *variable = m_def->variable(id))
            variable->reset();
    }
}

bool PXReportDirector::processGroupHeaders()
{
    bool pageBroken = false;
    while (!m_pendingGroups.isEmpty()) {
        PXReportGroup *group = m_pendingGroups.last();
        if (!group->isChanged())
            return true;

        const auto &sources = m_def->dataSources();
        for (PXReportDataSource *dataSource : sources) {
            if (dataSource->openRole() != PXReportDataSource::OpenGroup || dataSource->parentId() != group->groupId())
                continue;
            dataSource->evaluate(context());
            if (!dataSource->update())
                break;
            dataSource->first();
        }

        const bool printedBefore = group->headerPrinted();
        bool breakPage = false;
        if (group->startsOnNewPage() && printedBefore && !pageBroken)
            breakPage = true;
        else if (group->startsOnNewPage() && !printedBefore && m_def->reportHeader())
            breakPage = true;
        else if (printedBefore && !pageBroken && !group->pageBreakExpression().isEmpty()
                 && m_evaluator->evaluateLogicalExpression(group->pageBreakExpression()))
            breakPage = true;
        if (breakPage) {
            pageBreak(true, true);
            pageBroken = true;
        }

        lockVariables(true, GroupHeaderLock);
        const bool rendered = renderSection(group->header(), group);
        lockVariables(false, GroupHeaderLock);
        if (!rendered) {
            // It did not fit on a fresh page either: the rest of the report would be cut off unsaid.
            if (!hasError())
                recordError(tr("Group header is too large."));
            return false;
        }
        m_pendingGroups.removeLast();
        m_openGroups.push_back(group);
        group->setHeaderPrinted(true);
    }
    return true;
}

void PXReportDirector::updateVariables()
{
    const auto &variables = m_def->variables();
    for (PXReportVariable *variable : variables) {
        if (!m_evaluator->evaluateVariable(variable) && m_def->options().varErrorAlert()) {
            recordError(tr("Variable error in %1").arg(variable->id()));
            setFinished(true);
            m_renderState = Stopped;
        }
    }
}

void PXReportDirector::lockVariables(bool on, int lockId)
{
    if (m_variableLock == NoLock) {
        if (!on)
            return;
    } else if (on || lockId != m_variableLock) {
        return;
    }
    PXReportDataSource *dataSource = currentDataSource();
    if (dataSource) {
        const auto &variables = m_def->variables();
        for (PXReportVariable *variable : variables) {
            if (variable->dataSource() == dataSource)
                variable->repeatLast(on ? PXReportVariable::Remove : PXReportVariable::Add);
        }
    }
    m_variableLock = on ? lockId : NoLock;
}

void PXReportDirector::reportFooterStep()
{
    PXReportSection *footer = m_def->reportFooter();
    if (!footer) {
        setFlag(ReportFooterPendingFlag, false);
        return;
    }
    if (flag(FinishedFlag) && flag(ReportFooterPendingFlag) && !hasError()) {
        if (renderSection(footer, nullptr))
            setFlag(ReportFooterPendingFlag, false);
        else
            recordError(tr("Report footer is too large."));
    }
}

bool PXReportDirector::stepBackForTrimming()
{
    PXReportDataSource *dataSource = currentDataSource();
    return dataSource && m_relation && m_relation->previous(dataSource);
}

bool PXReportDirector::renderSection(PXReportSection *section, PXReportGroup *group)
{
    if (!section || section->isHeld())
        return true;
    emit sectionProgress(section->id());
    const int type = section->sectionType();
    if (type == PXReportSection::ReportFooter && section->startsOnNewPage())
        pageBreak(false, true);

    const PXReportOptions &opts = m_def->options();
    bool steppedBack = false;
    if (opts.reportKind() == PXReportOptions::Report && type == PXReportSection::GroupFooter
        && !flag(EndOfDataFlag) && opts.dataTrimming())
        steppedBack = stepBackForTrimming();

    PXReportOutput *out = output();
    // On endless paper there is no page footer to anchor to.
    if (section->anchorToPageFooter() && !section->autoHeight() && out && !out->isEndless()) {
        const double footer = m_def->pageFooter() ? m_def->pageFooter()->height() : 0;
        const double room = opts.pageHeight() - opts.bottomMargin() - footer - m_position.y();
        if (room > section->height())
            m_position.ry() += room - section->height() - 0.5;
    }

    bool result;
    {
        PXReportSectionRenderer renderer(this, section, group);
        result = renderer.render();
    }
    if (result) {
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
        if (type == PXReportSection::PageHeader || type == PXReportSection::PageFooter || section->height() > body) {
            abortWithError(tr("Invalid section size: %1").arg(section->tagName()));
        } else {
            const bool stepBack = (!steppedBack && type == PXReportSection::GroupHeader)
                || (type == PXReportSection::Detail && m_lastRenderedSection
                    && m_lastRenderedSection->sectionType() == PXReportSection::Detail);
            pageBreak(stepBack, true);
            if (section->isHeld()) {
                result = true;
            } else {
                PXReportSectionRenderer renderer(this, section, group);
                result = renderer.render();
            }
        }
    }
    if (steppedBack)
        nextRecord(currentDataSource());
    return result;
}

void PXReportDirector::pageBegin()
{
    const auto &variables = m_def->variables();
    for (PXReportVariable *variable : variables) {
        if (variable->scope() == PXReportVariable::PageScope)
            variable->reset();
    }
    if (hasError())
        return;
    m_renderState = PageBegun;
    ++m_pageNumber;
    ++m_globalPageNumber;
    PXReportOutput *out = output();
    m_pageOutOfRange = !out || !out->isPageInRange(m_globalPageNumber);
    if (!m_pageOutOfRange) {
        if (m_globalPageNumber > 1 && m_pageStarted)
            out->newPage();
        m_pageStarted = true;
    }
    emit pageProgress(m_globalPageNumber);
    doProcessEvents();
    const PXReportOptions &opts = m_def->options();
    m_position = QPointF(opts.leftMargin(), opts.topMargin());
    if (!renderSection(m_def->pageHeader(), nullptr))
        recordError(tr("Page header is too large."));
}

void PXReportDirector::pageEnd()
{
    if (m_report)
        m_report->setLastPagePositionMM(m_position);
    PXReportOutput *out = output();
    if (!out || out->isEndless() || hasError())
        return;
    m_renderState = PrintingPageFooter;
    PXReportSection *footer = m_def->pageFooter();
    if (!footer)
        return;
    const PXReportOptions &opts = m_def->options();
    m_position = QPointF(opts.leftMargin(), opts.pageHeight() - opts.bottomMargin() - footer->height());
    PXReportSectionRenderer renderer(this, footer, nullptr);
    if (!renderer.renderPageFooter())
        recordError(tr("Page footer is too large."));
    if (m_pageNumber == out->toPage() && m_pass != CountingPass) {
        setFinished(true);
        m_renderState = Stopped;
    }
}

void PXReportDirector::pageBreak(bool stepBack, bool reprintGroupHeaders)
{
    PXReportOutput *out = output();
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
    if (m_pass == CountingPass && !m_tocEntries.isEmpty())
        m_tocEntries.last()->endedPage = true;

    pageEnd();
    pageBegin();

    if (stepped) {
        lockVariables(false, PageBreakLock);
        nextRecord(currentDataSource());
    }
    if (reprintGroupHeaders && m_pageNumber != 1 && !flag(FirstRecordFlag)) {
        if (PXReportSection *detail = currentDetail()) {
            for (PXReportGroup *group : detail->groups()) {
                if (!group->headerPrinted() || !m_openGroups.contains(group) || !group->reprintHeader()
                    || !group->header())
                    continue;
                if (!renderSection(group->header(), group))
                    break;
                group->header()->setHeld(true);
            }
        }
    }
    clearRepeatedFieldValues();
    m_inPageBreak = false;
}

// --- other report kinds ------------------------------------------------------------------------

bool PXReportDirector::renderTextDocument()
{
    const QList<PXReportSection *> details = m_def->details();
    if (details.isEmpty()) {
        recordError(tr("A text-document report needs a detail section."));
        return false;
    }
    const PXReportOptions &opts = m_def->options();
    m_position = QPointF(opts.leftMargin(), opts.topMargin());
    const double headerHeight = m_def->pageHeader() ? m_def->pageHeader()->height() : 0;
    const double footerHeight = m_def->pageFooter() ? m_def->pageFooter()->height() : 0;

    PXReportOutput *out = output();
    if (!out || !out->painter()) {
        recordError(tr("The current report does not support this output type."));
        return false;
    }

    QSizeF body(opts.pageWidth() - opts.leftMargin() - opts.rightMargin(),
                opts.pageHeight() - opts.bottomMargin() - footerHeight - (opts.topMargin() + headerHeight));
    double xOffset = 0;
    bool firstTextSeen = false;
    QString html;
    QTextStream stream(&html);
    const auto writeSection = [&](PXReportSection *section, PXReportDataSource *dataSource) {
        writeTextDocumentSection(section, stream, xOffset, body, firstTextSeen, dataSource);
    };

    if (PXReportSection *header = m_def->reportHeader())
        writeSection(header, nullptr);
    if (PXReportSection *footer = m_def->reportFooter())
        writeSection(footer, nullptr);

    // Records past the guard end the writing; what was written still prints.
    bool tooManyRecords = false;
    for (int i = 0; i < details.size() && !tooManyRecords && !flag(FinishedFlag) && !hasError(); ++i) {
        m_currentDetailIndex = i;
        PXReportSection *detail = details.at(i);
        PXReportDataSource *dataSource = currentDataSource();
        if (dataSource)
            emit dataRowCount(rowsForProgress(dataSource));
        emit sectionProgress(detail->id());
        doProcessEvents();
        if (!dataSource) {
            writeSection(detail, nullptr);
            continue;
        }
        if (m_relation)
            m_relation->first(dataSource);
        else
            dataSource->first();
        do {
            writeSection(detail, dataSource);
            if (m_currentRow > MaxRecords) {
                tooManyRecords = true;
                break;
            }
        } while (!flag(FinishedFlag) && !hasError() && (m_relation ? m_relation->next(dataSource) : dataSource->next()));
    }
    stream.flush();
    if (hasError())
        return false;

    // Margins and bands that leave the text no room would give a document of endless pages.
    const QSizeF bodyPixels = out->scale().mmToPixelSize(body);
    if (bodyPixels.width() < 1 || bodyPixels.height() < 1) {
        recordError(tr("The page leaves no room for the text document."));
        return false;
    }
    // Laid out for the output's device, or for a stand-in at its resolution: the device a page is
    // drawn on (an SVG file's, an image's, a preview picture's) is gone by the next page.
    const PXReportTextLayout &layout = context()->textLayout();
    const PXReportTextLayout::Document document = layout.createDocument();
    layout.setContent(document.get(), html);
    layout.layOut(document.get(), out->device(), out->scale().dpi(), bodyPixels);
    m_pageCount = document->pageCount();

    QPointF origin = out->scale().mmToPixelPoint(QPointF(opts.leftMargin() + xOffset, opts.topMargin() + headerHeight));
    QRectF clip(QPointF(0, 0), bodyPixels);
    for (int page = 1; page <= m_pageCount; ++page) {
        doProcessEvents();
        pageBegin();
        if (hasError())
            break;
        // A page outside the range is not on the device: its slice must not land on the one that is.
        QPainter *painter = out->painter();
        if (!m_pageOutOfRange && painter)
            layout.draw(document.get(), painter, origin, clip);
        pageEnd();
        clip.translate(0, bodyPixels.height());
        origin.ry() -= bodyPixels.height();
        // The last page of the range, or a cancel.
        if (flag(FinishedFlag))
            break;
    }
    if (tooManyRecords)
        abortWithError(tr("Too much processed data records. Endless loop is probably happening."));
    return true;
}

void PXReportDirector::writeTextDocumentSection(PXReportSection *section, QTextStream &stream, double &xOffset,
                                                 QSizeF &bodySize, bool &firstTextSeen, PXReportDataSource *dataSource)
{
    if (dataSource) {
        const int row = rowForProgress(dataSource);
        emit dataRowProgress(dataSource->id(), row);
        emit dataRowProgress(row);
        ++m_currentRow;
    }
    if (!section->printCondition().isEmpty() && !m_evaluator->evaluateLogicalExpression(section->printCondition()))
        return;
    for (PXReportItem *item : section->items()) {
        if (!item->printWhen().isEmpty() && !m_evaluator->evaluateItemPrintWhen(item))
            continue;
        if (item->itemType() == PXReportItem::TextType) {
            auto *textItem = static_cast<PXReportTextItem *>(item);
            if (textItem->resourceKind() == PXReportItemData::Internal) {
                // The caller's own document stands for the rest of the section.
                if (QTextDocument *custom = m_report ? m_report->customTextDocument() : nullptr)
                    stream << context()->textLayout().toHtml(custom) << '\n';
                return;
            }
            const PXReportTextData *data = textItem->textData();
            if (!firstTextSeen && !data->defPosAndSize) {
                // The first placed text decides where the document stands and how wide it is.
                xOffset = item->position().x();
                bodySize.setWidth(item->size().width());
                firstTextSeen = true;
            }
            // The document is HTML: what data puts into a template goes in as text.
            QString text;
            const bool escaping = m_evaluator->escapeTemplateValues();
            m_evaluator->setEscapeTemplateValues(true);
            m_evaluator->evaluateTextItem(textItem, &text);
            m_evaluator->setEscapeTemplateValues(escaping);
            if (text.isEmpty())
                text = textItem->documentText();
            // So is the whole text of a data source or a parameter, whatever it looks like.
            if (data->plain || data->resource == PXReportItemData::DataSource || data->resource == PXReportItemData::Param)
                text = PXReportTextItem::plainTextToHtml(text);
            stream << text << '\n';
        } else if (item->itemType() == PXReportItem::ImageType) {
            auto *imageItem = static_cast<PXReportImageItem *>(item);
            if (imageItem->isDataDriven())
                m_evaluator->evaluateImageItem(imageItem);
            stream << QString::fromLatin1(imageItem->toHtml()) << '\n';
        }
    }
}

bool PXReportDirector::renderLabels()
{
    const auto &details = m_def->details();
    PXReportSection *detail = details.value(0, nullptr);
    PXReportDataSource *dataSource = nullptr;
    if (detail) {
        dataSource = detail->dataSource();
        if (!dataSource && !detail->dataSourceId().isEmpty())
            dataSource = m_def->dataSource(detail->dataSourceId());
    }
    if (!detail || !dataSource) {
        recordError(tr("A label report needs a detail section with a data source."));
        return false;
    }
    const PXReportOptions &opts = m_def->options();
    const int rows = opts.labelRowCount();
    const int columns = opts.labelColumnCount();
    // Without a place for a label the sheet would never fill: page after page would follow.
    if (rows < 1 || columns < 1) {
        recordError(tr("A label report needs at least one label row and one label column."));
        return false;
    }
    const QSizeF labelSize = opts.labelSize();
    const double stepX = labelSize.width() + opts.labelHGap();
    const double stepY = labelSize.height() + opts.labelVGap();
    const bool vertical = opts.labelDirection() == 1;
    const int outer = vertical ? columns : rows;
    const int inner = vertical ? rows : columns;

    pageBegin();
    while (!flag(FinishedFlag)) {
        for (int i = 0; i < outer && !flag(FinishedFlag); ++i) {
            for (int j = 0; j < inner && !flag(FinishedFlag); ++j) {
                const int column = vertical ? i : j;
                const int row = vertical ? j : i;
                m_position = QPointF(opts.leftMargin() + column * stepX, opts.topMargin() + row * stepY);
                renderSection(detail, nullptr);
                if (!nextRecord(dataSource))
                    setFinished(true);
            }
        }
        if (flag(FinishedFlag) || hasError())
            break;
        PXReportOutput *out = output();
        if (!out || out->isEndless() || m_inPageBreak)
            continue;
        m_inPageBreak = true;
        beforePageBreak();
        if (m_pass == CountingPass && !m_tocEntries.isEmpty())
            m_tocEntries.last()->endedPage = true;
        pageEnd();
        pageBegin();
        clearRepeatedFieldValues();
        m_inPageBreak = false;
    }
    return true;
}

bool PXReportDirector::writeTableOfContents()
{
    const PXReportOptions &opts = m_def->options();
    // The counting pass lays out what the second pass prints: its entries are the same sections
    // once more. Each rendering writes the entries it made, so every section is listed once.
    if (!opts.tocGen() || m_pass == CountingPass)
        return false;
    // The file always lives in the temporary folder, whatever the definition writes.
    const QString tempFolder = QDir::cleanPath(QDir::tempPath());
    const QString fileName = QDir::cleanPath(tempFolder + QLatin1Char('/') + opts.tocFile());
    if (!fileName.startsWith(tempFolder + QLatin1Char('/')))
        return false;
    QFile file(fileName);
    bool isNew = !file.exists();
    if (!isNew && opts.tocReset()) {
        file.remove();
        isNew = true;
    }
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    if (QTextCodec *codec = QTextCodec::codecForName(opts.encoding().toLatin1()))
        stream.setCodec(codec);
    const QChar tab(QLatin1Char('\t'));
    if (isNew)
        stream << "index" << tab << "groupLevel" << tab << "description" << tab << "pageNumber" << tab
               << "globalPageNumber" << '\n';
    const QList<int> types = opts.tocSectionTypes();
    for (int i = m_tocFirstEntry; i < m_tocEntries.size(); ++i) {
        const PXReportTocEntry *entry = m_tocEntries.at(i);
        if (!types.contains(entry->sectionType))
            continue;
        stream << entry->index << tab << entry->level + 1 << tab << entry->title << tab << entry->pageNumber << tab
               << entry->globalPageNumber << '\n';
    }
    return true;
}
