/*
 * Presents an SqlType source without rows: moves and lookups fail, the size is 0, and only close()
 * reports success.
 */
#include "engine/pxreportsqldatasource.h"

PXReportSQLDataSource::PXReportSQLDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(SqlType);
    setSourceKind(StaticSource);
}

PXReportSQLDataSource::~PXReportSQLDataSource() = default;

bool PXReportSQLDataSource::open()
{
    return false;
}

bool PXReportSQLDataSource::close()
{
    setOpened(false);
    return true;
}

bool PXReportSQLDataSource::first()
{
    return false;
}

bool PXReportSQLDataSource::last()
{
    return false;
}

bool PXReportSQLDataSource::next()
{
    // Raised along with the false result, so that a caller watching the end flag stops as well as
    // one testing the result.
    eofFlag() = true;
    return false;
}

bool PXReportSQLDataSource::previous()
{
    bofFlag() = true;
    return false;
}

bool PXReportSQLDataSource::hasNext()
{
    return false;
}

bool PXReportSQLDataSource::seek(int)
{
    return false;
}

int PXReportSQLDataSource::size()
{
    return 0;
}

QVariant PXReportSQLDataSource::value(int, bool *ok, int)
{
    // The flag tells a failed lookup from a null value; a caller may pass no pointer.
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant PXReportSQLDataSource::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool PXReportSQLDataSource::isValid()
{
    return false;
}
