/*
 * Keeps one process-wide factory pointer in an atomic: install() publishes it with release order,
 * and installed() reads it with acquire order and hands out the dummy while the pointer is null.
 */
#include "engine/datasources/pxreportdatasourcefactory.h"

#include <atomic>

#include "engine/datasources/pxreportdummydatasourcefactory.h"

namespace {

// Read by every definition's constructor, on any thread.
std::atomic<PXReportDataSourceFactory *> g_installed{nullptr};

} // namespace

PXReportDataSourceFactory *PXReportDataSourceFactory::installed()
{
    PXReportDataSourceFactory *factory = g_installed.load(std::memory_order_acquire);
    return factory ? factory : PXReportDummyDataSourceFactory::instance();
}

void PXReportDataSourceFactory::install(PXReportDataSourceFactory *factory)
{
    g_installed.store(factory, std::memory_order_release);
}
