/*
 * Tests graph items, which leave their drawing to renderer objects registered in the report
 * definition under a string id. BoxRenderer stands in for such a renderer and records what it is
 * handed. Reading, renderer lookup and automatic height are checked on a single element read into
 * a bare definition. Painting and evaluation need a whole report, so Run prints two records into a
 * RecordingOutput and copies the graph's state at each section end. The tests compare those copies
 * once the run is over.
 */
#include <QtTest>

#include <QImage>
#include <QPainter>

#include "engine/items/pxreportgraphdata.h"
#include "engine/items/pxreportgraphitem.h"
#include "engine/items/pxreportgraphrenderer.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/sectionhook.h"

namespace {

// Fills its rectangle and remembers what the item gave it.
class BoxRenderer : public PXReportGraphRenderer
{
public:
    // The three lists grow together, so the same index in each describes the same paint. A missing
    // painter is tolerated: the call is counted but nothing is filled. A renderer without a data
    // source records an empty id.
    void paint(QPainter *painter, PXReportOutput *, const QRectF &rect, const QString &graphText) override
    {
        ++paints;
        rects << rect;
        texts << graphText;
        sources << (dataSource() ? dataSource()->id() : QString());
        if (painter)
            painter->fillRect(rect, Qt::black);
    }
    // The two sizes and the height can be set apart from each other, so a test can tell from the
    // result which of them the item used.
    QSizeF size(PXReportOutput *, const QSizeF &, const QString &) override { return withText; }
    QSizeF size(PXReportOutput *, const QSizeF &) override { return withoutText; }
    double height(PXReportOutput *) override { return preferredHeight; }
    // Names the source the renderer wants to work with. With "rows" set here, dataSource() is
    // expected to return that source by the time paint() runs.
    QString dataSourceId() override { return wantedSource; }

    int paints = 0;
    QList<QRectF> rects;
    QStringList texts;
    QStringList sources;
    // A default QSizeF is invalid, with -1 for width and height. Left like that, it tells the item
    // that the renderer has no size to offer.
    QSizeF withText;
    QSizeF withoutText;
    double preferredHeight = 0;
    QString wantedSource;
};

// Wraps a graph in a complete report with one detail band that prints once per record of rows. The
// page is 100 x 100 mm with 10 mm margins, which leaves 80 mm of height; two bands of 20 mm fit,
// so both records land on one page.
QString definition(const QString &graph)
{
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\">"
                          "<options><pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
                          "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin>"
                          "</options><datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
                          "<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>%1</items></detail>"
                          "</details></PXReport>")
        .arg(graph);
}

class Run
{
public:
    Run()
    {
        // The id has to match the datasource attribute in definition(). The two records differ in
        // both columns, so a value left over from the first one can be told from the second.
        rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("score"), QStringLiteral("x")},
                                    {QVariantList{QStringLiteral("s1"), 2}, QVariantList{QStringLiteral("s2"), 5}});
        report.reportDef()->addDataSource(rows);
        report.addParameter(QStringLiteral("title"), QStringLiteral("Scores"));
    }
    // The graph's state after the last record, kept while its section still exists.
    struct State
    {
        QString graphText;
        QVariantMap parameters;
        // None of the tests expects -1, so a 0 found after a run shows that the hook really copied
        // the graph's position.
        double dynX = -1;
        QSizeF size;
    };

    bool run(const QString &graph, SectionHook<RecordingOutput> *out)
    {
        // Set before the report starts, and called at every section end. Each call overwrites the
        // state, so the last record's values remain. The lambda holds this, so the Run object has
        // to outlive the report run.
        out->onSectionEnd = [this](PXReportSection *section) {
            for (PXReportItem *i : section->items()) {
                if (i->itemType() != PXReportItem::GraphType)
                    continue;
                auto *g = static_cast<PXReportGraphItem *>(i);
                state.graphText = g->graphText();
                // Cleared first, because inserting alone would keep entries from an earlier record
                // that the graph no longer has.
                state.parameters.clear();
                // Copied entry by entry into a QVariantMap, the type the expected values are
                // written in.
                for (auto it = g->itemData()->parameters.constBegin(); it != g->itemData()->parameters.constEnd(); ++it)
                    state.parameters.insert(it.key(), it.value());
                state.dynX = g->itemData()->dynamicPosition.x();
                state.size = g->currentSizeMM();
            }
        };
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(definition(graph));
        report.setReportSource(source);
        report.setOutput(out, false);
        // Both are asked: the run has to report success and must not have left an error behind.
        return report.runReport() && !report.hasError();
    }
    PXReport report;
    MemoryDataSource *rows = nullptr;
    State state;
};

