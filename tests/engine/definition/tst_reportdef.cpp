/*
 * Checks what a report definition holds after being read, reread, cleared or filled by hand, and
 * which objects survive each step. Most tests wrap a fragment of XML with doc(), load it through
 * read() and then look at the definition's lists, lookups and object tree; the others call its
 * methods directly. Each test builds its own definitions, so the state they share is the installed
 * data source factory and the process-wide report path, which changes whenever a source is given a
 * file name. Ownership is the common thread: lists must not keep deleted objects, and kept sources
 * must stay the same objects.
 */
#include <QtTest>

#include <memory>

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportitem.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportdatasourcefactory.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

// Loads the text as a string source; the file name only supplies the folder for relative names and
// need not exist. Unlike a full run, nothing is cleared afterwards, so callers can inspect what
// was read. Source and reader end with this call, and the results must live in the definition
// alone.
bool read(PXReportDef *def, const QString &xml, const QString &fileName = QStringLiteral("reports/test.xml"))
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    source.setFileName(fileName);
    source.setReportDef(def);
    // Clears before reading, so a second read into the same definition replaces its sections. With
    // false, parameters and unit sources survive, which the tests on rereading and on parameters
    // rely on.
    def->clearForRun(false);
    PXReportXMLDefReader reader(def);
    return source.load(&reader);
}

QString doc(const QString &body)
{
    return QStringLiteral("<PXReport version=\"2.0\">") + body + QStringLiteral("</PXReport>");
}

// Every item the definition lists must belong to one of its sections.
QList<PXReportSection *> allSections(const PXReportDef &def)
{
    // Details and group sections come as lists. The other four are single pointers that are null
    // when the report has no such section, hence the check in the loop.
    QList<PXReportSection *> sections = def.details() + def.groupSections();
    for (PXReportSection *s : {def.pageHeader(), def.pageFooter(), def.reportHeader(), def.reportFooter()}) {
        if (s)
            sections << s;
    }
    return sections;
}

// Looks for the address only and never touches the item, so it can be asked about a pointer whose
// object may be gone. The cast is needed because the lists hold non-const pointers.
bool listed(const QList<PXReportSection *> &sections, const PXReportItem *item)
{
    for (const PXReportSection *s : sections) {
        if (s->items().contains(const_cast<PXReportItem *>(item)))
            return true;
    }
    return false;
}

} // namespace

class TestReportDef : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, so the factory is in place before a definition asks for a custom
    // source.
    void initTestCase() { UnitDataSourceFactory::install(); }
    void errorRecord_data();
    void errorRecord();
    void repeatedSingleSectionDropsOldItems_data();
    void repeatedSingleSectionDropsOldItems();
    void detailsAreNamedByPosition();
    void clearingKeepsUnitSourcesOnly();
    void keptSourceForgetsDeletedParent();
    void rereadReusesKeptUnitSource();
    void clearForRunKeepsParametersAndScripts();
    void addVariableKeepsFirstObject();
    void lookupsOfUnknownIds();
    void sourceCopyLoadsTheSameText();
    void sourceRefusesOtherSourceTypes();
    void reportFolderIsPerDefinition();
};

void TestReportDef::errorRecord_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("last");
    QTest::newRow("fresh") << QStringList() << false << "";
    QTest::newRow("one") << QStringList{"a"} << true << "a";
    QTest::newRow("last wins") << QStringList{"a", "b"} << true << "b";
    // An empty message resets the error state, yet the code given with it is still stored: after
    // "a" and "" the record holds no error and the code -2.
    QTest::newRow("empty clears") << QStringList{"a", ""} << false << "";
}

void TestReportDef::errorRecord()
{
    QFETCH(QStringList, messages);
    QFETCH(bool, isError);
    QFETCH(QString, last);
    PXReportDef def;
    int code = 0;
    // The code is lowered before each call, so the first message gets -1 and the second -2. With
    // no message it stays 0, which is also what a fresh record must report.
    for (const QString &message : messages)
        def.errorRecord()->setError(message, --code);
    QCOMPARE(def.errorRecord()->isError(), isError);
    QCOMPARE(def.errorRecord()->isOK(), !isError);
    QCOMPARE(def.errorRecord()->errorMessage(), last);
    QCOMPARE(def.errorRecord()->errorCode(), code);
}

