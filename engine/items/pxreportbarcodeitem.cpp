/*
 * Encodes a report item's value with zint and paints the result. read() fills the settings and
 * ends in encode(), which drops the cached document and drawing and rebuilds them from the symbol
 * encodedSymbol() returns. drawSymbol() paints from that cache without running zint, so a changed
 * value, symbology or colour needs another encode() before it shows, while the rotation is read at
 * paint time. For symbologies other than MaxiCode the document's text is left out at first, and
 * svg() encodes a second time when it is wanted.
 */
#include "engine/items/pxreportbarcodeitem.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>
#include <cstring>
#include <memory>
#include <zint.h>

#include "engine/items/pxreportbarcodedata.h"
#include "engine/items/pxreportbarcodesvgwriter.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreportrendercontext.h"
#include "engine/pxreportunitscale.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

// Seven of the field's ten bytes are used, the digits and the terminator. The name holds no alpha,
// so transparency is lost here.
void setColour(char (&field)[10], const QColor &color)
{
    // "#rrggbb": six lower-case digits; an invalid colour names black.
    const QByteArray digits = color.name().right(6).toLatin1();
    std::memcpy(field, digits.constData(), size_t(digits.size()));
    field[digits.size()] = '\0';
}

} // namespace

PXReportBarcodeItem::PXReportBarcodeItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportBarcodeData, def, BarcodeType, QStringLiteral("barcode"));
}

PXReportBarcodeItem::~PXReportBarcodeItem() = default;

// The cast holds because the constructor installs a PXReportBarcodeData. The pointer is not const,
// which lets the const svg() fill its cache.
PXReportBarcodeData *PXReportBarcodeItem::barcodeData() const
{
    return static_cast<PXReportBarcodeData *>(itemData());
}

QByteArray PXReportBarcodeItem::svg() const
{
    PXReportBarcodeData *d = barcodeData();
    if (!d->svgWritten) {
        // Marked before the attempt, so a failed one is not repeated on each call; encode() clears
        // the mark.
        d->svgWritten = true;
        if (!d->drawing.isEmpty()) {
            // The symbol is built from the settings as they are now, so encode() has to follow a
            // change for document and drawing to agree.
            if (const SymbolPointer symbol = encodedSymbol())
                d->svg = renderBarcodeSvg(symbol.get());
        }
    }
    return d->svg;
}

// Text other than the three EAN names is read as zint's decimal symbology number: "20" gives 20,
// and text that is no number gives 0.
int PXReportBarcodeItem::symbologyFromText(const QString &text)
{
    if (text == QLatin1String("EAN") || text == QLatin1String("EAN13") || text == QLatin1String("EANX"))
        return BARCODE_EANX;
    return text.toInt(nullptr, 10);
}

// An absent attribute leaves its field as it was. The result is true even when the value cannot be
// encoded; the item then just draws nothing.
bool PXReportBarcodeItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportBarcodeData *d = barcodeData();
    const auto readInt = [reader](const char *name, qint32 &field) {
        const QString attribute = QLatin1String(name);
        if (reader->isAttrib(attribute))
            field = reader->attribToInt(attribute);
    };

    if (reader->isAttrib(QStringLiteral("barcodeType")))
        d->barcodeType = symbologyFromText(reader->attribToString(QStringLiteral("barcodeType")));
    // The value's present data type is handed back with the new text, so reading the code does not
    // change it.
    if (reader->isAttrib(QStringLiteral("code")))
        d->value.setValue(reader->attribToString(QStringLiteral("code")), d->value.dataType());
    readInt("heightFactor", d->heightRatio);
    // Read after heightFactor into the same field, so heightRatio wins when an element has both.
    readInt("heightRatio", d->heightRatio);
    readInt("whiteSpace", d->whiteSpace);
    readInt("borderType", d->borderType);
    readInt("borderWidth", d->borderWidth);
    reader->readColor(QStringLiteral("foreColor"), d->foreColor);
    reader->readColor(QStringLiteral("backColor"), d->backColor);
    readInt("rotation", d->rotation);
    readInt("cols", d->cols);
    readInt("vers", d->vers);
    readInt("secure", d->secure);
    if (reader->isAttrib(QStringLiteral("primary")))
        d->primary = reader->attribToString(QStringLiteral("primary"));
    readInt("mode", d->mode);
    if (reader->isAttrib(QStringLiteral("showText")))
        d->showText = reader->attribToBool(QStringLiteral("showText"));
    // Reading the element's text moves the reader on to the end tag, so the attributes have to be
    // read before this.
    if (reader->isStartElement())
        setText(reader->readElementText(QXmlStreamReader::SkipChildElements));

    // Comes last, as the symbol depends on all the settings above.
    encode();
    return true;
}

