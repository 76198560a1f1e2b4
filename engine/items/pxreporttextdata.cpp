#include "engine/items/pxreporttextdata.h"

#include "engine/pxreporttextlayout.h"

// Items are made where definitions are read, on report workers: their documents too are made and
// deleted where documents are used.
PXReportTextData::PXReportTextData() : document(PXReportTextLayout::instance().createDocument().release())
{
}

PXReportTextData::~PXReportTextData()
{
    PXReportTextLayout::instance().deleteDocument(document);
}
