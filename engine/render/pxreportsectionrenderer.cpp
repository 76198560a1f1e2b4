/*
 * Prints one report section at the director's current position and tells whether it could be
 * placed. After the skip conditions, the output draws the section itself, or the section is
 * painted as one block of its defined height, or its items are gathered into zones. Zones are
 * measured before they are painted: the measuring leaves their bounds and m_zoneHeightSum behind
 * for the painting, so the two must run in that order. Painting moves the director's position down
 * and may break pages, and m_broken then tells the following zones that they were measured against
 * a page already left.
 */
#include "engine/render/pxreportsectionrenderer.h"

#include <QBrush>
#include <QPen>

#include "engine/items/pxreportitem.h"
#include "engine/items/pxreportrectitem.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/render/pxreportdirector.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/render/pxreporttocentry.h"

namespace {

// Heights are sums of millimetre values: a section that fits exactly must not fail on rounding.
constexpr double FitTolerance = 1e-9;

} // namespace

PXReportSectionRenderer::PXReportSectionRenderer(PXReportDirector *director, PXReportSection *section,
                                                 PXReportGroup *group)
    : m_director(director)
    , m_section(section)
    , m_group(group)
{
    // Without a definition zoneBreak stays false. The painting methods use the director unchecked,
    // so a null one gets no further than this.
    if (director && director->reportDef())
        m_zoneBreak = director->reportDef()->options().zoneBreak();
}

PXReportOutput *PXReportSectionRenderer::output() const
{
    return m_director->output();
}

double PXReportSectionRenderer::sectionWidth() const
{
    return m_director->printableWidthMM();
}

// True also stands for a section that was skipped, so the caller can move on. A failed fit returns
// before any item is painted, though in an auto-height section the item values have been updated
// by then.
bool PXReportSectionRenderer::render()
{
    if (!m_section)
        return true;
    PXReportDef *def = m_director->reportDef();
    PXReportEvaluator *evaluator = m_director->evaluator();
    PXReportRenderContext *context = m_director->context();
    PXReportOutput *out = output();
    if (!def || !out)
        return false;
    const int type = m_section->sectionType();

    // In a report of kind Report the section rendered last is not printed twice in a row. Details
    // repeat for record after record and are exempt, as are page headers.
    if (def->options().reportKind() == PXReportOptions::Report && type != PXReportSection::PageHeader
        && type != PXReportSection::Detail && m_director->lastRenderedSection() == m_section)
        return true;
    if (!m_section->printCondition().isEmpty() && !evaluator->evaluateLogicalExpression(m_section->printCondition()))
        return true;

    // The counting pass makes an entry for each section that reaches recordTocEntry(), so the
    // number of sections finished so far in this pass is also the index of the matching earlier
    // entry: with 7 finished, entries.at(7) describes the eighth. Comparing the section pointer
    // keeps an entry of another section from causing a break.
    if (m_director->pass() == PXReportDirector::SecondPass) {
        const QList<PXReportTocEntry *> &entries = m_director->tableOfContents().entries();
        const int index = m_director->tableOfContents().counter();
        if (index >= 0 && index < entries.size()) {
            const PXReportTocEntry *entry = entries.at(index);
            // A "notAlone" group header that ended a page in the first pass starts the next one.
            if (entry->section == m_section && entry->endedPage && type == PXReportSection::GroupHeader
                && m_section->notAlone())
                m_director->pageBreak(false, true);
        }
    }

    out->beginSection(m_section, context);
    if (out->rendersSections()) {
        const bool result = out->renderSection(m_section, context);
        out->endSection(m_section, context);
        return result;
    }

    // Fit tests and zones belong to mode 0. In any other mode the section is painted as one block
    // without asking for room, even when it has auto height.
    if (out->renderingMode() == 0) {
        if (!m_section->autoHeight()) {
            if (!fitTest(m_section->height()))
                return false;
            paintBlock();
        } else {
            if (!layoutZones())
                return false;
            if (m_zoneBreak)
                paintZonesWithBreak();
            else
                paintZonesWithoutBreak();
        }
    } else {
        paintBlock();
    }

    // Skipped sections have returned before this point, so they are not counted and do not become
    // the last rendered section.
    recordTocEntry(m_zoneHeightSum);
    m_director->setLastRenderedSection(m_section);
    out->endSection(m_section, context);
    return true;
}

