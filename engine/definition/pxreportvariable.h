#ifndef PXREPORTVARIABLE_H
#define PXREPORTVARIABLE_H

#include <QList>
#include <QString>
#include <QVariant>

#include "engine/pxreporttypedvalue.h"

class PXReportDataSource;

// A report variable: the count, sum, average, population deviation, minimum or maximum of an
// expression over data rows. Its name is its id; its value is numeric.
class PXReportVariable : public PXReportTypedValue
{
public:
    enum Function { Count = 0, Sum = 1, Average = 2, Std = 3, Min = 4, Max = 5 };
    enum Scope { ReportScope = 0, PageScope = 1, GroupScope = 2 };
    // update modes
    enum { AddAndRemember = 0, Remove = 1, Add = 2 };

    PXReportVariable();

    QString id() const { return name(); }

    int function() const { return m_function; }
    void setFunction(int function) { m_function = function; }
    // COUNT SUM AVERAGE STD MIN MAX in any letter case; anything else COUNT.
    void setFunctionByName(const QString &name);
    static QString functionName(int function);
    int scope() const { return m_scope; }
    void setScope(int scope) { m_scope = scope; }
    // REPORT PAGE GROUP in any letter case; anything else REPORT.
    void setScopeByName(const QString &name);

    // For COUNT the start count (cut to an integer), for the others the start value; set the
    // function first.
    void setInitialValue(double value);
    double initialValue() const { return m_initialValue; }
    int initialCount() const { return m_initialCount; }

    PXReportDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(PXReportDataSource *dataSource) { m_dataSource = dataSource; }
    QString expression() const { return m_expression; }
    void setExpression(const QString &expression) { m_expression = expression; }

    double accumulator() const { return m_accumulator; }
    int counter() const { return m_counter; }
    QList<double> values() const { return m_values; }
    QVariant lastValue() const { return m_lastValue; }

    // Back to the start values.
    void reset();
    // Mode 0 adds the value and remembers it as the last one, mode 1 takes a value out, any other
    // mode adds without remembering.
    void update(const QVariant &value, int mode = AddAndRemember);
    // update with the last value: mode 1 takes the last row's contribution out, 2 puts it back.
    void repeatLast(int mode);
    // Sets the value directly (label scripts).
    void setValue(double value);
    using PXReportTypedValue::setValue;

private:
    double startValue() const;

    int m_function = Count;
    int m_scope = ReportScope;
    PXReportDataSource *m_dataSource = nullptr;
    QString m_expression;
    double m_accumulator = 0;
    int m_counter = 0;
    QList<double> m_values;
    double m_initialValue = 0;
    int m_initialCount = 0;
    QVariant m_lastValue;
    // MIN and MAX hold a value only once they were given one.
    bool m_hasExtreme = false;
};

#endif // PXREPORTVARIABLE_H
