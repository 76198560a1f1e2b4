#include "engine/outputs/pxreportpdfwriteroutput.h"

#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "engine/outputs/pxreportprinteroutput.h"
#include "engine/definition/pxreportoptions.h"

namespace {

// Passes what the writer writes on to the caller's device until it is shut; after that the
// writer's output goes nowhere.
class DevicePassage : public QIODevice
{
public:
    explicit DevicePassage(QIODevice *device)
        : m_device(device)
    {
    }
    ~DevicePassage() override { close(); }

    void start()
    {
        m_shut = false;
        if (!isOpen())
            open(QIODevice::WriteOnly);
    }
    void shut() { m_shut = true; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override { return m_shut ? size : m_device->write(data, size); }

private:
    QIODevice *m_device;
    bool m_shut = false;
};

} // namespace

PXReportPdfWriterOutput::PXReportPdfWriterOutput(const QString &fileName, QObject *parent)
    : PXReportOutput(parent)
    , m_writer(new QPdfWriter(&m_file))
{
    setOutputType(PdfWriterOutput);
    PXReportOutput::setFileName(fileName);
}

PXReportPdfWriterOutput::PXReportPdfWriterOutput(QIODevice *device, QObject *parent)
    : PXReportOutput(parent)
    , m_device(device)
    , m_passage(new DevicePassage(device))
    , m_writer(new QPdfWriter(m_passage))
{
    setOutputType(PdfWriterOutput);
}

PXReportPdfWriterOutput::~PXReportPdfWriterOutput()
{
    // The painter works on the writer, the writer on the file or the passage.
    deletePainter();
    delete m_writer;
    delete m_passage;
}

bool PXReportPdfWriterOutput::setup()
{
    clearError();
    m_writer->setCreator(QStringLiteral("PXReport"));
    const PXReportOptions &opts = options();
    m_writer->setTitle(opts.reportName());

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

bool PXReportPdfWriterOutput::openTarget()
{
    if (m_device) {
        // Qt's writer writes into a closed device without a word: nothing would arrive.
        if (!m_device->isWritable()) {
            setErrorText(tr("The device for the PDF document is not open for writing."));
            return false;
        }
        static_cast<DevicePassage *>(m_passage)->start();
        return true;
    }
    stagedFiles().discard();
    m_file.setFileName(stagedFiles().stage(fileName()));
    if (fileName().isEmpty() || !PXReportStagedFiles::openStaged(m_file)) {
        stagedFiles().discard();
        setErrorText(tr("The PDF document \"%1\" could not be created.").arg(fileName()));
        return false;
    }
    return true;
}

bool PXReportPdfWriterOutput::begin()
{
    if (!batchMode() || batchFirst()) {
        deletePainter();
        if (!openTarget())
            return false;
        auto *painter = new QPainter;
        if (!painter->begin(m_writer)) {
            delete painter;
            abort();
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

bool PXReportPdfWriterOutput::endPainter()
{
    QPainter *active = painter();
    const bool ended = !active || !active->isActive() || active->end();
    deletePainter();
    return ended;
}

void PXReportPdfWriterOutput::end()
{
    if (batchMode() && !batchLast())
        return;
    bool written = endPainter();
    if (m_device) {
        m_passage->close();
        if (!written)
            setErrorText(tr("The PDF document could not be written to its device."));
        return;
    }
    if (m_file.isOpen())
        finishStagedFile(m_file, written, tr("The PDF document \"%1\" could not be written.").arg(fileName()));
}

void PXReportPdfWriterOutput::abort()
{
    // The writer finishes its document on ending: into nothing, or into the staged file that goes.
    // A batch is spoilt as a whole.
    if (m_device)
        static_cast<DevicePassage *>(m_passage)->shut();
    endPainter();
    if (m_device) {
        m_passage->close();
        return;
    }
    if (m_file.isOpen())
        m_file.close();
    stagedFiles().discard();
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
