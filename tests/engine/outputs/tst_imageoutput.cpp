#include <QtTest>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "engine/outputs/pxreportimageoutput.h"
#include "engine/pxreport.h"
#include "engine/pxreportunitscale.h"
#include "tests/support/outputreport.h"

namespace {

// An endless report on paper 40 mm wide (margins of 10 mm at the top and the bottom, 5 mm at the sides), one
// detail of `height` mm per record with a black box from 10 mm to 40 mm of it.
QString endlessBoxes(int records, double height, bool firstPass)
{
    const QString body = QStringLiteral("<details><detail id=\"d\" height=\"%1\" datasource=\"rows\"><items>"
                                        "<rectangle id=\"box\" posX=\"0\" posY=\"10\" width=\"20\" height=\"30\""
                                        " fillColor=\"#000000\" fillStyle=\"solid\"/></items></detail></details>")
                             .arg(height);
    const QString options = QStringLiteral("<pagesize width=\"40\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                                           "<bottommargin>10</bottommargin><leftmargin>5</leftmargin>"
                                           "<rightmargin>5</rightmargin><endless>true</endless>")
                            + (firstPass ? QStringLiteral("<doublePass>true</doublePass>") : QString());
    return OutputReport::definition(body, options, OutputReport::rowsSource(records));
}

} // namespace

class TestImageOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void onePngPerPage();
    void pageTurns_data();
    void pageTurns();
    void endlessReportIsCutToItsContent();
    void endlessReportTallerThanTheImage_data();
    void endlessReportTallerThanTheImage();
    void endlessReportOfAnyHeight_data();
    void endlessReportOfAnyHeight();
    void endlessReportBeyondTheMemoryBound();
    void secondRunStartsAtPageOne();
    void fileNameWithPercentSigns();
    void pagesThatCannotBeSaved_data();
    void pagesThatCannotBeSaved();

private:
    QTemporaryDir m_dir;
};

void TestImageOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestImageOutput::onePngPerPage()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("out")));
    const QString file = m_dir.filePath(QStringLiteral("out/report.png"));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(5));
    QVERIFY2(report.runReportToImage(file), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    const PXReportUnitScale screen;
    QVERIFY(screen.dpi() >= 120);
    const QSize pagePixels(screen.mmToPixel(210), screen.mmToPixel(297));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/report_p4.png"))));
    for (int page = 1; page <= 3; ++page) {
        const QString name = m_dir.filePath(QStringLiteral("out/report_p%1.png").arg(page));
        QImage image;
        QVERIFY2(image.load(name, "PNG"), qPrintable(name));
        QCOMPARE(image.size(), pagePixels);
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
        // The first record of the page stands at (20 + 10, 15 + 2) mm.
        const QRect ink = OutputReport::inkBounds(image);
        QVERIFY2(!ink.isNull(), qPrintable(name));
        QVERIFY(qAbs(ink.left() - screen.mmToPixel(30)) <= 2);
        QVERIFY(ink.top() >= screen.mmToPixel(17) && ink.top() < screen.mmToPixel(25));
        // Page 3 holds one record, the others two.
        const bool second = ink.bottom() > screen.mmToPixel(117);
        QCOMPARE(second, page < 3);
    }
}

void TestImageOutput::pageTurns_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("onItsSide");

    QTest::newRow("none") << 0 << false;
    QTest::newRow("quarter") << 90 << true;
    QTest::newRow("half") << 180 << false;
    QTest::newRow("three quarters") << 270 << true;
    QTest::newRow("back quarter") << -90 << true;
}

