#ifndef PXREPORTPDFOUTPUT_H
#define PXREPORTPDFOUTPUT_H

#include "engine/outputs/pxreportprinteroutput.h"

// Writes a report as a PDF file through a printer switched to PDF output.
class PXReportPdfOutput : public PXReportPrinterOutput
{
    Q_OBJECT

public:
    // outputFormat is QPrinter's output format (0 native, 1 PDF), applied whenever the file name is set.
    PXReportPdfOutput(int printerMode, int dpi, int outputFormat, QObject *parent = nullptr);
    ~PXReportPdfOutput() override;

    void setFileName(const QString &fileName) override;
    int printerOutputFormat() const { return m_outputFormat; }

protected:
    bool checkDevice() override;

private:
    int m_outputFormat = 1;
};

#endif // PXREPORTPDFOUTPUT_H
