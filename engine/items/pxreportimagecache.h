#ifndef PXREPORTIMAGECACHE_H
#define PXREPORTIMAGECACHE_H

#include <QByteArray>
#include <QImage>

// Pictures decoded from the bytes of an image file (PNG, JPEG, ...), kept for the process: a plant's
// reports show the same logos on every unit, and decoding one costs more than the rest of its item.
// Any thread may ask; the images are shared read-only (a change to one detaches it). Bounded by
// count and by the size of the pictures kept; the oldest go first.
class PXReportImageCache
{
public:
    // The picture of the file bytes; a null image when they hold none.
    static QImage fromData(const QByteArray &bytes);

    static constexpr int MaxImages = 32;
    static constexpr qint64 MaxBytes = 64LL * 1024 * 1024;
};

#endif // PXREPORTIMAGECACHE_H
