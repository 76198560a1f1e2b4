/*
 * Prints one label per record by walking a fixed grid and placing the detail section at a computed
 * position for each cell. The source advances after each label, and running out of records sets
 * the director's finished flag, which ends all three loops. The definition is checked before the
 * first page begins, so a refused report has no page started by this code.
 */
#include "engine/render/pxreportlabelsheetrenderer.h"

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/render/pxreportdirector.h"

PXReportLabelSheetRenderer::PXReportLabelSheetRenderer(PXReportDirector *director)
    : m_director(director)
{
}

bool PXReportLabelSheetRenderer::render()
{
    PXReportDirector *d = m_director;
    PXReportDef *def = d->reportDef();
    PXReportSection *detail = def->details().value(0, nullptr);
    PXReportDataSource *dataSource = nullptr;
    if (detail) {
        dataSource = detail->dataSource();
        // A source object set on the section wins; the id is looked up just when there is none.
        if (!dataSource && !detail->dataSourceId().isEmpty())
            dataSource = def->dataSource(detail->dataSourceId());
    }
    if (!detail || !dataSource) {
        d->recordError(tr("A label report needs a detail section with a data source."));
        return false;
    }
    const PXReportOptions &opts = def->options();
    const int rows = opts.labelRowCount();
    const int columns = opts.labelColumnCount();
    // Without a place for a label the sheet would never fill: page after page would follow.
    if (rows < 1 || columns < 1) {
        d->recordError(tr("A label report needs at least one label row and one label column."));
        return false;
    }
    const QSizeF labelSize = opts.labelSize();
    const double stepX = labelSize.width() + opts.labelHGap();
    const double stepY = labelSize.height() + opts.labelVGap();
    const bool vertical = opts.labelDirection() == 1;
    // The outer loop counts the filled lines, the inner one the labels in a line. With 8 rows and
    // 3 columns, filling by column gives outer 3 and inner 8, so i is the column.
    const int outer = vertical ? columns : rows;
    const int inner = vertical ? rows : columns;
    const auto finished = [d] { return d->flag(PXReportDirector::FinishedFlag); };

    d->pageBegin();
    while (!finished()) {
        for (int i = 0; i < outer && !finished(); ++i) {
            for (int j = 0; j < inner && !finished(); ++j) {
                const int column = vertical ? i : j;
                const int row = vertical ? j : i;
                // With a left margin of 10, labels 60 wide and a gap of 5, column 2 starts at 10 +
                // 2 * 65 = 140.
                d->m_position = QPointF(opts.leftMargin() + column * stepX, opts.topMargin() + row * stepY);
                d->renderSection(detail, nullptr);
                if (!d->nextRecord(dataSource))
                    d->setFinished(true);
            }
        }
        // Records that end exactly on a full sheet stop here, before a break could add an empty
        // page.
        if (finished() || d->hasError())
            break;
        // On endless paper, or inside a break, the next labels start at the top of the same page.
        d->pageBreak(false, false);
    }
    return true;
}
