/*
 * Reads image elements from report definitions and checks what they load, where they land on a
 * page and what HTML and PDF they give. A typical test builds a definition, gets its one item
 * through readImage, evaluates it and then looks at its image data or at painted pixels. Painting
 * goes through paintOnce, which draws into a PageOutput and measures the result with colourBox, so
 * positions are compared as pixel boxes of a known red or blue. initTestCase must come first, as
 * it fills the picture and checks the temporary directory that later tests share. The last test
 * runs a whole report into a PDF and measures it after rendering it back.
 */
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "engine/items/pxreportimagedata.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/testhttpserver.h"

namespace {

// Twice as wide as high and filled to its edges with pure blue, so isBlue finds the whole drawing
// and a scaled copy keeps a 2:1 box. Files, columns and parameters take it as it stands; inline
// definitions need it escaped first.
const QByteArray BlueSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                           "<rect width=\"20\" height=\"10\" fill=\"#0000ff\"/></svg>";

// The format has no alpha channel, so each pixel is opaque and painting it replaces what lies
// below.
QImage solidImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// PNG is lossless, so the colour and size that went in can be compared exactly after decoding. The
// buffer writes straight into bytes, which holds the finished file once save returns.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The cast is unchecked and relies on the item type passed to readSingleItem. A null result stays
// null through it, which is why callers verify the pointer before using it.
PXReportImageItem *readImage(PXReportDef &def, const QString &element)
{
    return static_cast<PXReportImageItem *>(readSingleItem(def, element, PXReportItem::ImageType));
}

// Draws into an image at 10 pixels per millimetre; ends its painter even when a check fails.
class PageOutput : public RecordingOutput
{
public:
    // 254 dots per inch over 25.4 mm gives the 10 pixels per millimetre, so a definition's 2 mm
    // becomes pixel 20.
    explicit PageOutput(int type = ImageOutput) : RecordingOutput(type, 254) {}
    // A failing QVERIFY or QCOMPARE returns from the test at once, so only a destructor is sure to
    // run. This one runs before the base class members go, which ends the painter while what it
    // draws on still exists.
    ~PageOutput() override { deletePainter(); }
};

// The bounding box of the pixels of one colour family on the page.
QRect colourBox(const QImage &image, bool (*matches)(const QColor &))
{
    // Starts null: uniting a null rectangle with a pixel gives just that pixel, so no first-match
    // case is needed. If nothing matches, the box stays empty, and tests read that as nothing
    // painted.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (matches(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The limits leave room for rounding but drop pale edge pixels. Red blended half and half with
// white has green and blue near 128, above 80, so it does not widen the box.
bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// The mirror of isRed with the same limits; no colour can satisfy both, so the two pictures of the
// PDF page are measured apart.
bool isBlue(const QColor &c)
{
    return c.blue() > 200 && c.red() < 80 && c.green() < 80;
}

// Takes the item through evaluation, sizing and painting, and returns the box of the matching
// pixels. The evaluator may be null for pictures whose content is in the definition itself. The
// box is empty when nothing matched and also when the output could not begin.
QRect paintOnce(PXReportItem *item, PXReportDef &def, PXReportEvaluator *evaluator, PageOutput &output,
                bool (*matches)(const QColor &) = isRed)
{
    // The options carry the page size and margins, so they go in before begin. Callers must
    // therefore finish changing them before this call.
    output.setOptions(def.options());
    if (!output.painter() && !output.begin())
        return QRect();
    // The order matters: the value decides which picture there is, the size is then fitted to the
    // output, and painting uses both.
    item->updateValue(&output, evaluator);
    item->adjustSizeToOutput(&output);
    item->paintToOutput(&output, QPointF(0, 0));
    return colourBox(output.page(), matches);
}

} // namespace

// The private slots are the test functions; Qt Test calls one named with _data first and then runs
// its partner once for each row. The members live as long as the test object, so files written by
// one test are still there for the next.
class TestImageItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsItsAttributes_data();
    void readsItsAttributes();
    void aspectAndAlignment_data();
    void aspectAndAlignment();
    void pinnedToTheRight();
    void sources_data();
    void sources();
    void undecodableStaticImage();
    void fileWithoutReferencesIsLoadedOnce();
    void dataImagesFollowTheirColumn();
    void missingFileOfALaterRecordShowsNothing();
    void svgIgnoresAlignment();
    void html_data();
    void html();
    void printsIntoAPdf();

private:
    // Gives the full path, or an empty string on failure, so callers check the result with
    // isEmpty.
    QString writeFile(const QString &name, const QByteArray &content);
    QTemporaryDir m_dir;
    QByteArray m_redPng;
};

