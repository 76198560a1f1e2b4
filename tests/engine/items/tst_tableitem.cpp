/*
 * Checks how a report prints a table item from an item model and the view that shapes it, by
 * running a whole report for each case. A test builds a Run, fills its model, sizes a view in
 * fixed pixels and registers the view by id before it starts the report. Results come back in two
 * ways: a recording output whose section hook reaches the item while its section is alive, or a
 * PDF whose words are read back with page and position. The screen resolution set by Run ties view
 * pixels to millimetres.
 */
#include <QtTest>

#include <algorithm>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include "engine/items/pxreporttableitem.h"
#include "engine/items/pxreporttableitemdata.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/pdfwords.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/sectionhook.h"

namespace {

// Page 100 x 100 mm with margins of 10 mm; the table sits in the report header, a label follows
// in the report footer.
QString definition(const QString &table)
{
    // The body is 80 x 80 mm, from 10 to 90 mm in both directions. With the one record of Run the
    // detail prints once, so a table that takes no room leaves the footer at 10 + 5 + 1 = 16 mm.
    // END marks where the content before it stopped.
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\">"
                          "<options><pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                          "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin>"
                          "</options><datasources><datasource id=\"one\" type=\"custom\"/></datasources>"
                          "<reportheader id=\"rh\" height=\"5\">%1</reportheader>"
                          "<details><detail id=\"d\" height=\"1\" datasource=\"one\"/></details>"
                          "<reportfooter id=\"rf\" height=\"5\"><label id=\"end\" width=\"20\" height=\"5\">END"
                          "</label></reportfooter></PXReport>")
        .arg(table);
}

// Builds the table element with the given attributes added. Some tests rewrite the posY or the
// width in the finished text, so these two have to keep this exact spelling and stay unique in the
// whole definition.
QString table(const QString &attributes)
{
    // The ids m and v must match the keys under which Run and the tests register the model and the
    // view. The child element puts text and a nested element into each table, which the reader has
    // to get past to reach the rest of the definition.
    return QStringLiteral("<table id=\"tb\" posX=\"0\" posY=\"0\" width=\"80\" height=\"5\" model=\"m\" tableView=\"v\" "
                          "%1><ignored>text<deeper/></ignored></table>")
        .arg(attributes);
}

// rows x columns cells "r<row>c<column>", headers "H<column>" and "V<row>".
void fillModel(QStandardItemModel &model, int rows, int columns)
{
    // clear() drops items, headers and dimensions, so the counts below decide the shape alone.
    // With 0 rows or 0 columns no cell is made, but the other dimension stays.
    model.clear();
    model.setRowCount(rows);
    model.setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("H%1").arg(c));
    for (int r = 0; r < rows; ++r) {
        model.setHeaderData(r, Qt::Vertical, QStringLiteral("V%1").arg(r));
        // The model takes ownership of the items. The chained arg() calls fill the lower
        // placeholder first, so row 1, column 0 becomes r1c0.
        for (int c = 0; c < columns; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }
}

// Pins the sizes in view pixels so that expected millimetres do not depend on the style or font of
// the machine. The model must already be set on the view, because setColumnWidth() has no effect
// on a column that does not exist yet.
void shapeView(QTableView &view, int columns, int columnWidth = 60)
{
    view.horizontalHeader()->setFixedHeight(20);
    view.verticalHeader()->setFixedWidth(30);
    view.verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < columns; ++c)
        view.setColumnWidth(c, columnWidth);
}