bool PXReportSectionRenderer::renderPageFooter()
{
    if (!m_section)
        return true;
    PXReportEvaluator *evaluator = m_director->evaluator();
    PXReportRenderContext *context = m_director->context();
    PXReportOutput *out = output();
    if (!out)
        return false;
    if (!m_section->printCondition().isEmpty() && !evaluator->evaluateLogicalExpression(m_section->printCondition()))
        return true;

    out->beginSection(m_section, context);
    bool result = true;
    if (out->rendersSections()) {
        result = out->renderSection(m_section, context);
    } else {
        paintBackground(nullptr);
        // Read once, so all items of the footer are placed from the same origin. The position is
        // not advanced afterwards, and the last rendered section stays what it was.
        const QPointF position = m_director->currentPositionMM();
        for (PXReportItem *item : m_section->items()) {
            item->updateValue(out, context);
            if (!evaluator->evaluateItemPrintWhen(item))
                continue;
            prepareItem(item, m_section->height(), -1);
            paintItem(item, position);
        }
    }
    out->endSection(m_section, context);
    recordTocEntry(m_section->height());
    return result;
}

bool PXReportSectionRenderer::fitTest(double height)
{
    double extra = 0;
    // Extra is room wanted below the section itself. With 30 mm left, a 12 mm section of role
    // BreakSpd followed by a 20 mm detail needs 32 mm and is refused, although it would fit alone.
    // Without a current detail nothing is added.
    switch (m_section->breakRole()) {
    case PXReportSection::BreakSpd:
        if (PXReportSection *detail = m_director->currentDetail())
            extra = detail->height();
        break;
    case PXReportSection::BreakOrphaned:
        extra = m_section->orphanedTolerance();
        break;
    default:
        break;
    }
    const bool doesNotFit = m_director->spaceLeftMM() + FitTolerance < height + extra;
    // The flag holds the result of the latest test only; zoneFitTest() can test twice for one
    // zone, and the second result replaces the first.
    m_director->setFlag(PXReportDirector::SectionDidNotFitFlag, doesNotFit);
    return !doesNotFit;
}

void PXReportSectionRenderer::prepareItem(PXReportItem *item, double sectionHeight, double zoneHeight)
{
    item->setSectionSize(QSizeF(sectionWidth(), sectionHeight));
    // A negative zone height means the item is not in a zone, which is passed on as a size of (-1,
    // -1).
    item->setZoneSize(zoneHeight < 0 ? QSizeF(-1, -1) : QSizeF(sectionWidth(), zoneHeight));
    item->adjustSizeToOutput(output());
    item->setRenderContext(m_director->context());
}

void PXReportSectionRenderer::paintItem(PXReportItem *item, const QPointF &position)
{
    PXReportOutput *out = output();
    // Only painting on a page inside the range marks the output as having content.
    if (m_director->pageOutOfRange()) {
        item->paintRemainder(out, position);
    } else {
        item->paintToOutput(out, position);
        out->setHasContent(true);
    }
}

void PXReportSectionRenderer::paintBlock()
{
    PXReportOutput *out = output();
    PXReportEvaluator *evaluator = m_director->evaluator();
    PXReportRenderContext *context = m_director->context();
    paintBackground(nullptr);
    const double startY = m_director->currentPositionMM().y();
    bool anyPrinted = false;
    for (PXReportItem *item : m_section->items()) {
        // Values are updated for items that do not print as well, because the update comes before
        // the print condition.
        item->updateValue(out, context);
        if (!evaluator->evaluateItemPrintWhen(item))
            continue;
        anyPrinted = true;
        prepareItem(item, m_section->height(), -1);
        // The position is read again for each item, since an earlier item may have moved it.
        paintItem(item, m_director->currentPositionMM());
    }
    // Returning here leaves the position where it was, so a blank section takes no room on the
    // page.
    if (!anyPrinted && m_section->hideIfBlank())
        return;
    // Table and cross-table items move the position themselves.
    if (m_director->currentPositionMM().y() == startY)
        m_director->addToCurrentYMM(m_section->height());
}

