#include "engine/outputs/pxreportqtpreviewoutput.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QThread>
#include <QPrinter>
#include <QSettings>

const char *const PXReportQtPreviewOutput::GeometryKey = "geometry/qtpreviewwindow";

PXReportQtPreviewOutput::PXReportQtPreviewOutput(bool withDialog, int printerMode, int dpi, QObject *parent)
    : PXReportPrinterOutput(printerMode, dpi, parent)
{
    setOutputType(QtPreviewOutput);
    if (!withDialog)
        return;
    // The dialog is a widget: made off the GUI thread it would take the program down.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        setErrorText(tr("The print preview can be shown only on the GUI thread."));
        return;
    }
    m_dialog = new QPrintPreviewDialog(printer());
    const QByteArray geometry = QSettings().value(QLatin1String(GeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        m_dialog->restoreGeometry(geometry);
    connect(m_dialog, &QPrintPreviewDialog::paintRequested, this, &PXReportQtPreviewOutput::printPreview);
}

PXReportQtPreviewOutput::~PXReportQtPreviewOutput()
{
    if (m_ownsDialog && m_dialog) {
        QSettings settings;
        settings.setValue(QLatin1String(GeometryKey), m_dialog->saveGeometry());
        settings.sync();
        // The dialog works on the printer, which the base deletes after this.
        delete m_dialog;
        m_dialog = nullptr;
    }
}

bool PXReportQtPreviewOutput::setup()
{
    clearError();
    setupPrinter();
    if (QPrinter *own = printer())
        own->setCopyCount(m_requestedCopies);
    return true;
}

void PXReportQtPreviewOutput::printPreview(QPrinter *target)
{
    if (!target)
        return;
    int from = target->fromPage();
    int to = target->toPage();
    if (from <= 0 && to <= 0) {
        from = 1;
        to = 9999;
    }
    m_requestedCopies = target->copyCount();
    // A request that arrives while the report runs (a run that lets events through) waits for
    // the next one: the run is not re-entered.
    if (m_running)
        return;
    setPageRange(from, to);
    m_running = true;
    emit pagesRequested();
    m_running = false;
}
