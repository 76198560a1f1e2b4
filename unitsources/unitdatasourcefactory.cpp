/*
 * Maps the id of a custom data source element to a newly allocated unit source built for the given
 * definition, and registers that mapping with the engine.
 */
#include "unitsources/unitdatasourcefactory.h"

#include "unitsources/rztestdatads.h"
#include "unitsources/rzwipedatads.h"
#include "unitsources/tqbersdatads.h"
#include "unitsources/tqbexpcodesds.h"
#include "unitsources/tqbtstdatads.h"
#include "unitsources/tqcersdataddds.h"

PXReportDataSource *UnitDataSourceFactory::createDataSource(const QString &id, PXReportDef *def)
{
    if (id == QLatin1String("ErasureData"))
        return new TQBErsDataDs(def);
    if (id == QLatin1String("ExpCodesData"))
        return new TQBExpCodesDs(def);
    if (id == QLatin1String("TestData"))
        return new TQBTstDataDs(def);
    if (id == QLatin1String("ErasureDataNew"))
        return new RZWipeDataDs(def);
    if (id == QLatin1String("TestDataNew"))
        return new RZTestDataDs(def);
    if (id == QLatin1String("WDErasureData"))
        return new TQCErsDatadDs(def);
    // No id matched; an id that differs only in letter case ends here too.
    return nullptr;
}

void UnitDataSourceFactory::install()
{
    // The base class is handed a bare pointer, so the object must outlive this call.
    static UnitDataSourceFactory factory;
    PXReportDataSourceFactory::install(&factory);
}
