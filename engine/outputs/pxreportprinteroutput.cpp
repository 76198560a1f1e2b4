#include "engine/outputs/pxreportprinteroutput.h"

#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

#include "engine/definition/pxreportoptions.h"

namespace {

QPrinter::PrinterMode printerModeOf(int mode)
{
    switch (mode) {
    case 0:
        return QPrinter::ScreenResolution;
    case 1:
        return QPrinter::PrinterResolution;
    default:
        return QPrinter::HighResolution;
    }
}

bool isPdf(const QPrinter *printer)
{
    return printer && printer->outputFormat() == QPrinter::PdfFormat;
}

} // namespace

PXReportPrinterOutput::PXReportPrinterOutput(QObject *parent)
    : PXReportOutput(parent)
    , m_printer(new QPrinter(QPrinter::HighResolution))
{
    setOutputType(PrinterOutput);
}

PXReportPrinterOutput::PXReportPrinterOutput(int printerMode, int dpi, QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(PrinterOutput);
    m_printer = PXReportPrinterOutput::createPrinter(printerMode, dpi);
}

PXReportPrinterOutput::~PXReportPrinterOutput()
{
    // The painter works on the printer: it goes first.
    deletePainter();
    delete m_printer;
}

QPrinter *PXReportPrinterOutput::createPrinter(const QPrinterInfo &info, int printerMode, int dpi)
{
    auto *printer = new QPrinter(info, printerModeOf(printerMode));
    if (dpi > 0) {
        scale().setDpi(dpi);
        printer->setResolution(dpi);
    }
    return printer;
}

QPrinter *PXReportPrinterOutput::createPrinter(int printerMode, int dpi)
{
    auto *printer = new QPrinter(printerModeOf(printerMode));
    if (dpi > 0) {
        scale().setDpi(dpi);
        printer->setResolution(dpi);
    }
    return printer;
}

int PXReportPrinterOutput::mapPageSizeId(int id)
{
    if (id < 1 || id > 118)
        return 0;
    // Two ids of the table have no page of their own; the executive sizes meet at 4 in both
    // directions (the standard executive of a print dialog is the report's executive).
    if (id == 62)
        return 0;
    if (id == 71)
        return 4;
    return id;
}

QPageSize PXReportPrinterOutput::mappedPageSize(int reportPageSizeId)
{
    return QPageSize(QPageSize::PageSizeId(mapPageSizeId(reportPageSizeId)));
}

