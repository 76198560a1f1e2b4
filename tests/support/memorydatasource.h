#ifndef MEMORYDATASOURCE_H
#define MEMORYDATASOURCE_H

// A data source of rows held in memory, for engine tests that exercise the render loop without a
// database. It implements the whole contract the director and the evaluator use. Give it to the
// facade's definition before the run (PXReport::reportDef()->addDataSource); a "custom" datasource
// element of the same id in the definition then reuses it, and it survives the clearing of the
// definition around every run.
//
// Header only (the test support library carries no Gui code); include it from engine tests.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreporterror.h"

class MemoryDataSource : public PXReportDataSource
{
public:
    MemoryDataSource(const QString &id, const QStringList &columns, const QList<QVariantList> &rows,
                     QObject *parent = nullptr)
        : PXReportDataSource(parent)
        , m_columns(columns)
        , m_rows(rows)
    {
        setId(id);
        setDataSourceType(CustomType);
    }

    // Open number n (1-based) fails with this message in the error record; 0: never.
    void failOpen(int n, const QString &message)
    {
        m_failOpenAt = n;
        m_failMessage = message;
    }
    // next() always finds another record (the row stays on the last one).
    void setEndless(bool on) { m_endless = on; }
    // rowCount() answers -1 (not known), as forward-only sources do.
    void setCountUnknown(bool on) { m_countUnknown = on; }
    // previous() always fails, as with sources that read forward only.
    void setCanStepBack(bool on) { m_canStepBack = on; }
    void setParameter(const QString &name, const QVariant &value) { m_parameters.insert(name, value); }
    void setRows(const QList<QVariantList> &rows) { m_rows = rows; }

    int openCount() const { return m_openCount; }
    int closeCount() const { return m_closeCount; }
    int nextCount() const { return m_nextCount; }

    int rowCount() override { return m_countUnknown ? -1 : m_rows.size(); }
    int columnCount() override { return m_columns.size(); }
    QString columnName(int i) override { return m_columns.value(i); }

    bool open() override
    {
        ++m_openCount;
        if (m_failOpenAt > 0 && m_openCount == m_failOpenAt) {
            if (errorRecord())
                errorRecord()->setError(m_failMessage, -1);
            return false;
        }
        currentRowRef() = 0;
        setOpened(true);
        return true;
    }
    bool close() override
    {
        ++m_closeCount;
        setOpened(false);
        return true;
    }
    bool first() override { return seek(0); }
    bool last() override { return seek(m_rows.size() - 1); }
    bool next() override
    {
        ++m_nextCount;
        if (m_endless)
            return !m_rows.isEmpty();
        if (currentRow() + 1 >= m_rows.size()) {
            eofFlag() = true;
            return false;
        }
        ++currentRowRef();
        return true;
    }
    bool previous() override
    {
        if (!m_canStepBack || currentRow() <= 0) {
            bofFlag() = true;
            return false;
        }
        --currentRowRef();
        return true;
    }
    bool hasNext() override { return m_endless || currentRow() + 1 < m_rows.size(); }
    bool seek(int row) override
    {
        if (row < 0 || row >= m_rows.size())
            return false;
        currentRowRef() = row;
        bofFlag() = false;
        eofFlag() = false;
        return true;
    }
    int size() override { return m_rows.size(); }
    bool update() override
    {
        PXReportDataSource::update();
        return true;
    }
    QVariant value(int column, bool *ok = nullptr, int = -1) override
    {
        const bool valid = currentRow() >= 0 && currentRow() < m_rows.size() && column >= 0
            && column < m_rows.at(currentRow()).size();
        if (ok)
            *ok = valid;
        return valid ? m_rows.at(currentRow()).at(column) : QVariant();
    }
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override
    {
        return value(m_columns.indexOf(column), ok, role);
    }
    bool isValid() override { return isOpened(); }
    bool hasParameters() override { return !m_parameters.isEmpty(); }
    QHash<QString, QVariant> &parameters() override { return m_parameters; }

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    QHash<QString, QVariant> m_parameters;
    int m_failOpenAt = 0;
    QString m_failMessage;
    bool m_endless = false;
    bool m_countUnknown = false;
    bool m_canStepBack = true;
    int m_openCount = 0;
    int m_closeCount = 0;
    int m_nextCount = 0;
};

#endif // MEMORYDATASOURCE_H
