#ifndef PXREPORTPIVOTTABLEMODEL_H
#define PXREPORTPIVOTTABLEMODEL_H

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QVariant>

#include "engine/items/pxreportpivotcell.h"

// A flat table of aggregated values: each (row key, column key, value) triple finds or creates its
// row and its column and folds the value into their cell. Filled completely before anyone reads
// it, so it sends no change notifications.
class PXReportPivotTableModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Aggregation { Count = 0, Sum = 1, Average = 2, SumAlike = 3, Minimum = 4, Maximum = 5 };

    explicit PXReportPivotTableModel(QObject *parent = nullptr);
    ~PXReportPivotTableModel() override;

    int aggregation() const { return m_aggregation; }
    void setAggregation(int kind) { m_aggregation = kind; }
    bool addValue(const QVariant &rowKey, const QVariant &columnKey, double value);
    // Only the upper bounds are tested.
    bool isInRange(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Adds the key (when no equal one is there) instead of replacing the section's.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

private:
    static int findOrAppend(QList<QVariant> &keys, const QVariant &key);

    int m_aggregation = Sum;
    QList<QVariant> m_rowKeys;
    QList<QVariant> m_columnKeys;
    QMap<QModelIndex, PXReportPivotCell> m_cells;
};

#endif // PXREPORTPIVOTTABLEMODEL_H
