/*
 * Runs whole reports around one cross table and checks where its cells end up on the pages.
 * definition() and crosstab() build the report XML, and Run supplies the data sources, runs the
 * report into a PDF or a recording output and keeps the results. For PDF runs the words are read
 * back with their positions, and gridAt() sorts them into cells that are compared with the
 * expected grid. The table is transposed: each record of the source becomes a column of the grid,
 * and each source column a row.
 */
#include <QtTest>

#include <QPrinter>
#include <QTemporaryDir>

#include "engine/items/pxreportcrosstabitem.h"
#include "engine/items/pxreportcrosstabitemdata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/pdfwords.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/sectionhook.h"

namespace {

// Page 200 x 100 mm, margins of 10 mm: cells may reach x = 190 mm and y = 90 mm.
const double Margin = 10;

// The detail reads the source "one", which holds a single record, so the cross table is painted
// once. All three parts go into one arg() call, which replaces them in a single pass; a %1 inside
// the cross table, such as the formatString in formattedCells(), therefore survives. A header
// height of 0 leaves the report header out, and the grid then starts at y = 10 mm.
QString definition(const QString &crosstab, double headerHeight = 0, const QString &footer = QString())
{
    const QString header = headerHeight > 0
        ? QStringLiteral("<reportheader height=\"%1\"/>").arg(headerHeight)
        : QString();
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\">"
                          "<options><pagesize width=\"200\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                          "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin>"
                          "</options><datasources><datasource id=\"grid\" type=\"custom\"/>"
                          "<datasource id=\"one\" type=\"custom\"/></datasources>%1"
                          "<details><detail id=\"d\" height=\"1\" datasource=\"one\"><items>%2</items></detail></details>"
                          "<reportfooter id=\"rf\" height=\"6\">%3</reportfooter></PXReport>")
        .arg(header, crosstab, footer);
}

// The three fixed texts mark the parts of the grid: "Item" in the top left corner, "Total" above
// the side summary and "Sum" in front of the bottom summary. The 180 mm width is the page width
// less both margins. Extra cells are appended after these.
QString crosstab(const QString &attributes, const QString &cells = QString())
{
    return QStringLiteral("<crosstab id=\"ct\" posX=\"0\" posY=\"0\" width=\"180\" height=\"10\" datasource=\"grid\" "
                          "columnTitleSource=\"name\" %1><cell ct=\"0\"><text>Item</text></cell>"
                          "<cell ct=\"2\"><text>Total</text></cell><cell ct=\"6\"><text>Sum</text></cell>%2</crosstab>")
        .arg(attributes, cells);
}

const QStringList Columns{QStringLiteral("name"), QStringLiteral("a"), QStringLiteral("b")};

// Record i holds its name, i and ten times i: the second is r2, 2, 20. The different scales make a
// value that lands in the wrong row easy to spot, and three records total 6 and 60.
QList<QVariantList> records(int count)
{
    QList<QVariantList> rows;
    for (int i = 1; i <= count; ++i)
        rows << QVariantList{QStringLiteral("r%1").arg(i), i, i * 10};
    return rows;
}

using Grid = QList<QStringList>;

// A grid as one line: cells separated by commas, rows by " | ".
QString gridText(const Grid &grid)
{
    // Joined into one string, a mismatch shows the whole grid in the failure message instead of
    // only the first differing index.
    QStringList rows;
    for (const QStringList &row : grid)
        rows << row.join(QLatin1Char(','));
    return rows.join(QLatin1String(" | "));
}

// Carries one report from its sources to its results. The constructor registers the data, toPdf()
// or toOutput() loads the XML and runs it, and the members below are read afterwards. Only toPdf()
// fills the words and the captured values; after toOutput() they keep their defaults.
class Run
{
public:
    explicit Run(const QStringList &columns = Columns, const QList<QVariantList> &rows = records(3))
    {
        // Both sources are registered before load(), so that they are there when the cross table
        // looks up its datasource by name.
        grid = new MemoryDataSource(QStringLiteral("grid"), columns, rows);
        report.reportDef()->addDataSource(grid);
        report.reportDef()->addDataSource(
            new MemoryDataSource(QStringLiteral("one"), {QStringLiteral("n")}, {QVariantList{1}}));
    }

