/*
 * Describes one report band as plain stored properties plus two owned lists. The XML reader
 * creates a band through the definition, copies the element's attributes in with the setters, then
 * adds items one at a time through itemAdded and addItem. The setters check nothing and trigger
 * nothing, so related properties, such as a data source id and the data source pointer, have to be
 * kept in step by the caller. Geometry snapping is the one computation, driven by a flag and a
 * step for each axis.
 */
#ifndef PXREPORTSECTION_H
#define PXREPORTSECTION_H

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

class PXReportItem;
class PXReportGroup;
class PXReportDataSource;

// One band of a report (page header or footer, report header or footer, detail, group header or
// footer). Owns its items and, for a detail, its groups. Not a graphics scene: Qt sends every scene
// of the process the GUI thread's font and palette changes, while sections live on report workers.
class PXReportSection : public QObject
{
    Q_OBJECT

public:
    // Kept in the section as a plain int, so setSectionType accepts numbers outside this list too.
    enum SectionType {
        PageHeader = 0,
        PageFooter = 1,
        GroupHeader = 2,
        GroupFooter = 3,
        Detail = 4,
        ReportHeader = 5,
        ReportFooter = 6,
        NoType = 7
    };
    // The XML reader takes BreakSo and BreakSpd from the breakRole attribute, but chooses
    // BreakOrphaned only through an orphanedTolerance above 0.
    enum BreakRole { BreakSo = 0, BreakSpd = 1, BreakOrphaned = 2 };
    // The values are also the positions in the XML reader's list of mode names, so "even" is
    // stored as 2. Reordering one means reordering the other.
    enum AltBackRowMode { AltRowsDisabled = 0, AltRowsOdd = 1, AltRowsEven = 2 };

    explicit PXReportSection(QObject *parent = nullptr);
    ~PXReportSection() override;

    // Called by the reader just before an item is added.
    virtual void itemAdded(PXReportItem *item, bool fromReader);
    // Takes the item: tells it its section and appends it to the items.
    virtual void addItem(PXReportItem *item);

    // The list cannot be changed through this reference, but the items it points to can.
    const QList<PXReportItem *> &items() const { return m_items; }
    // Callers can add to the list directly; a group put here is deleted with the section.
    QList<PXReportGroup *> &groups() { return m_groups; }
    const QList<PXReportGroup *> &groups() const { return m_groups; }

    // Grid snapping of positions (designer geometry): cut to an integer, then to the nearest grid
    // multiple when snapping is on for that axis.
    QPointF snapToGrid(const QPointF &point) const;
    double snapX(double x) const;
    double snapY(double y) const;

    bool snapHorizontally() const { return m_snapH; }
    void setSnapHorizontally(bool on) { m_snapH = on; }
    bool snapVertically() const { return m_snapV; }
    void setSnapVertically(bool on) { m_snapV = on; }
    int gridStepX() const { return m_gridStepX; }
    void setGridStepX(int step) { m_gridStepX = step; }
    int gridStepY() const { return m_gridStepY; }
    void setGridStepY(int step) { m_gridStepY = step; }

