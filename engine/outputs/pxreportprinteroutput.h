#ifndef PXREPORTPRINTEROUTPUT_H
#define PXREPORTPRINTEROUTPUT_H

#include <QCoreApplication>
#include <QPageSize>
#include <QString>

#include "engine/outputs/pxreportoutput.h"

class QPageLayout;
class QPagedPaintDevice;
class QPrinter;
class QPrinterInfo;

// Renders a report onto a Qt printer: the report's page size, orientation and copies go to the
// printer, every report page becomes a printed page, items draw at the printer's resolution.
class PXReportPrinterOutput : public PXReportOutput
{
    Q_OBJECT

public:
    // Printer modes: 0 screen resolution, 1 printer resolution, anything else high resolution.
    explicit PXReportPrinterOutput(QObject *parent = nullptr);
    PXReportPrinterOutput(int printerMode, int dpi, QObject *parent = nullptr);
    ~PXReportPrinterOutput() override;

    // A new printer for that printer (or the default one) in the mode; a dpi above 0 becomes the
    // printer's and the scale's resolution. The caller owns it.
    virtual QPrinter *createPrinter(const QPrinterInfo &info, int printerMode, int dpi);
    virtual QPrinter *createPrinter(int printerMode, int dpi);
    // Applies the output's options (page size, orientation, margins, copies) to the printer.
    virtual void setupPrinter();
    virtual void printerReady(QPrinter *printer);
    // A quarter turn swaps the device's orientation.
    virtual void adjustOrientation(QPagedPaintDevice *device);

    void setCopies(int copies) override;
    bool setup() override;
    void cleanup() override;
    // True when the print job (or the file) really started.
    bool begin() override;
    void end() override;
    // Discards the print job (nothing reaches the printer) or the PDF file of a printer switched
    // to one (an older file of the name stays).
    void abort() override;
    void newPage() override;
    int resolution() const override;
    void setResolution(int dpi) override;
    QPaintDevice *device() const override;
    void setPageHeight(double mm) override;

    QPrinter *printer() const { return m_printer; }
    // Chooses the printer by name. Use this rather than printer()->setPrinterName: Qt ignores a
    // name it does not know and keeps printing on the printer it had, which setup must refuse.
    void setPrinterName(const QString &name);
    QString requestedPrinterName() const { return m_requestedPrinterName; }
    bool printDialogDone() const { return m_printDialogDone; }

    // Report page-size id <-> Qt page-size id (the same rule both ways).
    static int mapPageSizeId(int id);
    static QPageSize mappedPageSize(int reportPageSizeId);
    // The page of the options on a full-page device without margins: the mapped size (a custom
    // size in millimetres, held turned for landscape) and the orientation.
    static QPageLayout pageLayout(const PXReportOptions &options);

    // The creator the program's PDF files name.
    static QString pdfCreator() { return QStringLiteral("Pelorin"); }

protected:
    // An output that draws on a paged device of its own: no printer is made, printer() is null.
    explicit PXReportPrinterOutput(std::nullptr_t, QObject *parent = nullptr);
    // Gives an output made without one its printer, which it then owns.
    void setPrinter(QPrinter *printer);
    // At the batch's first report (or without a batch) a painter starts on the device, which starts
    // its job or document; at a later report of a batch with content a new page starts. True when
    // the painter is active.
    bool beginPainter(QPaintDevice *device);
    // Ends and deletes the painter; false when the device did not finish its document.
    bool endPainter();
    // Endless paper: as wide as the page now is, as high as the content reached, no margins.
    static void setEndlessPageHeight(QPagedPaintDevice *device, double mm);

    // The printer's name for messages ("the default printer" without one).
    QString printerDescription() const;
    // Checks that the printer can take a job; false with the error text set.
    virtual bool checkDevice();

private:
    // A printer switched to a PDF file writes it under a staged name from begin on; the printer
    // gets the name back when the report has ended (the name it had is returned).
    void stagePdfFile();
    QString unstagePdfFile();

    QPrinter *m_printer = nullptr;
    bool m_printDialogDone = false;
    QString m_requestedPrinterName;
    // The PDF file asked for while the printer writes the staged one.
    QString m_pdfFileName;
};

#endif // PXREPORTPRINTEROUTPUT_H
