/*
 * Reads, evaluates, measures and paints text items. The reader fills the style and the texts by
 * language, then saves the style so that failed conditional code can return to it. For each record
 * updateValue may restyle the item, while executeScript runs assignments to report variables found
 * in the same conditional code. Measuring and painting both take their text from printedText and
 * their wrapping from the same flags, so the measured height fits what is drawn. A size measured
 * by adjustSizeToOutput reaches painting through the base class's outputRect.
 */
#include "engine/items/pxreportlabelitem.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <cmath>

#include "engine/items/pxreportconditionalformat.h"
#include "engine/items/pxreportlabeldata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

// The lines of a code block; a carriage return before a line feed belongs to the break.
QStringList codeLines(const QString &text)
{
    // "a\r\nb" gives "a" and "b"; an empty text gives one empty line, which the script runner
    // skips.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace

PXReportLabelItem::PXReportLabelItem(int typeId, PXReportDef *def, PXReportItem *parent)
    : PXReportItem(parent)
{
    // For another type id no record is attached here: the derived constructor has to do it, and
    // labelData must not be used before that.
    if (typeId == LabelType) {
        setItemData(new PXReportLabelData, def, LabelType, QStringLiteral("label"));
        saveStyle();
    }
}

PXReportLabelItem::~PXReportLabelItem() = default;

PXReportLabelData *PXReportLabelItem::labelData() const
{
    // The cast is unchecked, so a derived kind must attach a record that derives from
    // PXReportLabelData.
    return static_cast<PXReportLabelData *>(itemData());
}

QString PXReportLabelItem::text() const
{
    const PXReportLabelData *d = labelData();
    const PXReportOptions &options = PXReportDef::optionsOf(d->def);
    QString t = d->translations.value(options.currentLanguage());
    // An empty translation counts as a missing one. The second language is tried only when
    // languageRole is zero; otherwise the label stays empty rather than showing text in another
    // language.
    if (t.isEmpty() && !options.languageRole())
        t = d->translations.value(options.languageCode());
    return t;
}

void PXReportLabelItem::setText(const QString &text)
{
    setText(text, QString());
}

void PXReportLabelItem::setText(const QString &text, const QString &language)
{
    PXReportLabelData *d = labelData();
    d->text = text;
    // Without a language the text is filed under the current one, which is where text() looks
    // first. The plain text field is set as well, but text() does not read it.
    d->translations.insert(language.isEmpty() ? PXReportDef::optionsOf(d->def).currentLanguage() : language, text);
}

QString PXReportLabelItem::translation(const QString &language) const
{
    return labelData()->translations.value(language);
}

QString PXReportLabelItem::conditionalCode() const
{
    return labelData()->conditionalCode;
}

QFont PXReportLabelItem::font() const
{
    return labelData()->font;
}

void PXReportLabelItem::setFont(const QFont &font)
{
    labelData()->font = font;
}

int PXReportLabelItem::alignment() const
{
    return labelData()->alignment;
}

void PXReportLabelItem::setAlignment(int flags)
{
    labelData()->alignment = flags;
}

QColor PXReportLabelItem::textColor() const
{
    return labelData()->textColor;
}

void PXReportLabelItem::setTextColor(const QColor &color)
{
    labelData()->textColor = color;
}

QColor PXReportLabelItem::backgroundColor() const
{
    return labelData()->backgroundColor;
}

void PXReportLabelItem::setBackgroundColor(const QColor &color)
{
    labelData()->backgroundColor = color;
}

QString PXReportLabelItem::printedText() const
{
    // A field prints its formatted value and a label its translation; another kind built on this
    // class prints nothing unless it overrides this.
    if (itemType() == FieldType)
        return labelData()->displayText;
    if (itemType() == LabelType)
        return text();
    return QString();
}

bool PXReportLabelItem::read(PXReportXMLReader *reader)
{
    // The common attributes come first, while the reader is still on the start tag; the children
    // are read only after the last attribute.
    PXReportItem::read(reader);
    PXReportLabelData *d = labelData();

    reader->readFont(d->font);
    reader->readAlignment(d->alignment);
    if (reader->isAttrib(QStringLiteral("rotation")))
        d->rotation = reader->attribToInt(QStringLiteral("rotation"));
    if (reader->isAttrib(QStringLiteral("wordbreak")))
        d->wordbreak = reader->attribToBool(QStringLiteral("wordbreak"));
    reader->readColor(QStringLiteral("forecolor"), d->textColor);
    reader->readColor(QStringLiteral("backcolor"), d->backgroundColor);
    if (reader->isAttrib(QStringLiteral("bgMode"))) {
        // Only "tr" means transparent: another value, even an unknown one, fills the background.
        // Without the attribute the mode keeps its default, transparent.
        d->backgroundMode = reader->attribToString(QStringLiteral("bgMode")) == QLatin1String("tr")
                                ? PXReportLabelData::Transparent
                                : PXReportLabelData::Filled;
    }
    if (reader->isAttrib(QStringLiteral("bgDesign")))
        d->bgDesign = reader->attribToBool(QStringLiteral("bgDesign"));
    if (reader->isAttrib(QStringLiteral("hideRepeated")))
        d->hideRepeated = reader->attribToBool(QStringLiteral("hideRepeated"));
    if (reader->isAttrib(QStringLiteral("tr")))
        d->hasTranslations = reader->attribToBool(QStringLiteral("tr"));
    if (reader->isAttrib(QStringLiteral("cf")))
        d->hasConditionalCode = reader->attribToBool(QStringLiteral("cf"));
    if (reader->isAttrib(QStringLiteral("fillchar"))) {
        const QByteArray latin1 = reader->attribToString(QStringLiteral("fillchar")).toLatin1();
        d->fillChar = QChar::fromLatin1(latin1.at(0));
    }

    // Derived kinds read their own attributes here, before the children move the reader off the
    // start tag. One that consumes the element itself is covered too, as the branches below check
    // for a start tag before reading.
    readExtra(reader);

    const bool withTexts = d->hasTranslations || d->hasConditionalCode;
    const bool withParameters =
        reader->isAttrib(QStringLiteral("hasParameters")) && reader->attribToBool(QStringLiteral("hasParameters"));
    if (withParameters) {
        // Parameters and texts come from the same children; one pass ends at the label's own end
        // tag, so the elements after the label stay intact. Without "tr"/"cf" such a label has
        // no text of its own.
        readChildren(reader, true, withTexts);
    } else if (withTexts) {
        readTranslations(reader);
    } else if (reader->isStartElement()) {
        // A plain label's text goes under the language current at reading time, and text inside
        // nested elements is dropped.
        setText(reader->readElementText(QXmlStreamReader::SkipChildElements), QString());
    }

    // Taken after the attributes, so restoreStyle brings back the style of the definition and not
    // the constructor's defaults.
    saveStyle();
    return true;
}

void PXReportLabelItem::readExtra(PXReportXMLReader *)
{
}

void PXReportLabelItem::readTranslations(PXReportXMLReader *reader)
{
    readChildren(reader, false, true);
}

void PXReportLabelItem::readChildren(PXReportXMLReader *reader, bool withParameters, bool withTexts)
{
    PXReportLabelData *d = labelData();
    if (!reader->isStartElement())
        return;
    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        if (token == QXmlStreamReader::EndElement)
            return; // the label's own end tag: every child is consumed whole below
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The name refers to the reader's own storage and goes stale with the next read, so it is
        // compared before a branch reads on.
        const QStringRef name = reader->name();
        if (withTexts && name == QLatin1String("tr")) {
            // The language has to be fetched before readElementText, which moves the reader to the
            // child's end tag and loses its attributes.
            QString language = reader->attribToString(QStringLiteral("lang"));
            if (language.isEmpty())
                language = QStringLiteral("00");
            setText(reader->readElementText(QXmlStreamReader::SkipChildElements), language);
        } else if (withTexts && name == QLatin1String("cf")) {
            d->conditionalCode = reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else if (withParameters && (name == QLatin1String("par") || name == QLatin1String("parameter"))) {
            reader->readParameter(d->parameters);
        } else {
            reader->skipElement();
        }
    }
}

// Must copy the same fields as restoreStyle; a property that conditional code can change but that
// is missing from either one would survive a failed code.
void PXReportLabelItem::saveStyle()
{
    PXReportLabelData *d = labelData();
    d->savedStyle.textColor = d->textColor;
    d->savedStyle.backgroundColor = d->backgroundColor;
    d->savedStyle.font = d->font;
    d->savedStyle.backgroundMode = d->backgroundMode;
    d->savedStyle.bgDesign = d->bgDesign;
    d->savedStyle.alignment = d->alignment;
}

void PXReportLabelItem::restoreStyle()
{
    PXReportLabelData *d = labelData();
    d->textColor = d->savedStyle.textColor;
    d->backgroundColor = d->savedStyle.backgroundColor;
    d->font = d->savedStyle.font;
    d->backgroundMode = d->savedStyle.backgroundMode;
    d->bgDesign = d->savedStyle.bgDesign;
    d->alignment = d->savedStyle.alignment;
}

void PXReportLabelItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    // Formatting comes before the base call, so an update function named by funcID sees the
    // conditional style and has the last word on it.
    if (labelData()->hasConditionalCode)
        applyConditionalFormat(context);
    PXReportItem::updateValue(output, context);
}

