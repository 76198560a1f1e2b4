#ifndef PXREPORTCROSSTABBORDER_H
#define PXREPORTCROSSTABBORDER_H

#include <QPen>

// One side of a cross-table cell: drawn only when enabled, width in millimetres.
struct PXReportCrossTabBorder
{
    QPen pen = QPen(Qt::black, 1, Qt::SolidLine);
    bool enabled = false;
    double width = 0.1;
};

#endif // PXREPORTCROSSTABBORDER_H
