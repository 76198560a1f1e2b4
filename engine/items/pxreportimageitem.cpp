/*
 * Loads a picture or SVG drawing from the element text, a file, a parameter, a URL or a data
 * column, and paints it into the item's rectangle or writes it as HTML. read takes the attributes
 * and text and loads the sources that need no column value; updateValue hands changing ones to the
 * render context; loadImage decodes by resource and format. Raster pictures end in image and SVG
 * bytes in svgData, and paintToOutput chooses between them by format, while toHtml takes its
 * picture from image.
 */
#include "engine/items/pxreportimageitem.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariant>
#include <QtEndian>

#include "engine/items/pxreportimagecache.h"
#include "engine/items/pxreportimagedata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/datasources/pxreporthttpclient.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/pxreportunitscale.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportxmlreader.h"

namespace {

// The largest picture a stored value may claim to unpack to; a damaged length must not make the
// run allocate gigabytes.
constexpr quint32 MaxStoredImageBytes = 64 * 1024 * 1024;

// Qt's compressed-buffer form (a 4-byte big-endian length, then zlib data); empty when it is not.
QByteArray uncompressStored(const QByteArray &data)
{
    if (data.size() < 6)
        return QByteArray();
    // Bytes 00 00 04 00 claim 1024 bytes. The usual first zlib byte is 0x78, and 0x78 & 0x0f is 8,
    // the deflate method.
    const quint32 claimed = qFromBigEndian<quint32>(data.constData());
    // A zlib stream starts with a header whose first byte names the deflate method.
    if (claimed == 0 || claimed > MaxStoredImageBytes || (quint8(data.at(4)) & 0x0f) != 8)
        return QByteArray();
    return qUncompress(data);
}

// A column's value as bytes: a byte array as it is, a text as Latin-1.
bool storedBytes(const QVariant &value, QByteArray &bytes)
{
    if (value.userType() == QMetaType::QByteArray) {
        bytes = value.toByteArray();
        return true;
    }
    if (value.userType() == QMetaType::QString) {
        bytes = value.toString().toLatin1();
        return true;
    }
    return false;
}

// A picture value (an image, or a pixmap made elsewhere) as an image; texts and numbers are none.
QImage pictureValue(const QVariant &value)
{
    const int type = value.userType();
    if (type == QMetaType::QImage || type == QMetaType::QPixmap || type == QMetaType::QBitmap)
        return value.value<QImage>();
    return QImage();
}

QImage imageFromBase64(const QByteArray &text)
{
    // fromBase64 skips characters outside its alphabet, so line breaks in the text do no harm;
    // text that decodes to nothing gives a null image.
    return PXReportImageCache::fromData(QByteArray::fromBase64(text));
}

QString elementText(PXReportXMLReader *reader)
{
    if (!reader->isStartElement())
        return QString();
    return reader->readElementText(QXmlStreamReader::SkipChildElements);
}

} // namespace

PXReportImageItem::PXReportImageItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportImageData, def, ImageType, QStringLiteral("image"));
}

PXReportImageItem::~PXReportImageItem() = default;

PXReportImageData *PXReportImageItem::imageData() const
{
    return static_cast<PXReportImageData *>(itemData());
}

