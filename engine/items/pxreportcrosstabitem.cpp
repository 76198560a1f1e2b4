/*
 * Reads a cross table's settings from the report XML and paints its grid by moving one cell
 * rectangle across the page. A paint picks the item's source or a pivot built from it, prepares
 * the total lists, then repeats passes of header row, body rows and bottom summary until the
 * records and totals are placed. The row painters hand their cells to placeCell, which sizes,
 * tests and draws a cell and moves the rectangle on. They note how far they came in m_lastRecord
 * and m_finished, and the next pass resumes after that record. The body adds up the totals as it
 * goes, so it must run before the bottom summary.
 */
#include "engine/items/pxreportcrosstabitem.h"

#include <QMap>
#include <QPair>
#include <QSet>

#include <algorithm>

#include "engine/items/pxreportcrosstabitemdata.h"
#include "engine/items/pxreportpivottablemodel.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/datasources/pxreportitemmodeldatasource.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportCrossTabItem::PXReportCrossTabItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportCrossTabItemData, def, CrossTabType, QStringLiteral("crosstab"));
    // A style is created with kind 4, so each one is given its own index here; kinds 0, 2 and 6
    // then count as label kinds.
    for (int kind = 0; kind < CellKindCount; ++kind)
        m_cellStyles[kind].kind = kind;
    // A negative size means "not set": applyCellSize then falls back to colWidth or rowHeight.
    for (double &size : m_partSizes)
        size = -1;
}

PXReportCrossTabItem::~PXReportCrossTabItem() = default;

PXReportCrossTabItemData *PXReportCrossTabItem::crossTabData() const
{
    // The cast is unchecked and holds because the constructor installs a record of exactly this
    // type.
    return static_cast<PXReportCrossTabItemData *>(itemData());
}

bool PXReportCrossTabItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportCrossTabItemData *d = crossTabData();

    // An attribute that is absent leaves its field untouched, so the defaults of the data record
    // stay in force.
    const auto has = [reader](const char *name) { return reader->isAttrib(QLatin1String(name)); };
    const auto readReal = [reader, &has](const char *name, double &field) {
        if (has(name))
            field = reader->attribToReal(QLatin1String(name));
    };
    const auto readBool = [reader, &has](const char *name, bool &field) {
        if (has(name))
            field = reader->attribToBool(QLatin1String(name));
    };
    const auto readText = [reader, &has](const char *name, QString &field) {
        if (has(name))
            field = reader->attribToString(QLatin1String(name));
    };

    d->readFrame(reader, d->def);
    if (has("colWidth")) {
        // A width of 0 counts as not given and becomes 24 mm again; rowHeight below does the same
        // with 7 mm.
        d->colWidth = reader->attribToReal(QStringLiteral("colWidth"));
        if (d->colWidth == 0)
            d->colWidth = 24;
    }
    if (has("rowHeight")) {
        d->rowHeight = reader->attribToReal(QStringLiteral("rowHeight"));
        if (d->rowHeight == 0)
            d->rowHeight = 7;
    }
    readBool("showColHeader", d->showColHeader);
    readBool("showRowHeader", d->showRowHeader);
    readBool("showBottomSummary", d->showBottomSummary);
    readBool("showSideSummary", d->showSideSummary);
    readBool("breakTable", d->breakTable);
    readText("columnTitleSource", d->columnTitleSource);
    if (has("hiddenColumns")) {
        // Empty entries are dropped but blanks are kept: "a,,b" names a and b, while "a, b" names
        // "a" and " b".
        m_hiddenColumns =
            reader->attribToString(QStringLiteral("hiddenColumns")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    readBool("isPivot", d->isPivot);
    readBool("ptSort", d->ptSort);
    if (has("ptAgg"))
        d->ptAgg = qint16(reader->attribToInt(QStringLiteral("ptAgg")));
    readText("ptRow", d->ptRow);
    readText("ptColumn", d->ptColumn);
    readText("ptValue", d->ptValue);
    // The names stand in the order of the PartSize values, because the index is also the slot in
    // m_partSizes. A new part needs its name at the same position.
    static const char *const partNames[PartSizeCount] = {"headerColumnWidth", "dataColumnWidth", "totalColumnWidth",
                                                         "headerRowHeight",   "dataRowHeight",   "totalRowHeight"};
    for (int part = 0; part < PartSizeCount; ++part)
        readReal(partNames[part], m_partSizes[part]);

    // Each child is consumed up to its own end tag, by the style's read or by skipElement, so the
    // first end tag seen here is the item's own.
    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const int kind = reader->name() == QLatin1String("cell") ? reader->attribToInt(QStringLiteral("ct")) : -1;
        // A kind outside the nine names no style: the element is skipped.
        if (kind < 0 || kind >= CellKindCount) {
            reader->skipElement();
            continue;
        }
        m_cellStyles[kind].kind = kind;
        m_cellStyles[kind].read(reader);
    }
    return true;
}

