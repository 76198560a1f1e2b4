#ifndef PXREPORTDUMMYDATASOURCEFACTORY_H
#define PXREPORTDUMMYDATASOURCEFACTORY_H

#include "engine/datasources/pxreportdatasourcefactory.h"

// The factory every definition holds: it knows no id. Stateless, so one instance serves all threads.
class PXReportDummyDataSourceFactory : public PXReportDataSourceFactory
{
public:
    PXReportDataSource *createDataSource(const QString &id, PXReportDef *def) override;

    static PXReportDummyDataSourceFactory *instance();
};

#endif // PXREPORTDUMMYDATASOURCEFACTORY_H
