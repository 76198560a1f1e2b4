#include "unitsources/tqbtstdatads.h"

#include "engine/pxreportdef.h"

TQBTstDataDs::TQBTstDataDs(PXReportDef *def) : PXReportDataSource(def)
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

TQBTstDataDs::~TQBTstDataDs() = default;

bool TQBTstDataDs::open()
{
    return false;
}

bool TQBTstDataDs::close()
{
    setOpened(false);
    return true;
}

bool TQBTstDataDs::first()
{
    return false;
}

bool TQBTstDataDs::last()
{
    return false;
}

bool TQBTstDataDs::next()
{
    eofFlag() = true;
    return false;
}

bool TQBTstDataDs::previous()
{
    bofFlag() = true;
    return false;
}

bool TQBTstDataDs::hasNext()
{
    return false;
}

bool TQBTstDataDs::seek(int)
{
    return false;
}

int TQBTstDataDs::size()
{
    return 0;
}

QVariant TQBTstDataDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant TQBTstDataDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool TQBTstDataDs::isValid()
{
    return false;
}