bool PXReportBarcodeItem::isEmpty() const
{
    return barcodeData()->value.value().toString().isEmpty();
}

// The cache is emptied first, so a value that cannot be encoded leaves no earlier symbol to be
// painted.
bool PXReportBarcodeItem::encode()
{
    PXReportBarcodeData *d = barcodeData();
    d->svg.clear();
    d->svgWritten = false;
    d->drawing = PXReportBarcodeDrawing();
    const SymbolPointer symbol = encodedSymbol();
    if (!symbol)
        return false;
    // Qt Svg draws MaxiCode from the document; the others are painted from their drawing.
    if (d->barcodeType == BARCODE_MAXICODE) {
        // Drawing and document come from the same symbol here, so svg() has nothing left to write.
        d->drawing = renderBarcode(symbol.get(), &d->svg);
        d->svgWritten = true;
    } else {
        d->drawing = renderBarcode(symbol.get());
    }
    return !d->drawing.isEmpty();
}

// The symbol is owned by the returned pointer, which frees it through ZBarcode_Delete. A setting
// of 0 leaves zint's own default in place.
PXReportBarcodeItem::SymbolPointer PXReportBarcodeItem::encodedSymbol() const
{
    const PXReportBarcodeData *d = barcodeData();
    SymbolPointer symbol(nullptr, ZBarcode_Delete);
    if (isEmpty())
        return symbol;
    // zint's primary field holds 127 bytes; a cut message would encode something else.
    const QByteArray primary = d->primary.toLatin1();
    // Measured after the conversion to Latin-1, where each character takes one byte.
    if (primary.size() > MaxPrimaryLength)
        return symbol;

    symbol.reset(ZBarcode_Create());
    if (!symbol)
        return symbol;
    zint_symbol *s = symbol.get();
    s->symbology = d->barcodeType;
    if (d->heightRatio != 0)
        s->height = float(d->heightRatio);
    if (d->whiteSpace != 0)
        s->whitespace_width = d->whiteSpace;
    if (d->borderType == PXReportBarcodeData::BindBorder)
        s->output_options = BARCODE_BIND;
    else if (d->borderType == PXReportBarcodeData::BoxBorder)
        s->output_options = BARCODE_BOX;
    if (d->borderType > 0)
        s->border_width = d->borderWidth;
    if (d->foreColor != QColor(Qt::black))
        setColour(s->fgcolour, d->foreColor);
    if (d->backColor != QColor(Qt::white))
        setColour(s->bgcolour, d->backColor);
    if (d->barcodeType == BARCODE_MAXICODE)
        s->scale = 10.0f;
    if (d->cols != 0)
        s->option_2 = d->cols;
    // cols and vers share option_2 and the later one wins: cols 3 with vers 5 encodes with 5.
    if (d->vers != 0)
        s->option_2 = d->vers;
    if (d->secure != 0)
        s->option_1 = d->secure;
    // secure and mode share option_1 in the same way, and mode wins.
    if (d->mode != 0)
        s->option_1 = d->mode;

    // zint 2.11 leaves Code 93's check characters out of the text unless asked, and puts EAN and
    // UPC add-ons closer; the drawing removes the two check characters and centres the add-on
    // text on the gap of the earlier encoder.
    if (d->barcodeType == BARCODE_CODE93) {
        // Replaces whatever cols or vers put there, because the paint filter counts on the two
        // check characters being in the text.
        s->option_2 = 1;
    } else if (s->option_2 == 0) {
        // Reached only with option_2 still 0, so a gap given through cols or vers is kept.
        switch (d->barcodeType) {
        case BARCODE_EANX:
        case BARCODE_ISBNX:
        case BARCODE_UPCE:
            s->option_2 = 9;
            break;
        case BARCODE_UPCA:
            s->option_2 = 11;
            break;
        default:
            break;
        }
    }

    if (!primary.isEmpty()) {
        std::memcpy(s->primary, primary.constData(), size_t(primary.size()));
        // The length check above leaves room for this terminator: at most 127 bytes and the zero.
        s->primary[primary.size()] = '\0';
    }
    if (!d->showText)
        s->show_hrt = 0;
    s->option_3 = 0;

    const QByteArray bytes = d->value.value().toString().toUtf8();
    // The length is in UTF-8 bytes, not characters. zint's warnings lie below ZINT_ERROR and still
    // give a usable symbol.
    const int result = ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    // A failed encoding has no rows to describe; the item then shows nothing.
    if (result >= ZINT_ERROR || s->rows <= 0 || s->width <= 0)
        symbol.reset();
    return symbol;
}