bool PXReportImageItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportImageData *d = imageData();

    if (reader->isAttrib(QStringLiteral("aspectRatio"))) {
        const QString mode = reader->attribToString(QStringLiteral("aspectRatio"));
        if (mode == QLatin1String("keep"))
            d->aspectMode = Qt::KeepAspectRatio;
        else if (mode == QLatin1String("expand"))
            d->aspectMode = Qt::KeepAspectRatioByExpanding;
        else if (mode == QLatin1String("ignore"))
            d->aspectMode = Qt::IgnoreAspectRatio;
    }
    // An unknown transformMode sets Fast, whereas an unknown aspectRatio or format keeps the value
    // already in the record.
    if (reader->isAttrib(QStringLiteral("transformMode"))) {
        d->transformMode = reader->attribToString(QStringLiteral("transformMode")) == QLatin1String("smooth")
                               ? PXReportImageData::Smooth
                               : PXReportImageData::Fast;
    }
    if (reader->isAttrib(QStringLiteral("format"))) {
        const QString format = reader->attribToString(QStringLiteral("format"));
        if (format == QLatin1String("bin") || format == QLatin1String("0"))
            d->format = PXReportImageData::Bin;
        else if (format == QLatin1String("b64") || format == QLatin1String("1"))
            d->format = PXReportImageData::B64;
        else if (format == QLatin1String("svg") || format == QLatin1String("2"))
            d->format = PXReportImageData::Svg;
    }
    if (reader->isAttrib(QStringLiteral("htmlWidth")))
        d->htmlWidth = reader->attribToString(QStringLiteral("htmlWidth")).toLatin1();
    if (reader->isAttrib(QStringLiteral("htmlHeight")))
        d->htmlHeight = reader->attribToString(QStringLiteral("htmlHeight")).toLatin1();
    if (reader->isAttrib(QStringLiteral("alignment")) || reader->isAttrib(QStringLiteral("alignmentH"))
        || reader->isAttrib(QStringLiteral("alignmentV")))
        reader->readAlignment(d->alignment);

    // Read last, because taking the text moves the reader off the start tag and its attributes.
    d->text = elementText(reader);
    // These sources need no column value, so they are loaded now. A file name with $ is tried
    // unresolved here and goes to the context later in updateValue.
    switch (d->resource) {
    case PXReportItemData::Static:
    case PXReportItemData::File:
    case PXReportItemData::Param:
    case PXReportItemData::Url:
        loadImage(nullptr);
        break;
    default:
        break;
    }
    return true;
}

bool PXReportImageItem::loadImage(PXReportRenderContext *context)
{
    PXReportImageData *d = imageData();
    d->image = QImage();
    if (d->resource != PXReportItemData::Static) {
        // A source that fails this time shows nothing, not the picture of an earlier record.
        d->svgData.clear();
    }

    // Turns false when a text file cannot be read. Other failures show as a null image or empty
    // svgData while the result stays true.
    bool ok = true;
    switch (d->resource) {
    case PXReportItemData::Static:
        // Decoded once: the source text is dropped afterwards.
        if (d->format == PXReportImageData::Svg) {
            // updateValue calls this again for each record of a static SVG, since its image stays
            // null. The text is empty by then, and the test keeps the drawing from being
            // overwritten.
            if (!d->text.isEmpty())
                d->svgData = d->text.toUtf8();
        } else {
            d->image = imageFromBase64(d->text.toLatin1());
        }
        // With the text gone, another load of a raster picture would clear it and find nothing to
        // decode, so updateValue calls in just while image is null.
        d->text.clear();
        break;
    case PXReportItemData::DataSource: {
        const QVariant value = d->value.value();
        QByteArray bytes;
        if (d->format == PXReportImageData::Svg) {
            // The bytes move to svgData and the value is emptied with its type kept, so loading
            // again needs a freshly evaluated value.
            d->svgData = value.toByteArray();
            d->value.setValue(QVariant(), d->value.dataType());
        } else if (d->format == PXReportImageData::B64) {
            if (storedBytes(value, bytes)) {
                // Stored as hexadecimal text of compressed Base64 text; or plain Base64 text.
                const QByteArray base64 = uncompressStored(QByteArray::fromHex(bytes));
                // fromHex skips characters that are not hex digits, so plain Base64 text turns
                // into arbitrary bytes here. The length and header checks normally reject those,
                // and the null image leads to the second attempt.
                if (!base64.isEmpty())
                    d->image = imageFromBase64(base64);
                if (d->image.isNull())
                    d->image = imageFromBase64(bytes);
            } else {
                d->image = pictureValue(value);
            }
        } else if (storedBytes(value, bytes)) {
            // Hexadecimal text of compressed image file bytes.
            const QByteArray file = uncompressStored(QByteArray::fromHex(bytes));
            if (!file.isEmpty())
                d->image = PXReportImageCache::fromData(file);
        } else {
            d->image = pictureValue(value);
        }
        break;
    }
    case PXReportItemData::File:
        loadFromFile(d->text, context, ok);
        break;
    case PXReportItemData::FileFromDs:
        loadFromFile(d->value.value().toString(), context, ok);
        break;
    case PXReportItemData::Param: {
        const QVariant value = d->def ? d->def->parameterValue(d->text) : QVariant();
        if (!value.isValid())
            break;
        // The parameter's text means something different per format: a file path for bin, the
        // encoded picture for b64, the drawing itself for svg.
        if (d->format == PXReportImageData::Bin) {
            if (value.userType() == QMetaType::QString)
                d->image.load(value.toString());
            else
                d->image = pictureValue(value);
        } else if (d->format == PXReportImageData::B64) {
            d->image = imageFromBase64(value.toString().toLatin1());
        } else {
            d->svgData = value.toString().toUtf8();
        }
        break;
    }
    case PXReportItemData::Url:
    case PXReportItemData::UrlFromDs: {
        const QString url = d->resource == PXReportItemData::Url ? d->text : d->value.value().toString();
        if (url.trimmed().isEmpty())
            break;
        PXReportHttpClient client;
        client.download(url);
        const QByteArray bytes = client.data();
        client.clearData();
        // This decodes on every load, bypassing the image cache.
        d->image = QImage::fromData(bytes);
        // An SVG drawing from a URL is drawn as such; its raster decoding alone would never show.
        if (d->format == PXReportImageData::Svg)
            d->svgData = bytes;
        break;
    }
    default:
        break;
    }
    return ok;
}