    void load(const QString &xml)
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        report.setReportSource(source);
    }
    bool toPdf(const QString &xml)
    {
        load(xml);
        file = dir.filePath(QStringLiteral("grid.pdf"));
        SectionHook<PXReportPdfOutput> pdf(2, -1, 1);
        pdf.setFileName(file);
        // The output lives on the stack of this function, so neither the report nor the output
        // itself may delete it.
        pdf.setAutoDelete(false);
        pdf.onSectionEnd = [this](PXReportSection *section) { capture(section); };
        report.setOutput(&pdf, false);
        const bool ok = report.runReport() && !report.hasError();
        // Detaches the output before it goes out of scope; the report outlives this call and would
        // otherwise keep a pointer to a destroyed object.
        report.setOutput(nullptr, false);
        words = PdfWords::read(file);
        return ok;
    }
    bool toOutput(const QString &xml, PXReportOutput *output)
    {
        load(xml);
        report.setOutput(output, false);
        const bool ok = report.runReport() && !report.hasError();
        report.setOutput(nullptr, false);
        return ok;
    }
    // What the cross table holds once its section is done (the definition is cleared after the run).
    void capture(PXReportSection *section)
    {
        // Runs at the end of each section of a PDF run. A section without a cross table changes
        // nothing, so the values taken from the detail are still there after the footer has ended.
        for (PXReportItem *i : section->items()) {
            if (i->itemType() != PXReportItem::CrossTabType)
                continue;
            auto *item = static_cast<PXReportCrossTabItem *>(i);
            painted = true;
            recordTotals = item->recordTotals();
            rowTotals = item->rowTotals();
            // True only when both the pivot model and its data source have been released by the
            // end of the section.
            pivotGone = !item->crossTabData()->pivotModel && !item->crossTabData()->pivotDataSource;
            ownSource = item->crossTabData()->dataSource == report.reportDef()->dataSource(QStringLiteral("grid"));
        }
    }

    // The texts of the cells of a grid whose top-left corner is at (x, y) mm on a page.
    QString gridAt(int page, double x, double y, const QList<double> &widths, const QList<double> &heights,
                              double spacing = 0) const
    {
        // A word belongs to the cell that contains its centre, so text that slightly overhangs a
        // cell edge is still assigned correctly. Words outside the given rows and columns are
        // ignored, which lets a test compare just a part of the page; a cell without words gives
        // an empty string.
        QList<QStringList> grid;
        double top = y;
        for (double h : heights) {
            QStringList row;
            double left = x;
            for (double w : widths) {
                // The spacing is added after each cell, not before the first: with widths 30, 18,
                // 18 and a spacing of 2 from x = 10, the cells start at 10, 42 and 62 mm.
                const QRectF cell(left, top, w, h);
                QStringList texts;
                for (const PdfWords::Word &word : words) {
                    if (word.page == page && cell.contains(word.rectMM.center()))
                        texts << word.text;
                }
                row << texts.join(QLatin1Char(' '));
                left += w + spacing;
            }
            grid << row;
            top += h + spacing;
        }
        return gridText(grid);
    }

    QTemporaryDir dir;
    QString file;
    PXReport report;
    MemoryDataSource *grid = nullptr;
    QList<PdfWords::Word> words;
    bool painted = false;
    QList<double> recordTotals;
    QList<double> rowTotals;
    bool pivotGone = false;
    bool ownSource = false;
};

QList<double> repeat(double value, int count)
{
    QList<double> list;
    for (int i = 0; i < count; ++i)
        list << value;
    return list;
}


} // namespace

// addColumn() and QFETCH need Grid to be known to the metatype system. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Grid)

class TestCrossTabItem : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void layout_data();
    void layout();
    void continuedBelowWhenTooWide();
    void wholeGridMovesToTheNextPage();
    void rowsBreakToTheTopOfTheNextPage();
    void pagesOutsideTheRange();
    void formattedCells();
    void nothingPrinted_data();
    void nothingPrinted();
    void cellWiderThanThePageEnds();
    void pivot_data();
    void pivot();
    void pivotWithoutKeysPaintsTheSource();
};

