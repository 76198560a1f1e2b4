#ifndef PXREPORTUNITSCALE_H
#define PXREPORTUNITSCALE_H

#include <QPointF>
#include <QSizeF>

// Millimetres to device pixels and back for one resolution.
class PXReportUnitScale
{
public:
    // The screen scale: the desktop's logical resolution, but at least 120 dpi.
    PXReportUnitScale();
    explicit PXReportUnitScale(double dpi);

    // The desktop's logical horizontal resolution, without the minimum.
    static double screenDpi();

    double dpi() const { return m_dpi; }
    void setDpi(double dpi) { m_dpi = dpi; }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom) { m_zoom = zoom; }
    double pointsPerMM() const { return m_pointsPerMM; }

    int mmToPixel(double mm) const;
    double mmToRealPixel(double mm) const;
    QPointF mmToPixelPoint(const QPointF &mm) const;
    QSizeF mmToPixelSize(const QSizeF &mm) const;
    double pixelToMM(double px) const;
    QPointF pixelToMMPoint(const QPointF &px) const;
    QSizeF pixelToMMSize(const QSizeF &px) const;

    // Device resolution over the screen's: how much larger a font must be drawn on the device.
    double fontScaleFactor() const;

    static constexpr double MMPerInch = 25.4;

private:
    double m_dpi;
    double m_zoom = 1.0;
    double m_pointsPerMM = 2.8346;
};

#endif // PXREPORTUNITSCALE_H
