/*
 * Follows the group value row by row: an equal value extends the current run, a different one
 * closes it and opens the next.
 */
#include "engine/definition/pxreportgroup.h"

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportsection.h"

const QString PXReportGroup::ConstantExpression = QStringLiteral("%CONST");
const QString PXReportGroup::NoValue = QStringLiteral("**CC**");

PXReportGroup::PXReportGroup(PXReportSection *detail, qint16 level)
    : m_detail(detail)
    , m_level(level)
    , m_currentValue(NoValue)
{
}

void PXReportGroup::setGroupExpression(const QString &expression)
{
    m_expression = expression == QLatin1String("0") ? ConstantExpression : expression;
}

int PXReportGroup::detailRow() const
{
    // -1 stands for no row, when the detail or its data source is not set.
    if (!m_detail)
        return -1;
    PXReportDataSource *source = m_detail->dataSource();
    return source ? source->currentRow() : -1;
}

void PXReportGroup::update(const QString &value)
{
    m_changed = value != m_currentValue;
    if (!m_changed) {
        m_lastValue = value;
        m_lastRow = detailRow();
        ++m_count;
    } else {
        // The old run is saved before its fields are overwritten. With A, A, B on rows 0 to 2, the
        // third update keeps rows 0 and 1 as previous and starts at row 2.
        m_previousStartRow = m_startRow;
        m_previousLastRow = m_lastRow;
        m_previousRunValue = m_runValue;
        m_previousLastValue = m_lastValue;
        m_runValue = value;
        m_startRow = detailRow();
        m_count = 1;
    }
    m_currentValue = value;
}

void PXReportGroup::reset()
{
    m_currentValue = NoValue;
    m_changed = true;
    m_runValue.clear();
    m_lastValue.clear();
    m_count = 0;
}