void TestImageOutput::pageTurns()
{
    QFETCH(int, rotation);
    QFETCH(bool, onItsSide);

    const QString file = m_dir.filePath(QStringLiteral("turn%1.png").arg(rotation));
    PXReport report;
    report.setRotation(rotation);
    OutputReport::setDefinition(report, OutputReport::namesReport(1));
    QVERIFY2(report.runReportToImage(file), qPrintable(report.lastErrorMsg()));

    QImage image;
    QVERIFY(image.load(m_dir.filePath(QStringLiteral("turn%1_p1.png").arg(rotation))));
    const PXReportUnitScale screen;
    const QSize upright(screen.mmToPixel(210), screen.mmToPixel(297));
    QCOMPARE(image.size(), onItsSide ? upright.transposed() : upright);
    // The turned record is still on the page, near the corner the turn took its page corner to.
    const QRect ink = OutputReport::inkBounds(image);
    QVERIFY(!ink.isNull());
    const int near = screen.mmToPixel(40);
    switch (rotation) {
    case 0:
        QVERIFY(ink.left() < near && ink.top() < near);
        break;
    case 90:
        QVERIFY(image.width() - ink.right() < near && ink.top() < near);
        break;
    case 180:
        QVERIFY(image.width() - ink.right() < near && image.height() - ink.bottom() < near);
        break;
    default:
        QVERIFY(ink.left() < near && image.height() - ink.bottom() < near);
        break;
    }
}

void TestImageOutput::endlessReportIsCutToItsContent()
{
    // The content ends at 15 + 25 + 4 x 10 = 80 mm; with the bottom margin of 15 mm, 95 mm.
    const QString body = QStringLiteral(
        "<reportheader id=\"rh\" height=\"25\"><items><label id=\"l\" posX=\"0\" posY=\"0\" width=\"60\" height=\"8\">"
        "Endless</label></items></reportheader>"
        "<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
        "<field id=\"f\" posX=\"0\" posY=\"0\" width=\"60\" height=\"8\">rows.name</field></items></detail></details>");
    const QString file = m_dir.filePath(QStringLiteral("endless.png"));
    PXReport report;
    OutputReport::setDefinition(
        report, OutputReport::definition(body, QStringLiteral("<endless>true</endless>"), OutputReport::rowsSource(4)));
    QVERIFY2(report.runReportToImage(file), qPrintable(report.lastErrorMsg()));

    QImage image;
    QVERIFY(image.load(file));
    const PXReportUnitScale screen;
    QCOMPARE(image.size(), QSize(screen.mmToPixel(210), screen.mmToPixel(95)));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("endless_p1.png"))));
    const QRect ink = OutputReport::inkBounds(image);
    QVERIFY(ink.bottom() > screen.mmToPixel(70));
}

// An endless report longer than the image it is drawn on: a first pass makes the image as tall
// as the report; without one the report is cut, and the run says so.
void TestImageOutput::endlessReportTallerThanTheImage_data()
{
    QTest::addColumn<bool>("firstPass");
    QTest::newRow("with a first pass") << true;
    QTest::newRow("without") << false;
}

