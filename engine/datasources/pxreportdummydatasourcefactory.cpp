/*
 * Answers every id with null, from one function-local static instance whose construction on first
 * use is thread-safe.
 */
#include "engine/datasources/pxreportdummydatasourcefactory.h"

PXReportDataSource *PXReportDummyDataSourceFactory::createDataSource(const QString &, PXReportDef *)
{
    return nullptr;
}

PXReportDummyDataSourceFactory *PXReportDummyDataSourceFactory::instance()
{
    static PXReportDummyDataSourceFactory factory;
    return &factory;
}
