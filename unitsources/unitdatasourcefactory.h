#ifndef UNITDATASOURCEFACTORY_H
#define UNITDATASOURCEFACTORY_H

#include "engine/datasources/pxreportdatasourcefactory.h"

// Creates the agent's own data sources for "custom" datasource elements by their ids, compared
// exactly: "ErasureData", "ExpCodesData", "TestData", "WDErasureData", "ErasureDataNew" and
// "TestDataNew". Stateless, so one instance serves every thread.
class UnitDataSourceFactory : public PXReportDataSourceFactory
{
public:
    PXReportDataSource *createDataSource(const QString &id, PXReportDef *def) override;

    // Makes the definitions constructed from now on create the unit sources. The agent calls it when it
    // sets up, as does every program or test that reads unit reports; calling it again does no harm.
    static void install();
};

#endif // UNITDATASOURCEFACTORY_H