void PXReportPrinterOutput::setupPrinter()
{
    if (!m_printer)
        return;
    const PXReportOptions &opts = options();
    const int orientation = opts.orientation();
    m_printer->setPageOrientation(orientation == PXReportOptions::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
    if (opts.pageSizeId() == PXReportOptions::CustomPageSize) {
        m_printer->setFullPage(true);
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QSizeF size = opts.pageSize();
        if (orientation == PXReportOptions::Portrait) {
            m_printer->setPageOrientation(QPageLayout::Portrait);
        } else if (orientation == PXReportOptions::Landscape) {
            m_printer->setPageOrientation(QPageLayout::Landscape);
            size.transpose();
        }
        m_printer->setPageSize(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    } else {
        m_printer->setPageSize(mappedPageSize(opts.pageSizeId()));
    }
    m_printer->setFullPage(true);
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    m_printer->setCopyCount(copies());
    scale().setDpi(m_printer->resolution());
    adjustOrientation(m_printer);
    printerReady(m_printer);
}

void PXReportPrinterOutput::printerReady(QPrinter *)
{
}

void PXReportPrinterOutput::adjustOrientation(QPagedPaintDevice *device)
{
    if (!device || !isRotated() || rotation() == 180)
        return;
    const bool landscape = device->pageLayout().orientation() == QPageLayout::Landscape;
    device->setPageOrientation(landscape ? QPageLayout::Portrait : QPageLayout::Landscape);
}

void PXReportPrinterOutput::setCopies(int copies)
{
    PXReportOutput::setCopies(copies);
    if (m_printer)
        m_printer->setCopyCount(copies);
}

void PXReportPrinterOutput::setPrinterName(const QString &name)
{
    m_requestedPrinterName = name;
    if (m_printer)
        m_printer->setPrinterName(name);
}

QString PXReportPrinterOutput::printerDescription() const
{
    QString name = m_requestedPrinterName;
    if (name.isEmpty() && m_printer)
        name = m_printer->printerName();
    return name.isEmpty() ? tr("the default printer") : QStringLiteral("\"%1\"").arg(name);
}

bool PXReportPrinterOutput::checkDevice()
{
    if (!m_printer) {
        setErrorText(tr("No printer is available."));
        return false;
    }
    if (m_printer->outputFormat() != QPrinter::NativeFormat)
        return true;
    const QString name = m_printer->printerName();
    if (!m_requestedPrinterName.isEmpty() && name != m_requestedPrinterName) {
        setErrorText(tr("Printer %1 is not available.").arg(printerDescription()));
        return false;
    }
    if (name.isEmpty()) {
        if (QPrinterInfo::defaultPrinterName().isEmpty()) {
            setErrorText(tr("No printer is available."));
            return false;
        }
    } else if (!QPrinterInfo::availablePrinterNames().contains(name)) {
        setErrorText(tr("Printer %1 is not available.").arg(printerDescription()));
        return false;
    }
    if (!m_printer->isValid()) {
        setErrorText(tr("Printer %1 cannot be used.").arg(printerDescription()));
        return false;
    }
    return true;
}

bool PXReportPrinterOutput::setup()
{
    clearError();
    setupPrinter();
    if (!checkDevice())
        return false;
    if (!showPrintDialog() || m_printDialogDone)
        return true;

    // A dialog is a widget: only the GUI thread may show one.
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        setErrorText(tr("The print dialog for %1 cannot be shown outside the GUI thread.").arg(printerDescription()));
        return false;
    }
    QGuiApplication::restoreOverrideCursor();
    QPrintDialog dialog(m_printer, parentWidget());
    if (dialog.exec() != QDialog::Accepted) {
        setErrorText(tr("Printing on %1 was cancelled.").arg(printerDescription()));
        return false;
    }
    PXReportOutput::setCopies(m_printer->copyCount());
    if (dialog.printRange() == QAbstractPrintDialog::AllPages)
        setPageRange(1, 9999);
    else if (dialog.printRange() == QAbstractPrintDialog::PageRange)
        setPageRange(dialog.fromPage(), dialog.toPage());
    scale().setDpi(m_printer->resolution());

    const QPageLayout layout = m_printer->pageLayout();
    PXReportOptions opts = options();
    opts.setPageSize(mapPageSizeId(layout.pageSize().id()),
                     layout.orientation() == QPageLayout::Landscape ? PXReportOptions::Landscape
                                                                    : PXReportOptions::Portrait);
    setOptions(opts);
    m_printDialogDone = true;
    return true;
}

void PXReportPrinterOutput::cleanup()
{
}

bool PXReportPrinterOutput::begin()
{
    if (!batchMode() || batchFirst()) {
        deletePainter();
        auto *painter = new QPainter;
        if (!m_printer || !painter->begin(m_printer)) {
            delete painter;
            if (isPdf(m_printer))
                setErrorText(tr("The PDF file \"%1\" could not be created.").arg(m_printer->outputFileName()));
            else
                setErrorText(tr("The print job on printer %1 could not be started.").arg(printerDescription()));
            return false;
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setRenderHint(QPainter::Antialiasing, true);
        applyRotation(painter);
        painterCreated(painter);
        setPainter(painter);
    }
    if (batchMode() && !batchFirst() && hasContent())
        newPage();
    return painter() && painter()->isActive();
}

void PXReportPrinterOutput::end()
{
    if (!batchMode() || batchLast()) {
        if (QPainter *active = painter()) {
            const bool ended = !active->isActive() || active->end();
            if (!ended || m_printer->printerState() == QPrinter::Error) {
                if (isPdf(m_printer))
                    setErrorText(tr("The PDF file \"%1\" could not be written.").arg(m_printer->outputFileName()));
                else
                    setErrorText(tr("The print job on printer %1 could not be finished.").arg(printerDescription()));
            }
        }
        deletePainter();
    }
    if (batchMode() && batchLast())
        m_printDialogDone = true;
}

void PXReportPrinterOutput::newPage()
{
    if (m_printer)
        m_printer->newPage();
}

int PXReportPrinterOutput::resolution() const
{
    return m_printer ? m_printer->resolution() : PXReportOutput::resolution();
}

void PXReportPrinterOutput::setResolution(int dpi)
{
    scale().setDpi(dpi);
    if (m_printer)
        m_printer->setResolution(dpi);
}

QPaintDevice *PXReportPrinterOutput::device() const
{
    return m_printer;
}

void PXReportPrinterOutput::setPageHeight(double mm)
{
    if (!m_printer || mm <= 0)
        return;
    // Endless paper: as wide as the page now is, as high as the content reached.
    const double width = m_printer->pageLayout().fullRect(QPageLayout::Millimeter).width();
    m_printer->setPageOrientation(QPageLayout::Portrait);
    m_printer->setPageSize(QPageSize(QSizeF(width, mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
