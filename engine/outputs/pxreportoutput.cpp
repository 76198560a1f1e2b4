/*
 * Holds the state and fallback behaviour the output classes share: painter, options, scale, page
 * selection and staged files. startPainter replaces an old painter, begins a new one on the device
 * and applies the rotation, so rotation, options and scale have to be set before it. When a
 * document ends, commitFiles or finishStagedFiles puts the staged files in place or records the
 * error text. isPageInRange combines the page list with the from/to range.
 */
#include "engine/outputs/pxreportoutput.h"

#include <QFileDevice>
#include <QFont>
#include <QPainter>
#include <QTransform>

namespace {

// The most pages one range of a page selection lists.
constexpr qint64 MaxRangePages = 1000000;

} // namespace

PXReportOutput::PXReportOutput(QObject *parent)
    : QObject(parent)
{
}

PXReportOutput::~PXReportOutput()
{
    // This runs after a derived class has destroyed its members, so a subclass whose painter works
    // on a device it owns must call deletePainter in its own destructor.
    delete m_painter;
}

void PXReportOutput::setCopies(int copies)
{
    m_copies = copies;
}

void PXReportOutput::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

void PXReportOutput::abort()
{
    end();
}

void PXReportOutput::addItem(PXReportItem *, const QRectF &)
{
}

int PXReportOutput::resolution() const
{
    return int(m_scale.dpi());
}

void PXReportOutput::setResolution(int dpi)
{
    m_scale.setDpi(dpi);
}

QPaintDevice *PXReportOutput::device() const
{
    return nullptr;
}

bool PXReportOutput::renderSection(PXReportSection *, PXReportRenderContext *)
{
    return false;
}

void PXReportOutput::beginSection(PXReportSection *, PXReportRenderContext *)
{
}

void PXReportOutput::endSection(PXReportSection *, PXReportRenderContext *)
{
}

void PXReportOutput::setPageHeight(double)
{
}

bool PXReportOutput::needsEndlessPageHeight() const
{
    return false;
}

void PXReportOutput::setOutputType(int type)
{
    m_outputType = type;
}

void PXReportOutput::setPainter(QPainter *painter)
{
    m_painter = painter;
    // A new painter can get the address of a deleted one; without this reset, setPainterFont could
    // take it for the painter it served last.
    m_fontPainter = nullptr;
}

void PXReportOutput::setPainterFont(const QFont &font)
{
    if (!m_painter)
        return;
    // Another font set in between, or a painter begun anew, leave the painter a font that is no
    // copy of the one it was given.
    if (m_fontPainter == m_painter && m_painter->font().isCopyOf(m_painterFont) && font == m_requestedFont)
        return;
    m_painter->setFont(font);
    m_fontPainter = m_painter;
    m_requestedFont = font;
    // Read back because the painter can adapt the font to its device; isCopyOf must compare with
    // what the painter really holds.
    m_painterFont = m_painter->font();
}

void PXReportOutput::deletePainter()
{
    delete m_painter;
    m_painter = nullptr;
    m_fontPainter = nullptr;
}

bool PXReportOutput::paintsPages() const
{
    switch (m_outputType) {
    case PreviewOutput:
    case QtPreviewOutput:
    case PrinterOutput:
    case PdfOutput:
    case SvgOutput:
    case ImageOutput:
    case PdfWriterOutput:
        return true;
    default:
        return false;
    }
}

bool PXReportOutput::isRotated() const
{
    return m_rotation == 90 || m_rotation == 180 || m_rotation == 270 || m_rotation == -90;
}

void PXReportOutput::applyRotation(QPainter *painter)
{
    if (!painter || !isRotated())
        return;
    const bool portrait = m_options.orientation() == PXReportOptions::Portrait;
    const double w = m_scale.mmToPixel(portrait ? m_options.pageWidth() : m_options.pageHeight());
    const double h = m_scale.mmToPixel(portrait ? m_options.pageHeight() : m_options.pageWidth());
    QTransform transform;
    if (m_rotation == 90)
        transform.translate(h, 0);
    else if (m_rotation == 180)
        transform.translate(w, h);
    else
        transform.translate(0, w);
    // Qt applies the step added last to the points first, so the page turns about its origin and
    // is then moved back into view. At 90 degrees (x, y) turns to (-y, x), and the shift by h
    // makes it (h - y, x); at 270 or -90 it ends as (y, w - x).
    transform.rotate(m_rotation, Qt::ZAxis);
    painter->setTransform(transform, false);
}

