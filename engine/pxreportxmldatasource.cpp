/*
 * Answers the data source interface as an empty set: opening, moving and reading a value all fail,
 * and the size is 0.
 */
#include "engine/pxreportxmldatasource.h"

PXReportXMLDataSource::PXReportXMLDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(XmlType);
    setSourceKind(StaticSource);
}

PXReportXMLDataSource::~PXReportXMLDataSource() = default;

bool PXReportXMLDataSource::open()
{
    return false;
}

bool PXReportXMLDataSource::close()
{
    // Closing succeeds even when no open came before it.
    setOpened(false);
    return true;
}

bool PXReportXMLDataSource::first()
{
    return false;
}

bool PXReportXMLDataSource::last()
{
    return false;
}

bool PXReportXMLDataSource::next()
{
    // Set although there are no rows, so a loop that tests the flag instead of the result also
    // ends.
    eofFlag() = true;
    return false;
}

bool PXReportXMLDataSource::previous()
{
    bofFlag() = true;
    return false;
}

bool PXReportXMLDataSource::hasNext()
{
    return false;
}

bool PXReportXMLDataSource::seek(int)
{
    return false;
}

int PXReportXMLDataSource::size()
{
    return 0;
}

QVariant PXReportXMLDataSource::value(int, bool *ok, int)
{
    // ok may be null; when given, it tells failure apart from a value that is merely invalid.
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant PXReportXMLDataSource::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool PXReportXMLDataSource::isValid()
{
    return false;
}