// Counts pixels darker than mid-grey. A white page has grey 255 and adds nothing, a black box has
// 0 and counts in full, and lightly smoothed edges stay out. An empty image gives 0.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return count;
}

} // namespace

class TestGraphItem : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void rendererLookup_data();
    void rendererLookup();
    void paintsThroughTheRenderer_data();
    void paintsThroughTheRenderer();
    void withoutRendererOnlyTakesItsPlace();
    void autoHeight_data();
    void autoHeight();
    void evaluation();
};

// Content ends up in one of two places: a static graph keeps it as graphText(), a data-source
// graph keeps the reference in text() until it is evaluated. A missing or empty class id reads as
// "none".
void TestGraphItem::read_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("classID");
    QTest::addColumn<QString>("graphText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<bool>("dataDriven");

    QTest::newRow("static text") << "<graph id=\"g\" classID=\"bar\">a;b</graph>" << "bar" << "a;b" << "" << QVariantMap()
                                 << false;
    QTest::newRow("empty class id keeps none") << "<graph id=\"g\" classID=\"\">t</graph>" << "none" << "t" << ""
                                               << QVariantMap() << false;
    QTest::newRow("data-source reference") << "<graph id=\"g\" resource=\"datasource\">$D{rows.score}</graph>" << "none"
                                           << "" << "$D{rows.score}" << QVariantMap() << true;
    QTest::newRow("other kinds read no content") << "<graph id=\"g\" resource=\"file\">name</graph>" << "none" << ""
                                                 << "" << QVariantMap() << false;
    // With parameters, only the par children count: the unknown element and the loose text have to
    // be skipped. The type "int" turns the content "4" into a number, while the other parameter
    // keeps its reference unevaluated.
    QTest::newRow("parameters, no text")
        << "<graph id=\"g\" hasParameters=\"true\"><par id=\"t\">$P{title}</par><par id=\"n\" type=\"int\">4</par>"
           "<other/>text</graph>"
        << "none" << "" << "" << QVariantMap{{"t", QStringLiteral("$P{title}")}, {"n", 4}} << true;
}

void TestGraphItem::read()
{
    QFETCH(QString, element);
    QFETCH(QString, classID);
    QFETCH(QString, graphText);
    QFETCH(QString, text);
    QFETCH(QVariantMap, parameters);
    QFETCH(bool, dataDriven);

    PXReportDef def;
    // The label behind the graph shows whether the reader stopped at the graph's own end tag. If
    // it consumed too much or too little, the label would be lost or the item count would be off.
    const QList<PXReportItem *> items = readPageHeaderItems(def, element + QStringLiteral("<label id=\"after\"/>"));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1)->id(), QStringLiteral("after"));
    auto *graph = static_cast<PXReportGraphItem *>(items.first());
    QCOMPARE(graph->itemType(), int(PXReportItem::GraphType));
    QCOMPARE(graph->classID(), classID);
    QCOMPARE(graph->graphText(), graphText);
    QCOMPARE(graph->text(), text);
    QVariantMap actual;
    for (auto it = graph->itemData()->parameters.constBegin(); it != graph->itemData()->parameters.constEnd(); ++it)
        actual.insert(it.key(), it.value());
    QCOMPARE(actual, parameters);
    QCOMPARE(graph->isDataDriven(), dataDriven);
}

// The type id is tried before the class id. An empty string in the last column means that no
// renderer may be found.
void TestGraphItem::rendererLookup_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<QString>("found");

    QTest::newRow("type id first") << "<graph id=\"g\" typeId=\"7\" classID=\"bar\"/>" << QStringList{"7", "bar"} << "7";
    QTest::newRow("then class id") << "<graph id=\"g\" typeId=\"7\" classID=\"bar\"/>" << QStringList{"bar"} << "bar";
    // Without a typeId the lookup still asks for "0" first, so a renderer registered under "0"
    // wins over one registered under "none".
    QTest::newRow("no type id asks for 0") << "<graph id=\"g\"/>" << QStringList{"0", "none"} << "0";
    QTest::newRow("then the default class id") << "<graph id=\"g\"/>" << QStringList{"none"} << "none";
    QTest::newRow("nothing registered") << "<graph id=\"g\" classID=\"pie\"/>" << QStringList{"bar"} << "";
}

