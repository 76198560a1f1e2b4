#ifndef PXREPORTPRINTEROUTPUT_H
#define PXREPORTPRINTEROUTPUT_H

#include <QCoreApplication>
#include <QPageSize>
#include <QString>

#include "engine/outputs/pxreportoutput.h"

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

protected:
    // The printer's name for messages ("the default printer" without one).
    QString printerDescription() const;
    // Checks that the printer can take a job; false with the error text set.
    virtual bool checkDevice();

private:
    QPrinter *m_printer = nullptr;
    bool m_printDialogDone = false;
    QString m_requestedPrinterName;
};

#endif // PXREPORTPRINTEROUTPUT_H
