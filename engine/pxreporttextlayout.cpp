#include "engine/pxreporttextlayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QTextDocument>

#include <map>

#include "engine/pxreportpaletteguard.h"

namespace {

// Every use of a document goes through here: the one place that holds the application's palettes.
template <typename Work>
auto guarded(Work &&work) -> decltype(work())
{
    const PXReportPaletteGuard guard;
    return work();
}

// One stand-in a resolution, kept until the program ends: documents keep pointing at the device
// they were laid out for, past the run and the output. Layouts only read its resolution.
QPaintDevice *standIn(double dpi)
{
    static QMutex lock;
    static std::map<int, QImage> devices;
    const int dotsPerMeter = qMax(1, int(dpi / 0.0254 + 0.5));
    QMutexLocker locker(&lock);
    const auto found = devices.find(dotsPerMeter);
    if (found != devices.end())
        return &found->second;
    QImage &device = devices.emplace(dotsPerMeter, QImage(1, 1, QImage::Format_RGB32)).first->second;
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return &device;
}

} // namespace

void PXReportTextLayout::Deleter::operator()(QTextDocument *document) const
{
    PXReportTextLayout::instance().deleteDocument(document);
}

PXReportTextLayout &PXReportTextLayout::instance()
{
    static PXReportTextLayout layout;
    return layout;
}

PXReportTextLayout::Document PXReportTextLayout::createDocument() const
{
    return Document(guarded([] { return new QTextDocument; }));
}

void PXReportTextLayout::deleteDocument(QTextDocument *document) const
{
    if (document)
        guarded([document] { delete document; });
}

void PXReportTextLayout::setContent(QTextDocument *document, const QString &html, const QFont *defaultFont,
                                    const QString &styleSheet) const
{
    if (!document)
        return;
    guarded([&] {
        if (defaultFont) {
            document->setDefaultFont(*defaultFont);
            document->setDefaultStyleSheet(styleSheet);
        }
        document->clear();
        document->setHtml(html);
    });
}

QString PXReportTextLayout::toHtml(const QTextDocument *document) const
{
    return document ? guarded([document] { return document->toHtml(); }) : QString();
}

void PXReportTextLayout::replaceHtml(QTextDocument *document, const QString &html) const
{
    if (document)
        guarded([&] { document->setHtml(html); });
}

QSizeF PXReportTextLayout::layOut(QTextDocument *document, QPaintDevice *device, double dpi, const QSizeF &pageSize) const
{
    if (!document)
        return QSizeF();
    return guarded([&] {
        // Without a device the layout would take the screen's metrics, not the output's.
        document->documentLayout()->setPaintDevice(device ? device : standIn(dpi));
        document->setPageSize(pageSize);
        return document->size();
    });
}

void PXReportTextLayout::draw(QTextDocument *document, QPainter *painter, const QPointF &origin, const QRectF &clip) const
{
    if (!document || !painter)
        return;
    guarded([&] {
        painter->save();
        painter->translate(origin);
        document->drawContents(painter, clip);
        painter->restore();
    });
}

void PXReportTextLayout::run(const std::function<void()> &work) const
{
    if (work)
        guarded(work);
}
