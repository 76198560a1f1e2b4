/*
 * Checks how PXReportUnitScale converts between millimetres and pixels, and which resolution it
 * takes when none is given. The conversion tests pass their own dpi and need no screen. The others
 * depend on the resolution held behind setScreenResolution, which is shared across tests and
 * threads, so it is reset after each test.
 */
#include <QtTest>

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "engine/pxreportunitscale.h"
#include "engine/pxreportutils.h"

class TestUnitScale : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every data row too. Setting 0 drops the forced resolution, which the worker test
    // needs to see the desktop's own value.
    void cleanup() { setScreenResolution(0); }

    void mmToPixel_data();
    void mmToPixel();
    void convertsPointsAndSizes();
    void pixelToMMRoundTrips();
    void screenScaleHasMinimum_data();
    void screenScaleHasMinimum();
    void fontScaleFactorUsesScreenWithoutMinimum();
    void screenResolutionReadOnGuiThreadIsSeenByWorkers();
};

void TestUnitScale::mmToPixel_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("mm");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("realPixels");

    QTest::newRow("inch at 300") << 300.0 << 25.4 << 300 << 300.0;
    // 10 / 25.4 * 300 = 118.11, so the whole pixel is 118 while the real value keeps its fraction.
    QTest::newRow("10 mm at 300 rounds down") << 300.0 << 10.0 << 118 << 118.11023622047244;
    QTest::newRow("zero") << 300.0 << 0.0 << 0 << 0.0;
    // At 25.4 dpi a millimetre is a pixel, so the rounding rule shows directly.
    QTest::newRow("half rounds up") << 25.4 << 2.5 << 3 << 2.5;
    // Halves go towards positive infinity: -2.5 becomes -2, where rounding away from zero would
    // give -3.
    QTest::newRow("negative half rounds up") << 25.4 << -2.5 << -2 << -2.5;
    QTest::newRow("negative below half") << 25.4 << -2.6 << -3 << -2.6;
    QTest::newRow("just below half") << 25.4 << 2.49 << 2 << 2.49;
}

void TestUnitScale::mmToPixel()
{
    QFETCH(double, dpi);
    QFETCH(double, mm);
    QFETCH(int, pixels);
    QFETCH(double, realPixels);

    const PXReportUnitScale scale(dpi);
    QCOMPARE(scale.mmToPixel(mm), pixels);
    // The tolerance is absolute, so it also holds for the zero row.
    QVERIFY(qAbs(scale.mmToRealPixel(mm) - realPixels) < 1e-9);
}

void TestUnitScale::convertsPointsAndSizes()
{
    const PXReportUnitScale scale(25.4);
    QCOMPARE(scale.mmToPixelPoint(QPointF(2.5, -2.5)), QPointF(3, -2));
    // Each side is rounded by itself: 10.4 to 10 and 0.5 to 1.
    QCOMPARE(scale.mmToPixelSize(QSizeF(10.4, 0.5)), QSizeF(10, 1));

    const PXReportUnitScale printer(600);
    QCOMPARE(printer.pixelToMMPoint(QPointF(600, 300)), QPointF(25.4, 12.7));
    QCOMPARE(printer.pixelToMMSize(QSizeF(1200, 0)), QSizeF(50.8, 0));
}

void TestUnitScale::pixelToMMRoundTrips()
{
    for (double dpi : {72.0, 96.0, 300.0, 1200.0}) {
        const PXReportUnitScale scale(dpi);
        for (double mm : {0.1, 12.7, 210.0, 297.0}) {
            // The trip uses real pixels because whole ones lose the length: 0.1 mm at 72 dpi is
            // 0.28 pixel, which rounds to 0.
            QVERIFY2(qAbs(scale.pixelToMM(scale.mmToRealPixel(mm)) - mm) < 1e-9,
                     qPrintable(QStringLiteral("%1 mm at %2 dpi").arg(mm).arg(dpi)));
        }
    }
}

void TestUnitScale::screenScaleHasMinimum_data()
{
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("expected");
    QTest::newRow("96 dpi desktop") << 96.0 << 120.0;
    QTest::newRow("exactly 120") << 120.0 << 120.0;
    QTest::newRow("144 dpi desktop") << 144.0 << 144.0;
}

void TestUnitScale::screenScaleHasMinimum()
{
    QFETCH(double, screen);
    QFETCH(double, expected);
    setScreenResolution(screen);
    // The minimum of 120 applies to the default scale only; screenDpi() still reports the raw 96.
    QCOMPARE(PXReportUnitScale().dpi(), expected);
    QCOMPARE(PXReportUnitScale::screenDpi(), screen);
}

void TestUnitScale::fontScaleFactorUsesScreenWithoutMinimum()
{
    setScreenResolution(96);
    // 1200 / 96 = 12.5; dividing by the raised 120 would give 10.
    QCOMPARE(PXReportUnitScale(1200).fontScaleFactor(), 12.5);
    // The screen scale itself is raised to 120, so it does not draw fonts at factor 1.
    QCOMPARE(PXReportUnitScale().fontScaleFactor(), 1.25);
}

void TestUnitScale::screenResolutionReadOnGuiThreadIsSeenByWorkers()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const double desktop = screen->logicalDotsPerInchX();
    // The worker asks first: the value must already have been read when the application started.
    if (desktop == 96)
        QSKIP("the desktop has the fallback resolution: a read and no read look the same");

    double seenByWorker = 0;
    double workerScale = 0;
    QThread *worker = QThread::create([&] {
        seenByWorker = PXReportUnitScale::screenDpi();
        workerScale = PXReportUnitScale().dpi();
    });
    worker->start();
    // Both results are written by the worker through references, so they may be read only after it
    // has ended.
    QVERIFY(worker->wait(10000));
    delete worker;
    QCOMPARE(seenByWorker, desktop);
    QCOMPARE(workerScale, qMax(desktop, 120.0));
    QCOMPARE(PXReportUnitScale::screenDpi(), desktop);
}

QTEST_MAIN(TestUnitScale)
#include "tst_unitscale.moc"