void TestImageItem::initTestCase()
{
    // Without a usable directory the file tests could not mean anything; a failure here makes Qt
    // Test skip the remaining functions.
    QVERIFY(m_dir.isValid());
    // 100 x 50 is the 2:1 source for the expected boxes of the alignment tests and for the
    // embedded picture in html().
    m_redPng = png(solidImage(100, 50, Qt::red));
}

QString TestImageItem::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // A partial write counts as a failure too. Truncate lets sources() write the same names again
    // for each of its rows without old bytes remaining at the end.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return QString();
    // The file object closes as it leaves scope, which flushes its buffer, so the content is on
    // disk by the time the caller has the path.
    return path;
}

// Each row states all four values, so a row for one attribute also shows that the others kept
// their defaults. The numbers for aspect and transform agree with Qt's own modes: 0 ignores the
// ratio, 1 keeps it, 2 expands; 0 is fast and 1 smooth.
void TestImageItem::readsItsAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("aspect");
    QTest::addColumn<int>("transform");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("alignment");

    const int leftTop = Qt::AlignLeft | Qt::AlignTop;
    QTest::newRow("defaults") << "" << 1 << 0 << 0 << leftTop;
    QTest::newRow("expand") << "aspectRatio=\"expand\"" << 2 << 0 << 0 << leftTop;
    QTest::newRow("ignore") << "aspectRatio=\"ignore\"" << 0 << 0 << 0 << leftTop;
    // Attribute values are case sensitive: "Ignore" is not "ignore", so the item falls back to
    // keeping the ratio, 1 and not 0.
    QTest::newRow("unknown aspect") << "aspectRatio=\"Ignore\"" << 1 << 0 << 0 << leftTop;
    QTest::newRow("smooth") << "transformMode=\"smooth\"" << 1 << 1 << 0 << leftTop;
    QTest::newRow("any other transform") << "transformMode=\"Smooth\"" << 1 << 0 << 0 << leftTop;
    QTest::newRow("b64") << "format=\"b64\"" << 1 << 0 << 1 << leftTop;
    QTest::newRow("format 1") << "format=\"1\"" << 1 << 0 << 1 << leftTop;
    QTest::newRow("svg") << "format=\"svg\"" << 1 << 0 << 2 << leftTop;
    QTest::newRow("format 2") << "format=\"2\"" << 1 << 0 << 2 << leftTop;
    QTest::newRow("unknown format") << "format=\"png\"" << 1 << 0 << 0 << leftTop;
    QTest::newRow("centred") << "alignmentH=\"center\" alignmentV=\"center\"" << 1 << 0 << 0
                             << int(Qt::AlignHCenter | Qt::AlignVCenter);
    // The number is a sum of Qt alignment flags: 130 = 2 (right) + 128 (vertically centred).
    QTest::newRow("flags") << "alignment=\"130\"" << 1 << 0 << 0 << int(Qt::AlignRight | Qt::AlignVCenter);
}

