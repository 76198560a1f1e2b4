#ifndef PXREPORTIMAGEITEM_H
#define PXREPORTIMAGEITEM_H

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "engine/items/pxreportitem.h"

class PXReportImageData;

// A raster image or an SVG drawing from Base64 text in the definition, a data-source column, a
// file, a column naming a file, a report parameter, a URL or a column holding a URL; scaled into
// the item's size by its aspect-ratio rule and aligned inside its rectangle.
class PXReportImageItem : public PXReportItem
{
public:
    explicit PXReportImageItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportImageItem() override;

    void adjustSizeToOutput(PXReportOutput *output) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    void reloadParameterContent() override;

    // (Re)loads the picture from its source; the context may be absent. False only when a b64
    // or svg file cannot be read.
    bool loadImage(PXReportRenderContext *context);
    // The item as an HTML fragment with the picture inline as PNG.
    QByteArray toHtml() const;
    // Top-left corner of a picture of the given size placed in rect by the item's alignment.
    QPointF alignedPosition(const QRectF &rect, const QSizeF &size) const;

    PXReportImageData *imageData() const;

private:
    void loadFromFile(const QString &fileName, PXReportRenderContext *context, bool &ok);
};

#endif // PXREPORTIMAGEITEM_H