void TestCrossTabItem::read()
{
    PXReportDef def;
    def.addDataSource(new MemoryDataSource(QStringLiteral("grid"), Columns, records(1), &def));
    // The attributes mix values that are replaced, kept or cut down: zero sizes, an empty name
    // between commas, a number too large for its field, and a cell inside an unknown element.
    auto *item = static_cast<PXReportCrossTabItem *>(readSingleItem(
        def,
        QStringLiteral("<crosstab id=\"ct\" datasource=\"grid\" colWidth=\"0\" rowHeight=\"0\" tableSpacing=\"3\" "
                       "cellPadding=\"1.5\" showSideSummary=\"false\" breakTable=\"0\" hiddenColumns=\"b,,c\" "
                       "isPivot=\"true\" ptAgg=\"70000\" ptRow=\"r\" dataRowHeight=\"9\" totalColumnWidth=\"0\">"
                       "<unknown><cell ct=\"1\"/></unknown><cell ct=\"3\"><text>x</text></cell></crosstab>"
                       "<label id=\"after\"/>"),
        PXReportItem::CrossTabType));
    QVERIFY(!item); // two items: the label after the cross table still reads
    const QList<PXReportItem *> items = def.pageHeader()->items();
    QCOMPARE(items.size(), 2);
    item = static_cast<PXReportCrossTabItem *>(items.first());
    const PXReportCrossTabItemData *d = item->crossTabData();
    QCOMPARE(d->dataSource, def.dataSource(QStringLiteral("grid")));
    // A colWidth or rowHeight of 0 is not kept; the defaults of 24 and 7 mm apply.
    QCOMPARE(d->colWidth, 24.0);
    QCOMPARE(d->rowHeight, 7.0);
    QCOMPARE(d->tableSpacing, 3.0);
    QCOMPARE(d->cellPadding, 1.5);
    QVERIFY(!d->showSideSummary);
    QVERIFY(d->showBottomSummary);
    QVERIFY(!d->breakTable);
    QCOMPARE(item->hiddenColumns(), QStringList({QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY(d->isPivot);
    // The field has 16 bits, so the number wraps: 70000 - 65536 = 4464.
    QCOMPARE(d->ptAgg, qint16(70000));
    QCOMPARE(d->ptRow, QStringLiteral("r"));
    QCOMPARE(item->partSize(PXReportCrossTabItem::DataRowHeight), 9.0);
    // Part sizes are stored as read, 0 here and -1 when the attribute is missing. The fallback to
    // colWidth and rowHeight comes with the layout, as the last row of layout_data() shows.
    QCOMPARE(item->partSize(PXReportCrossTabItem::TotalColumnWidth), 0.0);
    QCOMPARE(item->partSize(PXReportCrossTabItem::HeaderRowHeight), -1.0);
    QCOMPARE(item->cellStyle(3).text, QStringLiteral("x"));
    // The cell with ct="1" sits inside the unknown element, which is skipped together with its
    // children.
    QCOMPARE(item->cellStyle(1).text, QString());
    QCOMPARE(items.at(1)->id(), QStringLiteral("after"));

    PXReportDef other;
    item = static_cast<PXReportCrossTabItem *>(
        readSingleItem(other, QStringLiteral("<crosstab id=\"ct\" datasource=\"missing\"/>"), PXReportItem::CrossTabType));
    // An unknown source name does not stop the item from being read; it only leaves the source
    // pointer null.
    QVERIFY(item);
    QVERIFY(!item->crossTabData()->dataSource);
}

void TestCrossTabItem::layout_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<Grid>("expected");

    // records() has no values for c and B, so layout() gives them the value of a. With b and c
    // hidden, the sum of r2 is 2 + 2 = 4, which shows that hidden columns stay out of the totals
    // too.
    const QStringList wide{QStringLiteral("name"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("B")};

    QTest::newRow("all parts") << "colWidth=\"20\" rowHeight=\"8\"" << Columns << repeat(20, 5) << repeat(8, 4) << 0.0
                               << Grid{{"Item", "r1", "r2", "r3", "Total"},
                                       {"a", "1", "2", "3", "6"},
                                       {"b", "10", "20", "30", "60"},
                                       {"Sum", "11", "22", "33", "66"}};
    // Without the row header the records move to the left margin. The fourth column covers the
    // place right after r3, where the side summary would stand, and must be empty.
    QTest::newRow("no row header, no side summary")
        << "colWidth=\"20\" rowHeight=\"8\" showRowHeader=\"false\" showSideSummary=\"0\"" << Columns
        << repeat(20, 4) << repeat(8, 4) << 0.0
        << Grid{{"r1", "r2", "r3", ""}, {"1", "2", "3", ""}, {"10", "20", "30", ""}, {"11", "22", "33", ""}};
    // The third row is the place of the missing bottom summary. With the header row gone, row a
    // starts at the top margin.
    QTest::newRow("no header row, no bottom summary")
        << "colWidth=\"20\" rowHeight=\"8\" showColHeader=\"false\" showBottomSummary=\"false\"" << Columns
        << repeat(20, 5) << repeat(8, 3) << 0.0
        << Grid{{"a", "1", "2", "3", "6"}, {"b", "10", "20", "30", "60"}, {"", "", "", "", ""}};
    // The empty part between the commas is dropped; names compare with their case.
    QTest::newRow("hidden columns") << "colWidth=\"20\" rowHeight=\"8\" hiddenColumns=\"b,,c\"" << wide << repeat(20, 5)
                                    << repeat(8, 4) << 0.0
                                    << Grid{{"Item", "r1", "r2", "r3", "Total"},
                                            {"a", "1", "2", "3", "6"},
                                            {"B", "1", "2", "3", "6"},
                                            {"Sum", "2", "4", "6", "12"}};
    // Part sizes of 0 or less fall back to colWidth and rowHeight.
    QTest::newRow("part sizes and spacing")
        << "colWidth=\"18\" rowHeight=\"7\" cellSpacing=\"2\" headerColumnWidth=\"30\" dataColumnWidth=\"0\" "
           "totalColumnWidth=\"-1\" headerRowHeight=\"10\" totalRowHeight=\"12\""
        << Columns << QList<double>{30, 18, 18, 18, 18} << QList<double>{10, 7, 7, 12} << 2.0
        << Grid{{"Item", "r1", "r2", "r3", "Total"},
                {"a", "1", "2", "3", "6"},
                {"b", "10", "20", "30", "60"},
                {"Sum", "11", "22", "33", "66"}};
}

void TestCrossTabItem::layout()
{
    QFETCH(QString, attributes);
    QFETCH(QStringList, columns);
    QFETCH(QList<double>, widths);
    QFETCH(QList<double>, heights);
    QFETCH(double, spacing);
    QFETCH(Grid, expected);

    // Pads each record to the number of columns with its value of a; rows that already have enough
    // values stay as they are.
    QList<QVariantList> rows = records(3);
    for (QVariantList &row : rows) {
        while (row.size() < columns.size())
            row << row.at(1);
    }
    Run run(columns, rows);
    QVERIFY2(run.toPdf(definition(crosstab(attributes))), qPrintable(run.report.lastErrorMsg()));
    QCOMPARE(run.gridAt(1, Margin, Margin, widths, heights, spacing), gridText(expected));
    QVERIFY(run.painted);
    QCOMPARE(run.recordTotals.size(), 3);
    // There is one entry per source column, counting the title column and the hidden ones: the
    // "hidden columns" row prints two data rows but still has five entries.
    QCOMPARE(run.rowTotals.size(), columns.size());
}

void TestCrossTabItem::continuedBelowWhenTooWide()
{
    // 40 mm columns from x = 10: the row header and three records reach 170 mm; a fifth cell would end at 210.
    Run run(Columns, records(5));
    QVERIFY(run.toPdf(definition(crosstab(QStringLiteral("colWidth=\"40\" rowHeight=\"8\" tableSpacing=\"3\"")),
                                 0, QStringLiteral("<label id=\"end\" posX=\"0\" posY=\"0\" width=\"20\" "
                                                   "height=\"5\">END</label>"))));
    const QList<double> widths = repeat(40, 4);
    // The bottom summary closes each pass and covers the records of that pass only.
    QCOMPARE(run.gridAt(1, Margin, Margin, widths, repeat(8, 4)),
             gridText(Grid{{"Item", "r1", "r2", "r3"}, {"a", "1", "2", "3"}, {"b", "10", "20", "30"}, {"Sum", "11", "22", "33"}}));
    // The second pass starts tableSpacing below the first and repeats the corner and the row headers.
    QCOMPARE(run.gridAt(1, Margin, Margin + 32 + 3, widths, repeat(8, 4)),
             gridText(Grid{{"Item", "r4", "r5", "Total"}, {"a", "4", "5", "15"}, {"b", "40", "50", "150"}, {"Sum", "44", "55", "165"}}));
    // The side summary comes once, after the last record, and adds up all five records, not just
    // those of its own pass: 1 + 2 + 3 + 4 + 5 = 15.
    QCOMPARE(PdfWords::find(run.words, QStringLiteral("Total")).size(), 1);
    // What follows starts right below the last pass.
    const QList<PdfWords::Word> end = PdfWords::find(run.words, QStringLiteral("END"));
    // QCOMPARE leaves the test on a mismatch, so first() below is not reached with an empty list.
    QCOMPARE(end.size(), 1);
    // The expected top is 10 + 32 + 3 + 32 = 77 mm: the margin, two passes of four 8 mm rows and
    // the tableSpacing between them. No spacing follows the last pass.
    QVERIFY2(qAbs(end.first().rectMM.top() - (Margin + 32 + 3 + 32)) < 1, qPrintable(QString::number(end.first().rectMM.top())));
}

void TestCrossTabItem::wholeGridMovesToTheNextPage()
{
    // A 60 mm report header leaves 20 mm: the 32 mm grid moves whole to the top of page 2, every
    // row of it in the item's column 5 mm right of the margin.
    Run run;
    QString xml = definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\" breakTable=\"false\"")), 60);
    // Replaces every posX="0" in the XML, which is just the cross table because the footer is left
    // empty here. A label in the footer would be moved as well.
    xml.replace(QStringLiteral("posX=\"0\""), QStringLiteral("posX=\"5\""));
    QVERIFY(run.toPdf(xml));
    // The grid would start at 70 mm and end at 102 mm, beyond the limit of 90 mm, so with
    // breakTable off not even its first row may appear on page 1.
    QVERIFY(PdfWords::textsOnPage(run.words, 1).isEmpty());
    QCOMPARE(run.gridAt(2, Margin + 5, Margin, repeat(20, 5), repeat(8, 4)),
             gridText(Grid{{"Item", "r1", "r2", "r3", "Total"},
                   {"a", "1", "2", "3", "6"},
                   {"b", "10", "20", "30", "60"},
                   {"Sum", "11", "22", "33", "66"}}));
}

