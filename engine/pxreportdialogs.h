#ifndef PXREPORTDIALOGS_H
#define PXREPORTDIALOGS_H

#include <QVariant>

class PXReport;
class QPrinter;
class QString;
class QWidget;

// The dialogs a report run may open: the prompt for a parameter that asks for input ("{GET}"), the
// print dialog of a printer output and Qt's print preview. They are widgets, which the engine does
// not use itself: a GUI program installs an implementation once at start-up (the widget one is
// PXReportWidgetDialogs). Without one, or off the GUI thread, a run that needs a dialog fails with
// its message.
class PXReportDialogs
{
public:
    // What the user of a print dialog chose to print.
    struct PrintChoice
    {
        enum Range { AllPages, PageRange, OtherRange };
        Range range = OtherRange;
        int fromPage = 0;
        int toPage = 0;
    };

    virtual ~PXReportDialogs() = default;

    // Whether this process can show the dialogs at all (a widget application).
    virtual bool canShow() const = 0;
    // Asks for the value of the parameter, starting at its default: an integer default asks for an
    // integer, a double one for a decimal number, anything else for a text. False when cancelled.
    virtual bool askParameter(QWidget *parent, const QString &name, const QVariant &defaultValue,
                              QVariant *value) = 0;
    // The print dialog over the printer, which takes the user's settings; false when not accepted.
    virtual bool choosePrinter(QWidget *parent, QPrinter *printer, PrintChoice *choice) = 0;
    // Qt's print preview of the report, run modally; every page request of it runs the report.
    // False with the report's error record set when the preview could not be shown.
    virtual bool showPrintPreview(PXReport *report) = 0;

    // The dialogs when they can be shown here and now: an implementation is installed, the process
    // can show it, and this is the GUI thread. Null otherwise.
    static PXReportDialogs *available();
    static PXReportDialogs *installed();
    // The implementation stays the caller's and must live for the rest of the process; null removes it.
    static void install(PXReportDialogs *dialogs);
};

#endif // PXREPORTDIALOGS_H
