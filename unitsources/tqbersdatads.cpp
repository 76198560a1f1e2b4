#include "unitsources/tqbersdatads.h"

#include "engine/pxreportdef.h"

TQBErsDataDs::TQBErsDataDs(PXReportDef *def) : PXReportDataSource(def)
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

TQBErsDataDs::~TQBErsDataDs() = default;

bool TQBErsDataDs::open()
{
    return false;
}

bool TQBErsDataDs::close()
{
    setOpened(false);
    return true;
}

bool TQBErsDataDs::first()
{
    return false;
}

bool TQBErsDataDs::last()
{
    return false;
}

bool TQBErsDataDs::next()
{
    eofFlag() = true;
    return false;
}

bool TQBErsDataDs::previous()
{
    bofFlag() = true;
    return false;
}

bool TQBErsDataDs::hasNext()
{
    return false;
}

bool TQBErsDataDs::seek(int)
{
    return false;
}

int TQBErsDataDs::size()
{
    return 0;
}

QVariant TQBErsDataDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant TQBErsDataDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool TQBErsDataDs::isValid()
{
    return false;
}