void TestCrossTabItem::rowsBreakToTheTopOfTheNextPage()
{
    // From y = 70 two rows fit above 90 mm; the other two go on at the top of page 2, in their
    // columns, and what follows the grid comes right after them (not where the grid began).
    Run run;
    QVERIFY(run.toPdf(definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\"")), 60,
                                 QStringLiteral("<label id=\"end\" posX=\"0\" posY=\"0\" width=\"20\" "
                                                "height=\"5\">END</label>"))));
    const QList<double> widths = repeat(20, 5);
    // The first two rows end at 70 + 16 = 86 mm; a third would end at 94 mm and pass the limit of
    // 90 mm.
    QCOMPARE(run.gridAt(1, Margin, 70, widths, repeat(8, 2)),
             gridText(Grid{{"Item", "r1", "r2", "r3", "Total"}, {"a", "1", "2", "3", "6"}}));
    QCOMPARE(run.gridAt(2, Margin, Margin, widths, repeat(8, 2)),
             gridText(Grid{{"b", "10", "20", "30", "60"}, {"Sum", "11", "22", "33", "66"}}));
    const QList<PdfWords::Word> end = PdfWords::find(run.words, QStringLiteral("END"));
    QCOMPARE(end.size(), 1);
    QCOMPARE(end.first().page, 2);
    // Two rows on page 2 end at 10 + 16 = 26 mm. The window up to 30 mm leaves room for the gap
    // between the top of the label and its text.
    QVERIFY2(end.first().rectMM.top() > Margin + 16 && end.first().rectMM.top() < Margin + 20,
             qPrintable(QString::number(end.first().rectMM.top())));
}