    int sectionType() const { return m_type; }
    void setSectionType(int type) { m_type = type; }
    int breakRole() const { return m_breakRole; }
    void setBreakRole(int role) { m_breakRole = role; }
    double height() const { return m_height; }
    void setHeight(double mm) { m_height = mm; }
    double orphanedTolerance() const { return m_orphanedTolerance; }
    void setOrphanedTolerance(double mm) { m_orphanedTolerance = mm; }
    bool endOfData() const { return m_endOfData; }
    void setEndOfData(bool on) { m_endOfData = on; }
    bool autoHeight() const { return m_autoHeight; }
    void setAutoHeight(bool on) { m_autoHeight = on; }
    bool hideIfBlank() const { return m_hideIfBlank; }
    void setHideIfBlank(bool on) { m_hideIfBlank = on; }
    bool isHeld() const { return m_held; }
    void setHeld(bool on) { m_held = on; }
    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    QString descriptor() const { return m_descriptor; }
    void setDescriptor(const QString &text) { m_descriptor = text; }
    QString tagName() const { return m_tagName; }
    void setTagName(const QString &name) { m_tagName = name; }
    QString dataSourceId() const { return m_dataSourceId; }
    // Stores the id alone. The pointer returned by dataSource() stays as it was until
    // setDataSource is called.
    void setDataSourceId(const QString &id) { m_dataSourceId = id; }
    QString dataSourceId2() const { return m_dataSourceId2; }
    void setDataSourceId2(const QString &id) { m_dataSourceId2 = id; }
    int order() const { return m_order; }
    void setOrder(int order) { m_order = order; }
    QString pageBreakExpression() const { return m_pageBreakExp; }
    void setPageBreakExpression(const QString &expression) { m_pageBreakExp = expression; }
    bool startsOnNewPage() const { return m_startsOnNewPage; }
    void setStartsOnNewPage(bool on) { m_startsOnNewPage = on; }
    QString printCondition() const { return m_printCondition; }
    void setPrintCondition(const QString &expression) { m_printCondition = expression; }
    PXReportGroup *group() const { return m_group; }
    void setGroup(PXReportGroup *group) { m_group = group; }
    bool anchorToPageFooter() const { return m_anchorToPageFooter; }
    void setAnchorToPageFooter(bool on) { m_anchorToPageFooter = on; }
    bool notAlone() const { return m_notAlone; }
    void setNotAlone(bool on) { m_notAlone = on; }
    QString htmlOptions() const { return m_htmlOptions; }
    void setHtmlOptions(const QString &text) { m_htmlOptions = text; }
    PXReportDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(PXReportDataSource *dataSource) { m_dataSource = dataSource; }
    int altBackRowMode() const { return m_altBackRowMode; }
    void setAltBackRowMode(int mode) { m_altBackRowMode = mode; }
    QColor altBackRowColor() const { return m_altBackRowColor; }
    void setAltBackRowColor(const QColor &color) { m_altBackRowColor = color; }
    bool useDefaultAltBackRowColor() const { return m_useDefaultAltBackRowColor; }
    void setUseDefaultAltBackRowColor(bool on) { m_useDefaultAltBackRowColor = on; }

private:
    // Shared by both axes; on and step are the flag and grid step of the axis concerned.
    double snap(double value, bool on, int step) const;

    // With both flags off, positions are still cut to whole numbers.
    bool m_snapH = false;
    bool m_snapV = false;
    // A step of 0 or less switches snapping off for its axis, whatever the flag says, which also
    // keeps snap from dividing by zero.
    int m_gridStepX = 6;
    int m_gridStepY = 6;
    int m_type = NoType;
    int m_breakRole = BreakSo;
    // In millimetres. The default holds only for sections made in code: the XML reader sets the
    // height every time, to 0 when the attribute is absent.
    double m_height = 10.0;
    // In millimetres, like the height.
    double m_orphanedTolerance = 0.0;
    bool m_endOfData = false;
    bool m_autoHeight = false;
    bool m_hideIfBlank = false;
    bool m_held = false;
    // For group bands the XML reader presets this to "GH_" or "GF_" plus the group id; an id
    // attribute on the band replaces it.
    QString m_id;
    QString m_descriptor;
    // Name of the XML element the section was read from, such as "detail".
    QString m_tagName;
    QString m_dataSourceId;
    // The XML reader resolves only the first id to a data source; this one stays a string.
    QString m_dataSourceId2;
    int m_order = -1;
    QString m_pageBreakExp;
    bool m_startsOnNewPage = false;
    QString m_printCondition;
    // Not owned: the destructor leaves the group alone.
    PXReportGroup *m_group = nullptr;
    bool m_anchorToPageFooter = false;
    bool m_notAlone = false;
    QString m_htmlOptions;
    // Not owned. For a detail the XML reader looks it up from the data source id.
    PXReportDataSource *m_dataSource = nullptr;
    int m_altBackRowMode = AltRowsDisabled;
    QColor m_altBackRowColor = QColor(220, 220, 220);
    // The XML reader changes this only from its own attribute, so giving a colour does not clear
    // it.
    bool m_useDefaultAltBackRowColor = true;
    // Owned, in the order added.
    QList<PXReportItem *> m_items;
    // Owned, and deleted before the items.
    QList<PXReportGroup *> m_groups;
};

#endif // PXREPORTSECTION_H
