// Geometry no page can hold (numbers that are no finite numbers, pages without room) fails the run with a message
// naming the element or the attribute, instead of printing blank pages that pass for a report; sane geometry at the
// edges of the page still prints. An item beside the page, however far away, is simply not seen: the page prints
// as it does without it (stored formats park items there).
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "engine/pxreport.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"

namespace {

// A report of two records on A4 (margins 15 and 20 mm) with the options and the detail's items given (and a page
// header with the items given); its report header says "Sane" where the geometry lets it print.
QString geometryReport(const QString &options, const QString &detailItems, const QString &pageHeaderItems = QString())
{
    // The two strings are filled in by one call, so a percent sign inside an item's own text is
    // not taken for a placeholder. %2 stands first in the text but takes the second argument: page
    // header items go into the header, detail items follow the field f.
    const QString body = QStringLiteral("<pageheader id=\"ph\" height=\"10\">%2</pageheader>"
                                        "<reportheader id=\"rh\" height=\"10\"><label id=\"title\" posX=\"0\" posY=\"0\""
                                        " width=\"40\" height=\"8\">Sane</label></reportheader>"
                                        "<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>"
                                        "<field id=\"f\" posX=\"0\" posY=\"2\" width=\"60\" height=\"8\">rows.name</field>%1"
                                        "</items></detail></details>")
                             .arg(detailItems, pageHeaderItems);
    return OutputReport::definition(body, options, OutputReport::rowsSource(2));
}

} // namespace

// The three tests are table-driven: Qt Test calls each function once per row of its _data
// function. They differ in what they expect of the same base report: a failed run, a printed one,
// or one equal to a run without the item.
class TestPageGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void impossibleGeometryFails_data();
    void impossibleGeometryFails();
    void saneGeometryPrints_data();
    void saneGeometryPrints();
    void itemBesideThePageIsNotSeen_data();
    void itemBesideThePageIsNotSeen();

private:
    // Shared by all rows and removed with the object. Files are named after the row's tag, so tags
    // have to be valid file names and differ between the first two tests: a file left by another
    // row would break the check that a failed run leaves none.
    QTemporaryDir m_dir;
};

void TestPageGeometry::initTestCase()
{
    // A failure here keeps Qt Test from running the other tests, which could not write their files
    // anyway.
    QVERIFY(m_dir.isValid());
}

void TestPageGeometry::impossibleGeometryFails_data()
{
    // Values are streamed in the order of these columns. A row changes either the options, the
    // items or the detail's attributes, so the message can only come from that one change.
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("detailAttributes"); // in place of the detail's height
    QTest::addColumn<QString>("message");

    // This is a finite number, so it is refused for its sign. The message shows it as -1e+308,
    // formatted from the parsed value, while the messages about numbers that are not finite quote
    // the text as written.
    QTest::newRow("page width -1e308")
        << "<pagesize width=\"-1e308\" height=\"297\">CUSTOM</pagesize>" << QString() << QString()
        << "The element \"pagesize\" gives a page of -1e+308 x 297 mm (attributes \"width\" and \"height\"): a page "
           "needs a width and a height above 0.";
    QTest::newRow("page height NaN") << "<pagesize width=\"210\" height=\"NaN\">CUSTOM</pagesize>" << QString()
                                     << QString()
                                     << "The attribute \"height\" of the element \"pagesize\" is no finite number: NaN";
    // Missing attributes count as 0, which gives the page of 0 x 0 mm in the message.
    QTest::newRow("custom page without a size")
        << "<pagesize>CUSTOM</pagesize>" << QString() << QString()
        << "The element \"pagesize\" gives a page of 0 x 0 mm (attributes \"width\" and \"height\"): a page needs a "
           "width and a height above 0.";
    QTest::newRow("infinite margin") << "<topmargin>inf</topmargin>" << QString() << QString()
                                     << "The element \"topmargin\" holds no finite number: inf";
    // A double ends near 1.8e308, so 1e999 overflows. The message has to quote the text 1e999,
    // since the number itself is lost.
    QTest::newRow("margin out of range") << "<leftmargin>1e999</leftmargin>" << QString() << QString()
                                         << "The element \"leftmargin\" holds no finite number: 1e999";
    QTest::newRow("negative margin") << "<bottommargin>-5</bottommargin>" << QString() << QString()
                                     << "The element \"bottommargin\" holds a negative margin: -5 mm.";
    // Exactly on the limit: 110 + 100 = 210 mm is the width of A4, which leaves a body of 0 mm.
    // Either margin alone would fit.
    QTest::newRow("side margins leave no body")
        << "<leftmargin>110</leftmargin><rightmargin>100</rightmargin>" << QString() << QString()
        << "The margins of the elements \"leftmargin\" and \"rightmargin\" (110 and 100 mm) leave no room on a page "
           "210 mm wide.";
    // The check has to use the page as turned: 100 + 110 = 210 mm uses up the height of landscape
    // A4, while the 297 mm of portrait would leave 87 mm.
    QTest::newRow("top and bottom margins leave no body on a landscape page")
        << "<orientation>landscape</orientation><topmargin>100</topmargin><bottommargin>110</bottommargin>"
        << QString() << QString()
        << "The margins of the elements \"topmargin\" and \"bottommargin\" (100 and 110 mm) leave no room on a page "
           "210 mm high.";
    QTest::newRow("item position NaN")
        << QString() << "<label id=\"lost\" posX=\"NaN\" posY=\"0\" width=\"40\" height=\"8\">Lost</label>" << QString()
        << "The attribute \"posX\" of the element \"label\" is no finite number: NaN";
    // The leading space is needed because the text is put straight after the id attribute.
    QTest::newRow("section height infinite") << QString() << QString() << " height=\"inf\""
                                             << "The attribute \"height\" of the element \"detail\" is no finite number: inf";
}