void PXReportLabelItem::applyConditionalFormat(PXReportRenderContext *context)
{
    PXReportLabelData *d = labelData();
    PXReportConditionalFormat format;
    // The parser starts from the current font, so a code that changes one font property keeps the
    // others. A failed parse undoes the effects of earlier records too, since the saved style is
    // the one from the definition.
    format.setFont(d->font);
    if (!format.parse(d->conditionalCode, context)) {
        restoreStyle();
        return;
    }
    if (format.isFontChanged())
        d->font = format.font();
    if (format.isForegroundColorSet())
        d->textColor = format.foregroundColor();
    if (format.isBackgroundColorSet())
        d->backgroundColor = format.backgroundColor();
}

bool PXReportLabelItem::isEmpty() const
{
    // Judged by the text in the language that would be shown, so a label translated only into
    // other languages counts as empty.
    return text().isEmpty();
}

void PXReportLabelItem::executeScript(PXReportRenderContext *context)
{
    if (labelData()->hasConditionalCode)
        runVariableScript(labelData()->conditionalCode, context);
}

bool PXReportLabelItem::runVariableScript(const QString &text, PXReportRenderContext *context)
{
    const QStringList lines = codeLines(text);
    // Lines that do not begin exactly with "$V{" are passed over, so formatting code and
    // assignments can share one text. The first line that cannot be understood stops the run, but
    // assignments already made stay.
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("$V{")))
            continue;
        if (!runVariableLine(line, context))
            return false;
    }
    return true;
}

