/*
 * Holds one process-wide pointer to the dialogs without owning it, written and read atomically so
 * that threads can ask for it without a lock.
 */
#include "engine/pxreportdialogs.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QThread>

namespace {

QAtomicPointer<PXReportDialogs> g_dialogs;

} // namespace

PXReportDialogs *PXReportDialogs::installed()
{
    return g_dialogs.loadAcquire();
}

void PXReportDialogs::install(PXReportDialogs *dialogs)
{
    g_dialogs.storeRelease(dialogs);
}

PXReportDialogs *PXReportDialogs::available()
{
    PXReportDialogs *dialogs = installed();
    const QCoreApplication *app = QCoreApplication::instance();
    // canShow() is asked last, so here it runs only on the application object's thread.
    if (!dialogs || !app || QThread::currentThread() != app->thread() || !dialogs->canShow())
        return nullptr;
    return dialogs;
}
