/*
 * Copies the frame attributes of the reader's current element into the struct, looking up the data
 * source by name in the report definition.
 */
#include "engine/items/pxreporttableframe.h"

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportxmlreader.h"

void PXReportTableFrame::readFrame(PXReportXMLReader *reader, PXReportDef *def)
{
    const auto readReal = [reader](const char *name, double &field) {
        if (reader->isAttrib(QLatin1String(name)))
            field = reader->attribToReal(QLatin1String(name));
    };
    // Without a definition the name cannot be resolved, and a source set earlier is replaced by
    // null.
    if (reader->isAttrib(QLatin1String("datasource")))
        dataSource = def ? def->dataSource(reader->attribToString(QStringLiteral("datasource"))) : nullptr;
    readReal("tableSpacing", tableSpacing);
    readReal("cellPadding", cellPadding);
    readReal("cellSpacing", cellSpacing);
    readReal("leftMargin", leftMargin);
    readReal("rightMargin", rightMargin);
    readReal("topMargin", topMargin);
    readReal("bottomMargin", bottomMargin);
}