void TestCrossTabItem::pagesOutsideTheRange()
{
    // Only page 2 is printed: the rows laid out on page 1 are not drawn (not onto page 2 either),
    // and the rows that break to page 2 are.
    Run run;
    run.report.setPageRanges(QStringLiteral("2"));
    QVERIFY(run.toPdf(definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\"")), 60)));
    // The file holds only the printed page, so page 2 of the report is page 1 here. The broken
    // rows still start at the top margin, which shows that page 1 was laid out although it was not
    // drawn.
    QCOMPARE(run.gridAt(1, Margin, Margin, repeat(20, 5), repeat(8, 2)),
             gridText(Grid{{"b", "10", "20", "30", "60"}, {"Sum", "11", "22", "33", "66"}}));
    QVERIFY(PdfWords::find(run.words, QStringLiteral("Item")).isEmpty());
    QVERIFY(PdfWords::find(run.words, QStringLiteral("a")).isEmpty());
}

void TestCrossTabItem::formattedCells()
{
    // Row a totals 0, which its side summary leaves blank.
    Run run(Columns, {QVariantList{QStringLiteral("r1"), -3, 4}, QVariantList{QStringLiteral("r2"), 3, 0}});
    // Each format applies to one kind: 4 is a data cell, 5 the side summary and 7 the bottom
    // summary. The zero of r2 in row b therefore still prints as 0.0, while the zero total of row
    // a is blank.
    QVERIFY(run.toPdf(definition(crosstab(
        QStringLiteral("colWidth=\"20\" rowHeight=\"8\" cellPadding=\"1\""),
        QStringLiteral("<cell ct=\"4\" dt=\"1\" formatting=\"true\" precision=\"1\"><text>NB</text></cell>"
                       "<cell ct=\"7\" dt=\"1\" formatString=\"[%1]\"/><cell ct=\"5\" dt=\"1\" blankIfZero=\"true\"/>")))));
    // With "NB" as the cell's text, the negative -3 prints as N.B. while 3 prints as 3.0. The
    // bottom sums are -3 + 4 = 1 and 3 + 0 = 3, set into the brackets of the template.
    QCOMPARE(run.gridAt(1, Margin, Margin, repeat(20, 4), repeat(8, 4)),
             gridText(Grid{{"Item", "r1", "r2", "Total"}, {"a", "N.B.", "3.0", ""}, {"b", "4.0", "0.0", "4"}, {"Sum", "[1]", "[3]", "4"}}));
}

