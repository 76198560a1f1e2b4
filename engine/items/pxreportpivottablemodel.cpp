/*
 * Collects triples into a grid in which a key's position in its list is its row or column number,
 * and each cell keeps a running fold and a count. addValue() folds according to the aggregation
 * and data() derives the shown figure from the same setting, so it has to be chosen before the
 * first value arrives. Keys are only appended, so the indexes that serve as map keys keep their
 * meaning.
 */
#include "engine/items/pxreportpivottablemodel.h"

PXReportPivotTableModel::PXReportPivotTableModel(QObject *parent) : QAbstractItemModel(parent)
{
}

PXReportPivotTableModel::~PXReportPivotTableModel() = default;

int PXReportPivotTableModel::findOrAppend(QList<QVariant> &keys, const QVariant &key)
{
    // A linear search by equality: keys keep the order in which they first appeared, and each
    // lookup gets slower as the list grows.
    const int found = keys.indexOf(key);
    if (found >= 0)
        return found;
    keys.append(key);
    return keys.size() - 1;
}

bool PXReportPivotTableModel::addValue(const QVariant &rowKey, const QVariant &columnKey, double value)
{
    const int row = findOrAppend(m_rowKeys, rowKey);
    const int column = findOrAppend(m_columnKeys, columnKey);
    const QModelIndex cellIndex = index(row, column);

    auto it = m_cells.find(cellIndex);
    if (it == m_cells.end()) {
        // The first value is stored as it is, so a minimum of positive values does not start from
        // 0.
        m_cells.insert(cellIndex, PXReportPivotCell{value, 1});
        return true;
    }
    PXReportPivotCell &cell = it.value();
    cell.count += 1;
    switch (m_aggregation) {
    case Minimum:
        // The negated test is also true when either side is NaN; the new value is then taken.
        if (!(cell.value <= value))
            cell.value = value;
        break;
    case Maximum:
        if (!(cell.value > value))
            cell.value = value;
        break;
    default:
        // Count and Average sum here too: 4, 6 and 11 leave value 21 and count 3, which data()
        // shows as 3 or as 7.
        cell.value += value;
        break;
    }
    return true;
}

bool PXReportPivotTableModel::isInRange(const QModelIndex &index) const
{
    // With no keys the limit is -1, so even row 0 is refused.
    return index.row() <= m_rowKeys.size() - 1 && index.column() <= m_columnKeys.size() - 1;
}

QModelIndex PXReportPivotTableModel::index(int row, int column, const QModelIndex &) const
{
    return createIndex(row, column);
}

QModelIndex PXReportPivotTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PXReportPivotTableModel::rowCount(const QModelIndex &) const
{
    return m_rowKeys.size();
}

int PXReportPivotTableModel::columnCount(const QModelIndex &) const
{
    return m_columnKeys.size();
}

QVariant PXReportPivotTableModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !isInRange(index))
        return QVariant();
    // A row and column pair that received no value yields a default cell, shown as 0; Average
    // tests the count to avoid dividing by zero.
    const PXReportPivotCell cell = m_cells.value(index);
    switch (m_aggregation) {
    case Count:
        return cell.count;
    case Average:
        return cell.count < 1 ? 0.0 : cell.value / cell.count;
    default:
        // Kind 3 keeps the sum and shows it, like a sum.
        return cell.value;
    }
}

bool PXReportPivotTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !isInRange(index))
        return false;
    m_cells.insert(index, PXReportPivotCell{value.toDouble(), 0});
    return true;
}

QVariant PXReportPivotTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // A section outside the list gives an invalid variant.
    if (orientation == Qt::Horizontal)
        return m_columnKeys.value(section);
    if (orientation == Qt::Vertical)
        return m_rowKeys.value(section);
    return QVariant();
}

bool PXReportPivotTableModel::setHeaderData(int, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return false;
    if (orientation == Qt::Horizontal)
        findOrAppend(m_columnKeys, value);
    else if (orientation == Qt::Vertical)
        findOrAppend(m_rowKeys, value);
    return true;
}
