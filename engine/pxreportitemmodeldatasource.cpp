/*
 * A data source without rows: open() and the navigation calls return false, size() is 0 and
 * value() gives an invalid QVariant.
 */
#include "engine/pxreportitemmodeldatasource.h"

PXReportItemModelDataSource::PXReportItemModelDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(ModelType);
    setSourceKind(StaticSource);
}

PXReportItemModelDataSource::~PXReportItemModelDataSource() = default;

bool PXReportItemModelDataSource::open()
{
    return false;
}

bool PXReportItemModelDataSource::close()
{
    // Succeeds although open() never does, so closing an unopened source is no error.
    setOpened(false);
    return true;
}

bool PXReportItemModelDataSource::first()
{
    return false;
}

bool PXReportItemModelDataSource::last()
{
    return false;
}

bool PXReportItemModelDataSource::next()
{
    // Set before failing, so a loop that tests the end flag instead of the result also stops.
    eofFlag() = true;
    return false;
}

bool PXReportItemModelDataSource::previous()
{
    bofFlag() = true;
    return false;
}

bool PXReportItemModelDataSource::hasNext()
{
    return false;
}

bool PXReportItemModelDataSource::seek(int)
{
    return false;
}

int PXReportItemModelDataSource::size()
{
    return 0;
}

QVariant PXReportItemModelDataSource::value(int, bool *ok, int)
{
    // ok may be null; when given, false tells a missing value from a field that is null.
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant PXReportItemModelDataSource::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool PXReportItemModelDataSource::isValid()
{
    return false;
}
