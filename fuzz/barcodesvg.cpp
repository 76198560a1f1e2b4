// Feeds arbitrary bytes to the barcode path. An even first byte: the rest is a document for the
// barcode painter. An odd one: the next two bytes choose a symbology and the item's settings, the
// rest is the content the item encodes (zint, then the SVG writer) and paints, turned or not.
#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <zint.h>

#include "engine/items/pxreportbarcodedata.h"
#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportbarcodesvgpainter.h"
#include "engine/definition/pxreportdef.h"

namespace {

// Texts are measured and drawn: fonts need the application object.
void ensureApplication()
{
    static QApplication *application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "barcodesvg";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(application);
}

const int Symbologies[] = {BARCODE_CODE128, BARCODE_EANX,     BARCODE_UPCA,      BARCODE_UPCE,     BARCODE_ISBNX,
                           BARCODE_CODE93,  BARCODE_CODE39,   BARCODE_PDF417,    BARCODE_QRCODE,   BARCODE_DATAMATRIX,
                           BARCODE_CODE16K, BARCODE_CODE49,   BARCODE_CODABLOCKF, BARCODE_MAXICODE, BARCODE_EANX_CC,
                           BARCODE_UPCA_CC, BARCODE_UPCE_CC,  BARCODE_AZTEC,     BARCODE_DOTCODE,  BARCODE_GS1_128};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    ensureApplication();
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);

    if ((data[0] & 1) == 0) {
        const QByteArray svg(reinterpret_cast<const char *>(data + 1), int(size - 1));
        PXReportBarcodeSvgPainter svgPainter(&painter, svg, QRectF(2, 3, 110, 70));
        if (size & 2)
            svgPainter.setTextFilter(QRegularExpression(QStringLiteral(".{2}$")));
        svgPainter.paint(size & 4);
        return 0;
    }
    if (size < 3)
        return 0;
    const uint8_t choice = data[1];
    const uint8_t settings = data[2];
    PXReportDef def;
    PXReportBarcodeItem item(&def);
    PXReportBarcodeData *d = item.barcodeData();
    d->barcodeType = Symbologies[choice % (sizeof(Symbologies) / sizeof(Symbologies[0]))];
    d->showText = settings & 1;
    d->borderType = (settings >> 1) % 3;
    d->borderWidth = (settings >> 3) & 3;
    d->whiteSpace = (settings >> 5) & 1 ? 3 : 0;
    d->rotation = ((choice >> 5) & 3) * 90;
    if (d->barcodeType == BARCODE_EANX_CC || d->barcodeType == BARCODE_UPCA_CC || d->barcodeType == BARCODE_UPCE_CC)
        d->primary = QStringLiteral("331234567890");
    d->value.setValue(QString::fromUtf8(reinterpret_cast<const char *>(data + 3), int(size - 3)), d->value.dataType());
    item.encode();
    item.drawSymbol(&painter, QRectF(1, 1, 118, 78));
    return 0;
}
