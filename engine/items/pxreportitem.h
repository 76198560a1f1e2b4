#ifndef PXREPORTITEM_H
#define PXREPORTITEM_H

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "engine/items/pxreportitemdata.h"

class PXReportDef;
class PXReportRenderContext;
class PXReportOutput;
class PXReportSection;
class PXReportXMLReader;

// Base of every report item. An item reads its element, is evaluated for each record and paints
// itself into an output. A plain object, not a graphics item: items live on report workers, and a
// graphics item would tie them to Qt's process-wide scene machinery, which the GUI thread walks.
class PXReportItem
{
public:
    enum ItemType {
        LabelType = 0x20001,
        FieldType = 0x20002,
        TextType = 0x20003,
        LineType = 0x20004,
        RectType = 0x20005,
        EllipseType = 0x20006,
        ImageType = 0x20007,
        BarcodeType = 0x20008,
        GraphType = 0x20009,
        CrossTabType = 0x2000a,
        TableType = 0x2000b
    };

    // A parent item, when given, owns the item: it deletes its children when it is deleted.
    explicit PXReportItem(PXReportItem *parent = nullptr);
    virtual ~PXReportItem();

    PXReportItem(const PXReportItem &) = delete;
    PXReportItem &operator=(const PXReportItem &) = delete;

    // The kind's type id.
    int type() const;
    PXReportItem *parentItem() const { return m_parent; }
    const QList<PXReportItem *> &childItems() const { return m_children; }
    // Read from the definition and kept; it does not change the order of painting, which is the
    // section's list order.
    double zValue() const { return m_zValue; }
    void setZValue(double z) { m_zValue = z; }

    virtual QString text() const;
    virtual void setText(const QString &text);
    virtual QSizeF sectionSize() const;
    virtual QSizeF zoneSize() const;
    // The item's rectangle in output pixels for a section painted at origin (mm).
    virtual QRectF outputRect(PXReportOutput *output, const QPointF &origin) const;
    virtual void adjustSizeToOutput(PXReportOutput *output);
    virtual QSizeF currentSizeMM() const;
    virtual void paintToOutput(PXReportOutput *output, const QPointF &origin);
    // Reads the common attributes; a kind calls it first, then reads its own attributes and
    // consumes its element up to and including the end tag.
    virtual bool read(PXReportXMLReader *reader);
    virtual void updateValue(PXReportOutput *output, PXReportRenderContext *context);
    virtual void reloadParameterContent();
    virtual void paintRemainder(PXReportOutput *output, const QPointF &origin);
    virtual bool isDataDriven() const;
    virtual bool isEmpty() const;
    virtual void subtractOffset();
    virtual void addOffset();
    virtual bool canBreak() const;
    virtual void setCanBreak(bool on);
    virtual double breakPosition(double availableMM, PXReportOutput *output);
    // The same at the top of a fresh page: an item that breaks places at least one piece there,
    // even one taller than the room, so that it always moves on. The base asks breakPosition.
    virtual double breakPositionOnNewPage(double availableMM, PXReportOutput *output);
    virtual bool hasRemainder() const;
    virtual bool hasRectGeometry() const;
    virtual bool pinToRight() const;
    virtual void setPinToRight(bool on);
    virtual bool pinToLeft() const;
    virtual void setPinToLeft(bool on);
    virtual void executeScript(PXReportRenderContext *context);
    virtual bool evaluateExpression(PXReportRenderContext *context, const QString &expression, QString &result);
    virtual void scaleFontForOutput(QFont &font, PXReportOutput *output) const;

    PXReportItemData *itemData() const { return m_data; }
    int itemType() const { return m_data->itemType; }
    QString id() const { return m_data->value.name(); }
    QString tagName() const { return m_data->tagName; }
    PXReportDef *reportDef() const { return m_data->def; }
    PXReportSection *section() const { return m_data->section; }
    void setSection(PXReportSection *section) { m_data->section = section; }
    PXReportRenderContext *renderContext() const { return m_data->context; }
    void setRenderContext(PXReportRenderContext *context) { m_data->context = context; }
    QPointF position() const { return m_data->position; }
    void setPosition(const QPointF &mm) { m_data->position = mm; }
    QSizeF size() const { return m_data->size; }
    void setSize(const QSizeF &mm) { m_data->size = mm; }
    void setSectionSize(const QSizeF &mm) { m_data->sectionSize = mm; }
    void setZoneSize(const QSizeF &mm) { m_data->zoneSize = mm; }
    int resourceKind() const { return m_data->resource; }
    QString printWhen() const { return m_data->printWhen; }
    bool isPrintable() const { return m_data->printable; }
    void setPrintable(bool on) { m_data->printable = on; }
    int zoneID() const { return m_data->zoneID; }
    QRectF paintedRect() const { return m_data->paintedRect; }
    void setPaintedRect(const QRectF &rect) { m_data->paintedRect = rect; }

protected:
    // Each kind's constructor creates its own record (the item owns it) and names its kind.
    void setItemData(PXReportItemData *data, PXReportDef *def, int itemType, const QString &tagName);
    // Consumes the rest of the item's element (its content is not the base's business).
    static void skipContent(PXReportXMLReader *reader);

private:
    PXReportItemData *m_data = nullptr;
    PXReportItem *m_parent = nullptr;
    QList<PXReportItem *> m_children;
    double m_zValue = 0;
};

#endif // PXREPORTITEM_H
