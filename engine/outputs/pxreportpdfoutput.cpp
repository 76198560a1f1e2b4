#include "engine/outputs/pxreportpdfoutput.h"

#include <QPrinter>

PXReportPdfOutput::PXReportPdfOutput(int printerMode, int dpi, int outputFormat, QObject *parent)
    : PXReportPrinterOutput(printerMode, dpi, parent)
    , m_outputFormat(outputFormat)
{
    setOutputType(PdfOutput);
    setShowPrintDialog(false);
    printer()->setColorMode(QPrinter::Color);
}

PXReportPdfOutput::~PXReportPdfOutput() = default;

void PXReportPdfOutput::setFileName(const QString &fileName)
{
    PXReportOutput::setFileName(fileName);
    printer()->setOutputFileName(fileName);
    printer()->setOutputFormat(QPrinter::OutputFormat(m_outputFormat));
}

bool PXReportPdfOutput::checkDevice()
{
    if (m_outputFormat != QPrinter::PdfFormat)
        return PXReportPrinterOutput::checkDevice();
    // Without a name the printer would fall back to a real printer or write nowhere.
    if (fileName().isEmpty() || printer()->outputFileName().isEmpty()
        || printer()->outputFormat() != QPrinter::PdfFormat) {
        setErrorText(tr("No PDF file name is set."));
        return false;
    }
    return true;
}