void PXReportOutput::painterCreated(QPainter *)
{
}

bool PXReportOutput::startPainter(QPaintDevice *device)
{
    deletePainter();
    if (!device)
        return false;
    auto *painter = new QPainter;
    // Handed over before begin, so that deletePainter can free it when begin fails.
    setPainter(painter);
    if (!painter->begin(device)) {
        // Items test the painter: leave none rather than an inactive one.
        deletePainter();
        return false;
    }
    applyRotation(painter);
    painterCreated(painter);
    return painter->isActive();
}

void PXReportOutput::commitFiles(const QString &message)
{
    if ((m_batchMode && !m_batchLast) || m_keepsFilesStaged)
        return;
    const QString failed = m_stagedFiles.commit();
    if (!failed.isEmpty() && m_errorText.isEmpty())
        m_errorText = message.arg(failed);
}

bool PXReportOutput::finishStagedFiles(bool written, const QString &message)
{
    if (!written)
        m_stagedFiles.discard();
    if (written && (m_keepsFilesStaged || m_stagedFiles.commit().isEmpty()))
        return true;
    m_errorText = message;
    return false;
}

bool PXReportOutput::finishStagedFile(QFileDevice &file, bool written, const QString &message)
{
    // The error is read before closing as well, since a successful close clears what an earlier
    // write left there.
    written = written && file.error() == QFileDevice::NoError;
    file.close();
    return finishStagedFiles(written && file.error() == QFileDevice::NoError, message);
}

void PXReportOutput::setPageRange(int fromPage, int toPage)
{
    m_fromPage = fromPage;
    m_toPage = toPage;
}

void PXReportOutput::setOptions(const PXReportOptions &options)
{
    m_options = options;
    // This only switches on: later options that are not endless leave the flag set until
    // setEndless(false).
    if (options.isEndless())
        m_endless = true;
}

void PXReportOutput::setPageRanges(const QString &text)
{
    if (text.isEmpty()) {
        m_pageList.clear();
        return;
    }
    parsePageRange(text);
}

void PXReportOutput::parsePageRange(const QString &text)
{
    if (text.contains(QLatin1Char(','))) {
        const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts)
            parsePageRange(part);
        return;
    }
    const int hyphen = text.indexOf(QLatin1Char('-'));
    if (hyphen < 0) {
        m_pageList.append(text.toInt());
        return;
    }
    const qint64 first = text.left(hyphen).toInt();
    // Only the text up to a second hyphen counts: "5-7-9" lists 5, 6 and 7. A missing or
    // unreadable end reads as 0, so "5-" lists nothing.
    qint64 last = text.mid(hyphen + 1).section(QLatin1Char('-'), 0, 0).toInt();
    // Pages past the range's end are never printed: listing them would only let a mistyped
    // range exhaust memory.
    last = qMin(last, qint64(qMax(m_toPage, 99999)));
    // The 64-bit type keeps this sum from overflowing when the first page is near the int limit.
    // With m_toPage at 3000000, "5-2000000" stops at 1000004.
    last = qMin(last, first + MaxRangePages - 1);
    for (qint64 page = first; page <= last; ++page)
        m_pageList.append(int(page));
}

bool PXReportOutput::isPageInRange(int page) const
{
    if (page == 0)
        page = 1;
    if (!m_pageList.isEmpty() && !m_pageList.contains(page))
        return false;
    return m_fromPage <= page && page <= m_toPage;
}

void PXReportOutput::scaleFont(QFont &font) const
{
    if (m_outputType != PreviewOutput)
        return;
    // A font sized in pixels reports a point size of -1, so with a positive factor the test below
    // leaves it unchanged.
    const double size = font.pointSizeF() * m_scale.fontScaleFactor();
    if (size > 0)
        font.setPointSizeF(size);
}
