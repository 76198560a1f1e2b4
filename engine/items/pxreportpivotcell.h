#ifndef PXREPORTPIVOTCELL_H
#define PXREPORTPIVOTCELL_H

// One cell of a pivot table: the folded value and how many values went into it.
struct PXReportPivotCell
{
    double value = 0;
    int count = 0;
};

#endif // PXREPORTPIVOTCELL_H