bool PXReportCrossTabItem::isHiddenColumn(const QString &name) const
{
    // The title column is left out of the body because its values already stand in the header row.
    return m_hiddenColumns.contains(name) || name == crossTabData()->columnTitleSource;
}

double PXReportCrossTabItem::availableHeight(PXReportOutput *output, const QRectF &cell) const
{
    const PXReportDef *def = reportDef();
    if (!def || !output)
        return 0;
    const PXReportOptions &options = def->options();
    const double footer = def->pageFooter() ? def->pageFooter()->height() : 0;
    // With a page of 297 mm, a bottom margin of 10 and a footer of 15, the limit lies at 272 mm; a
    // cell starting at 200 mm has 72 mm left, given in pixels. The result is negative for a cell
    // that starts below the limit.
    return output->scale().mmToPixel(options.pageHeight() - options.bottomMargin() - footer) - cell.top();
}

void PXReportCrossTabItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    paintGrid(output, origin);
}

void PXReportCrossTabItem::paintRemainder(PXReportOutput *output, const QPointF &origin)
{
    paintGrid(output, origin);
}

void PXReportCrossTabItem::applyCellSize(PXReportOutput *output, int kind, QRectF &cell) const
{
    // The kinds form a grid of three by three: kind % 3 selects the column width and kind / 3 the
    // row height. Kind 5, the side summary, thus takes the total column's width and the data row's
    // height.
    static const int widthPart[CellKindCount] = {HeaderColumnWidth, DataColumnWidth, TotalColumnWidth,
                                                 HeaderColumnWidth, DataColumnWidth, TotalColumnWidth,
                                                 HeaderColumnWidth, DataColumnWidth, TotalColumnWidth};
    static const int heightPart[CellKindCount] = {HeaderRowHeight, HeaderRowHeight, HeaderRowHeight,
                                                  DataRowHeight,   DataRowHeight,   DataRowHeight,
                                                  TotalRowHeight,  TotalRowHeight,  TotalRowHeight};
    const PXReportCrossTabItemData *d = crossTabData();
    const PXReportUnitScale &scale = output->scale();
    const double width = m_partSizes[widthPart[kind]];
    const double height = m_partSizes[heightPart[kind]];
    // Only the size changes here; the top left corner stays where the previous cell or row left
    // it.
    cell.setWidth(scale.mmToRealPixel(width > 0 ? width : d->colWidth));
    cell.setHeight(scale.mmToRealPixel(height > 0 ? height : d->rowHeight));
}

QRectF PXReportCrossTabItem::cellAtDirectorPosition(PXReportOutput *output) const
{
    const PXReportCrossTabItemData *d = crossTabData();
    const PXReportUnitScale &scale = output->scale();
    // Without a render context the position is the page's origin.
    const QPointF position = d->context ? d->context->currentPositionMM() : QPointF();
    return QRectF(scale.mmToPixelPoint(position), QSizeF(scale.mmToPixel(d->colWidth), scale.mmToPixel(d->rowHeight)));
}

bool PXReportCrossTabItem::pageBreak()
{
    PXReportRenderContext *context = crossTabData()->context;
    // No new page (an endless output, or a break already under way): the cells stay where they are.
    return context && context->breakPage();
}

