#include "engine/pxreportpaletteguard.h"

#include <QGuiApplication>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QReadWriteLock>

#include <mutex>

namespace {

struct PaletteKeeper
{
    // Held for reading by every guard; a palette change releases old palettes only when it gets
    // it for writing at once, so it never waits for a report.
    QReadWriteLock inUse;
    QMutex listLock;
    QList<QPalette> kept;
};

PaletteKeeper &keeper()
{
    static PaletteKeeper instance;
    return instance;
}

void keep(const QPalette &palette)
{
    PaletteKeeper &k = keeper();
    QMutexLocker lock(&k.listLock);
    if (k.inUse.tryLockForWrite()) {
        // No guard is open: no thread can still be copying one of the replaced palettes.
        k.kept.clear();
        k.inUse.unlock();
    }
    k.kept.append(palette);
}

void watchPaletteChanges()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QGuiApplication *app = qGuiApp;
        if (!app)
            return;
        // The signal comes on the GUI thread right after each change, before the next can happen.
        QObject::connect(app, &QGuiApplication::paletteChanged, app, &keep, Qt::DirectConnection);
        keep(QGuiApplication::palette());
    });
}

} // namespace

PXReportPaletteGuard::PXReportPaletteGuard()
{
    watchPaletteChanges();
    keeper().inUse.lockForRead();
}

PXReportPaletteGuard::~PXReportPaletteGuard()
{
    keeper().inUse.unlock();
}

int PXReportPaletteGuard::keptPalettes()
{
    PaletteKeeper &k = keeper();
    QMutexLocker lock(&k.listLock);
    return k.kept.size();
}