void PXReportSectionRenderer::paintBackground(const Zone *zone)
{
    if (m_section->sectionType() != PXReportSection::Detail)
        return;
    const int mode = m_section->altBackRowMode();
    if (mode != PXReportSection::AltRowsOdd && mode != PXReportSection::AltRowsEven)
        return;
    // Row 4 gives parity 0 and is painted in even mode, row 5 gives 1 and is painted in odd mode.
    const int parity = m_director->currentRow() % 2;
    if ((mode == PXReportSection::AltRowsOdd && parity != 1) || (mode == PXReportSection::AltRowsEven && parity != 0))
        return;
    // A page outside the range is not on the device: nothing may land on the page that is.
    if (m_director->pageOutOfRange())
        return;

    const QColor color = m_section->useDefaultAltBackRowColor() && m_director->report()
        ? m_director->report()->defaultAltBackRowColor()
        : m_section->altBackRowColor();
    const double width = sectionWidth();
    const double spacing = m_director->reportDef()->options().zoneSpacing();

    PXReportRectItem band(m_director->reportDef());
    band.setPosition(QPointF(0, 0));
    band.setSize(QSizeF(width, m_section->height()));
    // In a zone the band is as high as the zone.
    band.itemData()->autoHeight = m_section->autoHeight() && zone;
    band.itemData()->fitTo = PXReportItemData::FitZone;
    // True only with a zone, so the pointer is never null where it is used below.
    if (band.itemData()->autoHeight) {
        band.setSectionSize(QSizeF(width, m_zoneHeightSum - spacing));
        band.setZoneSize(QSizeF(width, zone->bottom - zone->top));
    } else {
        band.setSectionSize(QSizeF(width, m_section->height()));
    }
    band.setPen(QPen(Qt::NoPen));
    band.setBrush(QBrush(color, Qt::SolidPattern));
    band.setRenderContext(m_director->context());
    // Painted before the section's items, so that they lie on top of the band. It bypasses
    // paintItem(), so this call alone does not mark the output as having content.
    band.paintToOutput(output(), m_director->currentPositionMM());
}

bool PXReportSectionRenderer::layoutZones()
{
    PXReportOutput *out = output();
    PXReportEvaluator *evaluator = m_director->evaluator();
    PXReportRenderContext *context = m_director->context();
    const double spacing = m_director->reportDef()->options().zoneSpacing();

    // Starting from an empty map lets the same renderer measure again after a refused attempt.
    m_zones.clear();
    for (PXReportItem *item : m_section->items()) {
        item->updateValue(out, context);
        if (!evaluator->evaluateItemPrintWhen(item))
            continue;
        item->adjustSizeToOutput(out);
        const double height = item->currentSizeMM().height();
        const double y = item->position().y();
        // A zone spans its items. With spacing 2, an item at y 5 of height 10 gives the bounds 5
        // to 17, and a second one at y 8 of height 12 widens them to 5 to 22. The map is ordered
        // by zone id, which is therefore the order in which zones are measured and painted.
        auto it = m_zones.find(item->zoneID());
        if (it == m_zones.end()) {
            Zone zone;
            zone.id = item->zoneID();
            zone.top = y;
            zone.bottom = y + height + spacing;
            zone.used = true;
            zone.items.append(item);
            m_zones.insert(zone.id, zone);
        } else {
            it->used = true;
            it->top = qMin(it->top, y);
            it->bottom = qMax(it->bottom, y + height + spacing);
            it->items.append(item);
        }
    }
    if (m_zones.isEmpty())
        return true;

    m_zoneHeightSum = 0;
    if (!m_zoneBreak) {
        for (Zone &zone : m_zones) {
            for (PXReportItem *item : qAsConst(zone.items))
                item->itemData()->zoneOffset = QPointF(0, zone.top);
            // The bounds already contain one spacing and a second is added here, just as painting
            // moves down by the zone's height plus spacing. The bounds 5 to 22 with spacing 2 add
            // 19.
            if (zone.used)
                m_zoneHeightSum += (zone.bottom - zone.top) + spacing;
        }
        return fitTest(m_zoneHeightSum);
    }

    double running = 0;
    bool anyFits = false;
    // Every zone is tested even after one has fitted, because zoneFitTest() also sets the offsets,
    // the fits mark and the running sum that painting needs. One fitting zone is enough to start
    // the section on this page.
    for (Zone &zone : m_zones) {
        running += zone.bottom - zone.top;
        zone.cumulativeHeight = running;
        if (zoneFitTest(zone))
            anyFits = true;
    }
    return anyFits;
}

