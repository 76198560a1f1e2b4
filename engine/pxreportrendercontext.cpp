/*
 * Answers for a context with no render loop behind it: position, paging and row queries return
 * fixed values, while abortWithError and textLayout reach the definition's error record and the
 * shared layout.
 */
#include "engine/pxreportrendercontext.h"

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/pxreporttextlayout.h"

PXReportRenderContext::~PXReportRenderContext() = default;

QPointF PXReportRenderContext::currentPositionMM() const
{
    return QPointF();
}

void PXReportRenderContext::setCurrentYMM(double)
{
}

bool PXReportRenderContext::breakPage()
{
    return false;
}

bool PXReportRenderContext::pageOutOfRange() const
{
    return false;
}

bool PXReportRenderContext::isFinished() const
{
    return false;
}

double PXReportRenderContext::pageFooterTopMM() const
{
    return -1;
}

int PXReportRenderContext::currentRow() const
{
    return 0;
}

void PXReportRenderContext::abortWithError(const QString &message)
{
    // Without a definition the message is dropped. Nothing is thrown, so the caller has to return
    // by itself.
    if (PXReportDef *def = reportDef())
        def->errorRecord()->setError(message, -1);
}

PXReportTextLayout &PXReportRenderContext::textLayout()
{
    return PXReportTextLayout::instance();
}