void TestImageItem::readsItsAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(int, aspect);
    QFETCH(int, transform);
    QFETCH(int, format);
    QFETCH(int, alignment);

    PXReportDef def;
    // htmlWidth is in the element for every row and htmlHeight in none, which covers both a given
    // and an absent attribute. The text x stands in for content, as only the attributes matter
    // here.
    PXReportImageItem *item = readImage(def, QStringLiteral("<image id=\"i\" width=\"10\" height=\"10\" %1"
                                                            " htmlWidth=\"120\">x</image>")
                                                 .arg(attributes));
    QVERIFY(item);
    const PXReportImageData *d = item->imageData();
    QCOMPARE(d->aspectMode, aspect);
    QCOMPARE(d->transformMode, transform);
    QCOMPARE(d->format, format);
    QCOMPARE(d->alignment, alignment);
    QCOMPARE(d->htmlWidth, QByteArray("120"));
    QVERIFY(d->htmlHeight.isEmpty());
    QVERIFY(!item->isEmpty());
}

// Keeping the ratio fits 100 x 50 into 40 x 40 as 40 x 20, which leaves 20 pixels of height to
// share out: centred adds 10 to the top at 30 and gives 40, bottom adds 20 and gives 50. Expanding
// covers the item instead, so height 40 makes the width 80 and the picture runs past the item's
// right edge.
void TestImageItem::aspectAndAlignment_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QRect>("expected");

    // A 100 x 50 picture in a 40 x 40 pixel item at (20, 30).
    QTest::newRow("keep, vertically centred") << "aspectRatio=\"keep\" alignmentV=\"center\"" << QRect(20, 40, 40, 20);
    QTest::newRow("keep, bottom") << "alignmentV=\"bottom\"" << QRect(20, 50, 40, 20);
    QTest::newRow("keep, top") << "" << QRect(20, 30, 40, 20);
    QTest::newRow("ignore") << "aspectRatio=\"ignore\" alignmentV=\"center\"" << QRect(20, 30, 40, 40);
    // Not smaller than the item: no alignment.
    QTest::newRow("expand") << "aspectRatio=\"expand\" alignmentH=\"right\" alignmentV=\"center\""
                            << QRect(20, 30, 80, 40);
    QTest::newRow("expand, smooth") << "aspectRatio=\"expand\" transformMode=\"smooth\"" << QRect(20, 30, 80, 40);
}

void TestImageItem::aspectAndAlignment()
{
    QFETCH(QString, attributes);
    QFETCH(QRect, expected);

    PXReportDef def;
    // At 500 x 500 pixels the page is large enough for the expanded picture, which ends at x =
    // 100, so the page edge cuts nothing from the measured box.
    def.options().setPageSize(QSizeF(50, 50));
    PXReportImageItem *item = readImage(
        def, QStringLiteral("<image id=\"i\" posX=\"2\" posY=\"3\" width=\"4\" height=\"4\" %1>%2</image>")
                 .arg(attributes, QString::fromLatin1(m_redPng.toBase64())));
    QVERIFY(item);
    PageOutput output;
    const QRect painted = paintOnce(item, def, nullptr, output);
    QCOMPARE(painted, expected);
    QCOMPARE(output.items.size(), 1);
    // For a raster picture the output receives the rectangle of the scaled and aligned picture,
    // not that of the item. Drawings differ, as svgIgnoresAlignment shows.
    QCOMPARE(output.items.first().rect, QRectF(expected));
}

void TestImageItem::pinnedToTheRight()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(50, 50));
    def.options().setRightMargin(5);
    PXReportImageItem *item = readImage(def, QStringLiteral("<image posX=\"2\" posY=\"3\" width=\"4\" height=\"4\""
                                                            " pinToRight=\"1\">%1</image>")
                                                 .arg(QString::fromLatin1(m_redPng.toBase64())));
    QVERIFY(item);
    PageOutput output;
    // Moved, not resized: its right edge at 45 mm.
    QCOMPARE(paintOnce(item, def, nullptr, output), QRect(410, 30, 40, 20));
}

