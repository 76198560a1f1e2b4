/*
 * Passes the calls of the render context on to the two objects behind a run. Text, script and item
 * evaluation go to the evaluator together with the escaping switch, while position, page and row
 * questions go to the director. The context keeps no state of its own beyond the two pointers, so
 * a change made through it acts directly on the run. Just breakPage() adds logic, since it has to
 * find out whether a page really began.
 */
#include "engine/render/pxreportruncontext.h"

#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportdirector.h"

// Both pointers are used without a null check and are not deleted here, so both objects must
// outlive the calls made on this context.
PXReportRunContext::PXReportRunContext(PXReportDirector *director, PXReportEvaluator *evaluator)
    : m_director(director)
    , m_evaluator(evaluator)
{
}

PXReportRunContext::~PXReportRunContext() = default;

bool PXReportRunContext::evaluateReferences(QString &text, int kind, const Splicer &splice)
{
    return m_evaluator->evaluateReferences(text, kind, splice);
}

bool PXReportRunContext::evaluateAllReferences(QString &text, std::initializer_list<int> kinds, const Splicer &splice)
{
    return m_evaluator->evaluateAllReferences(text, kinds, splice);
}

bool PXReportRunContext::evaluateScriptReferences(QString &code, int kind)
{
    return m_evaluator->evaluateScriptReferences(code, kind);
}

bool PXReportRunContext::evaluate(QString &text)
{
    return m_evaluator->evaluate(text);
}

bool PXReportRunContext::evaluateUnprinted(QString &text)
{
    return m_evaluator->evaluateUnprinted(text);
}

bool PXReportRunContext::evaluateScript(const QString &code, QVariant &value)
{
    return m_evaluator->evaluateScript(code, value);
}

bool PXReportRunContext::evaluateItem(PXReportItem *item, QString *html)
{
    return m_evaluator->evaluateItem(item, html);
}

void PXReportRunContext::setCurrentItems(PXReportSection *section)
{
    m_evaluator->setCurrentItems(section);
}

bool PXReportRunContext::escapeTemplateValues() const
{
    return m_evaluator->escapeTemplateValues();
}

void PXReportRunContext::setEscapeTemplateValues(bool on)
{
    m_evaluator->setEscapeTemplateValues(on);
}

// The definition is the evaluator's, not asked of the director, so the two have to work on the
// same report.
PXReportDef *PXReportRunContext::reportDef() const
{
    return m_evaluator->reportDef();
}

QPointF PXReportRunContext::currentPositionMM() const
{
    return m_director->currentPositionMM();
}

void PXReportRunContext::setCurrentYMM(double mm)
{
    m_director->setCurrentYMM(mm);
}

// pageBreak() may leave the run on the same page, so the page numbers before and after are
// compared: 4 then 5 gives true, 4 then 4 gives false. A caller that needs fresh space must look
// at the result.
bool PXReportRunContext::breakPage()
{
    const int page = m_director->globalPageNumber();
    m_director->pageBreak(false, false);
    return m_director->globalPageNumber() != page;
}

bool PXReportRunContext::pageOutOfRange() const
{
    return m_director->pageOutOfRange();
}

bool PXReportRunContext::isFinished() const
{
    return m_director->flag(PXReportDirector::FinishedFlag);
}

double PXReportRunContext::pageFooterTopMM() const
{
    return m_director->pageFooterTopMM();
}

int PXReportRunContext::currentRow() const
{
    return m_director->currentRow();
}

void PXReportRunContext::abortWithError(const QString &message)
{
    m_director->abortWithError(message);
}
