#ifndef PXREPORTTYPEDVALUE_H
#define PXREPORTTYPEDVALUE_H

#include <QString>
#include <QVariant>

// A value with the data type the report gives it, and a name (an item's or a variable's id).
class PXReportTypedValue
{
public:
    enum DataType { Txt = 0, Num = 1, Date = 2, DateTime = 3, Time = 4, Bool = 5, Img = 6, Cust = 7 };

    PXReportTypedValue();
    explicit PXReportTypedValue(int dataType);
    virtual ~PXReportTypedValue();
    PXReportTypedValue(const PXReportTypedValue &) = default;
    PXReportTypedValue &operator=(const PXReportTypedValue &) = default;

    QVariant value() const { return m_value; }
    void setValue(const QVariant &value, int dataType);

    int dataType() const { return m_dataType; }
    void setDataType(int dataType) { m_dataType = dataType; }
    // txt num date datetime time bool img cust, any letter case; other names change nothing.
    void setDataTypeByName(const QString &name);
    QString dataTypeName() const;
    static QString dataTypeName(int dataType);

    QString name() const { return m_name; }
    // "%" gives a random five-character name.
    void setName(const QString &name);

private:
    QVariant m_value;
    int m_dataType = Cust;
    QString m_name = QStringLiteral("0");
};

#endif // PXREPORTTYPEDVALUE_H
