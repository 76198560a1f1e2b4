/*
 * Carries a report item from its definition to the page: a derived constructor attaches the record
 * with setItemData, read fills it from attributes, updateValue refreshes its dynamic geometry, and
 * paintToOutput passes the item to the output with its rectangle. Geometry stays in millimetres in
 * the record and becomes pixels in outputRect. Dynamic position and size count only if updateValue
 * has run before painting. Many methods use the record without a null check, so it must be
 * attached before they are called.
 */
#include "engine/items/pxreportitem.h"

#include "engine/items/pxreportitemfunction.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportItem::PXReportItem(PXReportItem *parent) : m_parent(parent)
{
    if (m_parent)
        m_parent->m_children.append(this);
}

PXReportItem::~PXReportItem()
{
    // Each child takes itself off the list as it goes.
    while (!m_children.isEmpty())
        delete m_children.last();
    // Leaving the list here also covers an item deleted before its parent, whose destructor would
    // otherwise delete it a second time.
    if (m_parent)
        m_parent->m_children.removeOne(this);
    delete m_data;
}

void PXReportItem::setItemData(PXReportItemData *data, PXReportDef *def, int itemType, const QString &tagName)
{
    // Handing in the current record again must not reach the delete, which would leave m_data
    // pointing at freed memory.
    if (data == m_data)
        return;
    delete m_data;
    m_data = data;
    m_data->def = def;
    m_data->itemType = itemType;
    m_data->tagName = tagName;
}

void PXReportItem::skipContent(PXReportXMLReader *reader)
{
    if (reader && reader->isStartElement())
        reader->skipElement();
}

int PXReportItem::type() const
{
    return m_data ? m_data->itemType : 0;
}

QString PXReportItem::text() const
{
    return m_data->text;
}

void PXReportItem::setText(const QString &text)
{
    m_data->text = text;
}

QSizeF PXReportItem::sectionSize() const
{
    return m_data->sectionSize;
}

QSizeF PXReportItem::zoneSize() const
{
    return m_data->zoneSize;
}

QRectF PXReportItem::outputRect(PXReportOutput *output, const QPointF &origin) const
{
    if (!output)
        return QRectF();
    const PXReportUnitScale &scale = output->scale();
    const PXReportItemData *d = m_data;

    // With dynOffset the dynamic position is added to the fixed one, otherwise it replaces both
    // coordinates: position (10, 5) and dynamic (3, 0) give (13, 5) or (3, 0).
    QPointF p = d->position;
    if (d->hasDynamicPosition)
        p = d->dynOffset ? p + d->dynamicPosition : d->dynamicPosition;
    p += origin;

    QSizeF pixels = scale.mmToPixelSize(currentSizeMM());
    // An autoHeight or pinned item takes its size from adjustedSize, which starts at 0 by 0; until
    // it has been measured, the designed size stands in for the missing dimension.
    if (pixels.width() <= 0)
        pixels.setWidth(scale.mmToRealPixel(d->size.width()));
    if (pixels.height() <= 0)
        pixels.setHeight(scale.mmToRealPixel(d->size.height()));
    QRectF rect(scale.mmToPixelPoint(p), pixels);

    // A pin moves one edge and leaves the opposite one, so the width changes. With origin x 10,
    // position x 20 and width 50 the item spans 30 to 80 mm; pinToLeft makes that 10 to 80, and
    // pinToRight on a 210 mm page with a right margin of 10 ends it at 200.
    if (d->def) {
        if (d->pinToLeft)
            rect.setLeft(scale.mmToRealPixel(origin.x()));
        if (d->pinToRight) {
            const PXReportOptions &options = d->def->options();
            rect.setRight(scale.mmToRealPixel(options.pageWidth() - options.rightMargin()));
        }
    }
    return rect;
}

void PXReportItem::adjustSizeToOutput(PXReportOutput *)
{
}

QSizeF PXReportItem::currentSizeMM() const
{
    const PXReportItemData *d = m_data;
    QSizeF size = (d->autoHeight || d->pinToLeft || d->pinToRight) ? d->adjustedSize : d->size;
    if (d->hasDynamicSize) {
        // An offset is added as it is and may shrink the item; an absolute size counts only where
        // positive. A size of 50 by 10 with dynamic 5 by 0 gives 55 by 10 as an offset and 5 by 10
        // as an absolute.
        if (d->dynOffset) {
            size += d->dynamicSize;
        } else {
            if (d->dynamicSize.width() > 0)
                size.setWidth(d->dynamicSize.width());
            if (d->dynamicSize.height() > 0)
                size.setHeight(d->dynamicSize.height());
        }
    }
    return size;
}

void PXReportItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (output)
        output->addItem(this, outputRect(output, origin));
}

