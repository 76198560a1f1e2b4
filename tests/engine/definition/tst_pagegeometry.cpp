// Geometry no page can hold (numbers that are no finite numbers, pages without room, items beyond the page)
// fails the run with a message naming the element, the attribute or the item, instead of printing blank pages
// that pass for a report; sane geometry at the edges of the page still prints.
#include <QtTest>

#include <QTemporaryDir>

#include "engine/pxreport.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"

namespace {

// A report of two records on A4 (margins 15 and 20 mm) with the options and the detail's items given; its
// report header says "Sane" where the geometry lets it print.
QString geometryReport(const QString &options, const QString &detailItems)
{
    const QString body = QStringLiteral("<reportheader id=\"rh\" height=\"10\"><label id=\"title\" posX=\"0\" posY=\"0\""
                                        " width=\"40\" height=\"8\">Sane</label></reportheader>"
                                        "<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>"
                                        "<field id=\"f\" posX=\"0\" posY=\"2\" width=\"60\" height=\"8\">rows.name</field>%1"
                                        "</items></detail></details>")
                             .arg(detailItems);
    return OutputReport::definition(body, options, OutputReport::rowsSource(2));
}

} // namespace

class TestPageGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void impossibleGeometryFails_data();
    void impossibleGeometryFails();
    void saneGeometryPrints_data();
    void saneGeometryPrints();

private:
    QTemporaryDir m_dir;
};

void TestPageGeometry::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPageGeometry::impossibleGeometryFails_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("detailAttributes"); // in place of the detail's height
    QTest::addColumn<QString>("message");

    QTest::newRow("page width -1e308")
        << "<pagesize width=\"-1e308\" height=\"297\">CUSTOM</pagesize>" << QString() << QString()
        << "The element \"pagesize\" gives a page of -1e+308 x 297 mm (attributes \"width\" and \"height\"): a page "
           "needs a width and a height above 0.";
    QTest::newRow("page height NaN") << "<pagesize width=\"210\" height=\"NaN\">CUSTOM</pagesize>" << QString()
                                     << QString()
                                     << "The attribute \"height\" of the element \"pagesize\" is no finite number: NaN";
    QTest::newRow("custom page without a size")
        << "<pagesize>CUSTOM</pagesize>" << QString() << QString()
        << "The element \"pagesize\" gives a page of 0 x 0 mm (attributes \"width\" and \"height\"): a page needs a "
           "width and a height above 0.";
    QTest::newRow("infinite margin") << "<topmargin>inf</topmargin>" << QString() << QString()
                                     << "The element \"topmargin\" holds no finite number: inf";
    QTest::newRow("margin out of range") << "<leftmargin>1e999</leftmargin>" << QString() << QString()
                                         << "The element \"leftmargin\" holds no finite number: 1e999";
    QTest::newRow("negative margin") << "<bottommargin>-5</bottommargin>" << QString() << QString()
                                     << "The element \"bottommargin\" holds a negative margin: -5 mm.";
    QTest::newRow("side margins leave no body")
        << "<leftmargin>110</leftmargin><rightmargin>100</rightmargin>" << QString() << QString()
        << "The margins of the elements \"leftmargin\" and \"rightmargin\" (110 and 100 mm) leave no room on a page "
           "210 mm wide.";
    QTest::newRow("top and bottom margins leave no body on a landscape page")
        << "<orientation>landscape</orientation><topmargin>100</topmargin><bottommargin>110</bottommargin>"
        << QString() << QString()
        << "The margins of the elements \"topmargin\" and \"bottommargin\" (100 and 110 mm) leave no room on a page "
           "210 mm high.";
    QTest::newRow("item at y 1e9")
        << QString() << "<label id=\"far\" posX=\"0\" posY=\"1e9\" width=\"40\" height=\"8\">Far</label>" << QString()
        << "The item \"far\" of the section \"d\" lies outside the page (posY 1e+09 mm): it can never print.";
    QTest::newRow("item right of the page")
        << QString() << "<label id=\"right\" posX=\"250\" posY=\"0\" width=\"40\" height=\"8\">Right</label>"
        << QString() << "The item \"right\" of the section \"d\" lies outside the page (posX 250 mm): it can never print.";
    QTest::newRow("item left of the page")
        << QString() << "<rectangle id=\"left\" posX=\"-300\" posY=\"0\" width=\"40\" height=\"8\"/>" << QString()
        << "The item \"left\" of the section \"d\" lies outside the page (posX -300 mm): it can never print.";
    QTest::newRow("line below the page")
        << QString() << "<line id=\"rule\" fromX=\"0\" fromY=\"500\" toX=\"100\" toY=\"400\"/>" << QString()
        << "The item \"rule\" of the section \"d\" lies outside the page (toY 400 mm): it can never print.";
    QTest::newRow("item position NaN")
        << QString() << "<label id=\"lost\" posX=\"NaN\" posY=\"0\" width=\"40\" height=\"8\">Lost</label>" << QString()
        << "The attribute \"posX\" of the element \"label\" is no finite number: NaN";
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
    if (!detailAttributes.isEmpty())
        xml.replace(QLatin1String("<detail id=\"d\" height=\"20\""), QLatin1String("<detail id=\"d\"") + detailAttributes);
    PXReport report;
    OutputReport::setDefinition(report, xml);
    const QString file = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(!report.runReportToPdf(file));
    QVERIFY(report.hasError());
    // The reader's message: where it stopped, then why.
    const QString error = report.lastErrorMsg();
    QVERIFY2(error.startsWith(QLatin1String("Parse error in file output-test.xml at line ")), qPrintable(error));
    QCOMPARE(error.section(QLatin1Char('\n'), 1), message);
    QVERIFY(!QFile::exists(file));
}

void TestPageGeometry::saneGeometryPrints_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("printed"); // a text on the first page besides "Sane"

    QTest::newRow("plain") << QString() << QString() << "Row 1";
    QTest::newRow("small custom page")
        << "<pagesize width=\"100\" height=\"80\">CUSTOM</pagesize><topmargin>5</topmargin><bottommargin>5</bottommargin>"
           "<leftmargin>5</leftmargin><rightmargin>5</rightmargin>"
        << QString() << "Row 2";
    QTest::newRow("no margins") << "<topmargin>0</topmargin><bottommargin>0</bottommargin><leftmargin>0</leftmargin>"
                                   "<rightmargin>0</rightmargin>"
                                << QString() << "Row 1";
    QTest::newRow("item over the right edge")
        << QString() << "<label id=\"edge\" posX=\"150\" posY=\"2\" width=\"80\" height=\"8\">Edge</label>" << "Edge";
    QTest::newRow("item reaching in from the left")
        << QString() << "<label id=\"in\" posX=\"-10\" posY=\"2\" width=\"40\" height=\"8\">In</label>" << "In";
    QTest::newRow("item below its section, still on the page")
        << QString() << "<label id=\"low\" posX=\"100\" posY=\"60\" width=\"40\" height=\"8\">Low</label>" << "Low";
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
    const QString text = PdfReadback::text(file, 1);
    QVERIFY2(text.contains(QLatin1String("Sane")), qPrintable(text));
    QVERIFY2(text.contains(printed), qPrintable(text));
}

QTEST_MAIN(TestPageGeometry)
#include "tst_pagegeometry.moc"
