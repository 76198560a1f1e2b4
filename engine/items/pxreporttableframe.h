#ifndef PXREPORTTABLEFRAME_H
#define PXREPORTTABLEFRAME_H

class PXReportDataSource;
class PXReportDef;
class PXReportXMLReader;

// What the table and the cross-table items read alike: their data source and the spacing and
// margins around their cells (in the units each item's record names).
struct PXReportTableFrame
{
    // The attributes the element has; the others keep their values.
    void readFrame(PXReportXMLReader *reader, PXReportDef *def);

    double tableSpacing = 0;
    double cellPadding = 0;
    double cellSpacing = 0;
    double leftMargin = 0;
    double rightMargin = 0;
    double topMargin = 0;
    double bottomMargin = 0;
    PXReportDataSource *dataSource = nullptr;
};

#endif // PXREPORTTABLEFRAME_H
