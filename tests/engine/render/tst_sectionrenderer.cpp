/*
 * Runs small report definitions through the engine and checks where the section renderer puts
 * things: page breaks, row backgrounds, zones, blank sections, page ranges, tables of contents and
 * label sheets. Each test builds XML with definition(), hands it to a Harness, and the harness
 * runs it over numbered in-memory rows into a RecordingOutput. The assertions then read the
 * recorded sections, items, calls or page image, or the file the run wrote. Positions are expected
 * in millimetres for sections and in pixels at 72 dpi for items, both measured from the page
 * corner, so the 10 mm margins are part of the expected numbers.
 */
#include <QtTest>

#include <QDir>
#include <QFile>

#include "engine/items/pxreportitem.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"

namespace {

// The page is 100 x 100 mm with 10 mm margins, which leaves a body of 80 x 80 mm starting at (10,
// 10); the expected positions in the tests rest on this. Changing the size or a margin here shifts
// nearly all of them.
QString definition(const QString &body, const QString &options = QString(), const QString &type = QStringLiteral("report"))
{
    // The three texts go in through a single arg() call, so a percent sign followed by a digit
    // inside the options or the body is not taken for a place marker. Chained calls would replace
    // it.
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"%3\">"
                          "<options><pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                          "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin>%1</options>"
                          "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>%2</PXReport>")
        .arg(options, body, type);
}

// One column per row, holding 1 to count, so a row's value is also its position counted from one.
// A count of 0 gives no rows.
QList<QVariantList> numberedRows(int count)
{
    QList<QVariantList> rows;
    for (int i = 1; i <= count; ++i)
        rows << QVariantList{i};
    return rows;
}

// An item that always has more to show but can never place any of it.
class StuckItem : public PXReportItem
{
public:
    // The two overrides below contradict each other on purpose: there is always a remainder, yet
    // the break position is always 0, so no piece of it is ever placed. setCanBreak(true) marks
    // the item as breakable, so that the renderer has a reason to try continuing it.
    explicit StuckItem(PXReportDef *def)
    {
        setItemData(new PXReportItemData, def, RectType, QStringLiteral("stuck"));
        itemData()->value.setName(QStringLiteral("stuck"));
        setSize(QSizeF(10, 10));
        setCanBreak(true);
    }
    bool hasRemainder() const override { return true; }
    double breakPosition(double, PXReportOutput *) override { return 0; }
};

// A facade that adds the stuck item to the first detail after every reading.
class StuckReport : public PXReport
{
public:
    // The item cannot be written in the XML because its class exists only in this test, so it is
    // added in code. The check for an empty list is needed because first() must not be called on
    // one.
    void prepareReportDef(PXReportDef *def) override
    {
        if (!def->details().isEmpty())
            def->details().first()->addItem(new StuckItem(def));
    }
};

// Holds one report, its rows and its recording output for the length of a test. A new harness per
// run keeps the recorded calls of one run out of the next.
class Harness
{
public:
    // The harness takes over a facade passed in and deletes it in the destructor; without one it
    // creates a plain PXReport. Pass an object made with new, and do not delete it elsewhere.
    explicit Harness(int rowCount = 3, PXReport *facade = nullptr) : report(facade ? facade : new PXReport)
    {
        rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("n")}, numberedRows(rowCount));
        // The source is added before any XML is read. Its name has to match the custom datasource
        // "rows" that definition() declares and that the details refer to.
        report->reportDef()->addDataSource(rows);
    }
    // The destructor body runs before the members are destroyed, so the output is still alive
    // while the report that points to it is deleted.
    ~Harness() { delete report; }

    bool run(const QString &xml)
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        source.setFileName(QStringLiteral("renderer-test.xml"));
        report->setReportSource(source);
        // The output is a member of the harness, not a heap object, hence false here.
        report->setOutput(&output, false);
        return report->runReport();
    }
    QString error() const { return report->lastErrorMsg(); }

    // Public so that a test can set up the report before run(), for example with a default row
    // colour, and ask it for errors afterwards.
    PXReport *report;
    RecordingOutput output;
    MemoryDataSource *rows = nullptr;
};

} // namespace