// Pairs each kind of source with the formats it can carry. The raster size and the validity of the
// drawing are separate columns because an item holds both kinds of data. Names in braces are
// filled in by sources(), where the server's address is known.
void TestImageItem::sources_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("svg");

    const QString b64 = QString::fromLatin1(png(solidImage(30, 20, Qt::red)).toBase64());
    // An invalid size marks rows that should load no raster picture; sources() turns it into the 0
    // x 0 of a null QImage.
    const QSize none;
    QTest::newRow("static, bin") << "<image>" + b64 + "</image>" << QSize(30, 20) << false;
    QTest::newRow("static, b64") << "<image format=\"b64\">\n" + b64 + "\n</image>" << QSize(30, 20) << false;
    QTest::newRow("static, svg") << "<image format=\"svg\">{SVG}</image>" << none << true;
    QTest::newRow("file, bin") << "<image resource=\"file\">{DIR}/red.png</image>" << QSize(30, 20) << false;
    QTest::newRow("file, b64") << "<image resource=\"file\" format=\"b64\">{DIR}/red.b64</image>" << QSize(30, 20)
                               << false;
    QTest::newRow("file, svg") << "<image resource=\"file\" format=\"svg\">{DIR}/blue.svg</image>" << none << true;
    QTest::newRow("file, missing") << "<image resource=\"file\" format=\"b64\">{DIR}/none.b64</image>" << none << false;
    // The parameter name holds "red", so the path becomes red.png, the same file as in the plain
    // row.
    QTest::newRow("file by reference") << "<image resource=\"file\">{DIR}/$P{name}.png</image>" << QSize(30, 20)
                                       << false;
    QTest::newRow("param, b64") << "<image resource=\"param\" format=\"b64\">logo</image>" << QSize(30, 20) << false;
    QTest::newRow("param, file name") << "<image resource=\"param\">logoFile</image>" << QSize(30, 20) << false;
    // The parameter holds a QImage itself, not text. Its 7 x 5 size differs from the 30 x 20 of
    // the other pictures, so a mix-up would show.
    QTest::newRow("param, picture") << "<image resource=\"param\">picture</image>" << QSize(7, 5) << false;
    QTest::newRow("param, svg") << "<image resource=\"param\" format=\"svg\">drawing</image>" << none << true;
    QTest::newRow("param, missing") << "<image resource=\"param\" format=\"b64\">nosuch</image>" << none << false;
    QTest::newRow("column, bin") << "<image resource=\"datasource\">rows.bin</image>" << QSize(30, 20) << false;
    QTest::newRow("column, bin as text") << "<image resource=\"datasource\">rows.binText</image>" << QSize(30, 20)
                                         << false;
    // Stored columns hold the base64 text compressed and then written as hex; the next row has the
    // base64 text alone. Both must give the same picture under the same format.
    QTest::newRow("column, stored b64") << "<image resource=\"datasource\" format=\"b64\">rows.storedB64</image>"
                                        << QSize(30, 20) << false;
    QTest::newRow("column, plain b64") << "<image resource=\"datasource\" format=\"b64\">rows.plainB64</image>"
                                       << QSize(30, 20) << false;
    QTest::newRow("column, svg") << "<image resource=\"datasource\" format=\"svg\">rows.svg</image>" << none << true;
    QTest::newRow("column, picture") << "<image resource=\"datasource\">rows.picture</image>" << QSize(7, 5) << false;
    QTest::newRow("column, damaged") << "<image resource=\"datasource\">rows.damaged</image>" << none << false;
    QTest::newRow("column, huge claim") << "<image resource=\"datasource\">rows.huge</image>" << none << false;
    QTest::newRow("file named by a column") << "<image resource=\"filefromds\">rows.file</image>" << QSize(30, 20)
                                            << false;
    QTest::newRow("url") << "<image resource=\"url\">{URL}/red.png</image>" << QSize(30, 20) << false;
    QTest::newRow("url, missing") << "<image resource=\"url\">{URL}/gone.png</image>" << none << false;
    // The raster decoding of an SVG document from a URL, and the drawing itself.
    QTest::newRow("url, svg") << "<image resource=\"url\" format=\"svg\">{URL}/blue.svg</image>" << QSize(20, 10)
                              << true;
    QTest::newRow("url named by a column") << "<image resource=\"urlfromds\">rows.url</image>" << QSize(30, 20)
                                           << false;
    QTest::newRow("expression loads nothing") << "<image resource=\"exp\">rows.bin</image>" << none << false;
}

