#include "unitsources/tqcersdataddds.h"

#include "engine/pxreportdef.h"

TQCErsDatadDs::TQCErsDatadDs(PXReportDef *def) : PXReportDataSource(def)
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

TQCErsDatadDs::~TQCErsDatadDs() = default;

bool TQCErsDatadDs::open()
{
    return false;
}

bool TQCErsDatadDs::close()
{
    setOpened(false);
    return true;
}

bool TQCErsDatadDs::first()
{
    return false;
}

bool TQCErsDatadDs::last()
{
    return false;
}

bool TQCErsDatadDs::next()
{
    eofFlag() = true;
    return false;
}

bool TQCErsDatadDs::previous()
{
    bofFlag() = true;
    return false;
}

bool TQCErsDatadDs::hasNext()
{
    return false;
}

bool TQCErsDatadDs::seek(int)
{
    return false;
}

int TQCErsDatadDs::size()
{
    return 0;
}

QVariant TQCErsDatadDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant TQCErsDatadDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool TQCErsDatadDs::isValid()
{
    return false;
}