// Qt Test pairs the slots by name: one ending in _data fills the table for the slot it is named
// after, which then runs once per row. The names and types in QFETCH have to match those given to
// addColumn.
class TestSectionRenderer : public QObject
{
    Q_OBJECT

private slots:
    void fitTest_data();
    void fitTest();
    void alternateRowBackground_data();
    void alternateRowBackground();
    void zonesInIdOrder();
    void zoneSpansItsItems();
    void hideIfBlank_data();
    void hideIfBlank();
    void pagesOutsideTheRangeGetNoContent();
    void continuationThatPlacesNothingStops();
    void tableOfContents();
    void tableOfContentsStaysInTheTemporaryFolder();
    void labelSheet_data();
    void labelSheet();
    void labelSheetWithoutPlaces();
};

void TestSectionRenderer::fitTest_data()
{
    QTest::addColumn<double>("spaceLeft");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("headerPage");

    // A 10 mm detail follows the 20 mm group header.
    QTest::newRow("plain, fits") << 20.0 << "" << 1;
    // An exact fit counts as fitting: 20 mm of header go into 20 mm of space, while 19 mm send it
    // to page 2.
    QTest::newRow("plain, short by one") << 19.0 << "" << 2;
    // "spd": the header must fit with one detail: 30 mm.
    QTest::newRow("spd, 30 left") << 30.0 << "breakRole=\"spd\"" << 1;
    // The header alone would fit into 29 mm, but header and detail need 20 + 10 = 30, so both move
    // on.
    QTest::newRow("spd, 29 left") << 29.0 << "breakRole=\"spd\"" << 2;
    // The tolerance adds to the header's own height: 20 + 5 = 25 mm must be free, and with 24 the
    // header goes to the next page.
    QTest::newRow("orphaned 5, 25 left") << 25.0 << "orphanedTolerance=\"5\"" << 1;
    QTest::newRow("orphaned 5, 24 left") << 24.0 << "orphanedTolerance=\"5\"" << 2;
}

void TestSectionRenderer::fitTest()
{
    QFETCH(double, spaceLeft);
    QFETCH(QString, header);
    QFETCH(int, headerPage);

    // One row is enough, since the case needs one group header and one detail after it.
    Harness h(1);
    // The body is 80 mm high; the report header leaves spaceLeft.
    const QString xml = definition(
        QStringLiteral("<reportheader id=\"rh\" height=\"%1\"/>"
                       "<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><groups><group id=\"g\" groupExp=\"0\">"
                       "<groupheader id=\"gh\" height=\"20\" %2/></group></groups></detail></details>")
            .arg(80 - spaceLeft)
            .arg(header));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report->hasError(), qPrintable(h.error()));
    const QList<RecordingOutput::Section> headers = h.output.sectionsWithId(QStringLiteral("gh"));
    // The header has to move as a whole, not appear on page 1 and again on page 2.
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.first().page, headerPage);
    // On page 1 the header starts right below the report header: with 20 mm left that is 10 + 80 -
    // 20 = 70. On page 2 it starts at the top margin.
    QCOMPARE(headers.first().y, headerPage == 1 ? 10 + 80 - spaceLeft : 10.0);
}

void TestSectionRenderer::alternateRowBackground_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QColor>("facadeColor");
    QTest::addColumn<QList<QColor>>("rowColors");

    const QColor white(Qt::white);
    const QColor grey(220, 220, 220);
    const QColor blue(0xee, 0xf2, 0xf7);
    // An invalid QColor means that the test sets no facade colour, so the default grey is
    // expected. "odd" colours the rows with index 1 and 3 counted from zero, "even" those with
    // index 0 and 2.
    QTest::newRow("odd, default colour") << "altBackRowMode=\"odd\"" << QColor() << QList<QColor>{white, grey, white, grey};
    QTest::newRow("even, section colour")
        << "altBackRowMode=\"even\" useDefaultAltBackRowColor=\"false\" altBackRowColor=\"#eef2f7\"" << QColor()
        << QList<QColor>{blue, white, blue, white};
    QTest::newRow("odd, facade colour") << "altBackRowMode=\"odd\"" << QColor(Qt::red)
                                        << QList<QColor>{white, QColor(Qt::red), white, QColor(Qt::red)};
    QTest::newRow("disabled") << "" << QColor() << QList<QColor>{white, white, white, white};
}

