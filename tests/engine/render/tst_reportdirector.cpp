/*
 * Runs whole reports through the PXReport facade and checks what reaches the output device. Each
 * case writes a small XML definition, puts rows into a memory source, lets Harness::run render it,
 * and then reads the recording output: device calls, the trail of printed sections, and items.
 * Sources, parameters and output settings must be in place before run, which renders at once. A
 * trail entry is the section id, followed by = and the descriptor's value when the section has
 * one. Heights are in millimetres, so the expected page breaks follow from simple sums.
 */
#include <QtTest>

#include <QSignalSpy>

#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"

namespace {

// A definition around the given sections: one custom source "rows" (the test's memory source)
// unless other sources are given.
QString definition(const QString &body, const QString &options = QString(), const QString &sources = QString())
{
    // A4 less the two 15 mm margins leaves 267 mm. The extra options come after the defaults, so a
    // repeated element such as pagesize replaces the earlier one. The three texts go in with one
    // arg call, which does not look for place markers inside them, so a percent sign in a body
    // stays as it is.
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
                          "<options><pagesize>A4</pagesize><topmargin>15</topmargin><bottommargin>15</bottommargin>"
                          "<leftmargin>20</leftmargin><rightmargin>20</rightmargin>%1</options>"
                          "<datasources>%2</datasources>%3</PXReport>")
        .arg(options, sources.isEmpty() ? QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>") : sources, body);
}

QString detail(const QString &attributes, const QString &groups = QString(), double height = 10)
{
    // The descriptor makes the trail show the current record's n, and the one label per detail
    // lets a test count printed details by counting items. The height fills %1 first; the second
    // arg call then fills the two lowest markers left, %2 and %3.
    return QStringLiteral("<details><detail id=\"d\" height=\"%1\" datasource=\"rows\" descriptor=\"$D{n}\" %2>"
                          "<items><label id=\"lbl\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\">row</label></items>"
                          "%3</detail></details>")
        .arg(height)
        .arg(attributes, groups.isEmpty() ? QString() : QStringLiteral("<groups>%1</groups>").arg(groups));
}

// Without a descriptor these two appear in a trail as plain ph and pf. Together they take 20 mm,
// leaving 247 mm of an A4 body, enough for 24 details of 10 mm.
const QString PageHeader = QStringLiteral("<pageheader id=\"ph\" height=\"10\"/>");
const QString PageFooter = QStringLiteral("<pagefooter id=\"pf\" height=\"10\"/>");

// Values count from 1, so a printed n is also the record's number, and the sum of 30 rows is 30 *
// 31 / 2 = 465.
QList<QVariantList> numberedRows(int count)
{
    QList<QVariantList> rows;
    for (int i = 1; i <= count; ++i)
        rows << QVariantList{i};
    return rows;
}

// One facade with the test's recording output and memory source.
class Harness
{
public:
    // The source goes into the definition before the XML is read, under the id rows that the XML
    // refers to. With withSource false nothing is added and the rows pointer stays null.
    explicit Harness(const QList<QVariantList> &data = numberedRows(3), const QStringList &columns = {QStringLiteral("n")},
                     bool withSource = true)
    {
        if (!withSource)
            return;
        rows = new MemoryDataSource(QStringLiteral("rows"), columns, data);
        report.reportDef()->addDataSource(rows);
    }

    // The result is runReport's own. A test that ignores it judges the run by error() and the
    // recorded calls instead.
    bool run(const QString &xml)
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        source.setFileName(QStringLiteral("director-test.xml"));
        report.setReportSource(source);
        report.setOutput(&output, false);
        return report.runReport();
    }

    QString error() const { return report.lastErrorMsg(); }

    PXReport report;
    RecordingOutput output;
    MemoryDataSource *rows = nullptr;
};

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name without that
// ending, and Qt Test runs that slot once per row.
class TestReportDirector : public QObject
{
    Q_OBJECT

private slots:
    void runOutcome_data();
    void runOutcome();
    void headersAndFootersOnEveryPage();
    void groupOrder_data();
    void groupOrder();
    void groupStartsOnNewPage();
    void reprintedGroupHeader();
    void oversizedDetail();
    void anchorToPageFooter();
    void pageRange();
    void pageBreakExpressionBeforeEveryRecord();
    void doublePassKnowsPageCount();
    void doublePassEndlessSizesThePage();
    void subDataSourceRepeatsTheReport_data();
    void subDataSourceRepeatsTheReport();
    void dataSourceParametersBecomeReportParameters();
    void variableErrorAlert_data();
    void variableErrorAlert();
    void pageBreakKeepsTotals_data();
    void pageBreakKeepsTotals();
    void recordGuardStopsEndlessData();
    void cancelStopsTheRun();
    void detailWithoutDataSourceGivesWay();
    void detailTokens_data();
    void detailTokens();
    void sectionErrors_data();
    void sectionErrors();
    void scriptOverTimeStopsTheRun();
};

