#ifndef PXREPORTDATASOURCEFACTORY_H
#define PXREPORTDATASOURCEFACTORY_H

#include <QString>

class PXReportDataSource;
class PXReportDef;

// Creates the data source of a "custom" datasource element whose id the reader does not know.
class PXReportDataSourceFactory
{
public:
    virtual ~PXReportDataSourceFactory() = default;
    // The new source's parent object is the definition; null when the id is not the factory's.
    virtual PXReportDataSource *createDataSource(const QString &id, PXReportDef *def) = 0;
};

#endif // PXREPORTDATASOURCEFACTORY_H
