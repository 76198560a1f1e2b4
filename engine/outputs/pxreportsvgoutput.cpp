#include "engine/outputs/pxreportsvgoutput.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>

#include <utility>

#include "engine/definition/pxreportoptions.h"

PXReportSvgOutput::PXReportSvgOutput(QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(SvgOutput);
}

PXReportSvgOutput::~PXReportSvgOutput()
{
    // The painter works on the generator: it goes first.
    deletePainter();
    delete m_generator;
}

QString PXReportSvgOutput::pageFileName(int page) const
{
    const QFileInfo info(fileName());
    return QStringLiteral("%1/%2_p%3.svg").arg(info.path(), info.completeBaseName()).arg(page);
}

bool PXReportSvgOutput::setup()
{
    clearError();
    setResolution(Dpi);
    return true;
}

void PXReportSvgOutput::cleanup()
{
}

bool PXReportSvgOutput::begin()
{
    // A run again writes its files again from page 1, not after the last run's pages.
    if (!batchMode() || batchFirst()) {
        m_pageNumber = 0;
        stagedFiles().discard();
    }
    deletePainter();
    setPainter(new QPainter);
    newPage();
    return painter()->isActive();
}

void PXReportSvgOutput::finishPage()
{
    QPainter *painter = this->painter();
    if (painter && painter->isActive())
        painter->end();
    // Deleting the generator completes its file.
    delete m_generator;
    m_generator = nullptr;
}

void PXReportSvgOutput::newPage()
{
    QPainter *painter = this->painter();
    if (!painter)
        return;
    ++m_pageNumber;
    finishPage();

    const PXReportOptions &opts = options();
    int width = scale().mmToPixel(opts.pageWidth());
    int height = scale().mmToPixel(opts.pageHeight());
    // A quarter turn puts the page on its side: the drawing turns with it, or half the page would
    // fall outside.
    if (isRotated() && rotation() != 180)
        std::swap(width, height);
    const QSize size(width, height);

    m_generator = new QSvgGenerator;
    m_generator->setResolution(Dpi);
    m_generator->setSize(size);
    m_generator->setViewBox(QRect(QPoint(0, 0), size));
    // The generator writes both into the document as they are: they are text.
    m_generator->setTitle(opts.reportName().toHtmlEscaped());
    m_generator->setDescription((opts.reportName() + QLatin1Char(' ') + tr("page %1").arg(m_pageNumber)).toHtmlEscaped());
    const QString name = pageFileName(m_pageNumber);
    const QString staged = stagedFiles().stage(name);
    m_generator->setFileName(staged);

    if (!painter->begin(m_generator)) {
        stagedFiles().drop(staged);
        // The first file that failed is the one to name.
        if (errorText().isEmpty())
            setErrorText(tr("The SVG file \"%1\" could not be written.").arg(name));
        return;
    }
    applyRotation(painter);
    painterCreated(painter);
    painter->save();
    // The page itself, outlined, under everything the items draw; drawn unturned so that it
    // covers the whole page.
    painter->resetTransform();
    painter->setPen(QPen(Qt::black));
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(QRect(QPoint(0, 0), size));
    painter->restore();
}

void PXReportSvgOutput::end()
{
    finishPage();
    deletePainter();
    commitFiles(tr("The SVG file \"%1\" could not be written."));
}

void PXReportSvgOutput::abort()
{
    finishPage();
    deletePainter();
    stagedFiles().discard();
}
