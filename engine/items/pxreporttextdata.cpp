#include "engine/items/pxreporttextdata.h"

#include <QTextDocument>

PXReportTextData::PXReportTextData() : document(new QTextDocument)
{
}

PXReportTextData::~PXReportTextData()
{
    delete document;
}