bool PXReportCrossTabItem::placeCell(PXReportOutput *output, int kind, const QVariant &value, QRectF &cell)
{
    const PXReportCrossTabItemData *d = crossTabData();
    const PXReportDef *def = reportDef();
    const PXReportUnitScale &scale = output->scale();
    // The size must be set before the tests below, since the rectangle still has the size of the
    // cell placed before it.
    applyCellSize(output, kind, cell);

    // With a page of 210 mm and a right margin of 10, the limit is 200 mm: a cell of 24 mm
    // starting at 180 is refused. Without a report definition the limit is 0, so no cell that
    // starts on the page fits.
    const double limit = def ? scale.mmToPixel(def->options().pageWidth() - def->options().rightMargin()) : 0;
    if (cell.width() > limit - cell.left())
        return false;
    if (cell.height() > availableHeight(output, cell)) {
        // Without breakTable a cell that is too low is refused. With it, the cell is painted in
        // any case: on the new page, or where it stands if no page could begin.
        if (!d->breakTable)
            return false;
        // The cell goes on in its own column at the top of the new page, so the rest of its row
        // stays under its titles.
        if (pageBreak()) {
            cell.moveTop(cellAtDirectorPosition(output).top());
            m_brokeAcrossPages = true;
            // The value starts again from this cell, because the maximum taken below would
            // otherwise keep a bottom edge from the previous page.
            m_lowestCellBottom = cell.bottom();
        }
    }

    PXReportCrossTabCellStyle &style = m_cellStyles[kind];
    style.value = value;
    // A page outside the output's range is not on the device: its cells are laid out, not drawn
    // (they would land on the page that is).
    if (!d->context || !d->context->pageOutOfRange())
        style.paint(output, cell, scale.mmToRealPixel(d->cellPadding));
    // The three kinds of the leftmost column are painted again in every pass. Counting them would
    // make a pass without data look like progress and keep the loop in paintGrid running.
    if (kind != CornerCell && kind != RowHeaderCell && kind != BottomHeaderCell)
        ++m_progressCells;
    m_lowestCellBottom = qMax(m_lowestCellBottom, cell.bottom());
    // A refused cell returns before this step, so the rectangle keeps its place but already has
    // the refused kind's size.
    cell.moveLeft(cell.left() + cell.width() + m_cellSpacingPx);
    return true;
}

void PXReportCrossTabItem::endRow(QRectF &cell) const
{
    // The height is that of the kind sized last. This works for a whole row because its three
    // kinds share one height part.
    cell.moveTop(cell.top() + cell.height() + m_cellSpacingPx);
    cell.moveLeft(m_itemRect.left());
}

int PXReportCrossTabItem::positionOnRecords(const PassState &state)
{
    // A negative record marks the first pass. Later passes go to the record after the last one
    // placed: 4 leads to 5. If that seek fails, no record is left and only the totals remain to be
    // placed.
    if (state.record < 0) {
        m_source->first();
        // This is false even if first() found nothing, which is why the callers' loops also test
        // isValid().
        m_recordsDone = false;
        return 0;
    }
    const int record = state.record + 1;
    m_recordsDone = !m_source->seek(record);
    return record;
}

void PXReportCrossTabItem::paintHeaderRow(PXReportOutput *output, QRectF &cell, const PassState &state)
{
    const PXReportCrossTabItemData *d = crossTabData();
    if (!d->showColHeader)
        return;
    if (d->showRowHeader && !placeCell(output, CornerCell, QVariant(), cell))
        return;

    int record = positionOnRecords(state);
    // An empty source counts as read to its end, so the header row can still place its total cell
    // and finish the paint.
    if (!m_recordsDone && !m_source->isValid())
        m_recordsDone = true;
    while (!m_recordsDone && m_source->isValid()) {
        const QString title = d->columnTitleSource.isEmpty() ? m_source->rowTitle(record)
                                                             : m_source->value(d->columnTitleSource).toString();
        // The first title that does not fit ends the row; m_lastRecord still names the one before
        // it.
        if (!placeCell(output, HeaderCell, title, cell)) {
            endRow(cell);
            return;
        }
        m_lastRecord = record;
        // placeCell may have moved the row to a new page, so the grid's top follows it. setTop
        // leaves the bottom edge in place and changes the height.
        if (m_firstPass)
            m_gridRect.setTop(cell.top());
        ++record;
        if (!m_source->next())
            m_recordsDone = true;
    }
    // The total column comes only after the last record. If it is refused, m_finished stays false
    // and the next pass finds no record to seek, so it paints row headers and totals alone.
    if (m_recordsDone && d->showSideSummary) {
        if (placeCell(output, HeaderTotalCell, QVariant(), cell)) {
            if (m_source->rowCount() >= 0)
                m_lastRecord = m_source->rowCount();
            // This does not cut the pass short: paintGrid looks at the flag only after the body
            // and the bottom summary have been painted.
            m_finished = true;
        }
    } else if (m_recordsDone) {
        m_finished = true;
    }
    endRow(cell);
}

