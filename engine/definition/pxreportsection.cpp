/*
 * Holds a band's items and groups, deletes them with the band, and rounds positions to its grid.
 * addItem links an item to the section and stores it; snapToGrid sends each coordinate through
 * snap with that axis's own flag and step. The destructor deletes whatever the two lists hold.
 */
#include "engine/definition/pxreportsection.h"

#include <cstdlib>

#include "engine/items/pxreportitem.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/pxreportutils.h"

PXReportSection::PXReportSection(QObject *parent) : QObject(parent)
{
}

PXReportSection::~PXReportSection()
{
    qDeleteAll(m_groups);
    m_groups.clear();
    qDeleteAll(m_items);
    m_items.clear();
}

void PXReportSection::itemAdded(PXReportItem *, bool)
{
}

// Null is ignored. An item may be added once only, because the destructor deletes each list entry.
void PXReportSection::addItem(PXReportItem *item)
{
    if (!item)
        return;
    item->setSection(this);
    m_items.append(item);
}

// With step 6, 10 gives quotient 1 and remainder 4; 8 > 6 moves it up to 12. 9 leaves remainder 3,
// and 6 > 6 fails, so it goes to 6.
double PXReportSection::snap(double value, bool on, int step) const
{
    const int cut = truncToInt(value);
    if (!on || step <= 0)
        return cut;
    // Nearest multiple; a remainder of exactly half a step stays at the multiple nearer to zero.
    int quotient = cut / step;
    // Division rounds toward zero, so the remainder has the sign of cut: -10 gives -1 and -4, then
    // -12.
    const int remainder = cut % step;
    if (std::abs(remainder) * 2 > step)
        quotient += cut < 0 ? -1 : 1;
    // Multiplied as double, since the rounded-up multiple can lie past the range of int.
    return double(quotient) * step;
}

double PXReportSection::snapX(double x) const
{
    return snap(x, m_snapH, m_gridStepX);
}

double PXReportSection::snapY(double y) const
{
    return snap(y, m_snapV, m_gridStepY);
}

QPointF PXReportSection::snapToGrid(const QPointF &point) const
{
    return QPointF(snapX(point.x()), snapY(point.y()));
}
