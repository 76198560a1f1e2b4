/*
 * Runs in one of two modes fixed at construction: with m_writer set, pages go through the PDF
 * writer into m_file; with it null, the methods hand over to the printer output. In writer mode
 * begin stages and opens the file for the first report of a batch, later reports draw into the
 * same document, and end closes it after the last one. abort ends the painter, closes the file and
 * discards it. The scale has to follow the writer's resolution, because items are laid out by the
 * one and drawn at the other.
 */
#include "engine/outputs/pxreportpdfoutput.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScreen>

namespace {

// The resolution a PDF printer of the mode has.
int resolutionOfMode(int printerMode)
{
    switch (printerMode) {
    case 0: {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a screen there is no logical density to read, so 96 stands in for it.
        if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi) || !screen)
            return 96;
        return qRound(screen->logicalDotsPerInchY());
    }
    case 1:
        return 72;
    default:
        return 1200;
    }
}

} // namespace

PXReportPdfOutput::PXReportPdfOutput(int printerMode, int dpi, int outputFormat, QObject *parent)
    : PXReportPrinterOutput(nullptr, parent)
    , m_outputFormat(outputFormat)
{
    setOutputType(PdfOutput);
    setShowPrintDialog(false);
    if (outputFormat != QPrinter::PdfFormat) {
        setPrinter(createPrinter(printerMode, dpi));
        printer()->setColorMode(QPrinter::Color);
        return;
    }
    // The writer keeps a pointer to m_file, which has no name yet and is not open; begin names and
    // opens it before any painting.
    m_writer = new QPdfWriter(&m_file);
    // An explicit dpi wins: mode 1 with a dpi of 300 gives 300, with 0 it gives 72.
    m_writer->setResolution(dpi > 0 ? dpi : resolutionOfMode(printerMode));
    scale().setDpi(m_writer->resolution());
}

PXReportPdfOutput::~PXReportPdfOutput()
{
    // The painter works on the writer, the writer on the file.
    deletePainter();
    delete m_writer;
}

void PXReportPdfOutput::setFileName(const QString &fileName)
{
    PXReportOutput::setFileName(fileName);
    if (m_writer) {
        m_file.setFileName(fileName);
        return;
    }
    printer()->setOutputFileName(fileName);
    // Set after the file name, because QPrinter switches to PDF by itself when the name ends in
    // ".pdf".
    printer()->setOutputFormat(QPrinter::OutputFormat(m_outputFormat));
}

bool PXReportPdfOutput::checkDevice()
{
    if (!m_writer)
        return PXReportPrinterOutput::checkDevice();
    // Without a name nothing could be written.
    if (fileName().isEmpty()) {
        setErrorText(tr("No PDF file name is set."));
        return false;
    }
    return true;
}

void PXReportPdfOutput::setupPrinter()
{
    if (!m_writer) {
        PXReportPrinterOutput::setupPrinter();
        return;
    }
    m_writer->setPageLayout(pageLayout(options()));
    m_writer->setTitle(options().reportName());
    m_writer->setCreator(pdfCreator());
    scale().setDpi(m_writer->resolution());
    // setPageLayout replaces the whole layout, orientation included, so this step has to follow
    // it.
    adjustOrientation(m_writer);
}

bool PXReportPdfOutput::begin()
{
    if (!m_writer)
        return PXReportPrinterOutput::begin();
    const bool starting = !batchMode() || batchFirst();
    if (starting) {
        // Written under a staged name: the file of the name stays as it is until the report has ended well.
        stagedFiles().discard();
        m_file.setFileName(stagedFiles().stage(fileName()));
        if (!PXReportStagedFiles::openStaged(m_file)) {
            stagedFiles().discard();
            setErrorText(tr("The PDF file \"%1\" could not be created.").arg(fileName()));
            return false;
        }
    }
    if (beginPainter(m_writer))
        return true;
    // Only the report that opened the file cleans up; for a later one of a batch the file already
    // holds the earlier reports' pages.
    if (starting) {
        m_file.close();
        stagedFiles().discard();
        setErrorText(tr("The PDF file \"%1\" could not be created.").arg(fileName()));
    }
    return false;
}

void PXReportPdfOutput::end()
{
    if (!m_writer) {
        PXReportPrinterOutput::end();
        return;
    }
    if (batchMode() && !batchLast())
        return;
    // When begin failed the file is not open, and the error it recorded is left alone.
    const bool started = m_file.isOpen();
    // Ending the painter makes the writer complete the document, so it must come before the file
    // is closed and takes its name.
    const bool written = endPainter();
    if (started)
        finishStagedFile(m_file, written, tr("The PDF file \"%1\" could not be written.").arg(fileName()));
}

void PXReportPdfOutput::abort()
{
    if (!m_writer) {
        PXReportPrinterOutput::abort();
        return;
    }
    // The writer finishes its document on ending, into the staged file that goes.
    endPainter();
    if (m_file.isOpen())
        m_file.close();
    stagedFiles().discard();
}

void PXReportPdfOutput::newPage()
{
    if (!m_writer) {
        PXReportPrinterOutput::newPage();
        return;
    }
    m_writer->newPage();
}

int PXReportPdfOutput::resolution() const
{
    return m_writer ? m_writer->resolution() : PXReportPrinterOutput::resolution();
}

void PXReportPdfOutput::setResolution(int dpi)
{
    if (!m_writer) {
        PXReportPrinterOutput::setResolution(dpi);
        return;
    }
    scale().setDpi(dpi);
    m_writer->setResolution(dpi);
}

QPaintDevice *PXReportPdfOutput::device() const
{
    return m_writer ? static_cast<QPaintDevice *>(m_writer) : PXReportPrinterOutput::device();
}

void PXReportPdfOutput::setPageHeight(double mm)
{
    if (!m_writer) {
        PXReportPrinterOutput::setPageHeight(mm);
        return;
    }
    setEndlessPageHeight(m_writer, mm);
}