void TestImageOutput::endlessReportTallerThanTheImage()
{
    QFETCH(bool, firstPass);

    // 30 records of 10 mm from the top margin of 15 mm: the content ends at 315 mm, 330 mm with
    // the bottom margin; the image the output starts with is 100 pixels high.
    const QString body = QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
                                        "<field id=\"f\" posX=\"0\" posY=\"0\" width=\"60\" height=\"8\">rows.name</field>"
                                        "</items></detail></details>");
    const QString options = QStringLiteral("<endless>true</endless>")
                            + (firstPass ? QStringLiteral("<doublePass>true</doublePass>") : QString());
    // A file name holding "%2" stays whole in the message.
    const QString file = m_dir.filePath(QStringLiteral("tall%2-%1.png").arg(firstPass));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::definition(body, options, OutputReport::rowsSource(30)));
    auto *output = new PXReportImageOutput;
    output->setEndlessPageHeight(100);
    output->setFileName(file);
    report.setOutput(output);
    const bool ok = report.runReport();

    QImage image;
    QVERIFY(image.load(file));
    const PXReportUnitScale screen;
    if (!firstPass) {
        QVERIFY(!ok);
        QCOMPARE(report.lastErrorMsg(),
                 QStringLiteral("The report is taller than its image \"%1\" (100 pixels) and was cut; a first pass "
                                "(option doublePass) makes the image as tall as the report.")
                     .arg(file));
        QCOMPARE(image.height(), 100);
        return;
    }
    QVERIFY2(ok && !report.hasError(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(image.size(), QSize(screen.mmToPixel(210), screen.mmToPixel(330)));
    // The last record is on it.
    const QRect ink = OutputReport::inkBounds(image);
    QVERIFY2(ink.bottom() > screen.mmToPixel(305), qPrintable(QString::number(ink.bottom())));
}

// An endless report far taller than any fixed image (30,000 pixels and more): one image as tall as the content,
// every record on it, whether the definition asks for a first pass or not.
void TestImageOutput::endlessReportOfAnyHeight_data()
{
    QTest::addColumn<bool>("firstPass");
    QTest::newRow("without a first pass") << false;
    QTest::newRow("with a first pass") << true;
}

void TestImageOutput::endlessReportOfAnyHeight()
{
    QFETCH(bool, firstPass);
    const int records = 130;
    const QString file = m_dir.filePath(QStringLiteral("slip-%1.png").arg(firstPass));
    PXReport report;
    OutputReport::setDefinition(report, endlessBoxes(records, 50, firstPass));
    QVERIFY2(report.runReportToImage(file), qPrintable(report.lastErrorMsg()));

    QImage image;
    QVERIFY(image.load(file));
    const PXReportUnitScale screen;
    // The content ends at 10 + 130 x 50 mm, the image 10 mm below.
    QCOMPARE(image.size(), QSize(screen.mmToPixel(40), screen.mmToPixel(10 + records * 50 + 10)));
    QVERIFY(image.height() > 30000);
    const int x = screen.mmToPixel(15);
    for (int record = 0; record < records; ++record) {
        const double top = 10 + record * 50;
        QVERIFY2(qGray(image.pixel(x, screen.mmToPixel(top + 25))) < 64, qPrintable(QString::number(record)));
        QVERIFY2(qGray(image.pixel(x, screen.mmToPixel(top + 5))) > 192, qPrintable(QString::number(record)));
    }
}

// An endless report whose image would take more memory than an image may: the run fails, saying so, and
// writes nothing.
void TestImageOutput::endlessReportBeyondTheMemoryBound()
{
    const QString file = m_dir.filePath(QStringLiteral("endless-roll.png"));
    PXReport report;
    OutputReport::setDefinition(report, endlessBoxes(200, 1000, false));
    QVERIFY(!report.runReportToImage(file));
    const PXReportUnitScale screen;
    const int width = screen.mmToPixel(40);
    const int height = screen.mmToPixel(10 + 200 * 1000 + 10);
    QVERIFY(qint64(width) * height * 4 > PXReportImageOutput::MaxPageBytes);
    QCOMPARE(report.lastErrorMsg(),
             QStringLiteral("The image of page 1 (%1 x %2 pixels) would take more than the 512 MB an image may take.")
                 .arg(width)
                 .arg(height));
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*endless-roll*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A name holding "%3" or "%4" is a name, not a place for the page number.
void TestImageOutput::fileNameWithPercentSigns()
{
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(3));
    QVERIFY2(report.runReportToImage(m_dir.filePath(QStringLiteral("r%3%4.png"))), qPrintable(report.lastErrorMsg()));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("r%3%4_p1.png"))));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("r%3%4_p2.png"))));
}

void TestImageOutput::secondRunStartsAtPageOne()
{
    const QString file = m_dir.filePath(QStringLiteral("again.png"));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(3));
    auto *output = new PXReportImageOutput;
    output->setFileName(file);
    report.setOutput(output);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QFile::remove(m_dir.filePath(QStringLiteral("again_p1.png")));
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(output->pageCount(), 2);
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("again_p1.png"))));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("again_p3.png"))));
}

void TestImageOutput::pagesThatCannotBeSaved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firstFile");

    QTest::newRow("suffix naming no format") << "report.nosuchformat" << "report_p1.nosuchformat";
    QTest::newRow("missing folder") << "missing/report.png" << "missing/report_p1.png";
}

void TestImageOutput::pagesThatCannotBeSaved()
{
    QFETCH(QString, name);
    QFETCH(QString, firstFile);

    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(3));
    // A report whose pages went nowhere has failed, and says which file stopped it.
    QVERIFY(!report.runReportToImage(m_dir.filePath(name)));
    QCOMPARE(report.lastErrorMsg(),
             QStringLiteral("The image file \"%1\" could not be written.").arg(m_dir.filePath(firstFile)));
    QVERIFY(!QFile::exists(m_dir.filePath(firstFile)));
}

QTEST_MAIN(TestImageOutput)
#include "tst_imageoutput.moc"
