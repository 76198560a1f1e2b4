#ifndef PXREPORTBARCODEITEM_H
#define PXREPORTBARCODEITEM_H

#include "engine/items/pxreportitem.h"

// A barcode symbol of a text, encoded by zint.
class PXReportBarcodeItem : public PXReportItem
{
public:
    explicit PXReportBarcodeItem(PXReportDef *def, QGraphicsItem *parent = nullptr);
    ~PXReportBarcodeItem() override;

    bool read(PXReportXMLReader *reader) override;
};

#endif // PXREPORTBARCODEITEM_H