void TestPageGeometry::impossibleGeometryFails()
{
    QFETCH(QString, options);
    QFETCH(QString, items);
    QFETCH(QString, detailAttributes);
    QFETCH(QString, message);

    QString xml = geometryReport(options, items);
    // The height is replaced, not added, since an attribute given twice is malformed XML and would
    // fail with another message. The search text must match the detail element in geometryReport
    // exactly; if it does not, nothing is replaced and the detail keeps its sane height of 20.
    if (!detailAttributes.isEmpty())
        xml.replace(QLatin1String("<detail id=\"d\" height=\"20\""), QLatin1String("<detail id=\"d\"") + detailAttributes);
    PXReport report;
    OutputReport::setDefinition(report, xml);
    const QString file = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(!report.runReportToPdf(file));
    QVERIFY(report.hasError());
    // The reader's message: where it stopped, then why.
    const QString error = report.lastErrorMsg();
    // The line number is left out of the comparison, as it depends on where the element stands in
    // the definition.
    QVERIFY2(error.startsWith(QLatin1String("Parse error in file output-test.xml at line ")), qPrintable(error));
    // Section 1 onward is everything after the first line break, so the reason must match in full,
    // with nothing added behind it.
    QCOMPARE(error.section(QLatin1Char('\n'), 1), message);
    // Not even an empty file may stay behind, or a caller could take it for a report.
    QVERIFY(!QFile::exists(file));
}

