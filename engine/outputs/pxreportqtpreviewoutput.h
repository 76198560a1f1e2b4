#ifndef PXREPORTQTPREVIEWOUTPUT_H
#define PXREPORTQTPREVIEWOUTPUT_H

#include <QPointer>

#include "engine/outputs/pxreportprinteroutput.h"

class PXReport;
class QPrintPreviewDialog;
class QPrinter;

// Shows a report in Qt's print preview dialog: a printer output whose printer belongs to the
// dialog; each time the dialog asks for its pages (on opening, after a page-setup change, before
// printing from it) the report runs again into that printer. Widgets: GUI thread only.
class PXReportQtPreviewOutput : public PXReportPrinterOutput
{
    Q_OBJECT

public:
    // The settings key that keeps the dialog's geometry between previews.
    static const char *const GeometryKey;

    PXReportQtPreviewOutput(bool withDialog, int printerMode, int dpi, QObject *parent = nullptr);
    ~PXReportQtPreviewOutput() override;

    QPrintPreviewDialog *dialog() const { return m_dialog; }
    // The facade run for every page request; not owned.
    void setReport(PXReport *report) { m_report = report; }
    PXReport *report() const { return m_report; }
    int requestedCopies() const { return m_requestedCopies; }

    // The printer output's page set-up, with the copies of the last page request; no dialog.
    bool setup() override;

public slots:
    // The dialog's page request: runs the report into the dialog's printer.
    void printPreview(QPrinter *printer);

private:
    QPrintPreviewDialog *m_dialog = nullptr;
    QPointer<PXReport> m_report;
    int m_requestedCopies = 1;
    bool m_ownsDialog = true;
    bool m_running = false;
};

#endif // PXREPORTQTPREVIEWOUTPUT_H