// One report with its model, its temporary directory and the results of its run. toPdf() leaves
// the printed words in `words`; toOutput() leaves them alone and passes the table item to
// `inspect` instead.
class Run
{
public:
    Run()
    {
        // View pixels become output units through the screen resolution, so 96 dpi is set instead
        // of relying on the display: at 300 dpi one view pixel makes 300 / 96 = 3.125 output
        // pixels. The value outlives this object, which is why the destructor passes 0 at the end.
        setScreenResolution(96);
        report.reportDef()->addDataSource(
            new MemoryDataSource(QStringLiteral("one"), {QStringLiteral("n")}, {QVariantList{1}}));
        report.reportDef()->itemModels().insert(QStringLiteral("m"), &model);
    }
    ~Run() { setScreenResolution(0); }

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
        const QString file = dir.filePath(QStringLiteral("table.pdf"));
        // A recorded error counts as failure even when the run itself returned true. The words are
        // read in either case, so a failed run replaces the earlier ones as well.
        const bool ok = report.runReportToPdf(file) && !report.hasError();
        words = PdfWords::read(file);
        return ok;
    }
    bool toOutput(const QString &xml, SectionHook<RecordingOutput> *output)
    {
        // The hook has to be in place before runReport(), since it is called as sections end
        // during the run. The item type is tested before the cast, so labels in the same report
        // are passed over.
        output->onSectionEnd = [this](PXReportSection *section) {
            for (PXReportItem *i : section->items()) {
                if (i->itemType() == PXReportItem::TableType)
                    inspect(static_cast<PXReportTableItem *>(i));
            }
        };
        load(xml);
        report.setOutput(output, false);
        return report.runReport() && !report.hasError();
    }
    // The words of a page line by line from the top, each line from the left.
    QStringList texts(int page = 1) const
    {
        QList<PdfWords::Word> onPage;
        for (const PdfWords::Word &word : words) {
            if (word.page == page)
                onPage << word;
        }
        std::stable_sort(onPage.begin(), onPage.end(), [](const PdfWords::Word &a, const PdfWords::Word &b) {
            const int lineA = qRound(a.rectMM.center().y());
            const int lineB = qRound(b.rectMM.center().y());
            return lineA != lineB ? lineA < lineB : a.rectMM.left() < b.rectMM.left();
        });
        QStringList texts;
        for (const PdfWords::Word &word : onPage)
            texts << word.text;
        return texts;
    }

    QTemporaryDir dir;
    PXReport report;
    QStandardItemModel model;
    QList<PdfWords::Word> words;
    // Looks at the table item while its section still exists.
    std::function<void(PXReportTableItem *)> inspect = [](PXReportTableItem *) {};
};

} // namespace

class TestTableItem : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void nothingToPrint_data();
    void nothingToPrint();
    void scale_data();
    void scale();
    void hiddenRowsAndColumns();
    void rowsBreakWithTheHeaderRepeated();
    void cellTexts();
    void headerThatDoesNotFitComesOnce();
    void headerTallerThanAPage();
    void longTexts_data();
    void longTexts();
    void treeView();
};

// The model stays empty, so this run is about the attributes alone. The values are copied into d
// inside the hook, because the item must not be used after its section has ended.
void TestTableItem::read()
{
    Run run;
    QTableView view;
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    SectionHook<RecordingOutput> output(PXReportOutput::NullOutput);
    PXReportTableItemData d;
    run.inspect = [&d](PXReportTableItem *item) {
        const PXReportTableItemData *t = item->tableData();
        d.model = t->model;
        d.view = t->view;
        d.modelId = t->modelId;
        d.hiddenRows = t->hiddenRows;
        d.hiddenCols = t->hiddenCols;
        d.elidedMode = t->elidedMode;
        d.showBorder = t->showBorder;
        d.showHeaderH = t->showHeaderH;
        d.cellSpacing = t->cellSpacing;
        d.defaultPixelRowHeight = t->defaultPixelRowHeight;
    };
    QVERIFY(run.toOutput(definition(table(QStringLiteral("hiddenRows=\"1,4\" hiddenCols=\"2\" elidedMode=\"true\" "
                                                         "showBorder=\"false\" cellSpacing=\"3\" "
                                                         "defaultPixelRowHeight=\"18\""))),
                         &output));
    // Both ids resolve to the registered objects themselves: addresses are compared, not contents.
    QCOMPARE(d.model, &run.model);
    QCOMPARE(d.view, &view);
    QCOMPARE(d.modelId, QStringLiteral("m"));
    QCOMPARE(d.hiddenRows, QList<int>({1, 4}));
    QCOMPARE(d.hiddenCols, QList<int>({2}));
    QVERIFY(d.elidedMode);
    QVERIFY(!d.showBorder);
    // showHeaderH is not among the attributes above, so true is what leaving it out gives.
    QVERIFY(d.showHeaderH);
    QCOMPARE(d.cellSpacing, 3.0);
    QCOMPARE(d.defaultPixelRowHeight, 18);
}

void TestTableItem::nothingToPrint_data()
{
    QTest::addColumn<QString>("viewId");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    // The view is stored under another id than the v the table asks for, so nothing prints
    // although the model has 2 x 2 cells.
    QTest::newRow("view not registered") << "other" << 2 << 2;
    QTest::newRow("no rows") << "v" << 0 << 2;
    // Rows alone are not enough: two rows without a column hold no cell to draw.
    QTest::newRow("rows but no columns") << "v" << 2 << 0;
}

