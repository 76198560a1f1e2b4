#include "engine/items/pxreportfielditem.h"

#include "engine/items/pxreportfielddata.h"

PXReportFieldItem::PXReportFieldItem(PXReportDef *def, QGraphicsItem *parent) : PXReportLabelItem(FieldType, def, parent)
{
    setItemData(new PXReportFieldData, def, FieldType, QStringLiteral("field"));
    // A field shows a data-source column unless its element says otherwise.
    itemData()->resource = PXReportItemData::DataSource;
    itemData()->value.setDataType(PXReportTypedValue::Txt);
}

PXReportFieldItem::~PXReportFieldItem() = default;
