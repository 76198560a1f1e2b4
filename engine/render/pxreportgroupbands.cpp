/*
 * Moves a detail's groups between two stacks as their values change. reset() fills m_waiting with
 * the outermost group on top; printHeaders() takes from that top and pushes to m_open, and
 * printFooters() takes the innermost from the top of m_open and pushes it back. Both may stop at
 * the first unchanged group because update() passes a change inwards. A record therefore needs
 * update() first, then the footers, then the headers.
 */
#include "engine/render/pxreportgroupbands.h"

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportdirector.h"

PXReportGroupBands::PXReportGroupBands(PXReportDirector *director)
    : m_director(director)
{
}

void PXReportGroupBands::clear()
{
    m_open.clear();
    m_waiting.clear();
}

void PXReportGroupBands::reset(PXReportSection *detail)
{
    clear();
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
        m_waiting.push_back(groups.at(i));
}

void PXReportGroupBands::update(PXReportSection *detail)
{
    if (!detail)
        return;
    bool outerChanged = false;
    const auto &groups = detail->groups();
    for (PXReportGroup *group : groups) {
        if (!m_director->evaluator()->evaluateGroupExpression(group)) {
            m_director->abortWithError(tr("Invalid group column or expression: %1\nGroup ID: %2\nValue: %3")
                                           .arg(group->groupExpression(), group->groupId(), group->currentValue()));
            continue;
        }
        // With B inside A, a new A marks B as changed even when B's own value is the same;
        // otherwise printFooters() would stop at B and leave A's footer unprinted.
        if (outerChanged)
            group->setChanged(true);
        if (group->isChanged())
            outerChanged = true;
    }
}

bool PXReportGroupBands::printFooters(bool all)
{
    PXReportDirector *d = m_director;
    while (!m_open.isEmpty()) {
        PXReportGroup *group = m_open.last();
        if (!group->isChanged() && !all)
            return true;
        // The footer of a changed group belongs to the record before.
        const bool lowered = group->isChanged() && !all;
        // The counter already stands on the new record: at row 8 the footer is rendered with 7,
        // and both the failing and the normal path put 8 back.
        if (lowered)
            --d->m_currentRow;
        if (!d->renderSection(group->footer(), group)) {
            if (lowered)
                ++d->m_currentRow;
            // It did not fit on a fresh page either: the rest of the report would be cut off unsaid.
            if (!d->hasError())
                d->recordError(tr("Group footer is too large."));
            return false;
        }
        m_open.removeLast();
        m_waiting.push_back(group);
        // The variables start over after the footer is rendered, so it can still print what they
        // gathered.
        closed(group);
        if (lowered)
            ++d->m_currentRow;
    }
    return true;
}

void PXReportGroupBands::closed(PXReportGroup *group)
{
    if (group->header())
        group->header()->setHeld(false);
    // The ids are split at commas and not trimmed, so a space after a comma becomes part of the
    // next id. An id without a variable is passed over.
    const QStringList ids = group->resetVariables().split(QLatin1Char(','));
    for (const QString &id : ids) {
        if (PXReportVariable *variable = m_director->reportDef()->variable(id))
            variable->reset();
    }
}

bool PXReportGroupBands::printHeaders()
{
    PXReportDirector *d = m_director;
    PXReportDef *def = d->reportDef();
    bool pageBroken = false;
    while (!m_waiting.isEmpty()) {
        PXReportGroup *group = m_waiting.last();
        if (!group->isChanged())
            return true;

        const auto &sources = def->dataSources();
        // The sources tied to this group are updated before its header is rendered, so the header
        // can already use their new rows.
        for (PXReportDataSource *dataSource : sources) {
            if (dataSource->openRole() != PXReportDataSource::OpenGroup || dataSource->parentId() != group->groupId())
                continue;
            dataSource->evaluate(d->context());
            if (!dataSource->update())
                break;
            dataSource->first();
        }

        // A group's first header breaks the page just when a report header exists. Later ones
        // break by setting or expression, unless this call already broke: if A and B both start on
        // a new page, a change of A gives one break, not two.
        const bool printedBefore = group->headerPrinted();
        bool breakPage = false;
        if (group->startsOnNewPage() && printedBefore && !pageBroken)
            breakPage = true;
        else if (group->startsOnNewPage() && !printedBefore && def->reportHeader())
            breakPage = true;
        else if (printedBefore && !pageBroken && !group->pageBreakExpression().isEmpty()
                 && d->evaluator()->evaluateLogicalExpression(group->pageBreakExpression()))
            breakPage = true;
        if (breakPage) {
            d->pageBreak(true, true);
            pageBroken = true;
        }

        d->lockVariables(true, PXReportDirector::GroupHeaderLock);
        const bool rendered = d->renderSection(group->header(), group);
        d->lockVariables(false, PXReportDirector::GroupHeaderLock);
        if (!rendered) {
            // It did not fit on a fresh page either: the rest of the report would be cut off unsaid.
            if (!d->hasError())
                d->recordError(tr("Group header is too large."));
            return false;
        }
        m_waiting.removeLast();
        // The group joins m_open after its header is rendered, so a reprintHeaders() during that
        // rendering passes over it.
        m_open.push_back(group);
        group->setHeaderPrinted(true);
    }
    return true;
}

void PXReportGroupBands::reprintHeaders(PXReportSection *detail)
{
    if (!detail)
        return;
    for (PXReportGroup *group : detail->groups()) {
        // headerPrinted() stays true after a group's footer, so m_open has to tell whether the
        // group is still running.
        if (!group->headerPrinted() || !m_open.contains(group) || !group->reprintHeader() || !group->header())
            continue;
        if (!m_director->renderSection(group->header(), group))
            break;
        group->header()->setHeld(true);
    }
}
