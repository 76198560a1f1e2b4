#ifndef PXREPORTTABLEITEMDATA_H
#define PXREPORTTABLEITEMDATA_H

#include <QList>
#include <QString>

#include "engine/items/pxreportitemdata.h"

class PXReportDataSource;
class QAbstractItemModel;
class QAbstractItemView;

// The data record of a table item. The model and the view are the application's (not owned);
// cellSpacing and defaultPixelRowHeight are in view pixels, the rest of the lengths in millimetres.
class PXReportTableItemData : public PXReportItemData
{
public:
    PXReportTableItemData() = default;

    double tableSpacing = 0;
    double cellPadding = 0;
    double cellSpacing = 0;
    double leftMargin = 0;
    double rightMargin = 0;
    double topMargin = 0;
    double bottomMargin = 0;
    int defaultPixelRowHeight = 25;
    PXReportDataSource *dataSource = nullptr;
    QAbstractItemModel *model = nullptr;
    // A QTableView or a QTreeView.
    QAbstractItemView *view = nullptr;
    bool showHeaderH = true;
    bool showHeaderV = true;
    bool elidedMode = false;
    bool showBorder = true;
    bool forcedAspectRatio = false;
    QString modelId;
    QString viewId;
    QList<int> hiddenRows;
    QList<int> hiddenCols;
};

#endif // PXREPORTTABLEITEMDATA_H