void TestReportDef::repeatedSingleSectionDropsOldItems_data()
{
    // The XML gives no id, so the second column is the default name that the definition itself
    // assigns.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("id");
    QTest::newRow("pageheader") << "pageheader" << "PH";
    QTest::newRow("pagefooter") << "pagefooter" << "PF";
    QTest::newRow("reportheader") << "reportheader" << "RH";
    QTest::newRow("reportfooter") << "reportfooter" << "RF";
}

void TestReportDef::repeatedSingleSectionDropsOldItems()
{
    QFETCH(QString, element);
    QFETCH(QString, id);
    // The first section's items are deleted with it; neither list may keep them.
    PXReportDef def;
    // The element name is put into all four places by the one argument. The second element
    // replaces the first: of the heights 5 and 7 only 7 remains, and of the items old, oldImage
    // and new only the last.
    QVERIFY(read(&def, doc(QStringLiteral("<%1 height=\"5\"><field id=\"old\"/><image id=\"oldImage\" resource=\"param\"/></%1>"
                                          "<%1 height=\"7\"><field id=\"new\"/></%1>")
                               .arg(element))));
    const QList<PXReportSection *> sections = allSections(def);
    QCOMPARE(sections.size(), 1);
    QCOMPARE(sections.first()->id(), id);
    QCOMPARE(sections.first()->height(), 7.0);
    QCOMPARE(def.fieldItems().size(), 1);
    QCOMPARE(def.fieldItems().first()->id(), QStringLiteral("new"));
    // The new section holds a single field, so this one entry must be that field. A larger count
    // would mean that pointers to deleted items were left in the list.
    QCOMPARE(def.dataDrivenItems().size(), 1);
    for (const PXReportItem *item : def.dataDrivenItems())
        QVERIFY(listed(sections, item));
    for (const PXReportFieldItem *item : def.fieldItems())
        QVERIFY(listed(sections, item));
}

void TestReportDef::detailsAreNamedByPosition()
{
    PXReportDef def;
    // The default name counts positions from 1, including details renamed since: the third is
    // Detail3 although the second is called "named" and Detail2 was never kept.
    def.createDetail();
    def.createDetail()->setId(QStringLiteral("named"));
    def.createDetail();
    QStringList ids;
    for (const PXReportSection *detail : def.details())
        ids << detail->id();
    QCOMPARE(ids, QStringList({"Detail1", "named", "Detail3"}));
    QCOMPARE(def.details().at(2)->sectionType(), int(PXReportSection::Detail));

    // Both groups hang under the same detail and get their levels in the order of creation,
    // starting at 0.
    PXReportGroup *first = def.createGroup(def.details().first());
    PXReportGroup *second = def.createGroup(def.details().first());
    QCOMPARE(first->level(), qint16(0));
    QCOMPARE(second->level(), qint16(1));
    QCOMPARE(second->detail(), def.details().first());
}

void TestReportDef::clearingKeepsUnitSourcesOnly()
{
    PXReportDef def;
    QVERIFY(read(&def, doc(QStringLiteral("<datasources>"
                                          "<datasource id=\"sql\" type=\"sql\">SELECT 1</datasource>"
                                          "<datasource id=\"ErasureData\" type=\"custom\">SELECT 2</datasource>"
                                          "</datasources>"))));
    // A QPointer turns null when its object is deleted, so the test can see the deletion without
    // touching freed memory. No event loop runs in between, so the sources have to be deleted at
    // once, not later.
    QPointer<PXReportDataSource> sql = def.dataSource(QStringLiteral("sql"));
    QPointer<PXReportDataSource> unit = def.dataSource(QStringLiteral("ErasureData"));
    // True spares the custom source and deletes the SQL one; false, further down, deletes the
    // custom one as well.
    def.clearDataSources(true);
    QVERIFY(!sql);
    QVERIFY(unit);
    QCOMPARE(def.dataSources().keys(), QStringList({"ErasureData"}));
    def.clearDataSources(false);
    QVERIFY(!unit);
    QVERIFY(def.dataSources().isEmpty());
}

