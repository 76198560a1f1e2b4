// Decoded pictures are kept for the reports that show them again: the same bytes give the same
// picture without decoding it again, from any thread, and the cache stays within its bounds.
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <atomic>
#include <vector>

#include "engine/items/pxreportimagecache.h"

namespace {

QByteArray pngOf(const QColor &color, const QSize &size = QSize(40, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TstImageCache : public QObject
{
    Q_OBJECT

private slots:
    void samePictureAgain();
    void staysWithinItsBounds();
    void servesThreadsAtOnce();
};

void TstImageCache::samePictureAgain()
{
    const QByteArray red = pngOf(Qt::red);
    const QImage first = PXReportImageCache::fromData(red);
    QCOMPARE(first, QImage::fromData(red));
    const QImage second = PXReportImageCache::fromData(QByteArray(red.constData(), red.size()));
    // Kept, not decoded again: the same pixels in memory.
    QCOMPARE(second.constBits(), first.constBits());
    // Another picture is another entry; bytes that hold none give none.
    QCOMPARE(PXReportImageCache::fromData(pngOf(Qt::blue)).pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(PXReportImageCache::fromData(QByteArrayLiteral("no picture")).isNull());
    QVERIFY(PXReportImageCache::fromData(QByteArray()).isNull());

    // A picture changed by its user detaches: the kept one stays as decoded.
    QImage changed = PXReportImageCache::fromData(red);
    changed.fill(Qt::green);
    QCOMPARE(PXReportImageCache::fromData(red).pixelColor(0, 0), QColor(Qt::red));
}

void TstImageCache::staysWithinItsBounds()
{
    const QByteArray first = pngOf(QColor(1, 2, 3));
    const uchar *kept = PXReportImageCache::fromData(first).constBits();
    QVERIFY(kept);
    for (int i = 0; i < PXReportImageCache::MaxImages; ++i)
        QVERIFY(!PXReportImageCache::fromData(pngOf(QColor(10, 20, i))).isNull());
    // The oldest went; it decodes again, as before.
    const QImage again = PXReportImageCache::fromData(first);
    QCOMPARE(again.pixelColor(5, 5), QColor(1, 2, 3));

    // A picture larger than the whole bound is decoded and given, not kept.
    const int side = 4200; // 4200 x 4200 x 4 bytes: more than 64 MB
    QImage large(side, side, QImage::Format_RGB32);
    large.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    large.save(&buffer, "PNG", 100);
    const QImage decoded = PXReportImageCache::fromData(bytes);
    QCOMPARE(decoded.size(), QSize(side, side));
    QVERIFY(PXReportImageCache::fromData(bytes).constBits() != decoded.constBits());
}

void TstImageCache::servesThreadsAtOnce()
{
    const QByteArray logo = pngOf(QColor(200, 100, 50), QSize(300, 120));
    std::atomic<int> wrong{0};
    std::vector<QThread *> threads;
    for (int t = 0; t < 8; ++t) {
        threads.push_back(QThread::create([&] {
            for (int i = 0; i < 50; ++i) {
                const QImage image = PXReportImageCache::fromData(logo);
                if (image.size() != QSize(300, 120) || image.pixelColor(299, 119) != QColor(200, 100, 50))
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    QCOMPARE(wrong.load(), 0);
}

QTEST_MAIN(TstImageCache)
#include "tst_imagecache.moc"
