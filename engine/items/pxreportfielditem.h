#ifndef PXREPORTFIELDITEM_H
#define PXREPORTFIELDITEM_H

#include "engine/items/pxreportlabelitem.h"

// A label whose text is a formatted value from data, a parameter, a variable or an expression.
class PXReportFieldItem : public PXReportLabelItem
{
public:
    explicit PXReportFieldItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportFieldItem() override;
};

#endif // PXREPORTFIELDITEM_H
