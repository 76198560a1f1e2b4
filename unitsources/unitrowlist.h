#ifndef UNITROWLIST_H
#define UNITROWLIST_H

#include <QVector>

#include "engine/pxreportdatasource.h"

// The rows of a unit data source and the navigation over them, which all the unit data sources
// share. The cursor is the source's own (current row, begin- and end-of-data flags); the list keeps
// the rows by value, so clearing it releases them.
//
//     UnitRowList<ErsDataRow> m_rows{*this};
//     bool first() override { return m_rows.first(); }
//     const ErsDataRow *row = m_rows.current();   // null when no row is current
template <typename Row>
class UnitRowList
{
public:
    explicit UnitRowList(PXReportDataSource &source) : m_source(source) {}
    UnitRowList(const UnitRowList &) = delete;
    UnitRowList &operator=(const UnitRowList &) = delete;

    void clear() { m_rows.clear(); }
    void append(const Row &row) { m_rows.append(row); }
    int size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const QVector<Row> &rows() const { return m_rows; }
    const Row &at(int i) const { return m_rows.at(i); }

    // The source's current row, or null when there is none at its index.
    const Row *current() const
    {
        const int row = m_source.currentRow();
        return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
    }

    // Row 0, also with no rows.
    bool first()
    {
        m_source.currentRowRef() = 0;
        return true;
    }
    // The last row; -1 with no rows.
    bool last()
    {
        m_source.currentRowRef() = m_rows.size() - 1;
        return true;
    }
    // One row on, clearing the begin-of-data flag; at the end the row stays and end-of-data is set.
    bool next()
    {
        const int row = m_source.currentRow() + 1;
        if (row >= 0 && row < m_rows.size()) {
            m_source.currentRowRef() = row;
            m_source.bofFlag() = false;
            return true;
        }
        m_source.eofFlag() = true;
        return false;
    }
    // One row back; on row 0 (or before it) the row becomes 0 and begin-of-data is set.
    bool previous()
    {
        if (m_source.currentRow() > 0) {
            --m_source.currentRowRef();
            return true;
        }
        m_source.currentRowRef() = 0;
        m_source.bofFlag() = true;
        return false;
    }
    bool hasNext() const { return m_source.currentRow() < m_rows.size() - 1; }
    // -1 means row 0; a row at or beyond the end leaves the cursor on the last row and fails. Other
    // negative rows fail and leave the cursor where it was.
    bool seek(int row)
    {
        if (row == -1) {
            m_source.currentRowRef() = 0;
            return true;
        }
        if (row < 0)
            return false;
        if (row < m_rows.size()) {
            m_source.currentRowRef() = row;
            return true;
        }
        m_source.currentRowRef() = m_rows.size() - 1;
        return false;
    }
    // Marks the source closed on row 0; the rows stay until the next open or update.
    bool close()
    {
        m_source.currentRowRef() = 0;
        m_source.setOpened(false);
        return true;
    }

private:
    PXReportDataSource &m_source;
    QVector<Row> m_rows;
};

#endif // UNITROWLIST_H
