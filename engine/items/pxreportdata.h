#ifndef PXREPORTDATA_H
#define PXREPORTDATA_H

// Root of every item's data record.
class PXReportData
{
public:
    PXReportData() = default;
    PXReportData(const PXReportData &) = default;
    PXReportData &operator=(const PXReportData &) = default;
    virtual ~PXReportData() = default;
};

#endif // PXREPORTDATA_H
