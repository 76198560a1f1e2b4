/*
 * Loads report definitions into a PXReportDef and writes the model out as lines of text, so that a
 * change in how a definition is read shows up as a changed line. dump() goes from the options
 * through parameters, data sources, variables and scripts to the sections, and hands each section
 * to dumpSection(), which in turn hands its items to dumpItems(). The text must come out the same
 * on each run, so whatever is looked up by name is sorted first. A change to a format string here
 * makes the stored dumps out of date.
 */
#include <QtTest>

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportitem.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "unitsources/unitdatasourcefactory.h"

// Reads each fixture definition and compares a dump of the whole model with the expected dump next
// to it (<name>.dump). With PELORIN_WRITE_DUMPS=1 the dumps are written instead, for review.

namespace {

QString fixturePath(const QString &name)
{
    // PELORIN_FIXTURES_DIR has to be a string literal, since the compiler joins it to the text
    // next to it; the path in it needs no slash at the end.
    return QStringLiteral(PELORIN_FIXTURES_DIR "/reports/") + name;
}

QString number(double value)
{
    // Ten significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3, and 20.0 as 20.
    return QString::number(value, 'g', 10);
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first, or the one in a freshly made \n would be doubled. Line breaks have to
    // go because the comparison splits the dump at them.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString variant(const QVariant &value)
{
    // The type name keeps values apart that look the same: an int 5 gives int "5", a string gives
    // QString "5".
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(value.typeName()), quoted(value.toString()));
}

void dumpItems(QStringList &out, const PXReportSection *section, const QString &indent)
{
    for (const PXReportItem *item : section->items()) {
        const PXReportItemData *d = item->itemData();
        QString line = QStringLiteral("%1%2 %3 at %4,%5 size %6x%7 resource %8")
                           .arg(indent, item->tagName(), item->id(), number(d->position.x()), number(d->position.y()),
                                number(d->size.width()), number(d->size.height()))
                           .arg(d->resource);
        if (d->isTemplate)
            line += QStringLiteral(" template");
        if (d->hasDynamicPosition)
            line += QStringLiteral(" dynPos %1,%2").arg(quoted(d->dynPosX), quoted(d->dynPosY));
        if (!d->printWhen.isEmpty())
            line += QStringLiteral(" printWhen ") + quoted(d->printWhen);
        if (d->autoHeight)
            line += QStringLiteral(" autoHeight");
        if (d->pinToRight)
            line += QStringLiteral(" pinToRight");
        if (item->zValue() != 0)
            line += QStringLiteral(" z ") + number(item->zValue());
        out << line;
    }
}

void dumpSection(QStringList &out, const QString &label, const PXReportSection *section, const QString &indent)
{
    // A section that is not there still gets a line, so one that vanishes or turns up shows as a
    // changed line in its place.
    if (!section) {
        out << indent + label + QStringLiteral(" none");
        return;
    }
    QString line = QStringLiteral("%1%2 %3 <%4> type %5 height %6 breakRole %7")
                       .arg(indent, label, section->id(), section->tagName())
                       .arg(section->sectionType())
                       .arg(number(section->height()))
                       .arg(section->breakRole());
    if (section->orphanedTolerance() != 0)
        line += QStringLiteral(" tolerance ") + number(section->orphanedTolerance());
    if (section->autoHeight())
        line += QStringLiteral(" autoHeight");
    if (section->hideIfBlank())
        line += QStringLiteral(" hideIfBlank");
    if (section->startsOnNewPage())
        line += QStringLiteral(" startsOnNewPage");
    if (section->anchorToPageFooter())
        line += QStringLiteral(" anchorToPageFooter");
    // The colours count when the mode is not 0; a colour set along with mode 0 does not show in
    // the dump.
    if (section->altBackRowMode() != 0)
        line += QStringLiteral(" altRows %1 %2 default %3")
                    .arg(section->altBackRowMode())
                    .arg(section->altBackRowColor().name())
                    .arg(section->useDefaultAltBackRowColor());
    out << line;
    dumpItems(out, section, indent + QStringLiteral("  "));
}

QString dump(const PXReportDef &def)
{
    QStringList out;
    const PXReportOptions &o = def.options();
    out << QStringLiteral("report %1 kind %2").arg(quoted(o.reportName())).arg(o.reportKind());
    // arg() fills the lowest place numbers still open, one for each argument, so the calls have to
    // follow the order of the numbers: the page size id takes %1, then width and height take %2
    // and %3.
    out << QStringLiteral("options page %1 %2x%3 orientation %4 margins %5 %6 %7 %8")
               .arg(o.pageSizeId())
               .arg(number(o.pageWidth()), number(o.pageHeight()))
               .arg(o.orientation())
               .arg(number(o.topMargin()), number(o.bottomMargin()), number(o.leftMargin()), number(o.rightMargin()));
    out << QStringLiteral("options font %1 %2 weight %3 language %4 current %5 doublePass %6 labels %7x%8 %9")
               .arg(quoted(o.defaultFont().family()), number(o.defaultFont().pointSizeF()))
               .arg(o.defaultFont().weight())
               .arg(o.language(), o.currentLanguage())
               .arg(o.doublePass())
               .arg(o.labelColumnCount())
               .arg(o.labelRowCount())
               .arg(QStringLiteral("%1x%2").arg(number(o.labelSize().width()), number(o.labelSize().height())));

    // The list is reused for the data sources, variables and scripts below, and each time sorted,
    // as the order of keys() says nothing about the definition.
    QStringList names = def.parameters().keys();
    names.sort();
    for (const QString &name : names)
        out << QStringLiteral("parameter %1 = %2").arg(name, variant(def.parameterValue(name)));

    names = def.dataSources().keys();
    names.sort();
    for (const QString &id : names) {
        PXReportDataSource *s = def.dataSource(id);
        out << QStringLiteral("datasource %1 %2 type %3 kind %4 role %5 allowEmpty %6 enabled %7 key %8")
                   .arg(id, QString::fromLatin1(s->metaObject()->className()))
                   .arg(s->dataSourceType())
                   .arg(s->sourceKind())
                   .arg(s->openRole())
                   .arg(s->allowEmpty())
                   .arg(s->isEnabled())
                   .arg(s->primaryKeyColumn());
        // linked means that the source holds a pointer to its parent; a parent id with no source
        // behind it shows as unlinked.
        if (!s->parentId().isEmpty())
            out << QStringLiteral("  parent %1 %2").arg(s->parentId(), s->parentSource() ? QStringLiteral("linked")
                                                                                       : QStringLiteral("unlinked"));
        if (!s->briefDescription().isEmpty())
            out << QStringLiteral("  brief ") + quoted(s->briefDescription());
        if (!s->specification().isEmpty())
            out << QStringLiteral("  specification ") + quoted(s->specification());
        if (!s->rawFileName().isEmpty())
            out << QStringLiteral("  file ") + quoted(s->rawFileName());
    }

    names = def.variables().keys();
    names.sort();
    for (const QString &id : names) {
        const PXReportVariable *v = def.variable(id);
        // Count keeps its start value apart from the other functions, in initialCount(), so the
        // one that applies is printed.
        out << QStringLiteral("variable %1 %2 scope %3 start %4 expression %5")
                   .arg(id, PXReportVariable::functionName(v->function()))
                   .arg(v->scope())
                   .arg(number(v->function() == PXReportVariable::Count ? v->initialCount() : v->initialValue()))
                   .arg(quoted(v->expression()));
    }

    names = def.scripts().keys();
    names.sort();
    for (const QString &id : names)
        out << QStringLiteral("script %1 %2").arg(id, quoted(def.script(id)));

    dumpSection(out, QStringLiteral("pageheader"), def.pageHeader(), QString());
    dumpSection(out, QStringLiteral("reportheader"), def.reportHeader(), QString());
    for (const PXReportSection *detail : def.details()) {
        dumpSection(out, QStringLiteral("detail"), detail, QString());
        // Id and source are printed apart: an id with no source behind it shows as missing.
        out << QStringLiteral("  source %1 %2 second %3 pageBreak %4")
                   .arg(quoted(detail->dataSourceId()),
                        detail->dataSource() ? QStringLiteral("found") : QStringLiteral("missing"),
                        quoted(detail->dataSourceId2()), quoted(detail->pageBreakExpression()));
        for (const PXReportGroup *g : detail->groups()) {
            out << QStringLiteral("  group %1 level %2 expression %3 reset %4 reprint %5 newPage %6 pageBreak %7")
                       .arg(g->groupId())
                       .arg(g->level())
                       .arg(quoted(g->groupExpression()), quoted(g->resetVariables()))
                       .arg(g->reprintHeader())
                       .arg(g->startsOnNewPage())
                       .arg(quoted(g->pageBreakExpression()));
            dumpSection(out, QStringLiteral("header"), g->header(), QStringLiteral("    "));
            dumpSection(out, QStringLiteral("footer"), g->footer(), QStringLiteral("    "));
        }
    }
    dumpSection(out, QStringLiteral("reportfooter"), def.reportFooter(), QString());
    dumpSection(out, QStringLiteral("pagefooter"), def.pageFooter(), QString());

    // These two lists are kept by the definition next to its sections. Their ids are not sorted,
    // so the order in the lists is checked as well.
    QStringList ids;
    for (const PXReportFieldItem *item : def.fieldItems())
        ids << item->id();
    out << QStringLiteral("field items: ") + ids.join(QLatin1Char(' '));
    ids.clear();
    for (const PXReportItem *item : def.dataDrivenItems())
        ids << item->id();
    out << QStringLiteral("data-driven items: ") + ids.join(QLatin1Char(' '));
    // The closing line break gives an empty last entry when the test splits the text, in the
    // stored dump as in the new one.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

class TestDefinitionDump : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test, so the factory is in place when a definition
    // is read.
    void initTestCase() { UnitDataSourceFactory::install(); }
    void fixtures_data();
    void fixtures();
};

void TestDefinitionDump::fixtures_data()
{
    QTest::addColumn<QString>("name");
    // The name stands for two files, name.xml and name.dump; a new fixture needs both, and the
    // second can be written by the test itself.
    QTest::newRow("erasure certificate") << "erasure_certificate";
    QTest::newRow("test report") << "test_report";
    QTest::newRow("drive label") << "drive_label";
}

void TestDefinitionDump::fixtures()
{
    QFETCH(QString, name);
    QFile file(fixturePath(name + QStringLiteral(".xml")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV1"), QByteArray("key"), QStringLiteral("worker"));
    def.addParameter(QStringLiteral("UnitID"), 4711);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QString::fromUtf8(file.readAll()));
    source.setFileName(file.fileName());
    // Source and reader must share this def: load() fills it, and its error record holds the
    // message if loading fails.
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    QVERIFY2(source.load(&reader), qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(def.errorRecord()->isOK());

    const QString actual = dump(def);
    QFile expectedFile(fixturePath(name + QStringLiteral(".dump")));
    // A run that writes ends as skipped, not passed, as it has compared nothing.
    if (qEnvironmentVariableIntValue("PELORIN_WRITE_DUMPS") == 1) {
        QVERIFY(expectedFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        expectedFile.write(actual.toUtf8());
        QSKIP("dump written");
    }
    QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(expectedFile.fileName()));
    const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split(QLatin1Char('\n'));
    const QStringList lines = actual.split(QLatin1Char('\n'));
    // Stops at the shorter text, so the first line that differs is the one reported and not just a
    // count. The sizes come last and catch a dump that merely begins like the other.
    for (int i = 0; i < qMin(lines.size(), expected.size()); ++i)
        QCOMPARE(lines.at(i), expected.at(i));
    QCOMPARE(lines.size(), expected.size());
}

QTEST_MAIN(TestDefinitionDump)
#include "tst_definitiondump.moc"