bool PXReportLabelItem::runVariableLine(const QString &line, PXReportRenderContext *context)
{
    enum Operator { AddTo, SubtractFrom, DivideBy, MultiplyBy, Assign };
    static const char *const operators[] = {"+=", "-=", "/=", "*=", "="};

    int op = -1;
    int at = -1;
    // The compound operators are tried before "=", which each of them contains. In "$V{sum}+=5"
    // the "+=" is found at 7; looking for "=" first would match at 8 and leave "$V{sum}+" as the
    // left side.
    for (int i = 0; i < 5 && op < 0; ++i) {
        at = line.indexOf(QLatin1String(operators[i]));
        if (at >= 0)
            op = i;
    }
    if (op < 0)
        return false;
    const int opLength = int(qstrlen(operators[op]));

    const QString left = line.left(at).trimmed();
    if (left.isEmpty())
        return false;
    // "$V{" name "}"
    const QString name = left.size() > 4 ? left.mid(3, left.size() - 4) : QString();

    // The running report's definition goes first, so the variable changed is the one that run
    // works with; the item's own definition serves when there is no run.
    PXReportDef *def = context && context->reportDef() ? context->reportDef() : reportDef();
    PXReportVariable *variable = def && !name.isEmpty() ? def->variable(name) : nullptr;
    if (!variable)
        return false;

    const int start = at + opLength;
    const int next = line.indexOf(QLatin1String(operators[op]), start);
    QString expression = (next < 0 ? line.mid(start) : line.mid(start, next - start)).trimmed();
    if (expression.isEmpty())
        return false;

    if (!context)
        return true; // nothing can run the expression: the variable keeps its value
    // References are resolved inside the expression text before the script runs. The target is set
    // only at the end, so "$V{sum}+=$V{sum}" reads the old value on both sides.
    context->evaluateScriptReferences(expression, PXReportRenderContext::DataSourceReference);
    context->evaluateScriptReferences(expression, PXReportRenderContext::ParameterReference);
    context->evaluateScriptReferences(expression, PXReportRenderContext::VariableReference);

    QVariant result;
    // A script that fails leaves the variable unchanged but still reports true, so the lines after
    // it are run.
    if (!context->evaluateScript(expression, result))
        return true;

    // The arithmetic is in doubles, and a value that is no number counts as 0. With an old value
    // of 10 and a result of 4 the operators give 14, 6, 2.5 and 40, and plain assignment gives 4.
    const double old = variable->value().toDouble();
    const double r = result.toDouble();
    double value = r;
    switch (op) {
    case AddTo:
        value = old + r;
        break;
    case SubtractFrom:
        value = old - r;
        break;
    case DivideBy:
        value = old / r;
        break;
    case MultiplyBy:
        value = old * r;
        break;
    default:
        break;
    }
    // A count holds whole numbers: a division by zero (or any result that is no number) leaves it.
    if (variable->function() == PXReportVariable::Count && !std::isfinite(value))
        return true;
    variable->setValue(value);
    return true;
}

