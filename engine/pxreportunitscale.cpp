/*
 * Converts lengths between millimetres and device pixels by one factor, dpi / 25.4. The int, point
 * and size forms round to whole pixels on the way to the device, but nothing rounds on the way
 * back, so a round trip can shift a length by up to half a pixel.
 */
#include "engine/pxreportunitscale.h"

#include "engine/pxreportutils.h"

#include <cmath>

namespace {

// Nearest integer, halves upwards (2.5 -> 3, -2.5 -> -2).
double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

} // namespace

// On a 96 dpi screen this takes 120, so fontScaleFactor gives 120 / 96 = 1.25 rather than 1.
PXReportUnitScale::PXReportUnitScale()
    : m_dpi(qMax(screenDpi(), 120.0))
{
}

PXReportUnitScale::PXReportUnitScale(double dpi)
    : m_dpi(dpi)
{
}

double PXReportUnitScale::screenDpi()
{
    return screenResolution();
}

int PXReportUnitScale::mmToPixel(double mm) const
{
    // 10 mm at 120 dpi is 47.24 pixels and gives 47; truncToInt adds saturation and 0 for NaN.
    return truncToInt(roundHalfUp(mmToRealPixel(mm)));
}

double PXReportUnitScale::mmToRealPixel(double mm) const
{
    return mm * m_dpi / MMPerInch;
}

QPointF PXReportUnitScale::mmToPixelPoint(const QPointF &mm) const
{
    return QPointF(roundHalfUp(mmToRealPixel(mm.x())), roundHalfUp(mmToRealPixel(mm.y())));
}

QSizeF PXReportUnitScale::mmToPixelSize(const QSizeF &mm) const
{
    return QSizeF(roundHalfUp(mmToRealPixel(mm.width())), roundHalfUp(mmToRealPixel(mm.height())));
}

double PXReportUnitScale::pixelToMM(double px) const
{
    return px / m_dpi * MMPerInch;
}

QPointF PXReportUnitScale::pixelToMMPoint(const QPointF &px) const
{
    return QPointF(pixelToMM(px.x()), pixelToMM(px.y()));
}

QSizeF PXReportUnitScale::pixelToMMSize(const QSizeF &px) const
{
    return QSizeF(pixelToMM(px.width()), pixelToMM(px.height()));
}

double PXReportUnitScale::fontScaleFactor() const
{
    return m_dpi / screenDpi();
}
