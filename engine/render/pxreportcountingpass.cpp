/*
 * Decides whether a report has to be rendered twice and does the first rendering. The director's
 * pass drives it: needed accepts only SinglePass, so the nested run, made in CountingPass, cannot
 * ask for another count, and success leaves SecondPass for the real rendering.
 */
#include "engine/render/pxreportcountingpass.h"

#include <memory>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/outputs/pxreportnulloutput.h"
#include "engine/pxreport.h"
#include "engine/render/pxreportdirector.h"

bool PXReportCountingPass::needed(const PXReportDirector &director, const PXReportOutput &out)
{
    // An endless page that the output sizes before it is drawn (an image) is measured by a pass of its
    // own, or it could not hold the whole report.
    const PXReportOptions &opts = director.m_def->options();
    const bool counting = opts.doublePass() || (opts.isEndless() && out.needsEndlessPageHeight());
    return opts.reportKind() == PXReportOptions::Report && counting && director.m_pass == PXReportDirector::SinglePass;
}

bool PXReportCountingPass::run(PXReportDirector &director, PXReportOutput *out)
{
    auto nullOutput = std::make_unique<PXReportNullOutput>(out);
    nullOutput->setEndless(out->isEndless());
    director.m_report->setOutput(nullOutput.get(), false);
    director.m_pass = PXReportDirector::CountingPass;
    const bool counted = director.run();
    // The null output is destroyed when this function ends, so the real one goes back before
    // either return.
    director.m_report->setOutput(out, false);
    if (!counted || director.hasError()) {
        director.m_pass = PXReportDirector::SinglePass;
        // An error recorded during the run is kept; the general message covers a run that failed
        // without one.
        if (!director.hasError())
            director.recordError(tr("The report could not be rendered."));
        return false;
    }
    director.m_pass = PXReportDirector::SecondPass;
    // The number of the last page reached is the page count for the second pass.
    director.m_pageCount = director.m_pageNumber;
    if (director.m_def->options().isEndless())
        out->setPageHeight(nullOutput->lastPagePosition().y());
    return true;
}
