#ifndef PXREPORTCROSSTABITEM_H
#define PXREPORTCROSSTABITEM_H

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "engine/items/pxreportcrosstabcellstyle.h"
#include "engine/items/pxreportitem.h"

class PXReportCrossTabItemData;
class PXReportDataSource;

// The whole content of one data source printed as a grid turned on its side: each record is a grid
// column, each data-source column a grid row, with a header row of record titles, a row-header
// column of column titles, a side summary (each row's total), a bottom summary (each record's
// total) and a grand total. Optionally the source is first turned into a pivot table. A grid wider
// than the page continues below itself in further passes; a grid taller than the page breaks
// across pages cell by cell, or moves whole to the next page.
class PXReportCrossTabItem : public PXReportItem
{
public:
    enum CellKind {
        CornerCell = 0,
        HeaderCell = 1,
        HeaderTotalCell = 2,
        RowHeaderCell = 3,
        BodyCell = 4,
        SideSummaryCell = 5,
        BottomHeaderCell = 6,
        BottomSummaryCell = 7,
        GrandTotalCell = 8,
        CellKindCount = 9
    };
    enum PartSize {
        HeaderColumnWidth = 0,
        DataColumnWidth = 1,
        TotalColumnWidth = 2,
        HeaderRowHeight = 3,
        DataRowHeight = 4,
        TotalRowHeight = 5,
        PartSizeCount = 6
    };

    explicit PXReportCrossTabItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportCrossTabItem() override;

    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    // Pages outside the output's range are laid out the same way, so the source moves on.
    void paintRemainder(PXReportOutput *output, const QPointF &origin) override;

    PXReportCrossTabItemData *crossTabData() const;
    PXReportCrossTabCellStyle &cellStyle(int kind) { return m_cellStyles[qBound(0, kind, CellKindCount - 1)]; }
    const PXReportCrossTabCellStyle &cellStyle(int kind) const
    {
        return m_cellStyles[qBound(0, kind, CellKindCount - 1)];
    }
    double partSize(int part) const { return m_partSizes[qBound(0, part, PartSizeCount - 1)]; }
    void setPartSize(int part, double mm) { m_partSizes[qBound(0, part, PartSizeCount - 1)] = mm; }
    const QStringList &hiddenColumns() const { return m_hiddenColumns; }

    // The totals and the grid's rectangle (device pixels) of the last paint.
    const QList<double> &recordTotals() const { return m_recordTotals; }
    const QList<double> &rowTotals() const { return m_rowTotals; }
    QRectF gridRect() const { return m_gridRect; }

    bool isHiddenColumn(const QString &name) const;
    // Pixels from the cell's top down to the page footer (or the bottom margin).
    double availableHeight(PXReportOutput *output, const QRectF &cell) const;
    // Turns the source into the pivot model and opens a source over it; false when the item asks
    // for no pivot (or names no row, column or value).
    bool buildPivotModel(PXReportDataSource *source);

private:
    struct PassState
    {
        int row = -1;
        int record = -1;
    };

    void paintGrid(PXReportOutput *output, const QPointF &origin);
    void applyCellSize(PXReportOutput *output, int kind, QRectF &cell) const;
    // Tests, places and paints one cell; the cell rectangle moves right after it. False when it
    // was not painted.
    bool placeCell(PXReportOutput *output, int kind, const QVariant &value, QRectF &cell);
    void endRow(QRectF &cell) const;
    int positionOnRecords(const PassState &state);
    void paintHeaderRow(PXReportOutput *output, QRectF &cell, const PassState &state);
    void paintBodyRows(PXReportOutput *output, QRectF &cell, const PassState &state);
    void paintBottomSummaryRow(PXReportOutput *output, QRectF &cell, const PassState &state);
    // True when a new page began.
    bool pageBreak();
    QRectF cellAtDirectorPosition(PXReportOutput *output) const;
    void releasePivot();

    PXReportCrossTabCellStyle m_cellStyles[CellKindCount];
    double m_partSizes[PartSizeCount];
    QList<double> m_recordTotals;
    QList<double> m_rowTotals;
    QStringList m_hiddenColumns;
    int m_lastRow = -1;
    int m_lastRecord = -1;
    bool m_recordsDone = false;
    bool m_finished = false;
    QRectF m_gridRect;
    bool m_firstPass = true;
    double m_gridHeight = 0;
    double m_tableSpacingPx = 0;
    double m_cellSpacingPx = 0;

    // State of one paint, not of the definition.
    PXReportDataSource *m_source = nullptr;
    QRectF m_itemRect;
    // Cells that carry a record or a total painted in the current pass.
    int m_progressCells = 0;
    // A cell moved to a new page: the grid's end is then where its cells end on that page.
    bool m_brokeAcrossPages = false;
    double m_lowestCellBottom = 0;
};

#endif // PXREPORTCROSSTABITEM_H
