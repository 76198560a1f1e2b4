/*
 * Prints an item model as rows of cells, taking sizes, hidden state and tree expansion from the
 * table or tree view attached to it. paintTable() works out the scale from view pixels to output
 * pixels and keeps it in members together with the inset and icon size; the row and cell methods
 * depend on these, so they have to run after it. One pen position is passed by reference through
 * all rows: a painted row moves it down and a page break sets it anew.
 */
#include "engine/items/pxreporttableitem.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTextLayout>
#include <QTextOption>
#include <QTreeView>

#include "engine/items/pxreporttableitemdata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

// QVariant converts both types to a QBrush, so the caller can cast either one the same way.
bool isBrushValue(const QVariant &value)
{
    return value.userType() == QMetaType::QBrush || value.userType() == QMetaType::QColor;
}

// A value of another type, such as a bool or an invalid variant, leaves its cell without text.
bool isPrintableText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

bool isDoubleValue(const QVariant &value)
{
    return value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

} // namespace

PXReportTableItem::PXReportTableItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportTableItemData, def, TableType, QStringLiteral("table"));
}

PXReportTableItem::~PXReportTableItem() = default;

PXReportTableItemData *PXReportTableItem::tableData() const
{
    return static_cast<PXReportTableItemData *>(itemData());
}

QAbstractItemModel *PXReportTableItem::model() const
{
    return tableData()->model;
}

bool PXReportTableItem::showHorizontalHeader() const
{
    return tableData()->showHeaderH;
}

QList<int> PXReportTableItem::hiddenColumns() const
{
    return tableData()->hiddenCols;
}

QList<int> PXReportTableItem::hiddenRows() const
{
    return tableData()->hiddenRows;
}

QString PXReportTableItem::hiddenColumnsText() const
{
    return intListToString(tableData()->hiddenCols);
}

QString PXReportTableItem::hiddenRowsText() const
{
    return intListToString(tableData()->hiddenRows);
}

QTableView *PXReportTableItem::tableView() const
{
    // The cast gives null for a tree view, as treeView() does for a table view. The painting code
    // relies on this: a null table means that the tree is there.
    return qobject_cast<QTableView *>(tableData()->view);
}

QTreeView *PXReportTableItem::treeView() const
{
    return qobject_cast<QTreeView *>(tableData()->view);
}

bool PXReportTableItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportTableItemData *d = tableData();

    const auto has = [reader](const char *name) { return reader->isAttrib(QLatin1String(name)); };
    const auto readBool = [reader, &has](const char *name, bool &field) {
        if (has(name))
            field = reader->attribToBool(QLatin1String(name));
    };

    d->readFrame(reader, d->def);
    if (has("model")) {
        d->modelId = reader->attribToString(QStringLiteral("model"));
        // An unknown id gives a null model, and paintTable() then draws nothing.
        d->model = d->def ? d->def->itemModels().value(d->modelId) : nullptr;
    }
    if (has("tableView")) {
        d->viewId = reader->attribToString(QStringLiteral("tableView"));
        QAbstractItemView *view = d->def ? d->def->tableViews().value(d->viewId) : nullptr;
        // Only table and tree views say how their rows and columns are laid out.
        d->view = (qobject_cast<QTableView *>(view) || qobject_cast<QTreeView *>(view)) ? view : nullptr;
    }
    readBool("elidedMode", d->elidedMode);
    readBool("showBorder", d->showBorder);
    readBool("showHeaderH", d->showHeaderH);
    readBool("showHeaderV", d->showHeaderV);
    readBool("forcedAspectRatio", d->forcedAspectRatio);
    if (has("hiddenRows"))
        stringToIntList(reader->attribToString(QStringLiteral("hiddenRows")), d->hiddenRows);
    if (has("hiddenCols"))
        stringToIntList(reader->attribToString(QStringLiteral("hiddenCols")), d->hiddenCols);
    if (has("defaultPixelRowHeight"))
        d->defaultPixelRowHeight = reader->attribToInt(QStringLiteral("defaultPixelRowHeight"));

    // Child elements carry nothing the table uses.
    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        // readElementText() below consumes each child up to its own end tag, so the first end tag
        // seen here is the table's.
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::StartElement)
            reader->readElementText(QXmlStreamReader::SkipChildElements);
    }
    return true;
}

void PXReportTableItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    paintTable(output, origin);
}