// Sets up every source for each row, although a row uses one of them, so the table can stay a list
// of elements and results.
void TestImageItem::sources()
{
    QFETCH(QString, element);
    QFETCH(QSize, imageSize);
    QFETCH(bool, svg);

    const QByteArray redPng = png(solidImage(30, 20, Qt::red));
    QVERIFY(!writeFile(QStringLiteral("red.png"), redPng).isEmpty());
    QVERIFY(!writeFile(QStringLiteral("red.b64"), redPng.toBase64()).isEmpty());
    QVERIFY(!writeFile(QStringLiteral("blue.svg"), BlueSvg).isEmpty());
    TestHttpServer server;
    QVERIFY(server.listen());
    // Only these two paths are served, so the row asking for /gone.png gets no picture.
    server.serve(QStringLiteral("/red.png"), redPng, "image/png");
    server.serve(QStringLiteral("/blue.svg"), BlueSvg, "image/svg+xml");

    // qCompress puts the uncompressed length in the first four bytes, which are the first eight
    // hex digits. Overwriting them claims 2147483647 bytes for a small picture; the row expects no
    // image from it.
    QByteArray huge = qCompress(redPng).toHex();
    huge.replace(0, 8, "7fffffff");
    PXReportDef def;
    def.addParameter(QStringLiteral("name"), QStringLiteral("red"));
    def.addParameter(QStringLiteral("logo"), QString::fromLatin1(redPng.toBase64()));
    def.addParameter(QStringLiteral("logoFile"), m_dir.filePath(QStringLiteral("red.png")));
    def.addParameter(QStringLiteral("picture"), solidImage(7, 5, Qt::red));
    def.addParameter(QStringLiteral("drawing"), QString::fromLatin1(BlueSvg));
    // The values follow the order of the column names, ten of each, so a new column needs its
    // value at the same place in the row.
    auto *rows = new MemoryDataSource(
        QStringLiteral("rows"),
        {QStringLiteral("bin"), QStringLiteral("binText"), QStringLiteral("storedB64"), QStringLiteral("plainB64"),
         QStringLiteral("svg"), QStringLiteral("picture"), QStringLiteral("damaged"), QStringLiteral("huge"),
         QStringLiteral("file"), QStringLiteral("url")},
        {{qCompress(redPng).toHex(), QString::fromLatin1(qCompress(redPng).toHex()),
          qCompress(redPng.toBase64()).toHex(), QString::fromLatin1(redPng.toBase64()), BlueSvg,
          solidImage(7, 5, Qt::red), QByteArray("00000010789c0000"), huge, m_dir.filePath(QStringLiteral("red.png")),
          server.url(QStringLiteral("/red.png"))}});
    def.addDataSource(rows);
    // Opening also moves to the first row, so the columns can be read without a call to next.
    QVERIFY(rows->open());

    element.replace(QLatin1String("{DIR}"), m_dir.path());
    element.replace(QLatin1String("{URL}"), server.url(QString()));
    // Inline SVG text is written escaped in the definition.
    element.replace(QLatin1String("{SVG}"), QString::fromLatin1(BlueSvg).toHtmlEscaped());
    PXReportImageItem *item = readImage(def, element);
    QVERIFY(item);
    // Elements in the table carry no size, so the item gets one here; otherwise it would have no
    // stated area to paint into.
    item->setSize(QSizeF(10, 10));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    // Evaluation works without an output, so the loaded data can be checked before anything is
    // painted.
    item->updateValue(nullptr, &evaluator);

    const PXReportImageData *d = item->imageData();
    // A null QImage reports 0 x 0 while a default QSize is -1 x -1, hence the conversion.
    QCOMPARE(d->image.size(), imageSize.isValid() ? imageSize : QSize(0, 0));
    // Parsing the data tells more than its length: empty or damaged bytes give an invalid
    // renderer, and only a readable drawing a valid one.
    QCOMPARE(QSvgRenderer(d->svgData).isValid(), svg);

    // Painted where it loaded; otherwise nothing lands on the page.
    PageOutput output;
    def.options().setPageSize(QSizeF(20, 20));
    // This evaluates the item a second time, so the row also shows that a loaded picture survives
    // another update. Drawings are blue and raster pictures red, so the colour looked for depends
    // on the row.
    const QRect painted = paintOnce(item, def, &evaluator, output, svg ? isBlue : isRed);
    QCOMPARE(painted.isEmpty(), !svg && !imageSize.isValid());
}

