/*
 * Keeps a running aggregate over rows and publishes the result as the variable's typed value.
 * setInitialValue stores the start, reset loads it into the working state, update folds a row in
 * or takes it out, and repeatLast undoes or redoes the newest remembered row. The function in
 * force decides which of the accumulator, counter and value list is used, so it has to be set
 * before the start value and before any row.
 */
#include "engine/definition/pxreportvariable.h"

#include "engine/pxreportutils.h"

namespace {

// The position is the Function value, so the order must follow the enum.
const char *const functionNames[] = {"COUNT", "SUM", "AVERAGE", "STD", "MIN", "MAX"};
// The position is the Scope value, so the order must follow the enum.
const char *const scopeNames[] = {"REPORT", "PAGE", "GROUP"};

// The counter saturates: a start count taken from the document may already be at the limit.
int step(int counter, int sign)
{
    // Added as double, because the int sum would overflow at the largest int.
    return truncToInt(double(counter) + sign);
}

} // namespace

PXReportVariable::PXReportVariable()
    : PXReportTypedValue(Num)
{
}

void PXReportVariable::setFunctionByName(const QString &name)
{
    const QString upper = name.toUpper();
    // Set first, so a name that matches nothing leaves this default.
    m_function = Count;
    for (int i = 0; i < 6; ++i) {
        if (upper == QLatin1String(functionNames[i])) {
            m_function = i;
            break;
        }
    }
}

QString PXReportVariable::functionName(int function)
{
    // setFunction stores any int, so the index is checked before the table is read; other numbers
    // give a null string.
    if (function < 0 || function > 5)
        return QString();
    return QLatin1String(functionNames[function]);
}

void PXReportVariable::setScopeByName(const QString &name)
{
    const QString upper = name.toUpper();
    m_scope = ReportScope;
    for (int i = 0; i < 3; ++i) {
        if (upper == QLatin1String(scopeNames[i])) {
            m_scope = i;
            break;
        }
    }
}

void PXReportVariable::setInitialValue(double value)
{
    // Only the start that suits the function is kept and the other is zeroed, so changing the
    // function afterwards would start from 0.
    if (m_function == Count) {
        m_initialCount = truncToInt(value);
        m_initialValue = 0;
    } else {
        m_initialValue = value;
        m_initialCount = 0;
    }
}

double PXReportVariable::startValue() const
{
    return m_function == Count ? double(m_initialCount) : m_initialValue;
}

// The last remembered value is not cleared, so repeatLast still works with it.
void PXReportVariable::reset()
{
    const double start = startValue();
    m_accumulator = start;
    m_counter = truncToInt(start);
    m_values.clear();
    // Makes the first row replace the start value: MIN with start 0 and first row 5 gives 5, not
    // 0.
    m_hasExtreme = false;
    PXReportTypedValue::setValue(QVariant(start), dataType());
}

void PXReportVariable::update(const QVariant &value, int mode)
{
    const int sign = mode == Remove ? -1 : 1;
    // Text that is no number counts as 0, and still as a row.
    const double x = value.toDouble();
    QVariant result;

    switch (m_function) {
    case Count:
        m_counter = step(m_counter, sign);
        result = QVariant(m_counter);
        break;
    case Sum:
        m_accumulator += x * sign;
        result = QVariant(m_accumulator);
        break;
    case Average:
        m_counter = step(m_counter, sign);
        m_accumulator += x * sign;
        // Back at no rows the average is its start value, not 0 / 0.
        result = QVariant(m_counter == 0 ? startValue() : m_accumulator / m_counter);
        break;
    case Std:
        m_counter = step(m_counter, sign);
        m_accumulator += x * sign;
        if (mode == Remove) {
            // The newest sample goes, whatever value was passed, so rows must be taken out in
            // reverse order of adding.
            if (!m_values.isEmpty())
                m_values.removeLast();
        } else {
            m_values.append(x);
        }
        result = QVariant(standardDeviation(m_values));
        break;
    case Min:
    case Max:
        // An extreme cannot give a value back; taking the last row out leaves it as it is
        // (putting it back then changes nothing either).
        if (mode != Remove) {
            if (!m_hasExtreme || (m_function == Min ? x < m_accumulator : x > m_accumulator))
                m_accumulator = x;
            m_hasExtreme = true;
        }
        result = QVariant(m_accumulator);
        break;
    // An unknown function number leaves the published value as it is.
    default:
        result = PXReportTypedValue::value();
        break;
    }

    PXReportTypedValue::setValue(result, Num);
    if (mode == AddAndRemember)
        m_lastValue = value;
}

// With a SUM of 30 and last value 10, mode 1 gives 20 and mode 2 gives 30 again.
void PXReportVariable::repeatLast(int mode)
{
    update(m_lastValue, mode);
}

void PXReportVariable::setValue(double value)
{
    if (m_function == Count) {
        m_counter = truncToInt(value);
        PXReportTypedValue::setValue(QVariant(m_counter), Num);
    } else {
        m_accumulator = value;
        // Later rows then compete with the value set here: MIN set to 3 stays 3 when a row brings
        // 5.
        if (m_function == Min || m_function == Max)
            m_hasExtreme = true;
        PXReportTypedValue::setValue(QVariant(value), Num);
    }
}