void TestReportDirector::runOutcome_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("failOpen");
    QTest::addColumn<bool>("setupOk");
    QTest::addColumn<bool>("beginOk");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    // The device calls in their exact order. cleanup ends every list, even when setup failed.
    QTest::addColumn<QStringList>("calls");

    const QString body = PageHeader + detail(QString()) + PageFooter;
    const QStringList fullRun{"setup", "begin", "end", "cleanup"};

    QTest::newRow("renders") << definition(body) << 3 << 0 << true << true << true << QString() << fullRun;
    // A single blank is not empty, so definition() keeps it and the datasources element names no
    // source; -1 rows makes the harness add none either.
    QTest::newRow("no data source")
        << definition(body, QString(), QStringLiteral(" ")) << -1 << 0 << true << true << false
        << "No datasource is defined." << QStringList{"setup", "cleanup"};
    QTest::newRow("open fails") << definition(body) << 3 << 1 << true << true << false
                                << "Cannot open datasource \"rows\"\nError: table is gone"
                                << QStringList{"setup", "cleanup"};
    // The data is opened and checked between setup and begin. This row and the failed open above
    // do not start the device, so there is nothing to abort.
    QTest::newRow("empty and forbidden")
        << definition(body, QString(), QStringLiteral("<datasource id=\"rows\" type=\"custom\" emptyIsForbidden=\"true\"/>"))
        << 0 << 0 << true << true << false << "Data not found in datasource: rows" << QStringList{"setup", "cleanup"};
    QTest::newRow("empty and allowed") << definition(body) << 0 << 0 << true << true << true << QString() << fullRun;
    QTest::newRow("setup fails") << definition(body) << 3 << 0 << false << true << false
                                 << "The report output could not be set up." << QStringList{"setup", "cleanup"};
    // What a failed run drew is discarded: the output is aborted, not ended.
    QTest::newRow("device does not start") << definition(body) << 3 << 0 << true << false << false
                                           << "The report output could not be started."
                                           << QStringList{"setup", "begin", "abort", "cleanup"};
}

void TestReportDirector::runOutcome()
{
    QFETCH(QString, xml);
    QFETCH(int, rowCount);
    QFETCH(int, failOpen);
    QFETCH(bool, setupOk);
    QFETCH(bool, beginOk);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);

    Harness h(numberedRows(qMax(0, rowCount)), {QStringLiteral("n")}, rowCount >= 0);
    if (h.rows)
        h.rows->failOpen(failOpen, QStringLiteral("table is gone"));
    h.output.setSetupResult(setupOk);
    h.output.failBegin(!beginOk);
    // The spies have to be connected before the run, as the signals are sent during it. Each is
    // expected once per run, failed runs included.
    QSignalSpy starts(&h.report, &PXReport::reportStarts);
    QSignalSpy ends(&h.report, &PXReport::reportEnds);

    QCOMPARE(h.run(xml), result);
    QCOMPARE(h.report.hasError(), !error.isEmpty());
    QCOMPARE(h.error(), error);
    QCOMPARE(h.output.calls, calls);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    // Whatever happened, nothing stays open.
    QVERIFY(!h.rows || !h.rows->isOpened());
}

void TestReportDirector::headersAndFootersOnEveryPage()
{
    // 35 details of 10 mm: 24 fit between the 10 mm header and footer of an A4 page.
    Harness h(numberedRows(35));
    const QString xml = definition(QStringLiteral("<pageheader id=\"ph\" height=\"10\" descriptor=\"$V{pageno}\"/>")
                                   + QStringLiteral("<reportheader id=\"rh\" height=\"10\"/>") + detail(QString())
                                   + QStringLiteral("<reportfooter id=\"rf\" height=\"10\" descriptor=\"$D{n}\"/>")
                                   + QStringLiteral("<pagefooter id=\"pf\" height=\"10\" descriptor=\"$V{pageno}\"/>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    QCOMPARE(h.output.calls, (QStringList{"setup", "begin", "newPage", "end", "cleanup"}));

    // The 247 mm between header and footer hold 24 sections of 10 mm. The report header takes one,
    // so records 1 to 23 are on page 1 and 24 to 35 on page 2, followed there by the report
    // footer.
    const QStringList page1 = h.output.sectionsOnPage(1);
    const QStringList page2 = h.output.sectionsOnPage(2);
    QCOMPARE(page1.first(), QStringLiteral("ph=1"));
    QCOMPARE(page1.at(1), QStringLiteral("rh"));
    QCOMPARE(page1.last(), QStringLiteral("pf=1"));
    QCOMPARE(page1.filter(QRegularExpression("^d=")).size(), 23);
    QCOMPARE(page2.first(), QStringLiteral("ph=2"));
    QCOMPARE(page2.at(1), QStringLiteral("d=24"));
    // The report footer sees the last record and comes once, before the last page footer.
    QCOMPARE(page2.mid(page2.size() - 3), (QStringList{"d=35", "rf=35", "pf=2"}));
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("rf")).size(), 1);
    // The page footer sits at the bottom margin less its height.
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("pf")).first().y, 297.0 - 15 - 10);
    // Items were painted on both pages.
    QCOMPARE(h.output.items.size(), 35);
    QCOMPARE(h.output.items.last().outputPage, 2);
}

