/*
 * Runs the report's variables through a rendering by walking the definition's list on each call
 * and resetting, evaluating or rewinding the variables that match. A lock is one id kept in
 * m_lock: taking it removes the last value from the variables of the current detail's source, and
 * releasing it adds that value again. The list is read from the director's definition each time,
 * so the director must have one.
 */
#include "engine/render/pxreportrunvariables.h"

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportdirector.h"

PXReportRunVariables::PXReportRunVariables(PXReportDirector *director) : m_director(director) {}

void PXReportRunVariables::resetAll()
{
    const auto &variables = m_director->reportDef()->variables();
    for (PXReportVariable *variable : variables)
        variable->reset();
}

void PXReportRunVariables::resetPageScope()
{
    const auto &variables = m_director->reportDef()->variables();
    for (PXReportVariable *variable : variables) {
        if (variable->scope() == PXReportVariable::PageScope)
            variable->reset();
    }
}

void PXReportRunVariables::resetReadFrom(const PXReportDataSource *dataSource)
{
    const auto &variables = m_director->reportDef()->variables();
    for (PXReportVariable *variable : variables) {
        if (variable->dataSource() == dataSource)
            variable->reset();
    }
}

void PXReportRunVariables::update()
{
    PXReportDef *def = m_director->reportDef();
    const auto &variables = def->variables();
    for (PXReportVariable *variable : variables) {
        // An abort does not leave the loop: the remaining variables are still evaluated for this
        // record.
        if (!m_director->evaluator()->evaluateVariable(variable) && def->options().varErrorAlert())
            m_director->abortWithError(tr("Variable error in %1").arg(variable->id()));
    }
}

void PXReportRunVariables::lock(bool on, int lockId)
{
    // After lock(true, 3), a nested lock(true, 5) and its lock(false, 5) both change nothing, and
    // lock(false, 3) then releases. An id of -1 equals NoLock and would read as no lock held.
    if (m_lock == NoLock) {
        if (!on)
            return;
    } else if (on || lockId != m_lock) {
        return;
    }
    if (const PXReportDataSource *dataSource = m_director->currentDataSource()) {
        const auto &variables = m_director->reportDef()->variables();
        for (PXReportVariable *variable : variables) {
            if (variable->dataSource() == dataSource)
                variable->repeatLast(on ? PXReportVariable::Remove : PXReportVariable::Add);
        }
    }
    // Recorded even when no data source is current, so that the matching off call still finds its
    // id.
    m_lock = on ? lockId : NoLock;
}