void PXReportTableItem::paintRemainder(PXReportOutput *output, const QPointF &origin)
{
    paintTable(output, origin);
}

bool PXReportTableItem::dataFinished() const
{
    const PXReportRenderContext *context = tableData()->context;
    // Without a context the data does not count as finished, so the row loops run to their end.
    return context && context->isFinished();
}

double PXReportTableItem::naturalWidth() const
{
    const PXReportTableItemData *d = tableData();
    double width = 0;
    const int columns = d->model->columnCount();
    QTableView *table = tableView();
    QTreeView *tree = treeView();
    // Widths are summed in view pixels, without the columns hidden in the view.
    for (int c = 0; c < columns; ++c) {
        if (table && !table->isColumnHidden(c))
            width += table->columnWidth(c);
        else if (tree && !tree->isColumnHidden(c))
            width += tree->columnWidth(c);
    }
    // isVisibleTo() asks whether the header would show if the table did, so it also counts in a
    // view that is not on screen.
    if (d->showHeaderV && table && table->verticalHeader()->isVisibleTo(table))
        width += table->verticalHeader()->width();
    // paintTable() divides by this width, so it must not be 0.
    return width == 0 ? 1 : width;
}

void PXReportTableItem::paintTable(PXReportOutput *output, const QPointF &origin)
{
    PXReportTableItemData *d = tableData();
    // The code below uses model and view unchecked. A model without rows prints no header either
    // and is not registered with the output.
    if (!output || !d->model || !d->view || d->model->rowCount() == 0 || d->model->columnCount() == 0)
        return;

    m_paintRect = outputRect(output, origin);
    const int type = output->outputType();
    // Other output types skip the painting and only receive the item at the end.
    if ((type >= 0 && type <= 6) || type == PXReportOutput::NullOutput || type == PXReportOutput::PdfWriterOutput) {
        m_targetWidth = m_paintRect.width();

        const double natural = naturalWidth();
        const double screen = PXReportUnitScale::screenDpi();
        // View pixels are screen pixels, so a 300 dpi output on a 96 dpi screen needs a factor of
        // 3.125 to keep the real size.
        m_dpiRatio = screen > 0 ? output->scale().dpi() / screen : 1;
        m_scale = m_dpiRatio;
        // A table 600 view pixels wide at ratio 3.125 needs 1875 output pixels. In a 1500 pixel
        // frame the scale drops to 2.5 so that it fits; in a 2500 pixel frame it stays 3.125,
        // unless forcedAspectRatio widens it to about 4.17.
        if (d->forcedAspectRatio || !(m_targetWidth / m_dpiRatio > natural))
            m_scale = m_targetWidth / natural;
        m_inset = m_scale * d->cellSpacing;
        m_iconSize = QSizeF(16 * m_scale, 16 * m_scale);
        QPointF pen = m_paintRect.topLeft();

        if (d->showHeaderH)
            paintRow(output, pen, true, {}, 0);

        if (QTableView *table = tableView()) {
            Q_UNUSED(table)
            const int columns = d->model->columnCount();
            for (int row = 0; row < d->model->rowCount(); ++row) {
                // Hidden columns are listed too, because paintRow() takes the position in the list
                // as the column number.
                QList<QModelIndex> indexes;
                for (int c = 0; c < columns; ++c)
                    indexes << d->model->index(row, c);
                paintRow(output, pen, false, indexes, 0);
                // Tested after the row, since a page break inside paintRow() can end the report.
                if (dataFinished())
                    break;
            }
        } else if (treeView()) {
            paintTreeRows(output, pen, QModelIndex(), 0);
        }

        // The pen now stands below the last painted row; the context keeps positions in
        // millimetres.
        if (d->context)
            d->context->setCurrentYMM(output->scale().pixelToMM(pen.y()));
    }
    // The registered rectangle is the item's frame, not the height the rows took.
    output->addItem(this, m_paintRect);
}