void PXReportCrossTabItem::paintBodyRows(PXReportOutput *output, QRectF &cell, const PassState &state)
{
    const PXReportCrossTabItemData *d = crossTabData();
    const int columns = m_source->columnCount();
    for (int c = 0; c < columns; ++c) {
        // A hidden column is never added up, so its row total stays 0 and does not affect the
        // grand total.
        if (isHiddenColumn(m_source->columnName(c)))
            continue;
        // Every grid row goes back to the pass's first record, since one row reads a single column
        // across all the records.
        int record = positionOnRecords(state);
        if (d->showRowHeader) {
            if (!placeCell(output, RowHeaderCell, m_source->columnTitle(c), cell))
                return;
            m_lastRow = c;
            m_lastRecord = record;
        }
        bool rowStopped = false;
        while (!m_recordsDone && m_source->isValid()) {
            const QVariant v = m_source->value(c);
            // Text that is not a number converts to 0: it is printed but adds nothing to the
            // totals.
            const double amount = v.toDouble();
            // m_recordTotals has at most MaxRecords slots; a record beyond them is painted without
            // joining a record total.
            const bool recordInside = record >= 0 && record < m_recordTotals.size();
            const bool columnInside = c < m_rowTotals.size();
            if (recordInside)
                m_recordTotals[record] += amount;
            if (columnInside)
                m_rowTotals[c] += amount;
            if (!placeCell(output, BodyCell, v, cell)) {
                // The refused record is read again in the next pass. An amount of 5 left in the
                // totals now would be counted as 10 by then.
                if (recordInside)
                    m_recordTotals[record] -= amount;
                if (columnInside)
                    m_rowTotals[c] -= amount;
                rowStopped = true;
                break;
            }
            m_lastRow = c;
            m_lastRecord = record;
            ++record;
            if (!m_source->next())
                m_recordsDone = true;
        }
        if (!rowStopped) {
            if (m_recordsDone && d->showSideSummary) {
                // The row total has grown over all passes: 10 and 20 in the first and 5 in the
                // second print as 35.
                if (placeCell(output, SideSummaryCell, m_rowTotals.value(c), cell)) {
                    m_lastRow = c;
                    if (m_source->rowCount() >= 0)
                        m_lastRecord = m_source->rowCount();
                    m_finished = true;
                }
            } else if (m_recordsDone) {
                m_finished = true;
            }
        }
        endRow(cell);
    }
}

void PXReportCrossTabItem::paintBottomSummaryRow(PXReportOutput *output, QRectF &cell, const PassState &state)
{
    const PXReportCrossTabItemData *d = crossTabData();
    if (!d->showBottomSummary)
        return;
    // The source is walked only to keep step with the header and body; the printed figures come
    // from m_recordTotals.
    int record = positionOnRecords(state);
    const int columns = m_source->columnCount();
    if (d->showRowHeader) {
        if (!placeCell(output, BottomHeaderCell, QVariant(), cell))
            return;
        if (columns >= 0)
            m_lastRow = columns;
    }
    while (!m_recordsDone && m_source->isValid()) {
        if (!placeCell(output, BottomSummaryCell, m_recordTotals.value(record, 0.0), cell)) {
            endRow(cell);
            return;
        }
        if (columns >= 0)
            m_lastRow = columns;
        m_lastRecord = record;
        // The first record total placed fixes the grid's bottom edge and ends the first-pass
        // state, so later header rows no longer move the grid's top.
        if (m_firstPass) {
            m_gridRect.setBottom(cell.bottom());
            m_firstPass = false;
        }
        ++record;
        if (!m_source->next())
            m_recordsDone = true;
    }
    if (m_recordsDone && d->showSideSummary) {
        // The row totals span every pass, so their sum covers the whole grid: rows of 30 and 12
        // give 42.
        double sum = 0;
        for (double total : qAsConst(m_rowTotals))
            sum += total;
        if (placeCell(output, GrandTotalCell, sum, cell)) {
            if (columns >= 0)
                m_lastRow = columns;
            if (m_source->rowCount() >= 0)
                m_lastRecord = m_source->rowCount();
            m_finished = true;
        }
    } else if (m_recordsDone) {
        m_finished = true;
    }
    endRow(cell);
}