void TestGraphItem::rendererLookup()
{
    QFETCH(QString, element);
    QFETCH(QStringList, registered);
    QFETCH(QString, found);

    PXReportDef def;
    // Keeps the renderers by id so that the result can be compared by pointer, which shows exactly
    // which object was chosen.
    QHash<QString, BoxRenderer *> renderers;
    for (const QString &id : registered) {
        renderers.insert(id, new BoxRenderer);
        def.itemRenderers().insert(id, renderers.value(id));
    }
    auto *graph = static_cast<PXReportGraphItem *>(readSingleItem(def, element, PXReportItem::GraphType));
    QVERIFY(graph);
    QCOMPARE(graph->renderer(), found.isEmpty() ? nullptr : renderers.value(found));
    // The test owns the renderers; the definition was given plain pointers to them.
    qDeleteAll(renderers);
}

void TestGraphItem::paintsThroughTheRenderer_data()
{
    QTest::addColumn<int>("outputType");
    QTest::addColumn<bool>("paints");

    QTest::newRow("image") << int(PXReportOutput::ImageOutput) << true;
    QTest::newRow("null") << int(PXReportOutput::NullOutput) << false;
    QTest::newRow("text") << int(PXReportOutput::TextOutput) << false;
}

// Runs the same two records into each output type. The item is handed to the output in every case,
// but only the image output leads to a call of the renderer.
void TestGraphItem::paintsThroughTheRenderer()
{
    QFETCH(int, outputType);
    QFETCH(bool, paints);

    Run run;
    BoxRenderer renderer;
    // Without this wish the sources check below would have no id to expect.
    renderer.wantedSource = QStringLiteral("rows");
    run.report.reportDef()->itemRenderers().insert(QStringLiteral("bar"), &renderer);
    SectionHook<RecordingOutput> output(outputType, 254);
    QVERIFY2(run.run(QStringLiteral("<graph id=\"g\" classID=\"bar\" posX=\"5\" posY=\"2\" width=\"30\" height=\"10\">"
                                    "one;two</graph>"),
                     &output),
             qPrintable(run.report.lastErrorMsg()));
    // One paint per record, handed to the output every time.
    QCOMPARE(output.items.size(), 2);
    QCOMPARE(renderer.paints, paints ? 2 : 0);
    // The remaining checks look at recorded paints, and those lists are empty when the renderer
    // was not called.
    if (!paints)
        return;
    QCOMPARE(renderer.texts, QStringList({"one;two", "one;two"}));
    QCOMPARE(renderer.sources, QStringList({"rows", "rows"}));
    // The renderer has to draw in the very rectangle the output recorded, with no rounding or
    // shift in between.
    QCOMPARE(renderer.rects.first(), output.items.first().rect);
    // At 10 pixels per millimetre: 30 x 10 mm at (15, 12) mm on the page, for the first record.
    QCOMPARE(renderer.rects.first(), QRectF(150, 120, 300, 100));
    // One filled box has 300 x 100 = 30000 dark pixels, so the page must hold at least that many.
    QVERIFY(inkedPixels(output.page()) >= 300 * 100);
}

// No renderer is registered for "pie". Even with autoHeight the graph then keeps its defined 30 x
// 10 mm and is still passed to the output for both records, but the page stays blank.
void TestGraphItem::withoutRendererOnlyTakesItsPlace()
{
    Run run;
    SectionHook<RecordingOutput> output(PXReportOutput::ImageOutput, 254);
    QVERIFY(run.run(QStringLiteral("<graph id=\"g\" classID=\"pie\" autoHeight=\"true\" width=\"30\" height=\"10\"/>"),
                    &output));
    QCOMPARE(output.items.size(), 2);
    QCOMPARE(output.items.first().rect.size(), QSizeF(300, 100));
    QCOMPARE(run.state.size, QSizeF(30, 10));
    QCOMPARE(inkedPixels(output.page()), 0);
}

// The rows follow the order of preference. Later choices stay filled in where an earlier one has
// to win: in the first row 25 x 25 and 8 are on offer too, yet 20 x 15 is taken.
void TestGraphItem::autoHeight_data()
{
    QTest::addColumn<QSizeF>("withText");
    QTest::addColumn<QSizeF>("withoutText");
    QTest::addColumn<double>("height");
    QTest::addColumn<QSizeF>("expected");

    QTest::newRow("size for the text") << QSizeF(20, 15) << QSizeF(25, 25) << 8.0 << QSizeF(20, 15);
    QTest::newRow("size without text") << QSizeF() << QSizeF(25, 25) << 8.0 << QSizeF(25, 25);
    // A preferred height replaces the height only, so the width stays at the 30 from the element
    // and the result is 30 x 8.
    QTest::newRow("preferred height") << QSizeF() << QSizeF() << 8.0 << QSizeF(30, 8);
}