void PXReportTableItem::paintTreeRows(PXReportOutput *output, QPointF &pen, const QModelIndex &parent, int depth)
{
    PXReportTableItemData *d = tableData();
    QTreeView *tree = treeView();
    m_indentation = tree->indentation();
    const int rows = d->model->rowCount(parent);
    const int columns = d->model->columnCount(parent);
    for (int i = 0; i < rows; ++i) {
        QList<QModelIndex> indexes;
        for (int c = 0; c < columns; ++c)
            indexes << d->model->index(i, c, parent);
        const QModelIndex first = indexes.value(0);
        // Without columns under this parent there is no first index, and the row is passed over
        // together with its children.
        if (first.isValid()) {
            // Checked before each row, so that once the data ends the calls further up stop at
            // their next row too.
            if (dataFinished())
                return;
            paintRow(output, pen, false, indexes, depth);
        }
        // Children follow directly below their parent row, one level deeper; a collapsed branch is
        // not printed.
        if (first.isValid() && tree->isExpanded(first))
            paintTreeRows(output, pen, first, depth + 1);
    }
}

void PXReportTableItem::paintRow(PXReportOutput *output, QPointF &pen, bool header, const QList<QModelIndex> &indexes,
                                 int depth, bool fitTest)
{
    PXReportTableItemData *d = tableData();
    QTableView *table = tableView();
    QTreeView *tree = treeView();
    const QModelIndex first = indexes.value(0);

    if (!header && first.isValid()) {
        const bool hiddenByView =
            table ? table->isRowHidden(first.row()) : tree->isRowHidden(first.row(), QModelIndex());
        // Leaving before the pen moves means that a hidden row takes no space.
        if (hiddenByView || d->hiddenRows.contains(first.row()))
            return;
    }

    double h = 0;
    // Heights are view pixels until scaled below. A tree's data rows use defaultPixelRowHeight in
    // place of a height from the view.
    if (header)
        h = table ? table->horizontalHeader()->height() : tree->header()->height();
    else
        h = table ? table->rowHeight(first.row()) : d->defaultPixelRowHeight;
    const double height = h * m_scale;

    PXReportRenderContext *context = d->context;
    const PXReportDef *def = reportDef();
    if (fitTest && context && def) {
        const PXReportOptions &options = def->options();
        const double footer = def->pageFooter() ? def->pageFooter()->height() : 0;
        // On a 297 mm page with a 10 mm bottom margin and a 15 mm footer, rows must end at 272 mm.
        // With the pen at 265 mm, 7 mm are left, so an 8 mm row asks for a new page.
        const double room = output->scale().mmToPixel(options.pageHeight() - options.bottomMargin() - footer) - pen.y();
        if (height > room) {
            const bool newPage = context->breakPage();
            // The break itself may finish the report, and the row must then not be painted.
            if (dataFinished())
                return;
            // Without a new page (an endless output, or a break already under way) the row goes on
            // where it is rather than over what is painted above.
            if (newPage) {
                // The pen belongs to the caller, so the rows after this one also continue from the
                // new page's position.
                pen = QPointF(m_paintRect.x(), output->scale().mmToPixel(context->currentPositionMM().y()));
                // The header is repeated only where it fits: one taller than the page would break
                // pages without end. A header row that moved is itself the header.
                if (d->showHeaderH && !header) {
                    const int headerPixels = table ? table->horizontalHeader()->height() : tree->header()->height();
                    const double headerHeight = headerPixels * m_scale;
                    const double roomLeft =
                        output->scale().mmToPixel(options.pageHeight() - options.bottomMargin() - footer) - pen.y();
                    // The nested call skips the fit test, so it cannot break again, and it moves
                    // the pen down so that the waiting row lands below the header.
                    if (headerHeight <= roomLeft)
                        paintRow(output, pen, true, {}, 0, false);
                }
            }
        }
    }

    // Cells advance a separate x, which leaves the pen at the table's left edge for the next row.
    double x = pen.x();
    const int row = first.isValid() ? first.row() : -1;
    if (d->showHeaderV) {
        // In a tree the width is 0, so the data cells still start at the left edge.
        const double width = (table ? table->verticalHeader()->width() : 0) * m_scale;
        paintCell(output, QRectF(x, pen.y(), width, height), header ? CornerCell : VerticalHeaderCell, QModelIndex(),
                  row, -1, depth);
        x += width;
    }
    // A header row comes with an empty index list, so its column count is taken from the model.
    const int columns = header ? d->model->columnCount() : indexes.size();
    for (int c = 0; c < columns; ++c) {
        const bool hiddenByView = table ? table->isColumnHidden(c) : tree->isColumnHidden(c);
        // x does not advance, so the next column closes the gap, while c stays the model's column
        // number.
        if (hiddenByView || d->hiddenCols.contains(c))
            continue;
        const double width = (table ? table->columnWidth(c) : tree->columnWidth(c)) * m_scale;
        paintCell(output, QRectF(x, pen.y(), width, height), header ? HorizontalHeaderCell : DataCell,
                  header ? QModelIndex() : indexes.at(c), row, c, depth);
        x += width;
    }
    // Moved once per row, after all cells have used the same top.
    pen.ry() += height;
}

