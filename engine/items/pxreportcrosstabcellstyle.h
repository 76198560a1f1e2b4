#ifndef PXREPORTCROSSTABCELLSTYLE_H
#define PXREPORTCROSSTABCELLSTYLE_H

#include <QBrush>
#include <QChar>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QVariant>

#include "engine/items/pxreportcrosstabborder.h"

class PXReportOutput;
class PXReportXMLReader;

// How one kind of cross-table cell is drawn: the text its value turns into, font, colours,
// background, rotation, the fixed text of the label kinds, two special renderings and its own
// borders. The cross table sets the value before every paint.
class PXReportCrossTabCellStyle
{
public:
    enum Side { Top = 0, Right = 1, Bottom = 2, Left = 3, SideCount = 4 };

    PXReportCrossTabCellStyle();

    // Reads the current "cell" element (its "ct" is the cross table's) up to its end tag.
    bool read(PXReportXMLReader *reader);
    // Draws the cell into the output; padding (device pixels) narrows the text on the left and right.
    void paint(PXReportOutput *output, const QRectF &cell, double padding) const;

    // The text the value prints as (the fixed text for the label kinds), before the special renderings.
    QString cellText() const;
    static bool isLabelKind(int kind) { return kind == 0 || kind == 2 || kind == 6; }

    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QFont font;
    QColor foreColor = Qt::black;
    QBrush backBrush = QBrush(Qt::NoBrush);
    QString formatString;
    bool wordbreak = false;
    QVariant value = 0;
    int fieldWidth = 0;
    char format = 'f';
    int precision = -1;
    bool blankIfZero = false;
    bool localized = false;
    bool formatting = false;
    QChar fillChar = QLatin1Char(' ');
    int kind = 4;
    int dataType = 0;
    int bgMode = 0;
    double rotation = 0;
    QString text;
    PXReportCrossTabBorder borders[SideCount];
};

#endif // PXREPORTCROSSTABCELLSTYLE_H