void TestPageGeometry::saneGeometryPrints_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("printed"); // a text on the first page besides "Sane"

    QTest::newRow("plain") << QString() << QString() << "Row 1";
    // Margins of 5 mm leave 90 x 70 mm. Page header, report header and two details take 10 + 10 +
    // 20 + 20 = 60 mm, so the second record still belongs on the first page.
    QTest::newRow("small custom page")
        << "<pagesize width=\"100\" height=\"80\">CUSTOM</pagesize><topmargin>5</topmargin><bottommargin>5</bottommargin>"
           "<leftmargin>5</leftmargin><rightmargin>5</rightmargin>"
        << QString() << "Row 2";
    // 0 is the smallest margin allowed; the negative one is refused in the test above.
    QTest::newRow("no margins") << "<topmargin>0</topmargin><bottommargin>0</bottommargin><leftmargin>0</leftmargin>"
                                   "<rightmargin>0</rightmargin>"
                                << QString() << "Row 1";
    // 150 + 80 = 230 mm runs past the page width of 210 mm, but the item starts on the page and
    // its text must be printed.
    QTest::newRow("item over the right edge")
        << QString() << "<label id=\"edge\" posX=\"150\" posY=\"2\" width=\"80\" height=\"8\">Edge</label>" << "Edge";
    QTest::newRow("item reaching in from the left")
        << QString() << "<label id=\"in\" posX=\"-10\" posY=\"2\" width=\"40\" height=\"8\">In</label>" << "In";
    // At 60 mm the item lies well outside its detail of 20 mm, so this shows that items are not
    // cut off at the section's height.
    QTest::newRow("item below its section, still on the page")
        << QString() << "<label id=\"low\" posX=\"100\" posY=\"60\" width=\"40\" height=\"8\">Low</label>" << "Low";
    // 400 mm is more than the 297 mm of an A4 sheet. The row asks for the ordinary record, which
    // has to print in spite of the deep item.
    QTest::newRow("endless paper has no bottom")
        << "<endless>true</endless>" << "<label id=\"deep\" posX=\"100\" posY=\"400\" width=\"40\" height=\"8\">Deep</label>"
        << "Row 1";
}

void TestPageGeometry::saneGeometryPrints()
{
    QFETCH(QString, options);
    QFETCH(QString, items);
    QFETCH(QString, printed);

    PXReport report;
    OutputReport::setDefinition(report, geometryReport(options, items));
    const QString file = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY2(report.runReportToPdf(file), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));
    // Only page 1 is read back, so a text that slipped to a second page fails the row.
    const QString text = PdfReadback::text(file, 1);
    QVERIFY2(text.contains(QLatin1String("Sane")), qPrintable(text));
    QVERIFY2(text.contains(printed), qPrintable(text));
}

void TestPageGeometry::itemBesideThePageIsNotSeen_data()
{
    // An empty last column marks items without a known text of their own; for these the comparison
    // with the plain run decides.
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("pageHeaderItems");
    QTest::addColumn<QString>("unseen"); // a text the item would print

    // The picture is made in memory and embedded as base64, so the row needs no image file. Solid
    // red would show up in the pixel comparison if it were drawn.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    const QString image = QString::fromLatin1(png.data().toBase64());

    // Finite, so the reader accepts it, yet 1e9 mm is about 2.83e9 points, more than a signed
    // 32-bit integer holds (2147483647).
    const QString far = QStringLiteral("1e9");
    // Starts with a space so that it can be appended directly to an id attribute.
    const auto at = [](const QString &x, const QString &y) {
        return QStringLiteral(" posX=\"%1\" posY=\"%2\" width=\"40\" height=\"8\"").arg(x, y);
    };
    QTest::newRow("label right of the page")
        << QString() << "<label id=\"right\"" + at("250", "0") + ">Right</label>" << QString() << "Right";
    QTest::newRow("rectangle left of the page")
        << QString() << "<rectangle id=\"left\"" + at("-300", "0") + "/>" << QString() << QString();
    // Both ends, at 500 and 400 mm, lie below the 297 mm of the page, so no part of the slanted
    // line crosses it.
    QTest::newRow("line below the page")
        << QString() << "<line id=\"rule\" fromX=\"0\" fromY=\"500\" toX=\"100\" toY=\"400\"/>" << QString() << QString();
    // The only row that uses the page header: the label ends at -400 + 8 = -392 mm, far above the
    // page.
    QTest::newRow("label in the page header above the page")
        << QString() << QString() << "<label id=\"above\"" + at("0", "-400") + ">Above</label>" << "Above";
    QTest::newRow("label at x 1e9") << QString() << "<label id=\"far\"" + at(far, "0") + ">Far</label>" << QString() << "Far";
    QTest::newRow("label at y 1e9") << QString() << "<label id=\"far\"" + at("0", far) + ">Far</label>" << QString() << "Far";
    QTest::newRow("label at x -1e9") << QString() << "<label id=\"far\"" + at("-" + far, "0") + ">Far</label>" << QString() << "Far";
    QTest::newRow("field at y 1e9") << QString() << "<field id=\"far\"" + at("0", far) + ">rows.n</field>" << QString() << QString();
    QTest::newRow("text at x 1e9") << QString() << "<text id=\"far\"" + at(far, "0") + ">Far text</text>" << QString() << "Far";
    QTest::newRow("ellipse at y -1e9") << QString() << "<ellipse id=\"far\"" + at("0", "-" + far) + "/>" << QString() << QString();
    QTest::newRow("line at 1e9")
        << QString() << "<line id=\"far\" fromX=\"1e9\" fromY=\"1e9\" toX=\"1.1e9\" toY=\"1.2e9\"/>" << QString() << QString();
    QTest::newRow("image at x 1e9") << QString() << "<image id=\"far\" format=\"b64\"" + at(far, "0") + ">" + image + "</image>"
                                    << QString() << QString();
    QTest::newRow("barcode at x 1e9")
        << QString() << "<barcode id=\"far\" barcodeType=\"20\" code=\"Far\"" + at(far, "0") + "/>" << QString() << "Far";
    QTest::newRow("barcode at y 1e9")
        << QString() << "<barcode id=\"far\" barcodeType=\"20\" code=\"Far\"" + at("0", far) + "/>" << QString() << "Far";
    QTest::newRow("endless paper, label at x 1e9")
        << "<endless>true</endless>" << "<label id=\"far\"" + at(far, "0") + ">Far</label>" << QString() << "Far";
}

