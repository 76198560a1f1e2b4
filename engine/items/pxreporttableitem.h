#ifndef PXREPORTTABLEITEM_H
#define PXREPORTTABLEITEM_H

#include <QList>
#include <QModelIndex>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "engine/items/pxreportitem.h"

class PXReportTableItemData;
class QAbstractItemModel;
class QTableView;
class QTreeView;

// The content of an item model registered in the definition, printed the way its registered table
// or tree view shows it: the view gives column widths, row heights, header sizes, hidden rows and
// columns and, for a tree, indentation and expanded branches; the model gives texts, icons, fonts,
// alignments and colours through its roles. The view is a widget, the one the engine itself reads
// (so the engine links Qt Widgets): the report that prints it must run on the thread the view
// belongs to (the GUI thread).
class PXReportTableItem : public PXReportItem
{
public:
    enum CellKind { CornerCell = 0, HorizontalHeaderCell = 1, VerticalHeaderCell = 2, DataCell = 3 };

    explicit PXReportTableItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportTableItem() override;

    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    void paintRemainder(PXReportOutput *output, const QPointF &origin) override;

    PXReportTableItemData *tableData() const;
    // What the markup outputs write of the table: the model, whether the header row is shown, the
    // rows and columns left out (also as comma-separated numbers).
    QAbstractItemModel *model() const;
    bool showHorizontalHeader() const;
    QList<int> hiddenColumns() const;
    QList<int> hiddenRows() const;
    QString hiddenColumnsText() const;
    QString hiddenRowsText() const;
    // Output pixels per view pixel of the last paint.
    double scale() const { return m_scale; }

private:
    void paintTable(PXReportOutput *output, const QPointF &origin);
    double naturalWidth() const;
    void paintTreeRows(PXReportOutput *output, QPointF &pen, const QModelIndex &parent, int depth);
    // Paints one row at the pen and moves the pen down; a row that does not fit breaks the page first.
    void paintRow(PXReportOutput *output, QPointF &pen, bool header, const QList<QModelIndex> &indexes, int depth,
                  bool fitTest = true);
    void paintCell(PXReportOutput *output, const QRectF &cell, int kind, const QModelIndex &index, int row,
                   int column, int depth);
    bool dataFinished() const;

    QTableView *tableView() const;
    QTreeView *treeView() const;

    double m_scale = 1;
    double m_dpiRatio = 1;
    double m_targetWidth = 0;
    double m_inset = 0;
    double m_indentation = 0;
    QSizeF m_iconSize;
    QRectF m_paintRect;
};

#endif // PXREPORTTABLEITEM_H
