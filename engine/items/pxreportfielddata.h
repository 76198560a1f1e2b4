#ifndef PXREPORTFIELDDATA_H
#define PXREPORTFIELDDATA_H

#include "engine/items/pxreportlabeldata.h"

class PXReportDataSource;

// The data record of a field item: a label whose text comes from data.
class PXReportFieldData : public PXReportLabelData
{
public:
    PXReportFieldData() = default;

    qint32 precision = -1;
    qint32 numwidth = 0;
    char format = 'f';
    bool localized = false;
    bool blankifzero = false;
    bool formatting = false;
    qint32 numChars = 0;
    // The evaluator's look-up of the field's column, kept for the run.
    PXReportDataSource *cachedDataSource = nullptr;
    int cachedColumn = -1;
    int cachedRole = -1;
    QString dateFormat;
    QString arg;
};

#endif // PXREPORTFIELDDATA_H