bool PXReportCrossTabItem::buildPivotModel(PXReportDataSource *source)
{
    PXReportCrossTabItemData *d = crossTabData();
    if (!source || !d->isPivot || d->ptRow.isEmpty() || d->ptColumn.isEmpty() || d->ptValue.isEmpty())
        return false;
    // A pivot left from an earlier call is freed first, as the pointers are overwritten next.
    releasePivot();
    d->pivotDataSource = new PXReportItemModelDataSource;
    d->pivotModel = new PXReportPivotTableModel;
    d->pivotModel->setAggregation(d->ptAgg);

    // No first record: the pivot of nothing, rather than values read from no record.
    if (source->first()) {
        if (!d->ptSort) {
            // The counter is tested before next(), so at most MaxRecords records are read; with a
            // limit of 3, the third is added and the loop stops.
            int read = 0;
            do {
                d->pivotModel->addValue(source->value(d->ptRow), source->value(d->ptColumn),
                                        source->value(d->ptValue).toDouble());
            } while (++read < PXReportRenderContext::MaxRecords && source->next());
        } else {
            // Keyed by the pair itself: joined into one text, "a/b"+"c" and "a"+"b/c" would meet.
            QSet<QString> rowKeys;
            QSet<QString> columnKeys;
            QMap<QPair<QString, QString>, double> values;
            int read = 0;
            do {
                const QString row = source->value(d->ptRow).toString();
                const QString column = source->value(d->ptColumn).toString();
                rowKeys.insert(row);
                columnKeys.insert(column);
                values.insert(qMakePair(row, column), source->value(d->ptValue).toDouble());
            } while (++read < PXReportRenderContext::MaxRecords && source->next());
            QStringList sortedRows = rowKeys.values();
            QStringList sortedColumns = columnKeys.values();
            // The keys are compared as text, so "10" comes before "9".
            std::sort(sortedRows.begin(), sortedRows.end());
            std::sort(sortedColumns.begin(), sortedColumns.end());
            for (const QString &row : qAsConst(sortedRows)) {
                // Every row is paired with every column, and a pair without a record gets 0. Rows
                // A and B with columns X and Y thus give four values even if only A/X and B/Y
                // occur.
                for (const QString &column : qAsConst(sortedColumns))
                    d->pivotModel->addValue(row, column, values.value(qMakePair(row, column), 0.0));
            }
        }
    }
    d->pivotDataSource->setModel(d->pivotModel);
    d->pivotDataSource->open();
    return true;
}

void PXReportCrossTabItem::releasePivot()
{
    PXReportCrossTabItemData *d = crossTabData();
    delete d->pivotDataSource;
    // The pointers must be cleared, because the record's destructor deletes both again.
    d->pivotDataSource = nullptr;
    delete d->pivotModel;
    d->pivotModel = nullptr;
}

