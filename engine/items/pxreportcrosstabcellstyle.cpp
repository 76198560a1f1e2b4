/*
 * Holds the look and content of one cross-table cell: read() takes it from XML, cellText() turns
 * the value into display text, and paint() draws background, content and borders in that order.
 * Attributes missing from the XML leave the field's current value in place in the checks made
 * here. The "text" field has two roles: it is the content of label cells, and in value cells it
 * can select a special display. paint() does not restore the font, pen and brush it sets on the
 * painter.
 */
#include "engine/items/pxreportcrosstabcellstyle.h"

#include <QPainter>
#include <QPen>

#include <cmath>

#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreporttypedvalue.h"
#include "engine/pxreportvalueformatter.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

// The first character of an attribute, through latin-1.
char firstLatin1(const QString &text)
{
    const QByteArray latin1 = text.toLatin1();
    // An absent character becomes '\0', since indexing an empty array is not allowed.
    return latin1.isEmpty() ? '\0' : latin1.at(0);
}

} // namespace

PXReportCrossTabCellStyle::PXReportCrossTabCellStyle() = default;

bool PXReportCrossTabCellStyle::read(PXReportXMLReader *reader)
{
    // The attributes must all be read before the child loop, because readNext() moves the reader
    // off the start tag that carries them.
    if (reader->isAttrib(QStringLiteral("dt")))
        dataType = reader->attribToInt(QStringLiteral("dt"));
    reader->readAlignment(alignment);
    reader->readFont(font);
    if (reader->isAttrib(QStringLiteral("foreColor")))
        reader->readColor(QStringLiteral("foreColor"), foreColor);
    reader->readBrush(backBrush);
    if (reader->isAttrib(QStringLiteral("formatString")))
        formatString = reader->attribToString(QStringLiteral("formatString"));
    if (reader->isAttrib(QStringLiteral("wordbreak")))
        wordbreak = reader->attribToBool(QStringLiteral("wordbreak"));
    if (reader->isAttrib(QStringLiteral("formatting")))
        formatting = reader->attribToBool(QStringLiteral("formatting"));
    // Sets the same field as "formatting" and is read later, so it wins when both are present.
    if (reader->isAttrib(QStringLiteral("formatNum")))
        formatting = reader->attribToBool(QStringLiteral("formatNum"));
    if (reader->isAttrib(QStringLiteral("fieldWidth")))
        fieldWidth = reader->attribToInt(QStringLiteral("fieldWidth"));
    // One character is kept: "f2" gives 'f'.
    if (reader->isAttrib(QStringLiteral("format")))
        format = firstLatin1(reader->attribToString(QStringLiteral("format")));
    if (reader->isAttrib(QStringLiteral("precision")))
        precision = reader->attribToInt(QStringLiteral("precision"));
    if (reader->isAttrib(QStringLiteral("fillChar")))
        fillChar = QChar::fromLatin1(firstLatin1(reader->attribToString(QStringLiteral("fillChar"))));
    if (reader->isAttrib(QStringLiteral("localized")))
        localized = reader->attribToBool(QStringLiteral("localized"));
    if (reader->isAttrib(QStringLiteral("blankIfZero")))
        blankIfZero = reader->attribToBool(QStringLiteral("blankIfZero"));
    if (reader->isAttrib(QStringLiteral("bgMode")))
        bgMode = reader->attribToInt(QStringLiteral("bgMode"));
    if (reader->isAttrib(QStringLiteral("rotation")))
        rotation = reader->attribToReal(QStringLiteral("rotation"));

    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        // Each branch below reads its child through to the end tag, so the first end tag met here
        // is the cell's own. A new branch must do the same, or the cell would end too early.
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader->name() == QLatin1String("border")) {
            const int pos = reader->attribToInt(QStringLiteral("pos"));
            // A side that does not exist is skipped; nothing outside the four is written.
            if (pos < 0 || pos >= SideCount) {
                reader->skipElement();
                continue;
            }
            // The position is also the index into the lines of paint(): 0 top, 1 right, 2 bottom,
            // 3 left.
            PXReportCrossTabBorder &border = borders[pos];
            border.enabled = reader->attribToBool(QStringLiteral("enabled"));
            reader->readPen(border.pen);
            border.width = reader->readLineWidth();
            // The element's text is dropped; the call moves the reader past the end tag, which is
            // why the pen and width are read before it.
            reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else if (reader->name() == QLatin1String("text")) {
            text = reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            reader->skipElement();
        }
    }
    // An XML error merely ends the loop and does not change this result, so it has to be looked up
    // in the reader.
    return true;
}

