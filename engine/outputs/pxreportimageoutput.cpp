#include "engine/outputs/pxreportimageoutput.h"

#include <QFileInfo>
#include <QPainter>

#include <utility>

#include "engine/definition/pxreportoptions.h"

PXReportImageOutput::PXReportImageOutput(QObject *parent)
    : PXReportOutput(parent)
{
    setOutputType(ImageOutput);
}

PXReportImageOutput::~PXReportImageOutput()
{
    // The painter works on the page image: it goes first.
    deletePainter();
}

QString PXReportImageOutput::pageFileName(int page) const
{
    const QFileInfo info(fileName());
    return QStringLiteral("%1/%2_p%3.%4").arg(info.path(), info.completeBaseName(), QString::number(page), info.suffix());
}

bool PXReportImageOutput::setup()
{
    clearError();
    m_saveFailed = false;
    m_measuredHeight = 0;
    return true;
}

void PXReportImageOutput::setPageHeight(double mm)
{
    // Cut to the content plus the bottom margin at the end, as without a first pass.
    m_measuredHeight = mm > 0 ? scale().mmToPixel(mm + options().bottomMargin()) : 0;
}

void PXReportImageOutput::cleanup()
{
}

bool PXReportImageOutput::begin()
{
    // A run again saves its pages again from page 1, not after the last run's pages.
    if (!batchMode() || batchFirst()) {
        m_pageCount = 0;
        m_endlessPage = QImage();
        stagedFiles().discard();
    }
    deletePainter();
    // The hints go with the painter's begin on each page (newPage).
    auto *painter = new QPainter;
    setPainter(painter);
    newPage();
    return painter->isActive();
}

void PXReportImageOutput::newPage()
{
    QPainter *painter = this->painter();
    if (!painter)
        return;
    finishPage();

    const PXReportOptions &opts = options();
    int width = scale().mmToPixel(opts.pageWidth());
    int height = scale().mmToPixel(opts.pageHeight());
    if (isEndless()) {
        height = m_measuredHeight > 0   ? m_measuredHeight
                 : m_endlessPageHeight > 0 ? m_endlessPageHeight
                                           : DefaultEndlessPageHeight;
    }
    // A quarter turn puts the page on its side: the image turns with it, or half the page would
    // fall outside.
    if (isRotated() && rotation() != 180 && !isEndless())
        std::swap(width, height);
    m_pageSize = QSize(width, height);
    ++m_pageCount;

    width = qMax(1, width);
    height = qMax(1, height);
    if (qint64(width) * height * 4 > MaxPageBytes) {
        if (errorText().isEmpty())
            setErrorText(tr("The image of page %1 (%2 x %3 pixels) would take more than the %4 MB an image may take.")
                             .arg(m_pageCount)
                             .arg(width)
                             .arg(height)
                             .arg(MaxPageBytes >> 20));
        return;
    }
    m_page = QImage(width, height, m_imageFormat);
    if (m_page.isNull()) {
        if (errorText().isEmpty())
            setErrorText(tr("The image of page %1 (%2 x %3 pixels) could not be made.").arg(m_pageCount).arg(width).arg(height));
        return;
    }
    // Fonts are sized at the resolution items lay out with.
    const int dotsPerMeter = qRound(scale().dpi() / 0.0254);
    m_page.setDotsPerMeterX(dotsPerMeter);
    m_page.setDotsPerMeterY(dotsPerMeter);
    m_page.fill(Qt::white);
    if (!painter->begin(&m_page))
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    applyRotation(painter);
    painterCreated(painter);
}

void PXReportImageOutput::endPagePainter()
{
    if (QPainter *painter = this->painter()) {
        if (painter->isActive())
            painter->end();
    }
}

void PXReportImageOutput::finishPage()
{
    endPagePainter();
    if (m_page.isNull())
        return;
    const QImage page = m_page;
    m_page = QImage();
    // An endless report is its first page, cut and saved when the report ends.
    if (isEndless()) {
        if (m_endlessPage.isNull())
            m_endlessPage = page;
        return;
    }
    savePage(page, pageFileName(m_pageCount));
}

void PXReportImageOutput::savePage(const QImage &image, const QString &name)
{
    // After a page that could not be saved the rest are not either.
    if (m_saveFailed)
        return;
    // The staged name has a suffix of its own: the format is named.
    const QByteArray format = QFileInfo(name).suffix().toLatin1();
    const QString staged = stagedFiles().stage(name);
    if (format.isEmpty() || !image.save(staged, format.constData())) {
        stagedFiles().drop(staged);
        m_saveFailed = true;
        setErrorText(tr("The image file \"%1\" could not be written.").arg(name));
    }
}

void PXReportImageOutput::end()
{
    finishPage();
    deletePainter();
    if (!m_endlessPage.isNull())
        saveEndlessPage();
    commitFiles(tr("The image file \"%1\" could not be written."));
}

void PXReportImageOutput::saveEndlessPage()
{
    const int height = scale().mmToPixel(options().bottomMargin() + lastPagePosition().y());
    const QImage cut = m_endlessPage.copy(0, 0, m_endlessPage.width(), qBound(1, height, m_endlessPage.height()));
    const int imageHeight = m_endlessPage.height();
    m_endlessPage = QImage();
    savePage(cut, fileName());
    // Without a first pass the image has a fixed height: what lies below it is missing.
    if (height > imageHeight && errorText().isEmpty())
        setErrorText(tr("The report is taller than its image \"%1\" (%2 pixels) and was cut; a first pass "
                        "(option doublePass) makes the image as tall as the report.")
                         .arg(fileName(), QString::number(imageHeight)));
}

void PXReportImageOutput::abort()
{
    endPagePainter();
    deletePainter();
    m_page = QImage();
    m_endlessPage = QImage();
    stagedFiles().discard();
}