void TestImageItem::undecodableStaticImage()
{
    PXReportDef def;
    PXReportImageItem *item = readImage(def, QStringLiteral("<image width=\"4\" height=\"4\">bm90IGFuIGltYWdl</image>"));
    QVERIFY(item);
    // Nothing has been evaluated yet: content written in the definition is decoded while the
    // element is read.
    QVERIFY(item->imageData()->image.isNull());
    // The source text is gone: later evaluations stay empty, and nothing reaches the output.
    QVERIFY(item->text().isEmpty());
    PageOutput output;
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QVERIFY(paintOnce(item, def, &evaluator, output).isEmpty());
    QVERIFY(item->imageData()->image.isNull());
    QVERIFY(output.items.isEmpty());
    // The element has no id attribute, and the message then gives 0 in its place. An item without
    // a picture yields an HTML comment, not a broken image tag.
    QCOMPARE(QString::fromLatin1(item->toHtml()), QStringLiteral("<!-- Invalid image. Item ID: 0 -->"));
}

// A path without references is loaded while the definition is read and kept; a path with one is
// worked out again at each update. Removing the fixed file after reading tells the two apart.
void TestImageItem::fileWithoutReferencesIsLoadedOnce()
{
    const QString fixed = writeFile(QStringLiteral("fixed.png"), png(solidImage(30, 20, Qt::red)));
    QVERIFY(!fixed.isEmpty());
    QVERIFY(!writeFile(QStringLiteral("unit-1.png"), png(solidImage(10, 10, Qt::red))).isEmpty());
    QVERIFY(!writeFile(QStringLiteral("unit-2.png"), png(solidImage(12, 12, Qt::red))).isEmpty());
    PXReportDef def;
    // The parameter must exist before the definition is read, and adding it again under the same
    // name later replaces its value.
    def.addParameter(QStringLiteral("unit"), 1);
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<image id=\"fixed\" resource=\"file\">%1</image>"
                            "<image id=\"perUnit\" resource=\"file\">%2/unit-$P{unit}.png</image>")
                 .arg(fixed, m_dir.path()));
    QCOMPARE(items.size(), 2);
    auto *fixedItem = static_cast<PXReportImageItem *>(items.at(0));
    auto *perUnit = static_cast<PXReportImageItem *>(items.at(1));
    QCOMPARE(fixedItem->imageData()->image.size(), QSize(30, 20));
    QVERIFY(QFile::remove(fixed));

    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    for (int unit : {1, 2}) {
        def.addParameter(QStringLiteral("unit"), unit);
        fixedItem->updateValue(nullptr, &evaluator);
        perUnit->updateValue(nullptr, &evaluator);
        QCOMPARE(fixedItem->imageData()->image.size(), QSize(30, 20));
        // The two files differ only in size, so 10 x 10 or 12 x 12 tells which of them was loaded
        // for this unit.
        QCOMPARE(perUnit->imageData()->image.size(), unit == 1 ? QSize(10, 10) : QSize(12, 12));
    }
}

// Three records hold the values a, a and b: the second must keep the picture and the third must
// replace it.
void TestImageItem::dataImagesFollowTheirColumn()
{
    const QByteArray a = qCompress(png(solidImage(10, 10, Qt::red))).toHex();
    const QByteArray b = qCompress(png(solidImage(20, 10, Qt::red))).toHex();
    PXReportDef def;
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("picture")}, {{a}, {a}, {b}});
    def.addDataSource(rows);
    PXReportImageItem *item = readImage(def, QStringLiteral("<image resource=\"datasource\">rows.picture</image>"));
    QVERIFY(item);
    QVERIFY(rows->open());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    item->updateValue(nullptr, &evaluator);
    QCOMPARE(item->imageData()->image.size(), QSize(10, 10));
    // Copies that share their pixels have the same cache key, while a newly decoded image gets
    // another. Size alone could not show the difference, since both records hold the same picture.
    const qint64 first = item->imageData()->image.cacheKey();
    // The same value on the next record: the picture is kept, not decoded again.
    QVERIFY(rows->next());
    item->updateValue(nullptr, &evaluator);
    QCOMPARE(item->imageData()->image.cacheKey(), first);
    QVERIFY(rows->next());
    item->updateValue(nullptr, &evaluator);
    QCOMPARE(item->imageData()->image.size(), QSize(20, 10));
}

