#include "engine/items/pxreportcrosstabitemdata.h"

#include "engine/items/pxreportpivottablemodel.h"
#include "engine/datasources/pxreportitemmodeldatasource.h"

PXReportCrossTabItemData::PXReportCrossTabItemData() = default;

PXReportCrossTabItemData::~PXReportCrossTabItemData()
{
    // The source reads the model: it goes first.
    delete pivotDataSource;
    delete pivotModel;
}