bool PXReportItem::read(PXReportXMLReader *reader)
{
    PXReportItemData *d = m_data;
    if (reader->isAttrib(QStringLiteral("id")))
        d->value.setName(reader->attribToString(QStringLiteral("id")));
    if (reader->isAttrib(QStringLiteral("typeId")))
        d->typeId = reader->attribToInt(QStringLiteral("typeId"));
    if (reader->isAttrib(QStringLiteral("zValue")))
        setZValue(reader->attribToInt(QStringLiteral("zValue")));

    // The names as literals: every item asks for each of them, most often to find it missing.
    const auto readText = [reader](const QString &attribute, QString &field) {
        if (reader->isAttrib(attribute))
            field = reader->attribToString(attribute);
    };
    const auto readBool = [reader](const QString &attribute, bool &field) {
        if (reader->isAttrib(attribute))
            field = reader->attribToBool(attribute);
    };

    readText(QStringLiteral("printWhen"), d->printWhen);
    readText(QStringLiteral("htmlOptions"), d->htmlOptions);
    readText(QStringLiteral("dynPosX"), d->dynPosX);
    readText(QStringLiteral("dynPosY"), d->dynPosY);
    readText(QStringLiteral("dynWidth"), d->dynWidth);
    readText(QStringLiteral("dynHeight"), d->dynHeight);
    readBool(QStringLiteral("dynOffset"), d->dynOffset);
    // One expression is enough to raise a flag; updateValue leaves the axis without one untouched,
    // at 0 by default.
    d->hasDynamicPosition = !d->dynPosX.isEmpty() || !d->dynPosY.isEmpty();
    d->hasDynamicSize = !d->dynWidth.isEmpty() || !d->dynHeight.isEmpty();

    if (reader->isAttrib(QStringLiteral("resource")))
        d->setResourceByName(reader->attribToString(QStringLiteral("resource")));

    readText(QStringLiteral("description"), d->description);
    // Read after the resource name, so an explicit template attribute overrides the flag that a
    // name such as tfile has set.
    readBool(QStringLiteral("template"), d->isTemplate);
    readBool(QStringLiteral("autoHeight"), d->autoHeight);
    if (reader->isAttrib(QStringLiteral("zoneID")))
        d->zoneID = reader->attribToInt(QStringLiteral("zoneID"));
    readBool(QStringLiteral("canBreak"), d->canBreak);
    readBool(QStringLiteral("pinToLeft"), d->pinToLeft);
    readBool(QStringLiteral("pinToRight"), d->pinToRight);
    readText(QStringLiteral("funcID"), d->funcID);

    if (hasRectGeometry()) {
        d->position = reader->readPos();
        d->size = reader->readSize();
    }
    return true;
}

void PXReportItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    PXReportItemData *d = m_data;
    QString result;
    if (d->hasDynamicPosition) {
        if (evaluateExpression(context, d->dynPosX, result))
            d->dynamicPosition.setX(result.toDouble());
        if (evaluateExpression(context, d->dynPosY, result))
            d->dynamicPosition.setY(result.toDouble());
    }
    if (d->hasDynamicSize) {
        if (evaluateExpression(context, d->dynWidth, result))
            d->dynamicSize.setWidth(result.toDouble());
        if (evaluateExpression(context, d->dynHeight, result))
            d->dynamicSize.setHeight(result.toDouble());
    }
    // Runs last, so the function sees this record's dynamic geometry and can still change it.
    if (d->def && !d->funcID.isEmpty()) {
        if (PXReportItemFunction *function = d->def->itemFunction(d->funcID))
            function->update(this, output, context);
    }
}

void PXReportItem::reloadParameterContent()
{
}

void PXReportItem::paintRemainder(PXReportOutput *, const QPointF &)
{
}

bool PXReportItem::isDataDriven() const
{
    switch (m_data->resource) {
    case PXReportItemData::DataSource:
    case PXReportItemData::FileFromDs:
    case PXReportItemData::Param:
    case PXReportItemData::UrlFromDs:
        return true;
    default:
        return m_data->isTemplate;
    }
}

bool PXReportItem::isEmpty() const
{
    return false;
}

void PXReportItem::subtractOffset()
{
    // Exact reverse of addOffset; both change the stored position itself, so calls must come in
    // pairs or the item drifts by zoneOffset.
    m_data->position -= m_data->zoneOffset;
}

void PXReportItem::addOffset()
{
    m_data->position += m_data->zoneOffset;
}

bool PXReportItem::canBreak() const
{
    return m_data->canBreak;
}

void PXReportItem::setCanBreak(bool on)
{
    m_data->canBreak = on;
}

double PXReportItem::breakPosition(double, PXReportOutput *)
{
    return 0;
}

double PXReportItem::breakPositionOnNewPage(double availableMM, PXReportOutput *output)
{
    return breakPosition(availableMM, output);
}

bool PXReportItem::hasRemainder() const
{
    return false;
}

bool PXReportItem::hasRectGeometry() const
{
    return true;
}

bool PXReportItem::pinToRight() const
{
    return m_data->pinToRight;
}

void PXReportItem::setPinToRight(bool on)
{
    m_data->pinToRight = on;
}

bool PXReportItem::pinToLeft() const
{
    return m_data->pinToLeft;
}

void PXReportItem::setPinToLeft(bool on)
{
    m_data->pinToLeft = on;
}

void PXReportItem::executeScript(PXReportRenderContext *)
{
}

bool PXReportItem::evaluateExpression(PXReportRenderContext *context, const QString &expression, QString &result)
{
    if (expression.isEmpty())
        return false;
    // The evaluation works on result in place, so it is loaded with the expression first; after a
    // false return it may hold unevaluated text and must not be used.
    result = expression;
    return context && context->evaluateUnprinted(result);
}

void PXReportItem::scaleFontForOutput(QFont &font, PXReportOutput *output) const
{
    if (!output || output->outputType() != 0)
        return;
    // A font sized in pixels reports a point size of -1, so with a positive factor the check
    // leaves it unchanged.
    const double size = font.pointSizeF() * output->scale().fontScaleFactor();
    if (size > 0)
        font.setPointSizeF(size);
}