void TestReportDef::keptSourceForgetsDeletedParent()
{
    // A unit source hung under an SQL source must not keep pointing at it once the clearing
    // before the next run has deleted that source.
    PXReportDef def;
    QVERIFY(read(&def, doc(QStringLiteral("<datasources>"
                                          "<datasource id=\"lots\" type=\"sql\">SELECT 1</datasource>"
                                          "<datasource id=\"TestData\" type=\"custom\" openRole=\"child\" parentID=\"lots\">"
                                          "SELECT 2</datasource></datasources>"))));
    PXReportDataSource *unit = def.dataSource(QStringLiteral("TestData"));
    QCOMPARE(unit->parentSource(), def.dataSource(QStringLiteral("lots")));
    def.clearForRun(false);
    // Checked before the next line uses the pointer: the definition must still hold this very
    // object.
    QCOMPARE(def.dataSource(QStringLiteral("TestData")), unit);
    QVERIFY(!unit->parentSource());
}

void TestReportDef::rereadReusesKeptUnitSource()
{
    PXReportDef def;
    def.setConnectionValues(QStringLiteral("S1"), QByteArray("key"), QStringLiteral("conn"));
    // The line breaks and blanks around q are there to show that the specification is trimmed.
    const QString xml = doc(QStringLiteral("<datasources><datasource id=\"ErasureData\" type=\"custom\">\n q \n"
                                           "</datasource></datasources>"));
    QVERIFY(read(&def, xml));
    PXReportDataSource *first = def.dataSource(QStringLiteral("ErasureData"));
    QCOMPARE(first->specification(), QStringLiteral("q"));
    // This read clears the definition first, but the unit source outlives that. The reader then
    // has to find it by its id and fill it again instead of creating another.
    QVERIFY(read(&def, xml));
    QCOMPARE(def.dataSource(QStringLiteral("ErasureData")), first);
    // Searches the whole object tree, so a second source that was created but never listed would
    // be found too.
    QCOMPARE(def.findChildren<PXReportDataSource *>().size(), 1);
}

void TestReportDef::clearForRunKeepsParametersAndScripts()
{
    PXReportDef def;
    // Set before the read, so the parameter has to survive two clearings: the one inside read()
    // and the explicit one below.
    def.addParameter(QStringLiteral("UnitID"), 5);
    QVERIFY(read(&def, doc(QStringLiteral("<scripts><script id=\"s\">x</script></scripts>"
                                          "<variables><variable id=\"v\"/></variables>"
                                          "<pageheader><field id=\"f\"/></pageheader>"
                                          "<details><detail><groups><group id=\"g\"><groupheader/></group></groups></detail></details>"))));
    // Options and error record are set after the read, so only the clearing under test could
    // remove them.
    def.options().setReportName(QStringLiteral("kept"));
    def.errorRecord()->setError(QStringLiteral("kept"));
    def.clearForRun(false);
    QVERIFY(!def.pageHeader());
    QVERIFY(def.details().isEmpty());
    QVERIFY(def.groupSections().isEmpty());
    QVERIFY(def.variables().isEmpty());
    QVERIFY(def.fieldItems().isEmpty());
    QCOMPARE(def.parameterValue(QStringLiteral("UnitID")), QVariant(5));
    QCOMPARE(def.script(QStringLiteral("s")), QStringLiteral("x"));
    QCOMPARE(def.options().reportName(), QStringLiteral("kept"));
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("kept"));
    // Only sections the definition still holds are its children.
    QVERIFY(def.findChildren<PXReportSection *>().isEmpty());

    // True drops the parameters as well, which is the difference from the call above.
    def.clearForRun(true);
    QVERIFY(!def.parameterValue(QStringLiteral("UnitID")).isValid());
}

