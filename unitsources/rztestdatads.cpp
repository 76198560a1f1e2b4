#include "unitsources/rztestdatads.h"

#include "engine/pxreportdef.h"

RZTestDataDs::RZTestDataDs(PXReportDef *def) : PXReportDataSource(def)
{
    setDataSourceType(CustomType);
    setSourceKind(StaticSource);
    if (def) {
        m_serverID = def->serverID();
        m_dataKey = def->dataKey();
        m_connectionName = def->connectionName();
    }
    currentRowRef() = 0;
    if (m_connectionName.isEmpty())
        m_connectionName = QStringLiteral("QMG");
}

RZTestDataDs::~RZTestDataDs() = default;

bool RZTestDataDs::open()
{
    return false;
}

bool RZTestDataDs::close()
{
    setOpened(false);
    return true;
}

bool RZTestDataDs::first()
{
    return false;
}

bool RZTestDataDs::last()
{
    return false;
}

bool RZTestDataDs::next()
{
    eofFlag() = true;
    return false;
}

bool RZTestDataDs::previous()
{
    bofFlag() = true;
    return false;
}

bool RZTestDataDs::hasNext()
{
    return false;
}

bool RZTestDataDs::seek(int)
{
    return false;
}

int RZTestDataDs::size()
{
    return 0;
}

QVariant RZTestDataDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant RZTestDataDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool RZTestDataDs::isValid()
{
    return false;
}
