#ifndef PXREPORTSECTIONRENDERER_H
#define PXREPORTSECTIONRENDERER_H

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QPointF>

class PXReportDirector;
class PXReportGroup;
class PXReportItem;
class PXReportOutput;
class PXReportSection;

// Paints one section at the director's current position: decides whether it prints and fits,
// updates and paints its items, draws the alternate-row background, lays out and breaks the zones
// of auto-height sections, moves the position down and records a table-of-contents entry. The
// director makes one for every section it prints and discards it afterwards.
class PXReportSectionRenderer
{
    Q_DECLARE_TR_FUNCTIONS(PXReportSectionRenderer)

public:
    struct Zone
    {
        int id = 0;
        double top = 0;
        double bottom = 0;
        bool used = false;
        bool fits = false;
        double cumulativeHeight = 0;
        QList<PXReportItem *> items;
    };

    PXReportSectionRenderer(PXReportDirector *director, PXReportSection *section, PXReportGroup *group);

    // Any section but the page footer; false when it does not fit (the director breaks the page
    // and asks again) or when the output's own section rendering failed.
    bool render();
    // The page footer at the position the director has set; no fit test.
    bool renderPageFooter();

    double zoneHeightSum() const { return m_zoneHeightSum; }
    const QMap<int, Zone> &zones() const { return m_zones; }

private:
    PXReportOutput *output() const;
    double sectionWidth() const;
    bool fitTest(double height);
    void paintBlock();
    bool layoutZones();
    bool zoneFitTest(Zone &zone);
    void paintZonesWithoutBreak();
    void paintZonesWithBreak();
    void paintZone(Zone &zone);
    void paintBackground(const Zone *zone);
    void prepareItem(PXReportItem *item, double sectionHeight, double zoneHeight);
    void paintItem(PXReportItem *item, const QPointF &position);
    void stretchShapesBeside(PXReportItem *painted, const Zone &zone, const QPointF &position);
    void recordTocEntry(double position);

    PXReportDirector *m_director = nullptr;
    PXReportSection *m_section = nullptr;
    PXReportGroup *m_group = nullptr;
    double m_zoneHeightSum = 0;
    bool m_zoneBreak = false;
    bool m_broken = false;
    QMap<int, Zone> m_zones;
};

#endif // PXREPORTSECTIONRENDERER_H