void PXReportTableItem::paintCell(PXReportOutput *output, const QRectF &cell, int kind, const QModelIndex &index,
                                  int row, int column, int depth)
{
    PXReportTableItemData *d = tableData();
    // Only the drawing is skipped: paintRow() still moves the pen, so page breaks fall in the same
    // places as when every page is printed.
    if (d->context && d->context->pageOutOfRange())
        return;
    QPainter *painter = output->painter();
    if (!painter || !painter->isActive())
        return;

    QVariant display, decoration, alignment, font;
    // Header cells are looked up by section and data cells by index. The corner has no content, so
    // it gets at most a frame and a grey fill.
    switch (kind) {
    case HorizontalHeaderCell:
        display = d->model->headerData(column, Qt::Horizontal, Qt::DisplayRole);
        decoration = d->model->headerData(column, Qt::Horizontal, Qt::DecorationRole);
        alignment = d->model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
        font = d->model->headerData(column, Qt::Horizontal, Qt::FontRole);
        break;
    case VerticalHeaderCell:
        display = d->model->headerData(row, Qt::Vertical, Qt::DisplayRole);
        decoration = d->model->headerData(row, Qt::Vertical, Qt::DecorationRole);
        alignment = d->model->headerData(row, Qt::Vertical, Qt::TextAlignmentRole);
        font = d->model->headerData(row, Qt::Vertical, Qt::FontRole);
        break;
    case DataCell:
        display = index.data(Qt::DisplayRole);
        decoration = index.data(Qt::DecorationRole);
        alignment = index.data(Qt::TextAlignmentRole);
        font = index.data(Qt::FontRole);
        break;
    default:
        alignment = 0;
        break;
    }

    // Pen, brush and font change below; the matching restore() keeps them from reaching the next
    // cell, so no return may be added in between.
    painter->save();
    if (d->showBorder) {
        QPen pen(Qt::SolidLine);
        pen.setWidth(1);
        if (kind == DataCell) {
            pen.setColor(Qt::gray);
            const QVariant background = index.data(Qt::BackgroundRole);
            // The empty brush is set explicitly, since drawRect() would otherwise fill the cell
            // with the brush the painter already had.
            painter->setBrush(isBrushValue(background) ? qvariant_cast<QBrush>(background) : QBrush(Qt::NoBrush));
        } else {
            pen.setColor(Qt::darkGray);
            painter->setBrush(QBrush(QColor(0xE0, 0xE0, 0xE0), Qt::SolidPattern));
        }
        painter->setPen(pen);
        painter->drawRect(cell);
    }

    QRectF textRect = cell.adjusted(m_inset, m_inset, -m_inset, -m_inset);
    // Only the content of the first column is indented, not the cell's frame. Depth 2 with an
    // indentation of 20 at scale 2.5 moves it by 100 pixels.
    if (kind == DataCell && column == 0 && depth > 0)
        textRect.setLeft(textRect.left() + depth * m_indentation * m_scale);

    const int decorationType = decoration.userType();
    if (decorationType == QMetaType::QIcon) {
        const QRectF iconRect(textRect.topLeft(), m_iconSize);
        // QIcon may return a smaller pixmap than requested, so the pixmap's own rectangle is the
        // source and is stretched to the icon square.
        const QPixmap pixmap = qvariant_cast<QIcon>(decoration).pixmap(m_iconSize.toSize());
        painter->drawPixmap(iconRect, pixmap, QRectF(pixmap.rect()));
        // Leaves a gap of a tenth of the icon: at scale 2.5 the icon is 40 pixels wide and the
        // text starts 44 pixels in.
        textRect.setLeft(textRect.left() + m_iconSize.width() * 1.1);
    } else if (decorationType == QMetaType::QPixmap || decorationType == QMetaType::QImage) {
        const QImage image = decorationType == QMetaType::QImage ? qvariant_cast<QImage>(decoration)
                                                                  : qvariant_cast<QPixmap>(decoration).toImage();
        if (!image.isNull()) {
            // One pixel on each side keeps the image off the cell's inset edge.
            const QRectF frame = textRect.adjusted(1, 1, -1, -1);
            QSizeF target = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
            // An image that would come out smaller than an icon in both directions is fitted to
            // the icon square instead: 200 x 100 in a 30 x 30 frame gives 30 x 15, which becomes
            // 40 x 20 when icons are 40 pixels.
            if (target.width() < m_iconSize.width() && target.height() < m_iconSize.height())
                target = QSizeF(image.size()).scaled(m_iconSize, Qt::KeepAspectRatio);
            painter->drawImage(QRectF(frame.topLeft(), target), image);
        }
    }

    if (isPrintableText(display)) {
        // Six significant digits turn 1234.5678 into 1234.57 and 1234567 into 1.23457e+06. Numbers
        // in headers keep QVariant's own conversion.
        const QString text = kind == DataCell && isDoubleValue(display) ? QString::number(display.toDouble(), 'g', 6)
                                                                         : display.toString();
        QFont cellFont = font.userType() == QMetaType::QFont ? qvariant_cast<QFont>(font) : QFont();
        const int natural = QFontMetrics(cellFont).height();
        // The font's height is scaled like the cell but limited to the height left inside it: 16
        // pixels at scale 2.5 give 35, or 20 in a space 20 pixels high.
        const int pixelSize = qMin(int(natural * 0.88 * m_scale), int(textRect.height()));
        // Qt does not accept a pixel size of 0, which a very low cell would produce.
        cellFont.setPixelSize(qMax(1, pixelSize));
        painter->setFont(cellFont);

        QPen textPen(Qt::black);
        if (kind == DataCell) {
            // A foreground that is neither a brush nor a colour leaves the text black, as in the
            // headers.
            const QVariant foreground = index.data(Qt::ForegroundRole);
            if (foreground.userType() == QMetaType::QBrush)
                textPen.setBrush(qvariant_cast<QBrush>(foreground));
            else if (foreground.userType() == QMetaType::QColor)
                textPen.setColor(qvariant_cast<QColor>(foreground));
        }
        painter->setPen(textPen);

        // A model that gives no alignment yields 0, which Qt draws at the top left.
        const int flags = alignment.toInt();
        if (d->elidedMode) {
            // Measured for the painter's device, as the layout is, so that line spacing and line
            // breaks agree with what is drawn.
            const QFontMetrics metrics(cellFont, painter->device());
            const int step = metrics.lineSpacing();
            QTextLayout layout(text, cellFont, painter->device());
            QTextOption option(Qt::Alignment(flags & Qt::AlignHorizontal_Mask));
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            int y = 0;
            for (;;) {
                // An invalid line means that the text is used up, which is what ends this loop.
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(textRect.width());
                // Lines are placed at whole multiples of step, the same spacing that the drawing
                // loop uses to find a line's top.
                line.setPosition(QPointF(0, y));
                y += step;
            }
            layout.endLayout();
            const int left = int(textRect.left());
            const int top = int(textRect.top());
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const int lineTop = top + i * step;
                // True for the last line that still has room below it for less than one more. In a
                // cell from 0 to 100 with a step of 30, the lines at 0 and 30 are drawn whole, and
                // the one at 60 takes all the remaining text, shortened with an ellipsis if it is
                // too wide. A cell too low for two lines does this with its first line.
                if (textRect.bottom() < lineTop + 2 * step) {
                    const QString rest = text.mid(line.textStart());
                    const QString elided = metrics.elidedText(rest, Qt::ElideRight, int(textRect.width()));
                    // Drawing at a point places the baseline, so the ascent is added to the line's
                    // top.
                    painter->drawText(QPointF(left, lineTop + metrics.ascent()), elided);
                    break;
                }
                // The line adds its own position within the layout, so the layout's origin is
                // passed and not lineTop.
                line.draw(painter, QPointF(left, top));
            }
        } else {
            int textFlags = flags | Qt::TextWordWrap;
            // Measured with the flags and wrapping used for drawing, so the height includes the
            // wrapped lines.
            const QRectF needed = painter->boundingRect(textRect, textFlags, text);
            // A text taller than its cell shows its beginning, whatever the vertical alignment.
            if (needed.height() > textRect.height())
                textFlags = (textFlags & ~int(Qt::AlignVertical_Mask)) | Qt::AlignTop;
            painter->drawText(textRect, textFlags, text);
        }
    }
    painter->restore();
}