QRectF PXReportLabelItem::outputTextRect(PXReportOutput *output)
{
    if (!output)
        return QRectF();
    const PXReportLabelData *d = labelData();
    const PXReportUnitScale &scale = output->scale();

    QPaintDevice *device = output->device();
    // Metrics are taken for the output's device where it has one, because the same font measures
    // differently at another resolution.
    const QFontMetricsF metrics = device ? QFontMetricsF(d->font, device) : QFontMetricsF(d->font);
    int flags = d->alignment;
    if (d->wordbreak)
        flags |= Qt::TextWordWrap;

    QRectF frame(scale.mmToPixelPoint(d->position), scale.mmToPixelSize(d->size));
    if (d->def) {
        const PXReportOptions &options = d->def->options();
        if (d->pinToLeft)
            frame.setLeft(scale.mmToRealPixel(options.leftMargin()));
        if (d->pinToRight) {
            // The width is what remains between the margins to the right of the item: a 210 mm
            // page with margins of 10 and 10 and position x 20 leaves 170 mm.
            frame.setWidth(scale.mmToRealPixel(options.pageWidth() - options.rightMargin() - options.leftMargin()
                                               - d->position.x()));
        }
    }

    // Only the height comes from the text. The bounding rectangle can be narrower than the frame,
    // so the frame's width is put back, and the height gets 0.7 mm extra: text 5 mm high measures
    // 5.7 mm.
    QRectF result = metrics.boundingRect(frame, flags, printedText());
    result.setWidth(frame.width());
    result.setHeight(result.height() + scale.mmToPixel(0.7));
    return result;
}

void PXReportLabelItem::adjustSizeToOutput(PXReportOutput *output)
{
    PXReportLabelData *d = labelData();
    // These are the flags under which currentSizeMM uses adjustedSize; other items keep their
    // designed size and need no measuring. Once adjusted is set, later calls keep the first
    // result.
    if (!output || !(d->autoHeight || d->pinToLeft || d->pinToRight) || d->adjusted)
        return;
    d->adjustedSize = output->scale().pixelToMMSize(outputTextRect(output).size());
    // A counting pass measures on a device of its own: the first real output measures again.
    if (output->outputType() != PXReportOutput::NullOutput)
        d->adjusted = true;
}

void PXReportLabelItem::rotatePainter(QPainter *painter, const QPointF &origin, const QSizeF &size)
{
    const int r = labelData()->rotation;
    const float s = std::sin(float(r) * 3.14159f / 180.0f);
    const double h = size.height();
    const double w = size.width();
    // The pivot lies half the height, scaled by the sine, from the corner. At 90 degrees that is
    // (h/2, h/2), and a box of w by h turns into one of h by w with its top-left corner still at
    // the origin, so no further shift is needed.
    const QPointF c = origin + QPointF(double(s) * h * 0.5, double(s) * h * 0.5);
    painter->translate(c);
    painter->rotate(r);
    painter->translate(-c);
    // These shifts run along the rotated axes. At 180 degrees the sine is about 0, so the box
    // turns about its corner to lie above and left of it; moving by (-w, -h) in turned axes brings
    // it back over its old place.
    switch (r) {
    case 180:
        painter->translate(-w, -h);
        break;
    case 270:
        painter->translate(-w, 0);
        break;
    case 315:
        painter->translate(-0.5 * w, 2 * h);
        break;
    default:
        break;
    }
}

void PXReportLabelItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const QRectF rect = outputRect(output, origin);
    QPainter *painter = output->painter();
    if (painter && output->paintsPages()) {
        const PXReportLabelData *d = labelData();
        // Scaling works on a copy; scaling the record's font would add up with every paint and
        // also distort the measuring.
        QFont font = d->font;
        scaleFontForOutput(font, output);
        output->setPainterFont(font);
        if (d->rotation != 0) {
            // Keeps the rotation to this label: background and text are both drawn under it, and
            // the restore below must stay under the same condition to balance the save.
            painter->save();
            rotatePainter(painter, rect.topLeft(), outputTextRect(output).size());
        }
        // Drawn before the text, which it would otherwise cover; without a pen the rectangle gets
        // no outline.
        if (d->backgroundMode == PXReportLabelData::Filled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QBrush(d->backgroundColor, Qt::SolidPattern));
            painter->drawRect(rect);
        }
        painter->setPen(QPen(d->textColor));
        int flags = d->alignment;
        if (d->wordbreak)
            flags |= Qt::TextWordWrap;
        painter->drawText(rect, flags, printedText());
        if (d->rotation != 0)
            painter->restore();
    }
    // Reported for outputs that do not paint pages as well, with the rectangle as it was before
    // rotation.
    output->addItem(this, rect);
}