void TestReportDirector::groupOrder_data()
{
    QTest::addColumn<bool>("trimming");
    QTest::addColumn<QStringList>("trail");

    // With trimming a group footer prints from the last record of its own group: the street
    // changes at record 3, and the first fStreet shows 2.
    QTest::newRow("data trimming") << true
                                   << QStringList{"ph",       "hCity=1",  "hStreet=1", "d=1",      "d=2",
                                                  "fStreet=2", "hStreet=3", "d=3",      "fStreet=3", "fCity=3",
                                                  "hCity=4",  "hStreet=4", "d=4",      "d=5",      "fStreet=5",
                                                  "fCity=5",  "rf=5",      "pf"};
    // Without trimming the footer sees the record that ended the group, so the first fStreet shows
    // 3 and the first fCity 4. The last footers show 5 in both cases because no record follows.
    QTest::newRow("no data trimming") << false
                                      << QStringList{"ph",       "hCity=1",  "hStreet=1", "d=1",      "d=2",
                                                     "fStreet=3", "hStreet=3", "d=3",      "fStreet=4", "fCity=4",
                                                     "hCity=4",  "hStreet=4", "d=4",      "d=5",      "fStreet=5",
                                                     "fCity=5",  "rf=5",      "pf"};
}

void TestReportDirector::groupOrder()
{
    QFETCH(bool, trimming);
    QFETCH(QStringList, trail);

    // The street changes at record 3 and both columns change at record 4, which covers an inner
    // break alone and an outer break that closes both groups.
    Harness h({{"A", "a1", 1}, {"A", "a1", 2}, {"A", "a2", 3}, {"B", "b1", 4}, {"B", "b1", 5}},
              {QStringLiteral("city"), QStringLiteral("street"), QStringLiteral("n")});
    // The groups are listed from outer to inner. Headers print in this order and footers in
    // reverse, so fStreet comes before fCity.
    const QString groups = QStringLiteral(
        "<group id=\"grCity\" groupExp=\"city\">"
        "<groupheader id=\"hCity\" height=\"10\" descriptor=\"$D{n}\"/><groupfooter id=\"fCity\" height=\"10\" descriptor=\"$D{n}\"/></group>"
        "<group id=\"grStreet\" groupExp=\"street\">"
        "<groupheader id=\"hStreet\" height=\"10\" descriptor=\"$D{n}\"/><groupfooter id=\"fStreet\" height=\"10\" descriptor=\"$D{n}\"/></group>");
    const QString xml = definition(QStringLiteral("<pageheader id=\"ph\" height=\"10\"/>") + detail(QString(), groups)
                                       + QStringLiteral("<reportfooter id=\"rf\" height=\"10\" descriptor=\"$D{n}\"/>")
                                       + PageFooter,
                                   QStringLiteral("<dataTrimming>%1</dataTrimming>").arg(trimming ? "true" : "false"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    QCOMPARE(h.output.sectionTrail(), trail);
}

void TestReportDirector::groupStartsOnNewPage()
{
    // All of it would fit one page: four details and three headers take 70 of 247 mm. The page
    // breaks therefore come from startsOnNewPage and not from lack of room.
    Harness h({{"A", 1}, {"A", 2}, {"B", 3}, {"C", 4}}, {QStringLiteral("city"), QStringLiteral("n")});
    const QString groups = QStringLiteral("<group id=\"grCity\" groupExp=\"city\" startsOnNewPage=\"true\">"
                                          "<groupheader id=\"hCity\" height=\"10\" descriptor=\"$D{city}\"/></group>");
    QVERIFY2(h.run(definition(PageHeader + detail(QString(), groups) + PageFooter)), qPrintable(h.error()));
    // Without a report header the first group starts on the first page; every later one on a page of its own.
    QCOMPARE(h.output.sectionsOnPage(1), (QStringList{"ph", "hCity=A", "d=1", "d=2", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(2), (QStringList{"ph", "hCity=B", "d=3", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(3), (QStringList{"ph", "hCity=C", "d=4", "pf"}));
}

void TestReportDirector::reprintedGroupHeader()
{
    // A 100 mm page with 10 mm margins: 60 mm between header and footer.
    Harness h(numberedRows(12));
    // A constant groupExp keeps all records in one group, so the header comes back because of page
    // breaks and not because a new group begins.
    const QString groups = QStringLiteral("<group id=\"grAll\" groupExp=\"0\" reprintHeader=\"true\">"
                                          "<groupheader id=\"hAll\" height=\"10\" descriptor=\"$D{n}\"/>"
                                          "<groupfooter id=\"fAll\" height=\"10\" descriptor=\"$D{n}\"/></group>");
    const QString options = QStringLiteral("<pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                                           "<bottommargin>10</bottommargin>");
    QVERIFY2(h.run(definition(PageHeader + detail(QString(), groups) + PageFooter, options)), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    // Six sections of 10 mm fit: the header and five details. The reprinted header reads the
    // record that comes next on the page, so it shows 6 and then 11. The group footer waits for
    // the end of the group and prints once.
    QCOMPARE(h.output.sectionsOnPage(1), (QStringList{"ph", "hAll=1", "d=1", "d=2", "d=3", "d=4", "d=5", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(2), (QStringList{"ph", "hAll=6", "d=6", "d=7", "d=8", "d=9", "d=10", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(3), (QStringList{"ph", "hAll=11", "d=11", "d=12", "fAll=12", "pf"}));
}

void TestReportDirector::oversizedDetail()
{
    Harness h;
    // The default 15 mm margins leave a body of 25 mm. The detail needs 30, so a new page would
    // not help.
    const QString options = QStringLiteral("<pagesize width=\"100\" height=\"55\">CUSTOM</pagesize>");
    // One truth: the run that recorded the error says false, and it is no success.
    QVERIFY(!h.run(definition(detail(QString(), QString(), 30), options)));
    QVERIFY(!h.report.isSuccess());
    QVERIFY(h.report.hasError());
    QCOMPARE(h.error(), QStringLiteral("Invalid section size: detail"));
    // The height is refused before printing, so no section is recorded and no newPage is spent on
    // it. begin has already run by then, which is why the job is aborted.
    QVERIFY(h.output.sectionsWithId(QStringLiteral("d")).isEmpty());
    QCOMPARE(h.output.calls, (QStringList{"setup", "begin", "abort", "cleanup"}));
}

void TestReportDirector::anchorToPageFooter()
{
    // Two details end at 45 mm, far above the page footer, so an unanchored report footer would
    // start there. The anchored one starts at 251.5 mm and ends at 271.5.
    Harness h(numberedRows(2));
    const QString xml = definition(PageHeader + detail(QString())
                                   + QStringLiteral("<reportfooter id=\"rf\" height=\"20\" anchorToPageFooter=\"true\"/>")
                                   + PageFooter);
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    // Header 15..25, details to 45; the page footer starts at 272: the footer ends 0.5 mm above it.
    const QList<RecordingOutput::Section> footers = h.output.sectionsWithId(QStringLiteral("rf"));
    QCOMPARE(footers.size(), 1);
    QCOMPARE(footers.first().y, 45.0 + (272.0 - 45.0 - 20.0 - 0.5));
    QCOMPARE(footers.first().page, 1);
}

void TestReportDirector::pageRange()
{
    // 100 rows: 24 details a page.
    Harness h(numberedRows(100));
    // A full run would have five pages, four of 24 details and one of 4. The range is set on the
    // output and must be there before the run.
    h.output.setPageRange(2, 3);
    QVERIFY2(h.run(definition(PageHeader + detail(QString()) + PageFooter)), qPrintable(h.error()));
    // Page 1 is laid out but never reaches the device; rendering stops after the footer of page 3.
    QCOMPARE(h.output.calls, (QStringList{"setup", "begin", "newPage", "end", "cleanup"}));
    // sectionsOnPage goes by the report's own page numbers, so page 3 is the last one in the range
    // although the device gets two pages.
    QCOMPARE(h.output.sectionsOnPage(3).last(), QStringLiteral("pf"));
    QVERIFY(h.output.sectionsWithId(QStringLiteral("pf")).size() <= 4);
    // Two pages of 24 details. Page numbers on the device start at 1, so the items of report page
    // 2 have outputPage 1.
    QCOMPARE(h.output.items.size(), 48);
    QCOMPARE(h.output.items.first().outputPage, 1);
    QVERIFY(h.output.hasContent());
}

void TestReportDirector::pageBreakExpressionBeforeEveryRecord()
{
    Harness h(numberedRows(2));
    // The expression is true for every record, the first included, so the break before record 1
    // leaves the report header alone on page 1.
    const QString xml = definition(PageHeader + QStringLiteral("<reportheader id=\"rh\" height=\"10\"/>")
                                   + detail(QStringLiteral("pageBreakExp=\"1\"")) + PageFooter);
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QCOMPARE(h.output.sectionsOnPage(1), (QStringList{"ph", "rh", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(2), (QStringList{"ph", "d=1", "pf"}));
    QCOMPARE(h.output.sectionsOnPage(3), (QStringList{"ph", "d=2", "pf"}));
}

void TestReportDirector::doublePassKnowsPageCount()
{
    // 60 details need three pages: 24, 24 and 12. The total is not known while page 1 prints, so
    // $V{pagecount} depends on the counting pass.
    Harness h(numberedRows(60));
    QSignalSpy rowCounts(&h.report, &PXReport::dataRowCount);
    const QString xml = definition(PageHeader + detail(QString())
                                       + QStringLiteral("<pagefooter id=\"pf\" height=\"10\" descriptor=\"$V{gpageno}/$V{pagecount}\"/>"),
                                   QStringLiteral("<doublePass>true</doublePass>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    // The counting pass reaches the output only through its device: one begin, three pages.
    QCOMPARE(h.output.calls, (QStringList{"setup", "begin", "newPage", "newPage", "end", "cleanup"}));
    const QList<RecordingOutput::Section> footers = h.output.sectionsWithId(QStringLiteral("pf"));
    // Three footers and not six: sections of the counting pass are not recorded.
    QCOMPARE(footers.size(), 3);
    QCOMPARE(footers.at(0).value, QStringLiteral("1/3"));
    QCOMPARE(footers.at(2).value, QStringLiteral("3/3"));
    QCOMPARE(h.report.pageCount(), 3);
    // One progress scale over both passes.
    QVERIFY(!rowCounts.isEmpty());
    // Each of the two passes goes over 60 records, so the first count announced is already 120.
    QCOMPARE(rowCounts.first().first().toInt(), 120);
}

void TestReportDirector::doublePassEndlessSizesThePage()
{
    // The device must learn the page height before begin, when nothing has been drawn yet. The
    // counting pass is what makes the height known that early.
    Harness h(numberedRows(3));
    const QString xml = definition(PageHeader + detail(QString()) + PageFooter,
                                   QStringLiteral("<doublePass>true</doublePass><endless>true</endless>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    // Top margin 15, header 10, three details of 10: the content ends at 55 mm. No page footer on endless paper.
    QCOMPARE(h.output.calls, (QStringList{"setup", "setPageHeight:55.0", "begin", "end", "cleanup"}));
    QVERIFY(h.output.sectionsWithId(QStringLiteral("pf")).isEmpty());
}

void TestReportDirector::subDataSourceRepeatsTheReport_data()
{
    QTest::addColumn<bool>("onNewPage");
    QTest::addColumn<QList<QStringList>>("pages");

    // The report header and details repeat for each of the three subs records, and rows starts
    // again at 1 each time. The nine sections take 90 mm and fit one page, so the page header and
    // footer print once.
    QTest::newRow("one page sequence") << false
                                       << QList<QStringList>{{"ph", "rh=1", "d=1", "d=2", "rh=2", "d=1", "d=2", "rh=3", "d=1",
                                                              "d=2", "pf"}};
    QTest::newRow("pages of their own") << true
                                        << QList<QStringList>{{"ph", "rh=1", "d=1", "d=2", "pf"},
                                                              {"ph", "rh=2", "d=1", "d=2", "pf"},
                                                              {"ph", "rh=3", "d=1", "d=2", "pf"}};
}

void TestReportDirector::subDataSourceRepeatsTheReport()
{
    QFETCH(bool, onNewPage);
    QFETCH(QList<QStringList>, pages);

    Harness h(numberedRows(2));
    auto *sub = new MemoryDataSource(QStringLiteral("subs"), {QStringLiteral("k")}, numberedRows(3));
    h.report.reportDef()->addDataSource(sub);
    const QString sources = QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>"
                                           "<datasource id=\"subs\" type=\"custom\" openRole=\"sub\"/>");
    // $D{subs.k} names its source, so the header reads the current sub record and not a record of
    // rows.
    const QString xml = definition(PageHeader + QStringLiteral("<reportheader id=\"rh\" height=\"10\" descriptor=\"$D{subs.k}\"/>")
                                       + detail(QString()) + PageFooter,
                                   QStringLiteral("<subReportOnNewPage>%1</subReportOnNewPage>").arg(onNewPage ? "true" : "false"),
                                   sources);
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    // The loop below looks only at the expected pages; comparing the number of page footers
    // catches a surplus page.
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("pf")).size(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(h.output.sectionsOnPage(i + 1), pages.at(i));
}

void TestReportDirector::dataSourceParametersBecomeReportParameters()
{
    Harness h;
    // The source and the caller both set Who, and the source's value wins. Other is set by the
    // caller alone and must survive.
    h.rows->setParameter(QStringLiteral("Who"), QStringLiteral("from the source"));
    h.report.addParameter(QStringLiteral("Who"), QStringLiteral("from the caller"));
    h.report.addParameter(QStringLiteral("Other"), QStringLiteral("kept"));
    const QString xml = definition(QStringLiteral("<reportheader id=\"rh\" height=\"10\" descriptor=\"$P{Who}, $P{Other}\"/>")
                                   + detail(QString()));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QCOMPARE(h.output.sectionTrail().first(), QStringLiteral("rh=from the source, kept"));
}

void TestReportDirector::variableErrorAlert_data()
{
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("error");
    QTest::newRow("ignored") << false << QString();
    QTest::newRow("alert") << true << "Variable error in vBroken";
}

void TestReportDirector::variableErrorAlert()
{
    QFETCH(bool, alert);
    QFETCH(QString, error);

    Harness h;
    // vCount is valid and stands next to the broken variable, to show that it still reaches 3 when
    // variable errors are ignored.
    const QString xml = definition(QStringLiteral("<variables><variable id=\"vCount\" funcType=\"COUNT\">rows.n</variable>"
                                                  "<variable id=\"vBroken\" funcType=\"SUM\">rows.nosuchcolumn</variable></variables>")
                                       + detail(QString())
                                       + QStringLiteral("<reportfooter id=\"rf\" height=\"10\" descriptor=\"$V{vCount}\"/>"),
                                   QStringLiteral("<varErrorAlert>%1</varErrorAlert>").arg(alert ? "true" : "false"));
    h.run(xml);
    QCOMPARE(h.error(), error);
    if (alert) {
        // The run stops at the first record.
        QVERIFY(h.output.sectionsWithId(QStringLiteral("rf")).isEmpty());
    } else {
        QCOMPARE(h.output.sectionTrail(), (QStringList{"d=1", "d=2", "d=3", "rf=3"}));
    }
}

void TestReportDirector::pageBreakKeepsTotals_data()
{
    QTest::addColumn<bool>("canStepBack");
    QTest::newRow("source steps back") << true;
    QTest::newRow("source reads forward only") << false;
}

void TestReportDirector::pageBreakKeepsTotals()
{
    QFETCH(bool, canStepBack);

    // 30 rows over two pages: the page break between details steps back when the source can.
    Harness h(numberedRows(30));
    // Page 1 holds records 1 to 24, so the break falls between 24 and 25. Moving back and forth
    // there must not add a record twice: with 25 summed again the total would be 490 and not 465.
    h.rows->setCanStepBack(canStepBack);
    const QString xml = definition(QStringLiteral("<variables><variable id=\"vSum\" funcType=\"SUM\">rows.n</variable></variables>")
                                   + PageHeader + detail(QString())
                                   + QStringLiteral("<reportfooter id=\"rf\" height=\"10\" descriptor=\"$V{vSum}\"/>")
                                   + PageFooter);
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("rf")).first().value, QStringLiteral("465"));
    QCOMPARE(h.output.sectionsWithId(QStringLiteral("pf")).size(), 2);
}

void TestReportDirector::recordGuardStopsEndlessData()
{
    // One row is repeated without end. Details of height 0 fill no page and the paper is endless,
    // so the record guard is what has to stop the run.
    Harness h(numberedRows(1));
    h.rows->setEndless(true);
    // This avoids storing more than a million sections; sectionCount goes on counting without
    // them.
    h.output.recordSections = false;
    const QString xml = definition(QStringLiteral("<details><detail id=\"d\" height=\"0\" datasource=\"rows\"/></details>"),
                                   QStringLiteral("<endless>true</endless>"));
    h.run(xml);
    QCOMPARE(h.error(), QStringLiteral("Too much processed data records. Endless loop is probably happening."));
    // The move after the record printed at current row 1000001 is the first one refused.
    QCOMPARE(h.rows->nextCount(), 1000001);
    // The first record prints one detail and each move prints one more, so 1000001 moves give
    // 1000002 sections.
    QCOMPARE(h.output.sectionCount, 1000001 + 1);
    QCOMPARE(h.output.calls.last(), QStringLiteral("cleanup"));
}

void TestReportDirector::cancelStopsTheRun()
{
    Harness h(numberedRows(100));
    // The connection has the report as both sender and context, so the lambda runs directly inside
    // runReport and the cancel arrives while the run is going on. QOverload selects the int form
    // of the signal.
    QObject::connect(&h.report, QOverload<int>::of(&PXReport::pageProgress), &h.report, [&h](int page) {
        if (page == 2)
            h.report.cancel();
    });
    h.run(definition(PageHeader + detail(QString()) + PageFooter));
    QCOMPARE(h.error(), QStringLiteral("Report process cancelled."));
    // Of the five pages that 100 rows need, the device saw two. A cancelled job is aborted like a
    // failed one, and the source is still closed.
    QCOMPARE(h.output.calls, (QStringList{"setup", "begin", "newPage", "abort", "cleanup"}));
    QVERIFY(h.output.sectionsOnPage(3).isEmpty());
    QVERIFY(!h.rows->isOpened());
}

void TestReportDirector::detailWithoutDataSourceGivesWay()
{
    Harness h(numberedRows(2));
    // orphan refers to a source that does not exist. It is passed over without an error, and the
    // next detail in the list prints in its place.
    const QString xml = definition(QStringLiteral("<details>"
                                                  "<detail id=\"orphan\" height=\"10\" datasource=\"missing\"/>"
                                                  "<detail id=\"d\" height=\"10\" datasource=\"rows\" descriptor=\"$D{n}\"/>"
                                                  "</details><reportfooter id=\"rf\" height=\"10\"/>"));
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    QCOMPARE(h.output.sectionTrail(), (QStringList{"d=1", "d=2", "rf"}));
}

void TestReportDirector::detailTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("trail");
    // Counts the labels over the whole run. With @NEXT_TRUE the first detail steps from record 1
    // to 2 and prints its label; the second starts on 3, finds no record to step to and leaves the
    // label out, which makes 1.
    QTest::addColumn<int>("printed");

    // Stepping on takes the next record into the detail's items and the variables; on the last
    // record it finishes the data, and the report footer follows.
    QTest::newRow("next true") << "@NEXT_TRUE" << QStringList{"d=2", "d=3", "rf=3"} << 1;
    // The step is taken here too, but the label does not print, and the count in the report footer
    // ends at 2 instead of 3.
    QTest::newRow("next false") << "@NEXT_FALSE" << QStringList{"d=2", "d=3", "rf=2"} << 0;
    // The second source has one row: it is available for the first record only.
    QTest::newRow("second source") << "@DS2" << QStringList{"d=1", "d=2", "d=3", "rf=3"} << 1;
}

void TestReportDirector::detailTokens()
{
    QFETCH(QString, token);
    QFETCH(QStringList, trail);
    QFETCH(int, printed);

    Harness h(numberedRows(3));
    h.report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("second"), {QStringLiteral("k")}, numberedRows(1)));
    const QString sources = QStringLiteral("<datasource id=\"rows\" type=\"custom\"/><datasource id=\"second\" type=\"custom\"/>");
    // The token sits in the label's printWhen. The descriptor shows the record on which the
    // section ended up, so a step taken by the token makes the trail begin with d=2 and not d=1.
    const QString xml = definition(
        QStringLiteral("<variables><variable id=\"vCount\" funcType=\"COUNT\">rows.n</variable></variables>"
                       "<details><detail id=\"d\" height=\"10\" datasource=\"rows\" datasource2=\"second\" descriptor=\"$D{n}\">"
                       "<items><label id=\"tok\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\" printWhen=\"%1\">x</label>"
                       "</items></detail></details><reportfooter id=\"rf\" height=\"10\" descriptor=\"$V{vCount}\"/>")
            .arg(token),
        QString(), sources);
    QVERIFY2(h.run(xml), qPrintable(h.error()));
    QVERIFY2(!h.report.hasError(), qPrintable(h.error()));
    QCOMPARE(h.output.sectionTrail(), trail);
    int count = 0;
    // qAsConst keeps the loop from detaching the list; the comparison adds 1 for a match and 0
    // otherwise.
    for (const RecordingOutput::Item &item : qAsConst(h.output.items))
        count += item.id == QLatin1String("tok");
    QCOMPARE(count, printed);
}

void TestReportDirector::sectionErrors_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("trail");
    QTest::addColumn<int>("pages");

    // A 100 x 55 mm page with 15 mm margins: a body of 25 mm.
    const QString rows = detail(QString(), QString(), 5);
    // 30 mm exceeds even an empty body, so the error comes on page 1 and no page break is tried.
    QTest::newRow("page header higher than the body")
        << QStringLiteral("<pageheader id=\"ph\" height=\"30\"/>") + rows << "Page header is too large."
        << QStringList{} << 1;
    QTest::newRow("report header higher than the body")
        << QStringLiteral("<reportheader id=\"rh\" height=\"30\"/>") + rows << "Report header is too large."
        << QStringList{} << 1;
    // Fits the body, never the room below the page header.
    QTest::newRow("detail below the page header") << PageHeader + detail(QString(), QString(), 20)
                                                  << "Detail section is too large." << QStringList{"ph", "ph"} << 2;
    // Three details of 5 mm fill the 15 mm below the page header. The footer moves to page 2,
    // where 20 mm still do not fit into 15, and the run fails there instead of breaking pages
    // without end.
    QTest::newRow("report footer below the page header")
        << PageHeader + rows + QStringLiteral("<reportfooter id=\"rf\" height=\"20\"/>") << "Report footer is too large."
        << QStringList{"ph", "d=1", "d=2", "d=3", "ph"} << 2;
    // The group header comes before the first detail, so both pages hold nothing but their page
    // header when the run fails.
    QTest::newRow("group header below the page header")
        << PageHeader
               + detail(QString(), QStringLiteral("<group id=\"grAll\" groupExp=\"0\"><groupheader id=\"gh\" height=\"20\"/></group>"), 5)
        << "Group header is too large." << QStringList{"ph", "ph"} << 2;
    // The constant expression makes one group, so its footer is due after the third detail, when
    // page 1 is full. Page 2 is the second and last try.
    QTest::newRow("group footer below the page header")
        << PageHeader
               + detail(QString(), QStringLiteral("<group id=\"grAll\" groupExp=\"0\"><groupfooter id=\"gf\" height=\"20\"/></group>"), 5)
        << "Group footer is too large." << QStringList{"ph", "d=1", "d=2", "d=3", "ph"} << 2;
    // The expression is escaped for the XML and appears decoded in the message, followed by the
    // group id and the script engine's own text. It is evaluated before anything prints, hence the
    // blank trail.
    QTest::newRow("group expression that fails")
        << detail(QString(), QStringLiteral("<group id=\"grBad\" groupExp=\"&lt;% nosuch %&gt;\">"
                                            "<groupheader id=\"gh\" height=\"5\"/></group>"))
        << "Invalid group column or expression: <% nosuch %>\nGroup ID: grBad\nValue: "
           "ReferenceError: Can't find variable: nosuch"
        << QStringList{} << 1;
    // The section is recorded before its items are handled, so d is in the trail although the
    // cross table is refused.
    QTest::newRow("cross table in a zone")
        << QStringLiteral("<details><detail id=\"d\" height=\"5\" datasource=\"rows\" autoHeight=\"true\"><items>"
                          "<crosstab id=\"ct\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\"/>"
                          "</items></detail></details>")
        << "Cross-Tab item is unsupported in zones." << QStringList{"d"} << 1;
}

void TestReportDirector::sectionErrors()
{
    QFETCH(QString, body);
    QFETCH(QString, error);
    QFETCH(QStringList, trail);
    QFETCH(int, pages);

    Harness h(numberedRows(3));
    QVERIFY(!h.run(definition(body, QStringLiteral("<pagesize width=\"100\" height=\"55\">CUSTOM</pagesize>"))));
    QVERIFY(h.report.hasError());
    QCOMPARE(h.error(), error);
    // Whatever printed before the error is discarded with the job.
    QVERIFY(h.output.calls.contains(QStringLiteral("abort")));
    QVERIFY(!h.output.calls.contains(QStringLiteral("end")));
    // What printed before the error, and no page after it.
    QCOMPARE(h.output.sectionTrail(), trail);
    // begin opens the first page, so a run of two pages has one newPage call.
    QCOMPARE(h.output.calls.count(QStringLiteral("newPage")), pages - 1);
    QCOMPARE(h.output.calls.last(), QStringLiteral("cleanup"));
    QVERIFY(!h.rows->isOpened());
}

void TestReportDirector::scriptOverTimeStopsTheRun()
{
    // A print condition that never ends: the first record's evaluation is cut off and the run
    // stops there, instead of waiting out the limit once more for every record.
    PXReportEvaluator evaluator;
    // The evaluator is created before the harness so that it outlives the report that uses it.
    // Waiting out 100 ms for each of the 50 records would take about 5 seconds.
    evaluator.setScriptTimeLimit(100);
    Harness h(numberedRows(50));
    h.report.setExternalEvaluator(&evaluator);
    const QString xml = definition(QStringLiteral(
        "<details><detail id=\"d\" height=\"10\" datasource=\"rows\" descriptor=\"$D{n}\"><items>"
        "<label id=\"lbl\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\" printWhen=\"for (;;) {}\">x</label>"
        "</items></detail></details><reportfooter id=\"rf\" height=\"10\"/>"));
    h.run(xml);
    QCOMPARE(h.error(), QStringLiteral("Script evaluation aborted after 100 ms."));
    // The first section is recorded before its label's condition is cut off, so d=1 is there;
    // record 2 and the report footer are not reached.
    QCOMPARE(h.output.sectionTrail(), QStringList{"d=1"});
}

QTEST_MAIN(TestReportDirector)
#include "tst_reportdirector.moc"
