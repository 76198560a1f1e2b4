#include "unitsources/tqbexpcodesds.h"

#include "engine/pxreportdef.h"

TQBExpCodesDs::TQBExpCodesDs(PXReportDef *def) : PXReportDataSource(def)
{
    setDataSourceType(CustomType);
    setSourceKind(StaticSource);
    currentRowRef() = 0;
    if (def)
        m_connectionName = def->connectionName();
    if (m_connectionName.isEmpty())
        m_connectionName = QStringLiteral("QMG");
}

TQBExpCodesDs::~TQBExpCodesDs() = default;

bool TQBExpCodesDs::open()
{
    return false;
}

bool TQBExpCodesDs::close()
{
    setOpened(false);
    return true;
}

bool TQBExpCodesDs::first()
{
    return false;
}

bool TQBExpCodesDs::last()
{
    return false;
}

bool TQBExpCodesDs::next()
{
    eofFlag() = true;
    return false;
}

bool TQBExpCodesDs::previous()
{
    bofFlag() = true;
    return false;
}

bool TQBExpCodesDs::hasNext()
{
    return false;
}

bool TQBExpCodesDs::seek(int)
{
    return false;
}

int TQBExpCodesDs::size()
{
    return 0;
}

QVariant TQBExpCodesDs::value(int, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

QVariant TQBExpCodesDs::value(const QString &, bool *ok, int)
{
    if (ok)
        *ok = false;
    return QVariant();
}

bool TQBExpCodesDs::isValid()
{
    return false;
}

QVariant TQBExpCodesDs::userFunction(const QVariant &value, const QString &functionName)
{
    if (functionName != QLatin1String("ExpCodesWithLineBreaks") || value.userType() != QMetaType::QString)
        return QVariant();
    QString text = value.toString();
    text.replace(QLatin1String(". "), QLatin1String(".\\u000d\\u000a"));
    return text;
}