void TestReportDef::addVariableKeepsFirstObject()
{
    PXReportDef def;
    auto *first = new PXReportVariable;
    first->setName(QStringLiteral("v"));
    first->setFunction(PXReportVariable::Sum);
    def.addVariable(first);
    auto *second = new PXReportVariable;
    second->setName(QStringLiteral("v"));
    second->setFunction(PXReportVariable::Max);
    second->setExpression(QStringLiteral("$D{a.b}"));
    // The second variable has the same name, so its function and expression are copied into the
    // first: Sum becomes Max and the empty expression is filled. Pointers to the first object stay
    // valid, while second must not be used after this line.
    def.addVariable(second); // the definition takes it over and deletes it
    QCOMPARE(def.variables().size(), 1);
    QCOMPARE(def.variable(QStringLiteral("v")), first);
    QCOMPARE(first->function(), int(PXReportVariable::Max));
    QCOMPARE(first->expression(), QStringLiteral("$D{a.b}"));
}

// A lookup that finds nothing answers with an invalid value, a null pointer or an empty string and
// does not create an entry.
void TestReportDef::lookupsOfUnknownIds()
{
    PXReportDef def;
    QVERIFY(!def.parameterValue(QStringLiteral("nothing")).isValid());
    QVERIFY(!def.dataSource(QStringLiteral("nothing")));
    QVERIFY(!def.itemFunction(QStringLiteral("nothing")));
    QVERIFY(def.script(QStringLiteral("nothing")).isEmpty());
    // The factory itself must exist, which also makes the call on the next line possible; for an
    // id it does not know it returns null.
    QVERIFY(def.dataSourceFactory());
    QVERIFY(!def.dataSourceFactory()->createDataSource(QStringLiteral("anything"), &def));
}

void TestReportDef::sourceCopyLoadsTheSameText()
{
    PXReportSource original;
    original.setSourceType(PXReportSource::StringSource);
    original.setReportString(doc(QStringLiteral("<reportheader id=\"copied\"/>")));
    original.setFileName(QStringLiteral("/srv/formats/cert.xml"));
    PXReportSource copy;
    copy.copyFrom(original);
    // The free function gives the process-wide path: the folder of the file name set last, here
    // without cert.xml. The folder need not exist, since the text comes from the string.
    QCOMPARE(reportPath(), QStringLiteral("/srv/formats"));
    QCOMPARE(copy.fileName(), original.fileName());

    PXReportDef def;
    // Only the copy is given a definition, so the load succeeds only if type and text were both
    // copied.
    copy.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    QVERIFY(copy.load(&reader));
    QCOMPARE(def.reportHeader()->id(), QStringLiteral("copied"));
}

void TestReportDef::sourceRefusesOtherSourceTypes()
{
    PXReportDef def;
    // No source type is set, so the source keeps its default, the type 0 named in the message.
    // Having a report text does not help: the load is refused and the reason goes to the
    // definition's error record.
    PXReportSource source;
    source.setReportString(doc(QString()));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    QVERIFY(!source.load(&reader));
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("Report source type 0 is not supported."));
}

void TestReportDef::reportFolderIsPerDefinition()
{
    // Two definitions read from different folders each resolve their relative file names against
    // their own folder, whatever source set the process-wide path last.
    QTemporaryDir dir;
    const QString xml = doc(QStringLiteral("<datasources><datasource id=\"t\" type=\"txt\" source=\"file\">data.csv"
                                           "</datasource></datasources>"));
    PXReportDef first;
    QVERIFY(read(&first, xml, dir.path() + QStringLiteral("/a/first.xml")));
    PXReportDef second;
    QVERIFY(read(&second, xml, dir.path() + QStringLiteral("/b/second.xml")));
    // The second read has moved the process-wide path to folder b. The checks on the first
    // definition come after that on purpose: a name resolved against the shared path would now
    // give /b/data.csv instead of /a/data.csv.
    QCOMPARE(reportPath(), dir.path() + QStringLiteral("/b"));
    QCOMPARE(first.reportPath(), dir.path() + QStringLiteral("/a"));
    QCOMPARE(first.dataSource(QStringLiteral("t"))->fileName(), dir.path() + QStringLiteral("/a/data.csv"));
    QCOMPARE(second.dataSource(QStringLiteral("t"))->fileName(), dir.path() + QStringLiteral("/b/data.csv"));
}

QTEST_MAIN(TestReportDef)
#include "tst_reportdef.moc"