void PXReportImageItem::loadFromFile(const QString &fileName, PXReportRenderContext *context, bool &ok)
{
    PXReportImageData *d = imageData();
    const QString folder = d->def ? d->def->reportPath() : QString();
    QString name = fileName;
    evaluateFileName(name, folder);
    if (context && name.contains(QLatin1Char('$'))) {
        context->evaluateUnprinted(name);
        // Once its references are in, a relative name resolves like any other.
        evaluateFileName(name, folder);
    }
    if (d->format == PXReportImageData::Bin) {
        d->image.load(name);
        return;
    }
    QString content;
    if (!readTextFile(name, content, folder)) {
        ok = false;
        return;
    }
    if (d->format == PXReportImageData::B64)
        d->image = imageFromBase64(content.toLatin1());
    else
        d->svgData = content.toUtf8();
}

void PXReportImageItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    PXReportImageData *d = imageData();
    if (d->resource == PXReportItemData::Static) {
        if (d->image.isNull())
            loadImage(context);
        return;
    }
    // read has already loaded a fixed file name. With a $ the name may change per record, so it
    // goes on to evaluateItem.
    if (d->resource == PXReportItemData::File && !d->text.contains(QLatin1Char('$')))
        return;
    if (context)
        context->evaluateItem(this);
    PXReportItem::updateValue(output, context);
}

void PXReportImageItem::reloadParameterContent()
{
    // Takes the parameter's current value from the definition. With no context, $ references in a
    // file name are not evaluated.
    loadImage(nullptr);
}

// Does nothing: the picture is fitted to the item's defined size at painting, so the item's size
// does not follow the picture.
void PXReportImageItem::adjustSizeToOutput(PXReportOutput *)
{
}

QPointF PXReportImageItem::alignedPosition(const QRectF &rect, const QSizeF &size) const
{
    const int alignment = imageData()->alignment;
    // With rect left 10, width 100 and a picture 40 wide, centre gives x 40 and right gives x 70.
    // A direction in which the picture is not smaller than the rectangle keeps the left or top
    // edge, so an expanded picture overflows to the right or bottom.
    double x = rect.left();
    double y = rect.top();
    if (size.width() < rect.width()) {
        if (alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - size.width()) * 0.5;
        else if (alignment & Qt::AlignRight)
            x = rect.left() + rect.width() - size.width();
    }
    if (size.height() < rect.height()) {
        if (alignment & Qt::AlignVCenter)
            y = rect.top() + (rect.height() - size.height()) * 0.5;
        else if (alignment & Qt::AlignBottom)
            y = rect.top() + rect.height() - size.height();
    }
    return QPointF(x, y);
}

void PXReportImageItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    PXReportImageData *d = imageData();
    const PXReportUnitScale &scale = output->scale();
    const Qt::AspectRatioMode aspect = Qt::AspectRatioMode(d->aspectMode);
    const QRectF itemRect = outputRect(output, origin);
    const QSizeF itemPixels = scale.mmToPixelSize(d->size);
    const QRectF source(QPointF(0, 0), QSizeF(d->image.size()));
    // For an item of 200 x 100 pixels and a 50 x 50 picture, keep gives 100 x 100, expand 200 x
    // 200 and ignore 200 x 100.
    const QSizeF imageSize = QSizeF(d->image.size()).scaled(itemPixels, aspect);

    QRectF target(alignedPosition(itemRect, imageSize), imageSize);
    const bool isSvg = d->format == PXReportImageData::Svg;
    if (isSvg)
        target = QRectF(itemRect.topLeft(), itemPixels);
    if (d->pinToRight) {
        const PXReportOptions &options = PXReportDef::optionsOf(d->def);
        // moveRight shifts the rectangle without resizing it: page width 210 and right margin 10
        // put its right edge at 200 mm. It comes after the alignment and replaces the horizontal
        // position.
        target.moveRight(scale.mmToRealPixel(options.pageWidth() - options.rightMargin()));
    }

    if (output->paintsPages()) {
        QPainter *painter = output->painter();
        if (isSvg) {
            // The drawing is fitted from its own default size by the same aspect rule. Invalid
            // data paints nothing, but the item still reaches addItem.
            QSvgRenderer renderer(d->svgData);
            if (painter && renderer.isValid()) {
                const QSizeF size = QSizeF(renderer.defaultSize()).scaled(itemPixels, aspect);
                renderer.render(painter, QRectF(scale.mmToPixelPoint(origin + d->position), size));
            }
        } else {
            // On a page-painting output an item without a picture ends here and is not added;
            // other outputs get it through addItem regardless.
            if (d->image.isNull())
                return;
            if (painter) {
                if (d->transformMode == PXReportImageData::Smooth) {
                    // Smooth scaling makes a new image in whole pixels and draws it unscaled; the
                    // fast way lets the painter stretch the source into the target rectangle.
                    const QImage scaled =
                        d->image.scaled(imageSize.toSize(), aspect, Qt::SmoothTransformation);
                    painter->drawImage(target.topLeft(), scaled);
                } else {
                    painter->drawImage(target, d->image, source);
                }
            }
        }
    }
    output->addItem(this, target);
}

QByteArray PXReportImageItem::toHtml() const
{
    const PXReportImageData *d = imageData();
    // loadImage gives SVG drawings from sources other than a URL no raster image, so they end up
    // as this comment too.
    if (d->image.isNull())
        return QStringLiteral("<!-- Invalid image. Item ID: %1 -->").arg(id()).toLatin1();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    d->image.save(&buffer, "PNG");

    static const char *const alignments[] = {"left", "center", "right"};
    QByteArray html("<div style=\"margin-top: 10px; margin-bottom: 10px;\" align=\"{IMG_ALIGN}\">"
                    "<img src=\"data:image/png;base64,{IMG_BASE64}\" {IMG_WIDTH} {IMG_HEIGHT}/></div>");
    // alignments has three entries, so the index must be 0 to 2. Base64 contains no braces, so the
    // later replacements cannot hit the picture data.
    html.replace("{IMG_ALIGN}", alignments[horizontalAlignmentIndex(d->alignment)]);
    html.replace("{IMG_BASE64}", png.toBase64());
    html.replace("{IMG_WIDTH}", d->htmlWidth.isEmpty() ? QByteArray() : "width=\"" + d->htmlWidth + '"');
    html.replace("{IMG_HEIGHT}", d->htmlHeight.isEmpty() ? QByteArray() : "height=\"" + d->htmlHeight + '"');
    return html;
}
