/*
 * Presents a ListType source without rows: every move and lookup fails, the size is 0, and only
 * close() reports success.
 */
#include "engine/pxreportstringlistdatasource.h"

PXReportStringListDataSource::PXReportStringListDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(ListType);
    setSourceKind(StaticSource);
}

PXReportStringListDataSource::~PXReportStringListDataSource() = default;

bool PXReportStringListDataSource::open()
{
    return false;
}

bool PXReportStringListDataSource::close()
{
    // Needs no earlier successful open(): the flag is cleared and the result is true either way.
    setOpened(false);
    return true;
}

bool PXReportStringListDataSource::first()
{
    return false;
}

bool PXReportStringListDataSource::last()
{
    return false;
}

bool PXReportStringListDataSource::next()
{
    eofFlag() = true;
    return false;
}

bool PXReportStringListDataSource::previous()
{
    // Stepping back marks the start just as next() marks the end; first(), last() and seek() leave
    // both flags alone.
    bofFlag() = true;
    return false;
}

bool PXReportStringListDataSource::hasNext()
{
    return false;
}

bool PXReportStringListDataSource::seek(int)
{
    return false;
}

int PXReportStringListDataSource::size()
{
    return 0;
}

QVariant PXReportStringListDataSource::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant PXReportStringListDataSource::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool PXReportStringListDataSource::isValid()
{
    return false;
}