QString PXReportCrossTabCellStyle::cellText() const
{
    // Labels show their text as written; the number and date settings below apply to the other
    // kinds.
    if (isLabelKind(kind))
        return text;
    QString result = value.toString();
    PXReportValueFormatter formatter(dataType, value);
    formatter.setFormatNumbers(formatting);
    formatter.setLocalized(localized);
    formatter.setFieldWidth(fieldWidth);
    formatter.setFormatChar(format);
    formatter.setPrecision(precision);
    formatter.setFillChar(fillChar);
    formatter.setBlankIfZero(blankIfZero);
    // One format string serves as both the date format and the template.
    formatter.setDateFormat(formatString);
    formatter.setTemplateText(formatString);
    formatter.setAlignment(alignment);
    formatter.format(result);
    return result;
}

void PXReportCrossTabCellStyle::paint(PXReportOutput *output, const QRectF &cell, double padding) const
{
    if (!output || !output->paintsPages())
        return;
    QPainter *painter = output->painter();
    if (!painter || !painter->isActive())
        return;

    // The copy is scaled instead of the member, so painting the same cell again starts from the
    // unscaled font.
    QFont cellFont = font;
    output->scaleFont(cellFont);
    painter->setFont(cellFont);

    int flags = alignment;
    if (wordbreak)
        flags |= Qt::TextWordWrap;

    // Other modes leave the ground unpainted. The fill comes first so that the text and borders
    // lie on top of it.
    if (bgMode == 1) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(backBrush);
        painter->drawRect(cell);
    }

    QString cellString = cellText();
    QRectF textRect = cell;
    // Padding narrows the text at the left and right; the background and borders keep the full
    // cell.
    if (padding > 0) {
        textRect.setLeft(textRect.left() + padding);
        textRect.setRight(textRect.right() - padding);
    }

    // With the text "NB" a value of -5 shows "N.B.", while 5 shows its formatted number.
    if (dataType == PXReportTypedValue::Num && text == QLatin1String("NB") && value.toDouble() < 0)
        cellString = QStringLiteral("N.B.");

    // With the text "." a true value is drawn as a dot of 0.75 mm radius in the middle of the
    // cell, and a false one leaves the cell without content.
    if (dataType == PXReportTypedValue::Bool && text == QLatin1String(".")) {
        if (value.toBool()) {
            const int radius = output->scale().mmToPixel(0.75);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QBrush(foreColor, Qt::SolidPattern));
            painter->drawEllipse(cell.center(), radius, radius);
        }
    } else {
        painter->setPen(foreColor);
        painter->setBrush(Qt::NoBrush);
        if (rotation != 0) {
            painter->save();
            // Moves the pivot in from the bottom right corner by half the height times the sine: a
            // height of 20 gives a shift of 10 at 90 degrees and 5 at 30 degrees. The two
            // translations around rotate() make the turn happen about that point.
            const double shift = cell.height() * std::sin(rotation * 3.141592653 / 180) / 2;
            const QPointF pivot(cell.right() - shift, cell.bottom() - shift);
            painter->translate(pivot);
            painter->rotate(rotation);
            painter->translate(-pivot);
        }
        if (!cellString.isEmpty())
            painter->drawText(textRect, flags, cellString);
        // Undone before the borders are drawn, so the lines follow the unrotated cell.
        if (rotation != 0)
            painter->restore();
    }

    const QLineF lines[SideCount] = {
        QLineF(cell.topLeft(), cell.topRight()),
        QLineF(cell.topRight(), cell.bottomRight()),
        QLineF(cell.bottomRight(), cell.bottomLeft()),
        QLineF(cell.bottomLeft(), cell.topLeft()),
    };
    for (int side = 0; side < SideCount; ++side) {
        const PXReportCrossTabBorder &border = borders[side];
        if (!border.enabled)
            continue;
        QPen pen = border.pen;
        // Thin lines are raised to one pixel: 0.1 mm at 4 pixels per millimetre would be 0.4 and
        // becomes 1.
        pen.setWidthF(qMax(1.0, output->scale().mmToRealPixel(border.width)));
        painter->setPen(pen);
        painter->drawLine(lines[side]);
    }
}
