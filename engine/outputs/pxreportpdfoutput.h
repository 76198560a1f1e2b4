#ifndef PXREPORTPDFOUTPUT_H
#define PXREPORTPDFOUTPUT_H

#include <QFile>

#include "engine/outputs/pxreportprinteroutput.h"

class QPdfWriter;

// Writes a report as a PDF file: the printer output's page set-up and painting on Qt's PDF writer,
// which never asks the print system anything (a printer would: libcups is consulted for every
// printer made). The file is written under a staged name and takes its own when the report has
// ended well: a run that failed leaves none, and an older file of the name stays as it was. In
// QPrinter's native format the output is a printer output after all, on the default printer.
class PXReportPdfOutput : public PXReportPrinterOutput
{
    Q_OBJECT

public:
    // outputFormat is QPrinter's output format (0 native, 1 PDF); printerMode picks the resolution
    // as a printer's would (0 the screen's, 1 72 dpi, else 1200 dpi), a dpi above 0 replaces it.
    PXReportPdfOutput(int printerMode, int dpi, int outputFormat, QObject *parent = nullptr);
    ~PXReportPdfOutput() override;

    void setFileName(const QString &fileName) override;
    int printerOutputFormat() const { return m_outputFormat; }
    // The PDF writer; null in the native format.
    QPdfWriter *pdfWriter() const { return m_writer; }

    void setupPrinter() override;
    bool begin() override;
    void end() override;
    // Ends the writer and drops the staged file: a failed run is no document.
    void abort() override;
    void newPage() override;
    int resolution() const override;
    void setResolution(int dpi) override;
    QPaintDevice *device() const override;
    void setPageHeight(double mm) override;

protected:
    bool checkDevice() override;

private:
    int m_outputFormat = 1;
    QPdfWriter *m_writer = nullptr;
    // The writer's target (the staged file), opened at the start of each document.
    QFile m_file;
};

#endif // PXREPORTPDFOUTPUT_H
