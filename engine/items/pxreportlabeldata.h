#ifndef PXREPORTLABELDATA_H
#define PXREPORTLABELDATA_H

#include <QChar>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>

#include "engine/items/pxreportitemdata.h"

// What a label's conditional code may change, kept as read so that a failed code can bring it back.
struct PXReportLabelStyle
{
    QColor textColor = QColor(Qt::black);
    QColor backgroundColor = QColor(Qt::white);
    QFont font;
    qint32 backgroundMode = 0;
    bool bgDesign = false;
    qint32 alignment = Qt::AlignLeft | Qt::AlignTop;
};

// The data record of a label item; the field item's record derives from it.
class PXReportLabelData : public PXReportItemData
{
public:
    enum BackgroundMode { Transparent = 0, Filled = 1 };

    PXReportLabelData() = default;

    bool wordbreak = false;
    qint32 rotation = 0;                 // degrees
    bool hideRepeated = false;           // only a field acts on it
    bool hasTranslations = false;        // attribute "tr"
    bool hasConditionalCode = false;     // attribute "cf"
    QChar fillChar = QLatin1Char(' ');   // a field's value formatting
    QColor textColor = QColor(Qt::black);
    QColor backgroundColor = QColor(Qt::white);
    QFont font;
    qint32 backgroundMode = Transparent;
    bool bgDesign = false;               // kept, no effect on output
    qint32 alignment = Qt::AlignLeft | Qt::AlignTop;
    PXReportLabelStyle savedStyle;
    QString displayText;                 // a field's formatted value
    QString previousDisplayText;         // a field's hideRepeated memory
    QHash<QString, QString> translations; // language code -> text
    QString conditionalCode;             // the "cf" child's text
};

#endif // PXREPORTLABELDATA_H