// An item is reused from record to record, so a failed load has to clear what the record before
// left behind. Otherwise the second record would show the first one's drawing.
void TestImageItem::missingFileOfALaterRecordShowsNothing()
{
    const QString drawing = writeFile(QStringLiteral("drawing.svg"), BlueSvg);
    QVERIFY(!drawing.isEmpty());
    PXReportDef def;
    def.options().setPageSize(QSizeF(20, 20));
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("file")},
                                      {{drawing}, {m_dir.filePath(QStringLiteral("missing.svg"))}});
    def.addDataSource(rows);
    PXReportImageItem *item = readImage(def, QStringLiteral("<image resource=\"filefromds\" format=\"svg\" width=\"10\""
                                                            " height=\"10\">rows.file</image>"));
    QVERIFY(item);
    QVERIFY(rows->open());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    {
        PageOutput output;
        QVERIFY(!paintOnce(item, def, &evaluator, output, isBlue).isEmpty());
    }
    QVERIFY(rows->next());
    PageOutput output;
    QVERIFY(paintOnce(item, def, &evaluator, output, isBlue).isEmpty());
    // An empty page alone could come from skipped painting; this checks that the old drawing is
    // really gone from the item.
    QVERIFY(item->imageData()->svgData.isEmpty());
}

void TestImageItem::svgIgnoresAlignment()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(50, 50));
    PXReportImageItem *item = readImage(def, QStringLiteral("<image format=\"svg\" posX=\"2\" posY=\"3\" width=\"4\""
                                                            " height=\"4\" alignmentV=\"bottom\">%1</image>")
                                                 .arg(QString::fromLatin1(BlueSvg).toHtmlEscaped()));
    QVERIFY(item);
    PageOutput output;
    // The drawing's 2:1 shape in the 40 x 40 pixel item, at the item's corner.
    QCOMPARE(paintOnce(item, def, nullptr, output, isBlue), QRect(20, 30, 40, 20));
    QCOMPARE(output.items.size(), 1);
    // The output receives the whole item area, and the drawing takes its own shape inside it, so
    // this is 40 high while the painted box is 20.
    QCOMPARE(output.items.first().rect, QRectF(20, 30, 40, 40));
}

// Width and height each have a slot led by a space, and a missing attribute leaves just that
// space. Two spaces thus mean neither is given, and a width alone ends with one.
void TestImageItem::html_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("align");
    QTest::addColumn<QString>("sizes");

    QTest::newRow("plain") << "" << "left" << "  ";
    QTest::newRow("centred, with sizes") << "alignmentH=\"center\" htmlWidth=\"120\" htmlHeight=\"60\"" << "center"
                                         << " width=\"120\" height=\"60\"";
    QTest::newRow("right, width only") << "alignmentH=\"right\" htmlWidth=\"50%\"" << "right" << " width=\"50%\" ";
}

