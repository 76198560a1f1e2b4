#ifndef PXREPORTGRAPHDATA_H
#define PXREPORTGRAPHDATA_H

#include "engine/items/pxreportitemdata.h"

// The data record of a graph item.
class PXReportGraphData : public PXReportItemData
{
public:
    PXReportGraphData() = default;
};

#endif // PXREPORTGRAPHDATA_H
