#ifndef PXREPORTTABLEITEMDATA_H
#define PXREPORTTABLEITEMDATA_H

#include <QList>
#include <QString>

#include "engine/items/pxreportitemdata.h"
#include "engine/items/pxreporttableframe.h"

class QAbstractItemModel;
class QAbstractItemView;

// The data record of a table item. The model and the view are the application's (not owned);
// cellSpacing and defaultPixelRowHeight are in view pixels, the rest of the lengths in millimetres.
class PXReportTableItemData : public PXReportItemData, public PXReportTableFrame
{
public:
    PXReportTableItemData() = default;

    int defaultPixelRowHeight = 25;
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
