#ifndef PXREPORTBARCODEITEM_H
#define PXREPORTBARCODEITEM_H

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSize>

#include "engine/items/pxreportitem.h"

class PXReportBarcodeData;
class QPainter;

// A barcode symbol of the item's value, encoded by zint into an SVG document at once and drawn
// from that document on every paint (MaxiCode through Qt Svg, every other symbology through the
// engine's own barcode painter, which can turn the symbol and hide its text).
class PXReportBarcodeItem : public PXReportItem
{
public:
    explicit PXReportBarcodeItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportBarcodeItem() override;

    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    // Reads the element and encodes the static content ("code").
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    bool isEmpty() const override;

    // Encodes the current value into the svg document; true when there is one afterwards.
    bool encode();
    // Draws the document into rect (device pixels).
    void drawSymbol(QPainter *painter, const QRectF &rect) const;
    // A white picture of that size with the symbol drawn into it; null for an empty size. The
    // image form serves any thread (a report off the GUI thread), the pixmap the GUI thread.
    QImage toImage(const QSize &size) const;
    QPixmap toPixmap(const QSize &size) const;

    PXReportBarcodeData *barcodeData() const;
    QByteArray svg() const;

    // The symbology a "barcodeType" attribute names.
    static int symbologyFromText(const QString &text);
    // zint holds a primary message of at most this many bytes.
    static constexpr int MaxPrimaryLength = 127;
};

#endif // PXREPORTBARCODEITEM_H