void TestCrossTabItem::nothingPrinted_data()
{
    QTest::addColumn<int>("outputType");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("rows");
    // True when the item reaches the output at all. The null output is such a case: it draws
    // nothing, but the grid still takes up its space and moves what follows.
    QTest::addColumn<bool>("handedToOutput");

    QTest::newRow("image output") << int(PXReportOutput::ImageOutput) << "grid" << 3 << true;
    QTest::newRow("null output lays out") << int(PXReportOutput::NullOutput) << "grid" << 3 << true;
    QTest::newRow("text output") << int(PXReportOutput::TextOutput) << "grid" << 3 << false;
    QTest::newRow("code 15") << 15 << "grid" << 3 << false;
    QTest::newRow("unknown data source") << int(PXReportOutput::ImageOutput) << "missing" << 3 << false;
    QTest::newRow("no records") << int(PXReportOutput::ImageOutput) << "grid" << 0 << false;
}

void TestCrossTabItem::nothingPrinted()
{
    QFETCH(int, outputType);
    QFETCH(QString, source);
    QFETCH(int, rows);
    QFETCH(bool, handedToOutput);

    Run run(Columns, records(rows));
    RecordingOutput output(outputType, 72);
    QString xml = definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\"")));
    // The following attribute is part of the search text, so only the cross table's own source
    // changes, and the detail keeps reading "one".
    xml.replace(QStringLiteral("datasource=\"grid\" columnTitleSource"),
                QStringLiteral("datasource=\"%1\" columnTitleSource").arg(source));
    QVERIFY(run.toOutput(xml, &output));
    int handed = 0;
    for (const RecordingOutput::Item &item : output.items)
        handed += item.id == QLatin1String("ct") ? 1 : 0;
    QCOMPARE(handed, handedToOutput ? 1 : 0);
    // The detail below moves by its own height only when the grid did not move the position.
    const QList<RecordingOutput::Section> footers = output.sectionsWithId(QStringLiteral("rf"));
    QCOMPARE(footers.size(), 1);
    // Without the grid the footer starts at 10 + 1 = 11 mm; with it, at 10 + 4 * 8 = 42 mm. The
    // limit of 20 separates the two.
    QCOMPARE(footers.first().y > 20, handedToOutput);
}

void TestCrossTabItem::cellWiderThanThePageEnds()
{
    // Every cell is wider than the printable width: no pass can place anything, and the item ends.
    Run run;
    RecordingOutput output(PXReportOutput::ImageOutput, 72);
    QVERIFY(run.toOutput(definition(crosstab(QStringLiteral("colWidth=\"500\" rowHeight=\"8\""))), &output));
    // The item is handed over exactly once: had it kept asking for another pass, the run would not
    // end or more entries would be recorded.
    QCOMPARE(output.items.size(), 1);
}