void TestGraphItem::autoHeight()
{
    QFETCH(QSizeF, withText);
    QFETCH(QSizeF, withoutText);
    QFETCH(double, height);
    QFETCH(QSizeF, expected);

    PXReportDef def;
    BoxRenderer renderer;
    renderer.withText = withText;
    renderer.withoutText = withoutText;
    renderer.preferredHeight = height;
    def.itemRenderers().insert(QStringLiteral("bar"), &renderer);
    auto *graph = static_cast<PXReportGraphItem *>(readSingleItem(
        def, QStringLiteral("<graph id=\"g\" classID=\"bar\" autoHeight=\"true\" width=\"30\" height=\"10\">t</graph>"),
        PXReportItem::GraphType));
    QVERIFY(graph);

    // A counting pass measures every time; a real output once.
    RecordingOutput counting(PXReportOutput::NullOutput);
    graph->adjustSizeToOutput(&counting);
    QCOMPARE(graph->currentSizeMM(), expected);
    // The flag has to stay false here, or the real output that follows would find the work marked
    // as done and skip its own measuring.
    QVERIFY(!graph->itemData()->adjusted);

    RecordingOutput real(PXReportOutput::ImageOutput);
    graph->adjustSizeToOutput(&real);
    QVERIFY(graph->itemData()->adjusted);
    // Changed after the first real measurement. If the item asked the renderer again it would
    // shrink to 1 x 1; the old size shows that the adjusted flag held it back.
    renderer.withText = renderer.withoutText = QSizeF(1, 1);
    graph->adjustSizeToOutput(&real);
    QCOMPARE(graph->currentSizeMM(), expected);
}

void TestGraphItem::evaluation()
{
    // Holds one graph element and the state expected after the second record. An empty parameter
    // map also stands for a graph that has no parameters at all.
    struct Case
    {
        const char *element;
        const char *graphText;
        QVariantMap parameters;
        double dynX;
    };
    const Case cases[] = {
        // A parameter holding a reference is evaluated for every record (from what the definition
        // says, not from the last record's text); a number stays a number.
        {"<graph id=\"g\" hasParameters=\"true\" dynPosX=\"$D{rows.x}\"><par id=\"t\">$P{title}: $D{rows.score}</par>"
         "<par id=\"n\" type=\"int\">4</par><par id=\"p\">plain</par></graph>",
         "", {{"t", QStringLiteral("Scores: s2")}, {"n", 4}, {"p", QStringLiteral("plain")}}, 5},
        // The data-source kind takes the value as its graph text.
        {"<graph id=\"g\" resource=\"datasource\" dynPosX=\"$D{rows.x}\">$D{rows.score}</graph>", "s2", {}, 5},
        // A static graph without parameters is never evaluated: not even its position.
        {"<graph id=\"g\" dynPosX=\"$D{rows.x}\">fixed</graph>", "fixed", {}, 0},
    };
    for (const Case &c : cases) {
        // A fresh report and output for each case, so that no state or recorded item carries over
        // from the case before.
        Run run;
        SectionHook<RecordingOutput> output(PXReportOutput::ImageOutput);
        QVERIFY(run.run(QString::fromLatin1(c.element), &output));
        QCOMPARE(run.state.graphText, QString::fromLatin1(c.graphText));
        QCOMPARE(run.state.parameters, c.parameters);
        // The type is checked separately because QVariant equality ignores differences between
        // number types: 4 and 4.0 compare equal. Where no parameters are expected, value() returns
        // an invalid QVariant, whose type is 0.
        QCOMPARE(run.state.parameters.value(QStringLiteral("n")).userType(),
                 c.parameters.isEmpty() ? 0 : int(QMetaType::Int));
        // The column x is 2 in the first record and 5 in the second, so 5 shows that the position
        // was evaluated again. The static graph gives 0, its untouched position, and not the -1
        // that State starts with.
        QCOMPARE(run.state.dynX, c.dynX);
    }
}

// The application object created here is needed for painting into images. The moc include has to
// follow the class, which is declared in this .cpp.
QTEST_MAIN(TestGraphItem)
#include "tst_graphitem.moc"
