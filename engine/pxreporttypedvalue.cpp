/*
 * Keeps a named value with its type number, and translates between that number and the short type
 * names.
 */
#include "engine/pxreporttypedvalue.h"

#include "engine/pxreportutils.h"

namespace {

// A name's position is its type number, so the order must stay: "num" is 1, "cust" is 7.
const char *const dataTypeNames[] = {"txt", "num", "date", "datetime", "time", "bool", "img", "cust"};

} // namespace

PXReportTypedValue::PXReportTypedValue() = default;

PXReportTypedValue::PXReportTypedValue(int dataType)
    : m_dataType(dataType)
{
}

PXReportTypedValue::~PXReportTypedValue() = default;

void PXReportTypedValue::setValue(const QVariant &value, int dataType)
{
    m_value = value;
    m_dataType = dataType;
}

// Case is ignored, so "NUM" gives 1; an unknown name leaves the type as it was.
void PXReportTypedValue::setDataTypeByName(const QString &name)
{
    for (int i = 0; i < 8; ++i) {
        if (name.compare(QLatin1String(dataTypeNames[i]), Qt::CaseInsensitive) == 0) {
            m_dataType = i;
            return;
        }
    }
}

QString PXReportTypedValue::dataTypeName() const
{
    return dataTypeName(m_dataType);
}

QString PXReportTypedValue::dataTypeName(int dataType)
{
    // Type 7 and numbers outside the table share this answer, so 9 gives "cust", which reads back
    // as 7.
    if (dataType < 0 || dataType > 6)
        return QStringLiteral("cust");
    return QLatin1String(dataTypeNames[dataType]);
}

void PXReportTypedValue::setName(const QString &name)
{
    m_name = name == QLatin1String("%") ? randomString(5) : name;
}