// Static and File items leave before any evaluation and keep the symbol they have. Without a
// context the value is not evaluated, but the base class still runs.
void PXReportBarcodeItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    const int kind = resourceKind();
    if (kind == PXReportItemData::Static || kind == PXReportItemData::File)
        return;
    if (context)
        context->evaluateItem(this);
    PXReportItem::updateValue(output, context);
}

// Position and origin are added in millimetres and then converted to pixels. The item is added to
// the output whether or not it was painted.
void PXReportBarcodeItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const PXReportUnitScale &scale = output->scale();
    const PXReportItemData *d = itemData();
    const QRectF rect(scale.mmToPixel(d->position.x() + origin.x()), scale.mmToPixel(d->position.y() + origin.y()),
                      scale.mmToPixel(d->size.width()), scale.mmToPixel(d->size.height()));
    if (output->paintsPages() && output->painter())
        drawSymbol(output->painter(), rect);
    output->addItem(this, rect);
}

QImage PXReportBarcodeItem::toImage(const QSize &size) const
{
    if (!size.isValid() || size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    // A null image means its memory could not be allocated; a painter could not be opened on it.
    if (image.isNull())
        return image;
    // A new QImage holds undefined pixels, so it is filled before drawing. An item without a value
    // gives a plain white picture.
    image.fill(Qt::white);
    QPainter painter(&image);
    drawSymbol(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QPixmap PXReportBarcodeItem::toPixmap(const QSize &size) const
{
    return QPixmap::fromImage(toImage(size));
}

void PXReportBarcodeItem::drawSymbol(QPainter *painter, const QRectF &rect) const
{
    const PXReportBarcodeData *d = barcodeData();
    if (!painter || isEmpty())
        return;

    // This branch returns before the rotation and the text filter, so neither applies to MaxiCode.
    if (d->barcodeType == BARCODE_MAXICODE) {
        if (d->svg.isEmpty())
            return;
        QSvgRenderer renderer(d->svg);
        if (!renderer.isValid())
            return;
        // The largest size of the same proportions, placed at the top left: a 100 by 50 document
        // in a 200 by 200 rect is drawn 200 by 100.
        const QSizeF size = QSizeF(renderer.defaultSize()).scaled(rect.size(), Qt::KeepAspectRatio);
        renderer.render(painter, QRectF(rect.topLeft(), size));
        return;
    }

    const int rotation = d->rotation;
    if (rotation != 0) {
        painter->save();
        const double w = rect.width();
        const double h = rect.height();
        const double a = rotation * 3.14159265 / 180;
        // At 90 degrees the sine is 1 and the pivot lies half a height right of and below the
        // corner; at 180 it is practically the corner itself.
        const double shift = h * std::sin(a) * 0.5;
        const QPointF pivot = rect.topLeft() + QPointF(shift, shift);
        painter->translate(pivot);
        painter->rotate(rotation);
        painter->translate(-pivot);
        // QPainter applies the last transformation first, so these shifts act on the symbol before
        // it turns. At 180 degrees a point (x, y) from the corner moves to (x - w, y - h) and
        // turns to (w - x, h - y), which fills the same rect. Angles not listed only turn about
        // the pivot.
        switch (rotation) {
        case 90:
            painter->translate(0, h * 0.5);
            break;
        case 180:
            painter->translate(-w, -h);
            break;
        case 270:
            painter->translate(-2 * w, 0);
            break;
        default:
            break;
        }
    }

    // Code 93's two check characters are part of the symbol's text but not shown.
    const QRegularExpression filter =
        d->barcodeType == BARCODE_CODE93 ? QRegularExpression(QStringLiteral(".{2}$")) : QRegularExpression();
    // For Code 93 the filter cuts the last two characters, so a text of ABC12 is drawn as ABC.
    d->drawing.paint(painter, rect, d->showText, filter);

    // Matches the save() above, which is made under the same condition.
    if (rotation != 0)
        painter->restore();
}
