/*
 * Shows modal Qt dialogs for a report and turns what the user did into return values and
 * out-parameters. Once the single instance is registered with the base class, calls arrive through
 * the virtual methods. The parameter and printer dialogs hand their results back only on
 * acceptance, while the preview attaches a temporary output to the report and takes it off again
 * after the dialog closes.
 */
#include "engine/widgets/pxreportwidgetdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <cmath>

#include "engine/definition/pxreportdef.h"
#include "engine/outputs/pxreportqtpreviewoutput.h"
#include "engine/pxreport.h"

namespace {

constexpr int InputLimit = 2147483647;

bool isIntegerType(const QVariant &value)
{
    // The cast to int lets the type be compared with QMetaType ids such as Short, for which
    // QVariant::Type has no enumerator.
    switch (int(value.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isDoubleType(const QVariant &value)
{
    return int(value.type()) == QMetaType::Double || int(value.type()) == QMetaType::Float;
}

// Enough decimals to show the default as it is (one at least): the dialog rounds to its decimals.
int decimalsFor(double value)
{
    constexpr int MostDecimals = 10;
    // Tries one decimal more each round until rounding reproduces the value: 0.25 gives 0.3 with
    // one decimal, then 0.25 with two, so the result is 2. The tolerance grows with values above
    // 1, as their floating-point error does.
    double scale = 10;
    for (int decimals = 1; decimals < MostDecimals; ++decimals, scale *= 10) {
        if (std::abs(std::round(value * scale) / scale - value) <= 1e-12 * std::max(1.0, std::abs(value)))
            return decimals;
    }
    return MostDecimals;
}

} // namespace

void PXReportWidgetDialogs::install()
{
    // A function-local static lives until the process ends, so the registered pointer stays valid,
    // and a repeated call registers the same object.
    static PXReportWidgetDialogs dialogs;
    PXReportDialogs::install(&dialogs);
}

bool PXReportWidgetDialogs::canShow() const
{
    // The cast also gives null for a plain QCoreApplication or QGuiApplication, neither of which
    // can show widgets.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool PXReportWidgetDialogs::askParameter(QWidget *parent, const QString &name, const QVariant &defaultValue,
                                         QVariant *value)
{
    const QString title = QCoreApplication::translate("PXReport", "Get parameter");
    const QString label = name + QLatin1Char(':');
    bool accepted = false;
    QVariant answer;
    // The default's type picks the dialog and so the answer's type: int, double or, for everything
    // else, string.
    if (isIntegerType(defaultValue)) {
        answer = QInputDialog::getInt(parent, title, label, defaultValue.toInt(), -InputLimit, InputLimit, 1,
                                      &accepted);
    } else if (isDoubleType(defaultValue)) {
        const double start = defaultValue.toDouble();
        answer = QInputDialog::getDouble(parent, title, label, start, -InputLimit, InputLimit, decimalsFor(start),
                                         &accepted);
    } else {
        answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, defaultValue.toString(), &accepted);
    }
    // On cancel the caller's value stays untouched.
    if (accepted && value)
        *value = answer;
    return accepted;
}

bool PXReportWidgetDialogs::choosePrinter(QWidget *parent, QPrinter *printer, PrintChoice *choice)
{
    if (!printer)
        return false;
    QPrintDialog dialog(printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (choice) {
        switch (dialog.printRange()) {
        case QAbstractPrintDialog::AllPages:
            choice->range = PrintChoice::AllPages;
            break;
        case QAbstractPrintDialog::PageRange:
            choice->range = PrintChoice::PageRange;
            break;
        // A selection or the current page ends up here.
        default:
            choice->range = PrintChoice::OtherRange;
            break;
        }
        choice->fromPage = dialog.fromPage();
        choice->toPage = dialog.toPage();
    }
    return true;
}

bool PXReportWidgetDialogs::showPrintPreview(PXReport *report)
{
    if (!report)
        return false;
    auto *output = new PXReportQtPreviewOutput(true, report->printerMode(), report->resolution());
    if (!output->dialog()) {
        // The error text is copied into the report's record before the output holding it is
        // deleted.
        report->reportDef()->errorRecord()->setError(output->errorText(), -1);
        delete output;
        return false;
    }
    output->setAutoDelete(true);
    output->setRotation(report->rotation());
    report->setOutput(output, true);
    // The output may be destroyed while the dialog runs; the guarded pointer then turns null and
    // the cleanup is skipped.
    QPointer<PXReportQtPreviewOutput> preview(output);
    // Emitted before exec() blocks, so that directly connected slots can still adjust the dialog.
    emit report->showQtPreviewDialog(output->dialog());
    output->dialog()->exec();
    if (preview) {
        // Detached first, so the report keeps no pointer to the deleted output; an output set in
        // the meantime is left alone.
        if (report->output() == preview)
            report->setOutput(nullptr, false);
        delete preview.data();
    }
    return true;
}
