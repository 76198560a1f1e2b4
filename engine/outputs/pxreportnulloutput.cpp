/*
 * Takes the place of a real output while a report is only measured: drawing and page calls do
 * nothing and renderSection returns false. The resolution is copied once, on construction; the
 * paint device is asked of the wrapped output at each call.
 */
#include "engine/outputs/pxreportnulloutput.h"

PXReportNullOutput::PXReportNullOutput(PXReportOutput *wrapped, QObject *parent)
    : PXReportOutput(parent)
    , m_wrapped(wrapped)
{
    setOutputType(NullOutput);
    // No page is ever in range: nothing is drawn.
    setPageRange(0, 0);
    // Measure exactly as the real output will in the second pass.
    if (wrapped)
        scale().setDpi(wrapped->scale().dpi());
}

bool PXReportNullOutput::setup()
{
    return true;
}

void PXReportNullOutput::cleanup()
{
}

bool PXReportNullOutput::begin()
{
    return true;
}

void PXReportNullOutput::end()
{
}

void PXReportNullOutput::newPage()
{
}

void PXReportNullOutput::addItem(PXReportItem *, const QRectF &)
{
}

QPaintDevice *PXReportNullOutput::device() const
{
    // The QPointer turns null when the wrapped output is destroyed, so a null device is returned
    // then too.
    return m_wrapped ? m_wrapped->device() : nullptr;
}

bool PXReportNullOutput::renderSection(PXReportSection *, PXReportRenderContext *)
{
    return false;
}

void PXReportNullOutput::beginSection(PXReportSection *, PXReportRenderContext *)
{
}

void PXReportNullOutput::endSection(PXReportSection *, PXReportRenderContext *)
{
}

void PXReportNullOutput::setPageHeight(double)
{
}