void TestCrossTabItem::pivot_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<Grid>("expected");

    // N and Jan occur together twice, with 1 and 4, which tells the ways of combining apart: the
    // sum is 5, the count 2 and the last value 4. S never meets Feb, so that cell has to be filled
    // with 0. In the slash row, "a/b" with "c" and "a" with "b/c" would both become "a/b/c" if the
    // keys were simply joined.
    const QList<QVariantList> sales{{"N", "Jan", 1}, {"S", "Jan", 2}, {"N", "Feb", 3}, {"N", "Jan", 4}};
    // Keys in the order first seen, values summed; model rows become grid columns.
    QTest::newRow("sum, first seen") << "" << sales
                                     << Grid{{"Item", "N", "S", "Total"},
                                             {"Jan", "5", "2", "7"},
                                             {"Feb", "3", "0", "3"},
                                             {"Sum", "8", "2", "10"}};
    QTest::newRow("count") << "ptAgg=\"0\"" << sales
                           << Grid{{"Item", "N", "S", "Total"},
                                   {"Jan", "2", "1", "3"},
                                   {"Feb", "1", "0", "1"},
                                   {"Sum", "3", "1", "4"}};
    // Sorted keys, the last value of a pair wins, a pair never seen holds 0.
    QTest::newRow("sorted") << "ptSort=\"true\"" << sales
                            << Grid{{"Item", "N", "S", "Total"},
                                    {"Feb", "3", "0", "3"},
                                    {"Jan", "4", "2", "6"},
                                    {"Sum", "7", "2", "9"}};
    // Keys that hold the separator keep their own cells.
    QTest::newRow("sorted, keys with a slash")
        << "ptSort=\"true\"" << QList<QVariantList>{{"a/b", "c", 1}, {"a", "b/c", 2}}
        << Grid{{"Item", "a", "a/b", "Total"}, {"b/c", "2", "0", "2"}, {"c", "0", "1", "1"}, {"Sum", "2", "1", "3"}};
}

void TestCrossTabItem::pivot()
{
    QFETCH(QString, attributes);
    QFETCH(QList<QVariantList>, rows);
    QFETCH(Grid, expected);

    Run run({QStringLiteral("region"), QStringLiteral("month"), QStringLiteral("amount")}, rows);
    // ptRow names the source column whose keys run across the grid, and ptColumn the one whose
    // keys run down it, because the pivot's rows are transposed like any other records.
    QString xml = definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\" isPivot=\"true\" ptRow=\"region\" "
                                                     "ptColumn=\"month\" ptValue=\"amount\" ")
                                      + attributes));
    // The source has no "name" column here; the titles have to come from the keys of the pivot.
    xml.replace(QStringLiteral("columnTitleSource=\"name\""), QString());
    QVERIFY2(run.toPdf(xml), qPrintable(run.report.lastErrorMsg()));
    // The grid size is fixed at four by four, so each row of pivot_data() needs exactly two keys
    // in either direction.
    QCOMPARE(run.gridAt(1, Margin, Margin, repeat(20, 4), repeat(8, 4)), gridText(expected));
    // The pivot lives only while the item paints.
    QVERIFY(run.pivotGone);
    // The item must point to its own source again once the section ends, not to the temporary one
    // that fed the pivot.
    QVERIFY(run.ownSource);
}

void TestCrossTabItem::pivotWithoutKeysPaintsTheSource()
{
    Run run;
    // Row and column are named but ptValue is missing, which is enough to drop the pivot: the
    // source is painted as an ordinary grid, with its records across.
    QVERIFY(run.toPdf(definition(crosstab(QStringLiteral("colWidth=\"20\" rowHeight=\"8\" isPivot=\"true\" ptRow=\"a\" "
                                                         "ptColumn=\"b\"")))));
    QCOMPARE(run.gridAt(1, Margin, Margin, repeat(20, 5), repeat(8, 2)),
             gridText(Grid{{"Item", "r1", "r2", "r3", "Total"}, {"a", "1", "2", "3", "6"}}));
}

QTEST_MAIN(TestCrossTabItem)
#include "tst_crosstabitem.moc"