void TestImageItem::html()
{
    QFETCH(QString, attributes);
    QFETCH(QString, align);
    QFETCH(QString, sizes);

    PXReportDef def;
    PXReportImageItem *item = readImage(def, QStringLiteral("<image id=\"logo\" %1>%2</image>")
                                                 .arg(attributes, QString::fromLatin1(m_redPng.toBase64())));
    QVERIFY(item);
    const QString html = QString::fromLatin1(item->toHtml());
    // The groups are the alignment, the base64 text and the size attributes. The base64 set holds
    // no quotation mark, so the second group ends at the closing quote and what follows falls to
    // the third.
    const QRegularExpression form(QStringLiteral(
        "^<div style=\"margin-top: 10px; margin-bottom: 10px;\" align=\"(\\w+)\">"
        "<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"(.*)/></div>$"));
    const QRegularExpressionMatch match = form.match(html);
    QVERIFY2(match.hasMatch(), qPrintable(html));
    QCOMPARE(match.captured(1), align);
    QCOMPARE(match.captured(3), sizes);
    const QImage embedded = QImage::fromData(QByteArray::fromBase64(match.captured(2).toLatin1()), "PNG");
    // The embedded picture keeps its own 100 x 50 pixels whatever the size attributes say; those
    // are left to the browser.
    QCOMPARE(embedded.size(), QSize(100, 50));
    QCOMPARE(embedded.pixelColor(50, 25), QColor(Qt::red));
}

// Takes the whole way through the report engine: definition text, data source, detail band and PDF
// output. Both pictures are 2:1 in areas of 20 x 10 mm, so they fill them exactly and the box of
// each equals its item.
void TestImageItem::printsIntoAPdf()
{
    // A static picture, and a parameter picture whose parameter only the data source brings.
    const QString file = m_dir.filePath(QStringLiteral("images.pdf"));
    PXReport report;
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("n")}, {{1}});
    // Set on the data source and not on the definition, so the item can find its drawing only once
    // the run has taken over the source's parameters.
    rows->setParameter(QStringLiteral("stamp"), QString::fromLatin1(BlueSvg));
    // The source goes in under the id the definition names as custom. Its single row makes the
    // detail band appear once, so each colour has one box on the page.
    report.reportDef()->addDataSource(rows);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(
        QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\"><options>"
                       "<pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                       "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin></options>"
                       "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
                       "<details><detail id=\"d\" height=\"60\" datasource=\"rows\"><items>"
                       "<image id=\"red\" posX=\"10\" posY=\"5\" width=\"20\" height=\"10\">%1</image>"
                       "<image id=\"stamp\" posX=\"40\" posY=\"20\" width=\"20\" height=\"10\" resource=\"param\""
                       " format=\"svg\">stamp</image>"
                       "</items></detail></details></PXReport>")
            .arg(QString::fromLatin1(m_redPng.toBase64())));
    report.setReportSource(source);
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    report.setOutput(output, true);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    // Rendered back at 1 pixel per millimetre (25.4 dpi).
    QProcess render;
    // This needs the pdftoppm program in the search path; if it cannot start, the wait below
    // fails. With -singlefile no page number is added to the name, so the result is page.png.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("25.4"),
                                               QStringLiteral("-singlefile"), file, m_dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(30000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(m_dir.filePath(QStringLiteral("page.png")));
    QCOMPARE(page.size(), QSize(100, 100));
    // Red at 20..40 x 15..25 mm, blue at 50..70 x 30..40 mm (body at 10 mm, plus the positions).
    const QRect red = colourBox(page, isRed);
    const QRect blue = colourBox(page, isBlue);
    // One pixel of tolerance on each value allows for edges that the renderer rounds or blends. At
    // this scale that is 1 mm, still far less than any margin or position being checked.
    QVERIFY2(qAbs(red.left() - 20) <= 1 && qAbs(red.top() - 15) <= 1 && qAbs(red.width() - 20) <= 1
                 && qAbs(red.height() - 10) <= 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(red.x()).arg(red.y()).arg(red.width()).arg(red.height())));
    QVERIFY2(qAbs(blue.left() - 50) <= 1 && qAbs(blue.top() - 30) <= 1 && qAbs(blue.width() - 20) <= 1
                 && qAbs(blue.height() - 10) <= 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(blue.x()).arg(blue.y()).arg(blue.width()).arg(blue.height())));
}

// The moc output is included after the class because a Q_OBJECT class declared in a source file,
// not a header, has its meta-object code compiled here.
QTEST_MAIN(TestImageItem)
#include "tst_imageitem.moc"
