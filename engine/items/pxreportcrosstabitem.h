#ifndef PXREPORTCROSSTABITEM_H
#define PXREPORTCROSSTABITEM_H

#include "engine/items/pxreportitem.h"

// A pivot table of a data source's rows.
class PXReportCrossTabItem : public PXReportItem
{
public:
    explicit PXReportCrossTabItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportCrossTabItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTCROSSTABITEM_H
