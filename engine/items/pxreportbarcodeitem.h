#ifndef PXREPORTBARCODEITEM_H
#define PXREPORTBARCODEITEM_H

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <memory>

#include "engine/items/pxreportitem.h"

class PXReportBarcodeData;
class QPainter;
struct zint_symbol;

// A barcode symbol of the item's value, encoded by zint at once into what its SVG document shows
// and drawn from that on every paint: MaxiCode from the document through Qt Svg, every other
// symbology from the document's rectangles and texts (turned when asked, the text hidden when
// asked, in the document's font). The document itself is written when asked for.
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

    // Encodes the current value; true when there is a symbol to draw afterwards.
    bool encode();
    // Draws the document into rect (device pixels).
    void drawSymbol(QPainter *painter, const QRectF &rect) const;
    // A white picture of that size with the symbol drawn into it; null for an empty size. The
    // image form serves any thread (a report off the GUI thread), the pixmap the GUI thread.
    QImage toImage(const QSize &size) const;
    QPixmap toPixmap(const QSize &size) const;

    PXReportBarcodeData *barcodeData() const;
    // The SVG document of the current symbol; empty when nothing is encoded.
    QByteArray svg() const;

    // The symbology a "barcodeType" attribute names.
    static int symbologyFromText(const QString &text);
    // zint holds a primary message of at most this many bytes.
    static constexpr int MaxPrimaryLength = 127;

private:
    using SymbolPointer = std::unique_ptr<zint_symbol, void (*)(zint_symbol *)>;
    // The value encoded with the item's settings; null when it cannot be encoded.
    SymbolPointer encodedSymbol() const;
};

#endif // PXREPORTBARCODEITEM_H