void TestSectionRenderer::alternateRowBackground()
{
    QFETCH(QString, attributes);
    QFETCH(QColor, facadeColor);
    QFETCH(QList<QColor>, rowColors);

    Harness h(4);
    // The colour has to be set before run(), because the backgrounds are painted during it.
    if (facadeColor.isValid())
        h.report->setDefaultAltBackRowColor(facadeColor);
    QVERIFY2(h.run(definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\" %1/></details>")
                                  .arg(attributes))),
             qPrintable(h.error()));
    const QImage &page = h.output.page();
    const double pxPerMM = 72 / 25.4;
    for (int row = 0; row < rowColors.size(); ++row) {
        // Probes the middle of each row, away from its edges, where rounding to pixels could hit a
        // neighbour. Row 1 runs from 20 to 30 mm, so it is probed at 25 mm. Four rows of 10 mm
        // stay on one page.
        const QPoint probe(int(50 * pxPerMM), int((10 + row * 10 + 5) * pxPerMM));
        QCOMPARE(page.pixelColor(probe), rowColors.at(row));
    }
}

void TestSectionRenderer::zonesInIdOrder()
{
    Harness h(1);
    // The rectangles stand in the XML in the reverse of their zone order, so the test fails if the
    // zones are taken in document order.
    const QString xml = definition(QStringLiteral(
        "<details><detail id=\"d\" height=\"30\" datasource=\"rows\" autoHeight=\"true\"><items>"
        "<rectangle id=\"second\" zoneID=\"2\" posX=\"0\" posY=\"0\" width=\"10\" height=\"5\"/>"
        "<rectangle id=\"first\" zoneID=\"1\" posX=\"0\" posY=\"0\" width=\"10\" height=\"8\"/>"
        "</items></detail></details><reportfooter id=\"rf\" height=\"5\"/>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    const double pxPerMM = 72 / 25.4;
    QCOMPARE(h.output.items.size(), 2);
    QCOMPARE(h.output.items.at(0).id, QStringLiteral("first"));
    // Multiplying by 1.0 turns the int of qRound into a double, because QCOMPARE wants the same
    // type on both sides.
    QCOMPARE(h.output.items.at(0).rect.top(), qRound(10 * pxPerMM) * 1.0);
    QCOMPARE(h.output.items.at(1).id, QStringLiteral("second"));
    // Zone 1 is 8 mm high, so zone 2 starts at 10 + 8 = 18 mm although both items have posY 0.
    QCOMPARE(h.output.items.at(1).rect.top(), qRound(18 * pxPerMM) * 1.0);
    // The section takes the height of its zones, not its own 30 mm.
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("rf")).first().y, 10.0 + 8 + 5);
}

void TestSectionRenderer::zoneSpansItsItems()
{
    Harness h(1);
    const QString xml = definition(QStringLiteral(
        "<details><detail id=\"d\" height=\"40\" datasource=\"rows\" autoHeight=\"true\"><items>"
        "<rectangle id=\"upper\" posX=\"0\" posY=\"5\" width=\"10\" height=\"10\"/>"
        "<rectangle id=\"lower\" posX=\"20\" posY=\"8\" width=\"10\" height=\"20\"/>"
        "</items></detail></details><reportfooter id=\"rf\" height=\"5\"/>"),
                                   QStringLiteral("<zoneSpacing>1</zoneSpacing>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    const double pxPerMM = 72 / 25.4;
    // The zone runs from 5 to 29 (8 + 20 + 1): items paint relative to its top.
    QCOMPARE(h.output.items.at(0).rect.top(), qRound(10 * pxPerMM) * 1.0);
    // The lower item lies 8 - 5 = 3 mm below the top of the zone, so it paints at 10 + 3 = 13 mm.
    QCOMPARE(h.output.items.at(1).rect.top(), qRound(13 * pxPerMM) * 1.0);
    // The expected 35 mm are the body top at 10, the zone's 24, and 1 more after it. The section's
    // own 40 mm do not count.
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("rf")).first().y, 10.0 + (29 - 5) + 1);
}

