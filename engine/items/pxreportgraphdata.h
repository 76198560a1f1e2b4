#ifndef PXREPORTGRAPHDATA_H
#define PXREPORTGRAPHDATA_H

#include <QString>

#include "engine/items/pxreportitemdata.h"

// The data record of a graph item: the definition's text for the renderer and the renderer's class id.
class PXReportGraphData : public PXReportItemData
{
public:
    PXReportGraphData() = default;

    QString graphText;
    QString classID = QStringLiteral("none");
};

#endif // PXREPORTGRAPHDATA_H
