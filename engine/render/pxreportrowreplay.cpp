#include "engine/render/pxreportrowreplay.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVector>

struct PXReportRowReplay::Rows
{
    QSqlRecord record;
    QVector<QVector<QVariant>> values;
    // A driver that cannot tell a result's size keeps not telling it.
    bool sized = true;
};

namespace {

// Kept rows as a query result: the query's cursor, values and record work on them as on the
// database's result.
class ReplayedResult : public QSqlResult
{
public:
    ReplayedResult(const QSqlDriver *driver, QSharedPointer<const PXReportRowReplay::Rows> rows, bool forwardOnly)
        : QSqlResult(driver)
        , m_rows(std::move(rows))
    {
        setForwardOnly(forwardOnly);
        setSelect(true);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int column) override
    {
        const int row = at();
        if (row < 0 || row >= m_rows->values.size())
            return QVariant();
        return m_rows->values.at(row).value(column);
    }
    bool isNull(int column) override { return data(column).isNull(); }
    // The rows are the result of one statement: there is no other to run.
    bool reset(const QString &) override { return false; }
    bool fetch(int row) override
    {
        if (row < 0 || row >= m_rows->values.size())
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(m_rows->values.size() - 1); }
    int size() override { return m_rows->sized ? m_rows->values.size() : -1; }
    int numRowsAffected() override { return -1; }
    QSqlRecord record() const override { return m_rows->record; }

private:
    QSharedPointer<const PXReportRowReplay::Rows> m_rows;
};

} // namespace

PXReportRowReplay::PXReportRowReplay(int limit)
    : m_limit(limit)
{
}

PXReportRowReplay::~PXReportRowReplay() = default;

bool PXReportRowReplay::exec(QSqlQuery &query, const QString &statement, const PXReportDataSource *source)
{
    return run(query, statement, source, true);
}

bool PXReportRowReplay::execAhead(QSqlQuery &query, const QString &statement, const PXReportDataSource *source)
{
    return run(query, statement, source, false);
}

bool PXReportRowReplay::run(QSqlQuery &query, const QString &statement, const PXReportDataSource *source,
                            bool readAgain)
{
    const Key key(source, statement);
    QSharedPointer<const Rows> kept = m_rows.value(key);
    // Ahead of its source, a statement whose rows are too many to keep has nothing to run for.
    if (!kept && !readAgain && m_tooLarge.contains(key))
        return true;
    if (!kept) {
        // A query that replayed rows before goes to the database on a result of the driver again.
        if (dynamic_cast<const ReplayedResult *>(query.result())) {
            const bool forwardOnly = query.isForwardOnly();
            const QSql::NumericalPrecisionPolicy policy = query.numericalPrecisionPolicy();
            query = QSqlQuery(query.driver()->createResult());
            query.setForwardOnly(forwardOnly);
            query.setNumericalPrecisionPolicy(policy);
        }
        ++m_statementsRun;
        if (!query.exec(statement))
            return false;
        if (m_tooLarge.contains(key) || !query.isSelect())
            return true;
        auto rows = QSharedPointer<Rows>::create();
        rows->record = query.record();
        rows->sized = query.size() >= 0;
        const int columns = rows->record.count();
        int values = 0;
        while (query.next()) {
            values += qMax(1, columns);
            if (m_keptValues + values > m_limit)
                break;
            QVector<QVariant> row(columns);
            for (int i = 0; i < columns; ++i)
                row[i] = query.value(i);
            rows->values.append(row);
        }
        if (m_keptValues + values > m_limit) {
            // Too much to keep: the source reads this result, and every later one of the
            // statement, from the database (ahead of the source, nothing reads it now).
            m_tooLarge.insert(key);
            if (!readAgain)
                return true;
            ++m_statementsRun;
            return query.exec(statement);
        }
        m_keptValues += values;
        m_rows.insert(key, rows);
        kept = rows;
    }
    const QSql::NumericalPrecisionPolicy policy = query.numericalPrecisionPolicy();
    query = QSqlQuery(new ReplayedResult(query.driver(), kept, query.isForwardOnly()));
    query.setNumericalPrecisionPolicy(policy);
    return true;
}