void TestSectionRenderer::hideIfBlank_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<double>("footerY");
    // Two blank rows of 10 mm either take no space, leaving the footer at the body top of 10, or
    // keep it, putting the footer at 10 + 2 * 10 = 30.
    QTest::newRow("hidden") << true << 10.0;
    QTest::newRow("kept") << false << 30.0;
}

void TestSectionRenderer::hideIfBlank()
{
    QFETCH(bool, hide);
    QFETCH(double, footerY);

    Harness h(2);
    const QString xml = definition(
        QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\" hideIfBlank=\"%1\"><items>"
                       "<rectangle id=\"never\" posX=\"0\" posY=\"0\" width=\"10\" height=\"5\" printWhen=\"0\"/>"
                       "</items></detail></details><reportfooter id=\"rf\" height=\"5\"/>")
            .arg(hide ? "true" : "false"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    // The item is never printed in either case, so only the footer's position tells the two apart.
    QVERIFY(h.output.items.isEmpty());
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("rf")).first().y, footerY);
}

void TestSectionRenderer::pagesOutsideTheRangeGetNoContent()
{
    Harness h(2);
    // The two short rows fill only part of page 1, which lies before this range.
    h.output.setPageRange(5, 6);
    const QString xml = definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
                                                  "<rectangle id=\"box\" posX=\"0\" posY=\"0\" width=\"10\" height=\"5\"/>"
                                                  "</items></detail></details>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    // Sections are still laid out and reported for a page outside the range; only their items are
    // left out.
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("d")).size(), 2);
    QVERIFY(h.output.items.isEmpty());
    QVERIFY(!h.output.hasContent());
}

void TestSectionRenderer::continuationThatPlacesNothingStops()
{
    Harness h(1, new StuckReport);
    const QString xml = definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\" autoHeight=\"true\"/>"
                                                  "</details>"),
                                   QStringLiteral("<zoneBreak>true</zoneBreak>"));
    // The result is not asserted; the test goes by the error text and by the recorded calls, the
    // last of which has to be the cleanup.
    h.run(xml);
    QCOMPARE(h.error(), QStringLiteral("The rest of section detail does not fit on a page."));
    QCOMPARE(h.output.calls.last(), QStringLiteral("cleanup"));
    // One page for the first piece, one for the step that placed nothing.
    QCOMPARE(h.output.calls.count(QStringLiteral("newPage")), 1);
}

