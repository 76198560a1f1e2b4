/*
 * Keeps a column's three texts as given and defines the virtual destructor out of line.
 */
#include "engine/datasources/pxreportdatafieldinfo.h"

PXReportDataFieldInfo::PXReportDataFieldInfo(const QString &name, const QString &description, const QString &extra)
    : m_name(name), m_description(description), m_extra(extra)
{
}

PXReportDataFieldInfo::~PXReportDataFieldInfo() = default;
