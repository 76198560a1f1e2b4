#ifndef PXREPORTQTPREVIEWOUTPUT_H
#define PXREPORTQTPREVIEWOUTPUT_H

#include "engine/outputs/pxreportprinteroutput.h"

class QPrintPreviewDialog;
class QPrinter;

// Shows a report in Qt's print preview dialog: a printer output whose printer belongs to the
// dialog; each time the dialog asks for its pages (on opening, after a page-setup change, before
// printing from it) the report runs again into that printer: the facade whose output it is runs
// it at pagesRequested. Widgets: GUI thread only. Built into the engine's widget library, whose
// dialogs alone make it; the facade knows it by name, so the engine alone links no preview dialog.
class PXReportQtPreviewOutput : public PXReportPrinterOutput
{
    Q_OBJECT

public:
    // The settings key that keeps the dialog's geometry between previews.
    static const char *const GeometryKey;

    PXReportQtPreviewOutput(bool withDialog, int printerMode, int dpi, QObject *parent = nullptr);
    ~PXReportQtPreviewOutput() override;

    QPrintPreviewDialog *dialog() const { return m_dialog; }
    int requestedCopies() const { return m_requestedCopies; }

    // The printer output's page set-up, with the copies of the last page request; no dialog.
    bool setup() override;

public slots:
    // The dialog's page request: takes its pages and copies and asks for the report again.
    void printPreview(QPrinter *printer);

signals:
    // The report is to run into the dialog's printer now.
    void pagesRequested();

private:
    QPrintPreviewDialog *m_dialog = nullptr;
    int m_requestedCopies = 1;
    bool m_ownsDialog = true;
    bool m_running = false;
};

#endif // PXREPORTQTPREVIEWOUTPUT_H