void TestSectionRenderer::tableOfContents()
{
    // The process id in the name keeps test processes running at the same time from writing to one
    // file.
    const QString name = QStringLiteral("pelorin-toc-%1.txt").arg(QCoreApplication::applicationPid());
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    // Runs append to the file, so one left over from before would add lines to the comparison.
    QFile::remove(path);
    const QString xml = definition(
        QStringLiteral("<reportheader id=\"rh\" height=\"10\" descriptor=\"Contents\"/>"
                       "<details><detail id=\"d\" height=\"30\" datasource=\"rows\" descriptor=\"Row $D{n}\"/></details>"),
        QStringLiteral("<tocGen>true</tocGen><tocFile>%1</tocFile><tocSectionTypes>4</tocSectionTypes>").arg(name));
    for (int run = 0; run < 2; ++run) {
        Harness h(3);
        QVERIFY2(h.run(xml), qPrintable(h.error()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    // Removed before the comparison, so that a mismatch does not leave the file behind.
    QFile::remove(path);
    // One header line; the report header (type 5) is not listed; the second run appends.
    const QStringList expected{"index\tgroupLevel\tdescription\tpageNumber\tglobalPageNumber",
                               "1\t1\tRow 1\t1\t1",
                               "2\t1\tRow 2\t1\t1",
                               "3\t1\tRow 3\t2\t2"};
    // Page 1 holds the 10 mm header and two rows of 30, 70 of 80 mm, so row 3 goes to page 2. Two
    // runs give 1 + 3 + 3 = 7 lines, hence the second copy without its first line.
    QCOMPARE(lines, expected + expected.mid(1));
}

void TestSectionRenderer::tableOfContentsStaysInTheTemporaryFolder()
{
    // cleanPath resolves the "..", giving the place where the file would land if the relative name
    // were followed out of the temporary folder.
    const QString escaped = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/../pelorin-toc-escape.txt"));
    QFile::remove(escaped);
    Harness h(1);
    // The run itself has to succeed despite such a file name.
    QVERIFY(h.run(definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"/></details>"),
                             QStringLiteral("<tocGen>true</tocGen><tocFile>../pelorin-toc-escape.txt</tocFile>"
                                            "<tocSectionTypes>4</tocSectionTypes>"))));
    QVERIFY(!QFile::exists(escaped));
}

void TestSectionRenderer::labelSheet_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QPointF>("second");
    QTest::addColumn<QPointF>("ninth");

    // Labels of 30 x 10 mm, 3 columns and 8 rows from the margins (10, 10).
    QTest::newRow("horizontal") << "horizontal" << QPointF(40, 10) << QPointF(70, 30);
    // Filled column by column, the first 8 labels use up the first column, so the ninth tops the
    // second one at x = 10 + 30 = 40.
    QTest::newRow("vertical") << "vertical" << QPointF(10, 20) << QPointF(40, 10);
}

void TestSectionRenderer::labelSheet()
{
    QFETCH(QString, direction);
    QFETCH(QPointF, second);
    QFETCH(QPointF, ninth);

    // One record more than the 3 * 8 = 24 places of a sheet, to force a second one.
    Harness h(25);
    const QString xml = definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\" descriptor=\"$D{n}\"/></details>"),
                                   QStringLiteral("<labelRowCount>8</labelRowCount><labelColumnCount>3</labelColumnCount>"
                                                  "<labelWidth>30</labelWidth><labelHeight>10</labelHeight>"
                                                  "<labelDirection>%1</labelDirection>")
                                       .arg(direction),
                                   QStringLiteral("label"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report->hasError(), qPrintable(h.error()));
    const QList<RecordingOutput::Section> labels = h.output.sectionsWithId(QStringLiteral("d"));
    QCOMPARE(labels.size(), 25);
    QCOMPARE(QPointF(labels.at(0).x, labels.at(0).y), QPointF(10, 10));
    QCOMPARE(QPointF(labels.at(1).x, labels.at(1).y), second);
    QCOMPARE(QPointF(labels.at(8).x, labels.at(8).y), ninth);
    // Record 25 starts the second sheet at its first place.
    QCOMPARE(labels.at(24).value, QStringLiteral("25"));
    // Together with the next line this pins the sheet change between index 23, the last place, and
    // index 24.
    QCOMPARE(labels.at(24).page, 2);
    QCOMPARE(labels.at(23).page, 1);
    QCOMPARE(QPointF(labels.at(24).x, labels.at(24).y), QPointF(10, 10));
}

void TestSectionRenderer::labelSheetWithoutPlaces()
{
    Harness h(3);
    // Only the column count is given. The run has to fail with a message instead of laying out a
    // sheet with no rows.
    const QString xml = definition(QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"/></details>"),
                                   QStringLiteral("<labelColumnCount>3</labelColumnCount>"), QStringLiteral("label"));
    QVERIFY(!h.run(xml));
    QCOMPARE(h.error(), QStringLiteral("A label report needs at least one label row and one label column."));
}

// The Q_OBJECT class is declared in a .cpp file, so the moc file has to be included after it.
QTEST_MAIN(TestSectionRenderer)
#include "tst_sectionrenderer.moc"
