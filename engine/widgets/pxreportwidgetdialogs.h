#ifndef PXREPORTWIDGETDIALOGS_H
#define PXREPORTWIDGETDIALOGS_H

#include "engine/pxreportdialogs.h"

// The report dialogs as Qt widgets: input dialogs for asked parameters, QPrintDialog and
// QPrintPreviewDialog. A widget application installs them once, after its QApplication exists.
class PXReportWidgetDialogs : public PXReportDialogs
{
public:
    // Installs the process's one instance.
    static void install();

    bool canShow() const override;
    bool askParameter(QWidget *parent, const QString &name, const QVariant &defaultValue, QVariant *value) override;
    bool choosePrinter(QWidget *parent, QPrinter *printer, PrintChoice *choice) override;
    bool showPrintPreview(PXReport *report) override;
};

#endif // PXREPORTWIDGETDIALOGS_H