// The run prints the same pages as the report without the item: the same count, text and pixels.
void TestPageGeometry::itemBesideThePageIsNotSeen()
{
    QFETCH(QString, options);
    QFETCH(QString, items);
    QFETCH(QString, pageHeaderItems);
    QFETCH(QString, unseen);

    // The file written, or why there is none.
    const auto print = [this, &options](const QString &xml, const QString &name) {
        // A new report for each run, so nothing of the first run can reach the second.
        PXReport report;
        OutputReport::setDefinition(report, xml);
        const QString file = m_dir.filePath(QStringLiteral("%1 %2.pdf").arg(QTest::currentDataTag(), name));
        const bool printed = report.runReportToPdf(file) && !report.hasError();
        // The result is a path or a message; callers tell them apart by testing whether such a
        // file exists, and show the string if it does not.
        return printed ? file : report.lastErrorMsg();
    };
    // The baseline takes the same options, so the item is the only difference between the two
    // files.
    const QString without = print(geometryReport(options, QString()), QStringLiteral("without"));
    QVERIFY2(QFile::exists(without), qPrintable(without));
    const QString with = print(geometryReport(options, items, pageHeaderItems), QStringLiteral("with"));
    QVERIFY2(QFile::exists(with), qPrintable(with));

    const PdfReadback::Info info = PdfReadback::info(with);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, PdfReadback::info(without).pages);
    // An item far away must not stretch the page either, which matters most on endless paper.
    QCOMPARE(info.pageSizes, PdfReadback::info(without).pageSizes);
    const QString text = PdfReadback::text(with);
    // Two texts that are both empty would compare equal below, so the report's own content is
    // checked first.
    QVERIFY2(text.contains(QLatin1String("Sane")) && text.contains(QLatin1String("Row 2")), qPrintable(text));
    // Every string contains the empty one, so rows without a text have to skip this check.
    if (!unseen.isEmpty())
        QVERIFY2(!text.contains(unseen), qPrintable(text));
    QCOMPARE(text, PdfReadback::text(without));
    for (int page = 1; page <= info.pages; ++page) {
        const QByteArray pixels = PdfReadback::pagePixels(with, page, 50);
        // Guards the comparison that follows: if neither page could be rendered, two empty arrays
        // would count as equal.
        QVERIFY(!pixels.isEmpty());
        QVERIFY2(pixels == PdfReadback::pagePixels(without, page, 50), qPrintable(QStringLiteral("page %1").arg(page)));
    }
}

// The class is declared in this source file, so its generated meta-object code has to be included
// here, after the declaration.
QTEST_MAIN(TestPageGeometry)
#include "tst_pagegeometry.moc"