void PXReportCrossTabItem::paintGrid(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const int type = output->outputType();
    // For these output types the item does nothing at all: no cell, no entry in the output and no
    // change of the vertical position.
    if ((type >= 7 && type <= 13) || type == 15)
        return;
    PXReportCrossTabItemData *d = crossTabData();
    PXReportDataSource *ownSource = d->dataSource;
    if (!ownSource)
        return;
    // Only an opened source known to have no rows stops here; one that is not opened or reports a
    // negative count goes on.
    if (ownSource->isOpened() && ownSource->rowCount() == 0)
        return;

    m_source = ownSource;
    if (buildPivotModel(ownSource))
        m_source = d->pivotDataSource;

    const PXReportUnitScale &scale = output->scale();
    m_itemRect = QRectF(scale.mmToPixelPoint(position() + origin), scale.mmToPixelSize(size()));
    QRectF cell(m_itemRect.topLeft(), QSizeF(scale.mmToPixel(d->colWidth), scale.mmToPixel(d->rowHeight)));

    m_tableSpacingPx = scale.mmToRealPixel(d->tableSpacing);
    m_cellSpacingPx = scale.mmToRealPixel(d->cellSpacing);
    m_firstPass = true;
    m_gridHeight = 0;
    m_gridRect = m_itemRect;
    // The same item can be painted repeatedly, and totals left from the last paint would be added
    // to.
    m_recordTotals.clear();
    m_rowTotals.clear();
    m_lastRow = m_lastRecord = -1;
    m_recordsDone = m_finished = false;
    m_brokeAcrossPages = false;
    m_lowestCellBottom = cell.top();

    // The records are walked once beforehand so that each has a slot at 0 before the body adds to
    // it: three records give three slots. The source is then put back on the first one.
    m_source->first();
    m_recordTotals.append(0);
    while (m_recordTotals.size() < PXReportRenderContext::MaxRecords && m_source->next())
        m_recordTotals.append(0);
    m_source->first();

    const int columns = m_source->isOpened() ? m_source->columnCount() : -1;
    for (int c = 0; c < columns; ++c) {
        // Hidden columns get a slot too, so that the index matches the source's column number;
        // only visible ones add height.
        m_rowTotals.append(0);
        if (!isHiddenColumn(m_source->columnName(c)))
            m_gridHeight += cell.height() + m_cellSpacingPx;
    }
    // Four visible columns with header and bottom summary make six rows: at 20 pixels plus 2 of
    // spacing, 132. The estimate uses rowHeight, not the separate part heights.
    m_gridHeight += (int(d->showBottomSummary) + int(d->showColHeader)) * (cell.height() + m_cellSpacingPx);
    m_gridRect.setHeight(m_gridHeight + m_tableSpacingPx);

    PassState state;
    while (!m_finished) {
        // This is tested before every pass, since each continuation needs room for the full height
        // of the grid again.
        if (!d->breakTable && availableHeight(output, m_gridRect) < m_gridRect.height() && pageBreak()) {
            // Down to where the new page continues, but in the item's own column: the director's x
            // is the page margin, and the rows after the first return to the item's x.
            cell = cellAtDirectorPosition(output);
            cell.moveLeft(m_itemRect.left());
            m_gridRect.moveTo(m_itemRect.left(), cell.top());
            m_brokeAcrossPages = false;
            m_lowestCellBottom = cell.top();
        }
        m_progressCells = 0;
        paintHeaderRow(output, cell, state);
        paintBodyRows(output, cell, state);
        paintBottomSummaryRow(output, cell, state);
        // The state moves on only after all three painters have run, so that they start from the
        // same record and their cells line up. If records 0 to 5 were placed, the next pass starts
        // at 6.
        state.row = m_lastRow;
        state.record = m_lastRecord;
        if (m_finished)
            break;
        // A pass that placed no record and no total would repeat itself without end.
        if (m_progressCells == 0)
            break;
        cell.moveTop(cell.top() + m_tableSpacingPx);
        // The rectangle follows the cell so that the height test of the next pass measures from
        // the new start.
        m_gridRect.moveTo(m_itemRect.left(), cell.top());
    }

    if (PXReportRenderContext *context = d->context) {
        const double bottom = m_brokeAcrossPages ? m_lowestCellBottom : m_gridRect.bottom();
        // The context keeps its position in millimetres, so the pixel value is converted back.
        context->setCurrentYMM(scale.pixelToMM(bottom));
    }
    output->addItem(this, cell);

    if (d->pivotModel || d->pivotDataSource)
        releasePivot();
    // After a pivot paint this pointer refers to the source that was just deleted.
    m_source = nullptr;
    d->dataSource = ownSource;
}
