#ifndef PXREPORTSHAPEDATA_H
#define PXREPORTSHAPEDATA_H

#include <QBrush>
#include <QPen>
#include <QString>

#include "engine/items/pxreportitemdata.h"

// The data record shared by lines, rectangles and ellipses.
class PXReportShapeData : public PXReportItemData
{
public:
    PXReportShapeData() = default;

    double lineWidth = 0.2; // mm
    QPen pen;
    QBrush brush;           // paints nothing by default
    QString dynFillColor;
    QString dynLineColor;
    QString dynLineWidth;
};

#endif // PXREPORTSHAPEDATA_H