void TestTableItem::nothingToPrint()
{
    QFETCH(QString, viewId);
    QFETCH(int, rows);
    QFETCH(int, columns);

    Run run;
    fillModel(run.model, rows, columns);
    QTableView view;
    view.setModel(&run.model);
    run.report.reportDef()->tableViews().insert(viewId, &view);
    SectionHook<RecordingOutput> output(PXReportOutput::ImageOutput, 72);
    QVERIFY(run.toOutput(definition(table(QString())), &output));
    for (const RecordingOutput::Item &item : output.items)
        QVERIFY(item.id != QLatin1String("tb"));
    // The position is not moved: the report header adds its own height only.
    const QList<RecordingOutput::Section> footer = output.sectionsWithId(QStringLiteral("rf"));
    QCOMPARE(footer.size(), 1);
    QCOMPARE(footer.first().y, 10.0 + 5.0 + 1.0);
}

void TestTableItem::scale_data()
{
    QTest::addColumn<double>("widthMM");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<double>("expected");

    // Two 100 pixel columns, no vertical header: 200 view pixels. At 300 dpi over 96 one view
    // pixel is 3.125 output pixels.
    const double perMM = 300 / 25.4;
    // 200 view pixels at 3.125 are 625 output pixels, while 120 mm are 1417. The table keeps the
    // resolution ratio and is not widened to the item.
    QTest::newRow("fits at the resolution ratio") << 120.0 << false << 3.125;
    // The item's width in whole output pixels over the natural width.
    QTest::newRow("shrunk to the item") << 40.0 << false << qRound(40 * perMM) / 200.0;
    // 1417 pixels over 200 give 7.085. In the row before, 40 mm hold 472 pixels, less than the
    // natural 625, which gives 2.36 without any force.
    QTest::newRow("forced: stretched to the item") << 120.0 << true << qRound(120 * perMM) / 200.0;
}

void TestTableItem::scale()
{
    QFETCH(double, widthMM);
    QFETCH(bool, forced);
    QFETCH(double, expected);

    Run run;
    fillModel(run.model, 2, 2);
    QTableView view;
    view.setModel(&run.model);
    shapeView(view, 2, 100);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    SectionHook<RecordingOutput> output(PXReportOutput::ImageOutput, 300);
    // arg() writes a bool as 0 or 1, so the attribute is read in its numeric form here; other
    // tests write true or false.
    QString xml = definition(table(QStringLiteral("showHeaderV=\"false\" forcedAspectRatio=\"%1\"").arg(forced)));
    xml.replace(QStringLiteral("width=\"80\""), QStringLiteral("width=\"%1\"").arg(widthMM));
    // Zero equals none of the expected scales, so a hook that is never called fails the
    // comparison.
    double scale = 0;
    run.inspect = [&scale](PXReportTableItem *item) { scale = item->scale(); };
    QVERIFY(run.toOutput(xml, &output));
    QVERIFY2(qAbs(scale - expected) < 1e-6, qPrintable(QString::number(scale)));
}

// Two ways of hiding add up: columns 0 and 3 and row 2 through the attributes, column 4 in the
// view. What is left keeps its model numbering, so the row labels jump from V1 to V3.
void TestTableItem::hiddenRowsAndColumns()
{
    Run run;
    fillModel(run.model, 4, 5);
    QTableView view;
    view.setModel(&run.model);
    shapeView(view, 5, 40);
    view.setColumnHidden(4, true);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    QVERIFY(run.toPdf(definition(table(QStringLiteral("hiddenRows=\"2\" hiddenCols=\"0,3\"")))));
    QCOMPARE(run.texts(), QStringList({"H1", "H2", "V0", "r0c1", "r0c2", "V1", "r1c1", "r1c2", "V3", "r3c1", "r3c2", "END"}));
}