// Decides whether a zone can start on the current page, either whole or cut at a break position. A
// cut zone gets new bounds that cover just the part to be painted now; paintZone() carries the
// rest over.
bool PXReportSectionRenderer::zoneFitTest(Zone &zone)
{
    const double spacing = m_director->reportDef()->options().zoneSpacing();
    bool breakable = false;
    for (PXReportItem *item : qAsConst(zone.items)) {
        item->itemData()->zoneOffset = QPointF(0, zone.top);
        item->setZoneSize(QSizeF(sectionWidth(), zone.bottom - zone.top));
        if (item->canBreak())
            breakable = true;
    }
    const double share = (zone.bottom - zone.top) + spacing;
    if (zone.used)
        m_zoneHeightSum += share;
    // The second test leaves out the spacing added between zones. Two zones of height 12 with
    // spacing 2 make a sum of 28 but a cumulative height of 24, so with 25 mm left the second zone
    // passes on the second test.
    if (fitTest(m_zoneHeightSum) || fitTest(zone.cumulativeHeight)) {
        zone.fits = true;
        return true;
    }
    zone.fits = false;
    if (!breakable)
        return false;

    // The full share is taken out first, so that the item is offered what the earlier zones leave:
    // with 50 mm left and 20 mm in the sum, it gets 30.
    m_zoneHeightSum -= share;
    for (PXReportItem *item : qAsConst(zone.items)) {
        if (!item->canBreak())
            continue;
        const double position = item->isPrintable()
            ? item->breakPosition(m_director->spaceLeftMM() - m_zoneHeightSum, output())
            : -1;
        if (position < 0)
            return false;
        zone.top = qMin(zone.top, item->position().y());
        // The break position counts from the item's own top: an item at y 4 that breaks at 28 ends
        // the zone at 32.
        zone.bottom = item->position().y() + position;
        m_zoneHeightSum += (zone.bottom - zone.top) + spacing;
    }
    zone.fits = true;
    return true;
}

void PXReportSectionRenderer::paintZonesWithoutBreak()
{
    const double spacing = m_director->reportDef()->options().zoneSpacing();
    const int zoneCount = m_zones.size();
    for (Zone &zone : m_zones) {
        if (!zone.used)
            continue;
        paintBackground(&zone);
        // Taken before the items are painted, so that all items of the zone share one origin; the
        // zone's height is added once, after the loop.
        const QPointF position = m_director->currentPositionMM();
        for (PXReportItem *item : qAsConst(zone.items)) {
            if (item->itemType() == PXReportItem::CrossTabType) {
                m_director->abortWithError(tr("Cross-Tab item is unsupported in zones."));
                break;
            }
            item->setSectionSize(QSizeF(sectionWidth(), m_zoneHeightSum - spacing));
            item->setZoneSize(QSizeF(sectionWidth(), (zone.bottom - zone.top) - spacing * (zoneCount - 1)));
            item->setRenderContext(m_director->context());
            item->subtractOffset();
            paintItem(item, position);
            item->addOffset();
        }
        m_director->addToCurrentYMM((zone.bottom - zone.top) + spacing);
    }
}

void PXReportSectionRenderer::paintZonesWithBreak()
{
    const double spacing = m_director->reportDef()->options().zoneSpacing();
    for (Zone &zone : m_zones) {
        if (!zone.used)
            continue;
        // After a break the fits marks describe the previous page, so they are no longer consulted
        // and the zone is painted where the position now stands.
        if (m_broken) {
            zone.fits = true;
            paintZone(zone);
        } else if (zone.fits) {
            paintZone(zone);
        } else {
            m_director->pageBreak(false, true);
            m_zoneHeightSum -= (zone.bottom - zone.top) + spacing;
            // A breaking item that had no room for a line on the last page is measured again
            // here and places at least one line; unmeasured, it would be drawn whole from the
            // top, over the page footer and off the page.
            for (PXReportItem *item : qAsConst(zone.items)) {
                if (!item->canBreak() || !item->isPrintable())
                    continue;
                const double position = item->breakPositionOnNewPage(m_director->spaceLeftMM(), output());
                if (position < 0)
                    continue;
                zone.top = qMin(zone.top, item->position().y());
                zone.bottom = item->position().y() + position;
            }
            paintZone(zone);
            m_broken = true;
        }
    }
    m_broken = false;
}

