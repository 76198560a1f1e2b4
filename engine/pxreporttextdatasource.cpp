/*
 * Presents a TextType source without rows: its size is 0, and opening, moving and looking up all
 * fail.
 */
#include "engine/pxreporttextdatasource.h"

PXReportTextDataSource::PXReportTextDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(TextType);
    setSourceKind(StaticSource);
}

PXReportTextDataSource::~PXReportTextDataSource() = default;

bool PXReportTextDataSource::open()
{
    return false;
}

bool PXReportTextDataSource::close()
{
    setOpened(false);
    return true;
}

bool PXReportTextDataSource::first()
{
    return false;
}

bool PXReportTextDataSource::last()
{
    return false;
}

bool PXReportTextDataSource::next()
{
    // Even the first call marks the end, so a loop over the rows finishes without reading one.
    eofFlag() = true;
    return false;
}

bool PXReportTextDataSource::previous()
{
    bofFlag() = true;
    return false;
}

bool PXReportTextDataSource::hasNext()
{
    return false;
}

bool PXReportTextDataSource::seek(int)
{
    return false;
}

int PXReportTextDataSource::size()
{
    return 0;
}

QVariant PXReportTextDataSource::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant PXReportTextDataSource::value(const QString &, bool *ok, int)
{
    // Lookup by name fails as lookup by column number does: an invalid variant, with the flag
    // cleared when the caller passed one.
    if (ok)
        *ok = false;
    return QVariant();
}

bool PXReportTextDataSource::isValid()
{
    return false;
}
