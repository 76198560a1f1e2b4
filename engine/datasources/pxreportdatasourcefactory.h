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

    // The factory that definitions constructed from now on hold: the one the program installed, else the
    // dummy that knows no id. The engine knows no custom source itself; a program that has some installs
    // its factory once, before it reads a definition, and keeps it alive for the rest of the process.
    static PXReportDataSourceFactory *installed();
    // Null goes back to the dummy.
    static void install(PXReportDataSourceFactory *factory);
};

#endif // PXREPORTDATASOURCEFACTORY_H