// Paints a zone and then, while an item has something left over, breaks the page and paints the
// next part at the top of the new one. The position moves down after every part, so the next zone
// starts below the last of them.
void PXReportSectionRenderer::paintZone(Zone &zone)
{
    PXReportOutput *out = output();
    const double spacing = m_director->reportDef()->options().zoneSpacing();

    paintBackground(&zone);
    const QPointF position = m_director->currentPositionMM();
    bool remainder = false;
    for (PXReportItem *item : qAsConst(zone.items)) {
        item->setSectionSize(QSizeF(sectionWidth(), m_zoneHeightSum - spacing));
        item->setZoneSize(QSizeF(sectionWidth(), zone.bottom - zone.top));
        item->setRenderContext(m_director->context());
        item->subtractOffset();
        paintItem(item, position);
        item->addOffset();
        if (item->hasRemainder())
            remainder = true;
    }
    m_director->addToCurrentYMM((zone.bottom - zone.top) + spacing);

    bool continued = false;
    while (remainder) {
        continued = true;
        // Set before the break, so that this section already counts as the last rendered one while
        // the page changes.
        m_director->setLastRenderedSection(m_section);
        m_director->pageBreak(false, true);
        const QPointF stepPosition = m_director->currentPositionMM();
        double stepHeight = 0;
        bool placed = false;
        for (PXReportItem *item : qAsConst(zone.items)) {
            if (!item->hasRemainder())
                continue;
            const double breakAt = item->breakPosition(m_director->spaceLeftMM(), out);
            if (breakAt <= 0)
                continue;
            const QPointF own = item->position();
            // The rest of an item starts at the top of the step, not at its height within the
            // section. Its own position is put back for the next record.
            item->setPosition(QPointF(own.x(), 0));
            paintItem(item, stepPosition);
            item->setPosition(own);
            // The step is as high as its tallest part: parts of 12 and 30 move the position down
            // by 30 plus spacing.
            stepHeight = qMax(stepHeight, breakAt);
            remainder = item->hasRemainder();
            placed = true;
            stretchShapesBeside(item, zone, stepPosition);
        }
        m_director->addToCurrentYMM(spacing + stepHeight);
        // A step that placed nothing would repeat for ever.
        if (!placed) {
            m_director->abortWithError(tr("The rest of section %1 does not fit on a page.").arg(m_section->tagName()));
            break;
        }
        // A run that was stopped during the page break must not go on breaking pages for the rest.
        if (m_director->renderState() == PXReportDirector::Stopped)
            break;
    }
    if (continued) {
        zone.fits = true;
        // The zones after this one were measured against the page on which it began.
        m_broken = true;
    }
}

// Repeats auto-height lines and rectangles of the same zone next to a continued item, so that
// frames and rules run on along its rest. They borrow the painted item's stretchRect, which must
// therefore be set by the time this is called.
void PXReportSectionRenderer::stretchShapesBeside(PXReportItem *painted, const Zone &zone, const QPointF &position)
{
    for (PXReportItem *other : m_section->items()) {
        if (other == painted || other->zoneID() != zone.id || !other->isPrintable() || !other->itemData()->autoHeight)
            continue;
        if (other->itemType() != PXReportItem::LineType && other->itemType() != PXReportItem::RectType)
            continue;
        other->itemData()->stretchRect = painted->itemData()->stretchRect;
        paintItem(other, position);
        // Cleared again so that the next ordinary painting of the shape does not use the borrowed
        // rectangle.
        other->itemData()->stretchRect = QRectF();
    }
}

void PXReportSectionRenderer::recordTocEntry(double position)
{
    PXReportDef *def = m_director->reportDef();
    PXReportTocEntry *entry = nullptr;
    if (m_director->pass() == PXReportDirector::CountingPass || def->options().tocGen()) {
        entry = new PXReportTocEntry;
        // The counter is read before add() raises it, so the first section of a rendering has
        // index 0.
        entry->index = m_director->tableOfContents().counter();
        entry->position = position;
        const int type = m_section->sectionType();
        if (m_group && (type == PXReportSection::GroupHeader || type == PXReportSection::GroupFooter))
            entry->level = m_group->level() + 1;
        entry->pageNumber = m_director->pageNumber();
        entry->globalPageNumber = m_director->globalPageNumber();
        QString title = m_section->descriptor();
        if (!title.isEmpty())
            m_director->evaluator()->evaluate(title);
        entry->title = title;
        entry->sectionType = type;
        entry->reportNumber = m_director->reportNumber();
        entry->section = m_section;
    }
    // Called with null when no entry is wanted, since the section must still be counted for the
    // lookup in render(). An entry passed here belongs to the table of contents.
    m_director->tableOfContents().add(entry);
}
