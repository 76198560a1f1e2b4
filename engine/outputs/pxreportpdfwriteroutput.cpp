#include "engine/outputs/pxreportpdfwriteroutput.h"

#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/definition/pxreportoptions.h"

PXReportPdfWriterOutput::PXReportPdfWriterOutput(const QString &fileName, QObject *parent)
    : PXReportOutput(parent)
    , m_writer(new QPdfWriter(fileName))
{
    setOutputType(PdfWriterOutput);
    PXReportOutput::setFileName(fileName);
}

PXReportPdfWriterOutput::PXReportPdfWriterOutput(QIODevice *device, QObject *parent)
    : PXReportOutput(parent)
    , m_writer(new QPdfWriter(device))
    , m_device(device)
{
    setOutputType(PdfWriterOutput);
}

PXReportPdfWriterOutput::~PXReportPdfWriterOutput()
{
    // The painter works on the writer: it goes first.
    deletePainter();
    delete m_writer;
}

bool PXReportPdfWriterOutput::setup()
{
    clearError();
    m_writer->setCreator(QStringLiteral("PXReport"));

    const PXReportOptions &opts = options();
    const QPageLayout::Orientation orientation =
        opts.orientation() != PXReportOptions::Portrait ? QPageLayout::Landscape : QPageLayout::Portrait;
    QPageSize pageSize = PXReportPrinterOutput::mappedPageSize(opts.pageSizeId());
    if (opts.pageSizeId() == PXReportOptions::CustomPageSize) {
        // The table has no page for a custom size: the report's own millimetres, as the printer
        // output takes them (the options hold the turned size of a landscape page).
        QSizeF size = opts.pageSize();
        if (orientation == QPageLayout::Landscape)
            size.transpose();
        if (size.width() > 0 && size.height() > 0)
            pageSize = QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    }
    QPageLayout layout(pageSize, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    m_writer->setPageLayout(layout);

    // A resolution of nothing would lay every item out at zero size.
    setResolution(m_dpi > 0 ? m_dpi : DefaultDpi);

    if (isRotated() && rotation() != 180) {
        const bool landscape = m_writer->pageLayout().orientation() == QPageLayout::Landscape;
        m_writer->setPageOrientation(landscape ? QPageLayout::Portrait : QPageLayout::Landscape);
    }
    return true;
}

void PXReportPdfWriterOutput::cleanup()
{
}

bool PXReportPdfWriterOutput::begin()
{
    if (!batchMode() || batchFirst()) {
        deletePainter();
        // Qt's writer writes into a closed device without a word: nothing would arrive.
        if (m_device && !m_device->isWritable()) {
            setErrorText(tr("The device for the PDF document is not open for writing."));
            return false;
        }
        auto *painter = new QPainter;
        if (!painter->begin(m_writer)) {
            delete painter;
            setErrorText(m_device ? tr("The PDF document could not be started on its device.")
                                  : tr("The PDF document \"%1\" could not be created.").arg(fileName()));
            return false;
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setRenderHint(QPainter::Antialiasing, true);
        applyRotation(painter);
        setPainter(painter);
    }
    if (batchMode() && !batchFirst() && hasContent())
        newPage();
    return painter() && painter()->isActive();
}

void PXReportPdfWriterOutput::end()
{
    if (batchMode() && !batchLast())
        return;
    if (QPainter *active = painter()) {
        if (active->isActive() && !active->end())
            setErrorText(m_device ? tr("The PDF document could not be written to its device.")
                                  : tr("The PDF document \"%1\" could not be written.").arg(fileName()));
    }
    deletePainter();
}

void PXReportPdfWriterOutput::newPage()
{
    m_writer->newPage();
}

int PXReportPdfWriterOutput::resolution() const
{
    return m_writer->resolution();
}

void PXReportPdfWriterOutput::setResolution(int dpi)
{
    scale().setDpi(dpi);
    m_writer->setResolution(dpi);
}

QPaintDevice *PXReportPdfWriterOutput::device() const
{
    return m_writer;
}
