#ifndef PXREPORTCROSSTABITEMDATA_H
#define PXREPORTCROSSTABITEMDATA_H

#include <QString>
#include <QStringList>

#include "engine/items/pxreportitemdata.h"
#include "engine/items/pxreporttableframe.h"

class PXReportItemModelDataSource;
class PXReportPivotTableModel;

// The data record of a cross-table item. Lengths are in millimetres. The pivot model and its data
// source exist only while a pivot paint runs; the record owns them.
class PXReportCrossTabItemData : public PXReportItemData, public PXReportTableFrame
{
public:
    PXReportCrossTabItemData();
    ~PXReportCrossTabItemData() override;

    double colWidth = 24;
    double rowHeight = 7;
    bool showColHeader = true;
    bool showRowHeader = true;
    bool showBottomSummary = true;
    bool showSideSummary = true;
    bool breakTable = true;
    bool isPivot = false;
    bool ptSort = false;
    qint16 ptAgg = 1;
    PXReportItemModelDataSource *pivotDataSource = nullptr;
    PXReportPivotTableModel *pivotModel = nullptr;
    QString columnTitleSource;
    QString ptRow;
    QString ptColumn;
    QString ptValue;
};

#endif // PXREPORTCROSSTABITEMDATA_H