void TestTableItem::rowsBreakWithTheHeaderRepeated()
{
    // 20 rows on a page body of 80 mm: the rows run over onto further pages, each of which starts
    // with the header row again.
    Run run;
    fillModel(run.model, 20, 2);
    QTableView view;
    view.setModel(&run.model);
    shapeView(view, 2, 100);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    // Forced to the item, 200 view pixels fill 80 mm, which makes a 20 pixel row 8 mm high. 20
    // rows then need about 160 mm, twice the page body, even before any header.
    QVERIFY(run.toPdf(definition(table(QStringLiteral("showHeaderV=\"false\" forcedAspectRatio=\"true\"")))));
    int pages = 0;
    for (const PdfWords::Word &word : run.words)
        pages = qMax(pages, word.page);
    QVERIFY(pages >= 2);
    QStringList cells;
    // Collects the words of the pages seen so far for the failure message.
    QStringList trail;
    for (int page = 1; page <= pages; ++page) {
        const QStringList texts = run.texts(page);
        trail << texts.join(QLatin1Char(' '));
        QVERIFY2(texts.mid(0, 2) == QStringList({"H0", "H1"}), qPrintable(trail.join(" / ")));
        // The n-th H0 belongs to page n and must lie in the first row, which reaches from the 10
        // mm margin to about 18 mm.
        QCOMPARE(PdfWords::find(run.words, QStringLiteral("H0")).at(page - 1).rectMM.top() < 20, true);
        for (const QString &text : texts) {
            // Of the texts on a page only the cells start with r, so headers and END drop out and
            // the rows of all pages join into one list.
            if (text.startsWith(QLatin1Char('r')))
                cells << text;
        }
    }
    // Every row once, in order; the footer follows the table on the last page.
    QStringList expected;
    for (int r = 0; r < 20; ++r)
        expected << QStringLiteral("r%1c0").arg(r) << QStringLiteral("r%1c1").arg(r);
    QCOMPARE(cells, expected);
    QCOMPARE(run.texts(pages).last(), QStringLiteral("END"));
}

void TestTableItem::cellTexts()
{
    Run run;
    // The cells hold typed values instead of strings, so the expected text shows the conversion:
    // the double keeps six significant digits and the date is written year first.
    run.model.setRowCount(1);
    run.model.setColumnCount(3);
    run.model.setItem(0, 0, new QStandardItem);
    run.model.item(0, 0)->setData(1234567.891, Qt::DisplayRole);
    run.model.setItem(0, 1, new QStandardItem);
    run.model.item(0, 1)->setData(42, Qt::DisplayRole);
    run.model.setItem(0, 2, new QStandardItem);
    run.model.item(0, 2)->setData(QDate(2024, 3, 9), Qt::DisplayRole);
    QTableView view;
    view.setModel(&run.model);
    // Three columns of 150 make 450 view pixels, more than the 302 that 80 mm have at 96 dpi, so
    // the table is shrunk to the item.
    shapeView(view, 3, 150);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    QVERIFY(run.toPdf(definition(table(QStringLiteral("showHeaderH=\"false\" showHeaderV=\"false\"")))));
    QCOMPARE(run.texts().join(' '), QStringLiteral("1.23457e+06 42 2024-03-09 END"));
}

void TestTableItem::headerThatDoesNotFitComesOnce()
{
    // At 76 mm the 8 mm header row does not fit above 90 mm: it moves to page 2, once.
    Run run;
    fillModel(run.model, 2, 2);
    QTableView view;
    view.setModel(&run.model);
    shapeView(view, 2, 100);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    QString xml = definition(table(QStringLiteral("showHeaderV=\"false\" forcedAspectRatio=\"true\"")));
    xml.replace(QStringLiteral("posY=\"0\""), QStringLiteral("posY=\"76\""));
    // The report header fills the whole body so that the table's position lies inside it. The
    // table starts at 10 + 76 = 86 mm, and its header row would end at 94.
    xml.replace(QStringLiteral("id=\"rh\" height=\"5\""), QStringLiteral("id=\"rh\" height=\"80\""));
    QVERIFY(run.toPdf(xml));
    QVERIFY(run.texts(1).isEmpty());
    QCOMPARE(run.texts(2).mid(0, 4).join(QLatin1Char(' ')), QStringLiteral("H0 H1 r0c0 r0c1"));
    // The header that moved to page 2 also serves as the one repeated there.
    QCOMPARE(PdfWords::find(run.words, QStringLiteral("H0")).size(), 1);
}

void TestTableItem::headerTallerThanAPage()
{
    // A 160 mm header never fits: it prints once, overflowing its page, and is not repeated (it
    // would break pages without end); every row still prints, once, and the run ends.
    Run run;
    fillModel(run.model, 3, 2);
    QTableView view;
    view.setModel(&run.model);
    shapeView(view, 2, 100);
    // Must come after shapeView(), which sets the height to 20. Forced to 80 mm, a view pixel is
    // 0.4 mm, so 400 pixels become 160 mm, twice the body.
    view.horizontalHeader()->setFixedHeight(400);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    QVERIFY(run.toPdf(definition(table(QStringLiteral("showHeaderV=\"false\" forcedAspectRatio=\"true\"")))));
    for (const char *cell : {"r0c0", "r1c0", "r2c0"})
        QCOMPARE(PdfWords::find(run.words, QLatin1String(cell)).size(), 1);
    QCOMPARE(PdfWords::find(run.words, QStringLiteral("H0")).size(), 1);
    // Page 1 cannot take the header, page 2 takes nothing after it.
    QCOMPARE(PdfWords::find(run.words, QStringLiteral("r0c0")).first().page, 3);
    // At 8 mm each, all three rows fit on page 3 because no header is repeated above them.
    QCOMPARE(PdfWords::find(run.words, QStringLiteral("r2c0")).first().page, 3);
}

