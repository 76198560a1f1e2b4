#include "engine/items/pxreportimagecache.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Cache
{
    QMutex mutex;
    QHash<QByteArray, QImage> images;
    QList<QByteArray> order; // oldest first
    qint64 bytes = 0;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

} // namespace

QImage PXReportImageCache::fromData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    Cache &c = cache();
    {
        QMutexLocker locker(&c.mutex);
        const auto known = c.images.constFind(bytes);
        if (known != c.images.constEnd())
            return known.value();
    }
    // Decoded outside the lock: other threads go on meanwhile; one that decodes the same bytes at
    // the same time keeps its own picture.
    const QImage image = QImage::fromData(bytes);
    const qint64 size = image.sizeInBytes();
    if (image.isNull() || size > MaxBytes)
        return image;
    QMutexLocker locker(&c.mutex);
    if (c.images.contains(bytes))
        return image;
    while (!c.order.isEmpty() && (c.images.size() >= MaxImages || c.bytes + size > MaxBytes)) {
        const QByteArray oldest = c.order.takeFirst();
        c.bytes -= c.images.take(oldest).sizeInBytes();
    }
    c.images.insert(bytes, image);
    c.order.append(bytes);
    c.bytes += size;
    return image;
}
