#include "unitsources/rzwipedatads.h"

#include "engine/pxreportdef.h"

RZWipeDataDs::RZWipeDataDs(PXReportDef *def) : PXReportDataSource(def)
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

RZWipeDataDs::~RZWipeDataDs() = default;

bool RZWipeDataDs::open()
{
    return false;
}

bool RZWipeDataDs::close()
{
    setOpened(false);
    return true;
}

bool RZWipeDataDs::first()
{
    return false;
}

bool RZWipeDataDs::last()
{
    return false;
}

bool RZWipeDataDs::next()
{
    eofFlag() = true;
    return false;
}

bool RZWipeDataDs::previous()
{
    bofFlag() = true;
    return false;
}

bool RZWipeDataDs::hasNext()
{
    return false;
}

bool RZWipeDataDs::seek(int)
{
    return false;
}

int RZWipeDataDs::size()
{
    return 0;
}

QVariant RZWipeDataDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant RZWipeDataDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool RZWipeDataDs::isValid()
{
    return false;
}