void TestTableItem::longTexts_data()
{
    QTest::addColumn<bool>("elided");
    QTest::newRow("wrapped") << false;
    QTest::newRow("elided") << true;
}

void TestTableItem::longTexts()
{
    QFETCH(bool, elided);

    Run run;
    run.model.setRowCount(1);
    run.model.setColumnCount(1);
    auto *item = new QStandardItem(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa"));
    // The cell asks for vertical centring, which is what makes the check of the first word's top
    // below meaningful: only centred text could rise above the cell.
    item->setData(int(Qt::AlignLeft | Qt::AlignVCenter), Qt::TextAlignmentRole);
    run.model.setItem(0, 0, item);
    QTableView view;
    view.setModel(&run.model);
    // At the resolution ratio the cell is about 26.5 mm wide and 5.3 mm high, too small for the
    // ten words in either mode.
    shapeView(view, 1, 100);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    QVERIFY(run.toPdf(definition(table(QStringLiteral("showHeaderH=\"false\" showHeaderV=\"false\" elidedMode=\"%1\"")
                                           .arg(elided)))));
    const QStringList texts = run.texts();
    const QList<PdfWords::Word> first = PdfWords::find(run.words, QStringLiteral("alpha"));
    QCOMPARE(first.size(), 1);
    // The text starts at the cell's top when it is taller than the cell (centred, its first line
    // would be cut off above).
    QVERIFY2(first.first().rectMM.top() > 9.8, qPrintable(QString::number(first.first().rectMM.top())));
    if (elided) {
        // One line fits: the rest of the text is cut with an ellipsis on that line.
        QVERIFY2(texts.join(QLatin1Char(' ')).contains(QChar(0x2026)), qPrintable(texts.join(' ')));
        QVERIFY(!texts.contains(QStringLiteral("kappa")));
    } else {
        // Wrapped into the cell, which shows its first lines.
        QVERIFY(!texts.join(QLatin1Char(' ')).contains(QChar(0x2026)));
        // The last word is cut off here too, though without a sign, because the cell does not grow
        // with its text.
        QVERIFY(!texts.contains(QStringLiteral("kappa")));
    }
}

// A row of a tree prints only when the view shows it: child stands below its expanded parent,
// while unseen stays out because its parent is collapsed.
void TestTableItem::treeView()
{
    Run run;
    run.model.setColumnCount(1);
    auto *open = new QStandardItem(QStringLiteral("open"));
    open->appendRow(new QStandardItem(QStringLiteral("child")));
    auto *closed = new QStandardItem(QStringLiteral("closed"));
    closed->appendRow(new QStandardItem(QStringLiteral("unseen")));
    run.model.appendRow(open);
    run.model.appendRow(closed);
    run.model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Name"));
    QTreeView view;
    view.setModel(&run.model);
    view.header()->setFixedHeight(20);
    view.setColumnWidth(0, 200);
    view.setIndentation(20);
    // expand() needs an index of the model the view already shows, so it follows setModel().
    view.expand(run.model.index(0, 0));
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    // A tree view has no vertical header with row sizes and labels, so the row height is given as
    // an attribute and no row labels are expected.
    QVERIFY(run.toPdf(definition(table(QStringLiteral("defaultPixelRowHeight=\"20\"")))));
    QCOMPARE(run.texts(), QStringList({"Name", "open", "child", "closed", "END"}));
    // Only the indentation sets the child apart from its parent, so the left edges differ by one
    // level: 20 x 25.4 / 96 = 5.29 mm.
    const double parentX = PdfWords::find(run.words, QStringLiteral("open")).first().rectMM.left();
    const double childX = PdfWords::find(run.words, QStringLiteral("child")).first().rectMM.left();
    // The tree fits at the resolution ratio: one level of 20 view pixels is 20 pixels at 96 dpi.
    QVERIFY2(qAbs(childX - parentX - 20 * 25.4 / 96) < 0.3, qPrintable(QStringLiteral("%1 %2").arg(parentX).arg(childX)));
}

// The views are widgets and need the application object that QTEST_MAIN creates. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestTableItem)
#include "tst_tableitem.moc"
