#ifndef PXREPORTITEMDATA_H
#define PXREPORTITEMDATA_H

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include "engine/items/pxreportdata.h"
#include "engine/pxreporttypedvalue.h"

class PXReportDef;
class PXReportRenderContext;
class PXReportSection;

// The data every item kind shares; each kind derives its own record from it. Geometry is in
// millimetres; the stretch and painted rectangles are in output pixels.
class PXReportItemData : public PXReportData
{
public:
    // Where an item's content comes from ("resource").
    enum ResourceKind {
        Static = 0,
        DataSource = 1,
        File = 2,
        FileFromDs = 3,
        Param = 4,
        Url = 5,
        UrlFromDs = 6,
        Internal = 7,
        Var = 8,
        SysVar = 9,
        Exp = 10,
        Tpl = 11
    };
    enum FitTo { FitNone = 0, FitSection = 1, FitZone = 2, FitPageFooter = 3 };

    PXReportItemData();
    ~PXReportItemData() override;

    // Sets the resource kind (and the template flag) from an attribute value; unknown values
    // change nothing.
    void setResourceByName(const QString &name);

    PXReportTypedValue value;       // the item's value; its name is the item's id
    qint32 itemType = 0;            // the kind's type id (0x20001 label ... 0x2000b table)
    qint32 typeId = 0;              // the "typeId" attribute
    qint32 resource = Static;
    qint32 fitTo = FitNone;
    QPointF position;
    QPointF zoneOffset;
    QSizeF size = QSizeF(0, 0);
    QSizeF adjustedSize = QSizeF(0, 0);
    QSizeF sectionSize = QSizeF(0, 0);
    QSizeF zoneSize = QSizeF(-1, -1);
    QPointF dynamicPosition;
    QSizeF dynamicSize = QSizeF(0, 0);
    bool hasDynamicPosition = false;
    bool hasDynamicSize = false;
    bool autoHeight = false;
    bool isTemplate = false;
    bool adjusted = false;
    bool printable = true;
    bool valueFixed = false;
    bool canBreak = false;
    bool pinToRight = false;
    bool pinToLeft = false;
    bool dynOffset = false;
    qint32 zoneID = 0;
    PXReportDef *def = nullptr;
    // The run the item is being painted in (none outside one).
    PXReportRenderContext *context = nullptr;
    PXReportSection *section = nullptr;
    QString tagName;
    QString text;
    QString printWhen;
    QString description;
    QString htmlOptions;
    QString funcID;
    QString dynPosX;
    QString dynPosY;
    QString dynWidth;
    QString dynHeight;
    QRectF stretchRect;
    QRectF paintedRect;
    QHash<QString, QVariant> parameters;
};

#endif // PXREPORTITEMDATA_H
