/*
 * Checks how a relation tree is built from a definition's data sources and how it then opens and
 * steps them. The cases fill a PXReportDef, hand its source list to build() on a root node, and
 * compare the resulting tree or the failure message. Stepping needs build() first and openAll()
 * second, since next() and previous() move within opened sources. The data lives in memory, except
 * for one case that reads a MariaDB table to run real SQL with the parent's key.
 */
#include <QtTest>

#include "engine/render/pxreportdatasourcerelation.h"
#include "engine/definition/pxreportdef.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/sqlitemstable.h"
#include "tests/support/testservices.h"

namespace {

// The tree as text with every node's children in id order: "A[C],B".
QString shape(const PXReportDataSourceRelation *node)
{
    QStringList parts;
    for (int i = 0; i < node->childCount(); ++i) {
        const PXReportDataSourceRelation *child = node->child(i);
        QString part = child->dataSource()->id();
        if (child->childCount() > 0)
            part += QLatin1Char('[') + shape(child) + QLatin1Char(']');
        parts.append(part);
    }
    // Sorting gives one comparable text whatever order the children were placed in: B and A[C]
    // become A[C],B. The text therefore says nothing about which child has index 0.
    parts.sort();
    return parts.join(QLatin1Char(','));
}

// Each row holds one key, the id followed by the row number from 0, so source A with two rows
// holds A0 and A1. The source shares the definition's error record, where a test can read why an
// open failed.
MemoryDataSource *addMemorySource(PXReportDef &def, const QString &id, int role, const QString &parentId,
                                  int rows = 2)
{
    QList<QVariantList> data;
    for (int i = 0; i < rows; ++i)
        data.append(QVariantList{QStringLiteral("%1%2").arg(id).arg(i)});
    auto *source = new MemoryDataSource(id, {QStringLiteral("key")}, data, &def);
    source->setOpenRole(role);
    source->setParentId(parentId);
    source->setErrorRecord(def.errorRecord());
    def.addDataSource(source);
    return source;
}

} // namespace

class TestDataSourceRelation : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void movingParentRefreshesChild();
    void firstChildIsTheOneThatMoves();
    void openFailureEndsOpenAll();
};

void TestDataSourceRelation::build_data()
{
    // "id:role:parent" with role b(egin), c(hild), g(roup), s(ub); a trailing "-" disables the source.
    QTest::addColumn<QStringList>("sources");
    // The tree is blank where a failure is expected and the message is blank where success is
    // expected. The message is a regular expression.
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("message");

    QTest::newRow("begin sources and a child") << QStringList{"A:b:", "B:b:", "C:c:A"} << "A[C],B" << "";
    // D and C are listed before their parents, so the result must not depend on the order in which
    // sources are added.
    QTest::newRow("grandchildren") << QStringList{"D:c:C", "C:c:A", "A:b:", "E:c:D"} << "A[C[D[E]]]" << "";
    QTest::newRow("group and sub sources stay outside") << QStringList{"A:b:", "G:g:A", "S:s:"} << "A" << "";
    // C names a parent that does not exist, yet there is no error: a disabled source is left out
    // before its parent matters.
    QTest::newRow("disabled sources stay outside") << QStringList{"A:b:", "B:b:-", "C:c:X-"} << "A" << "";
    QTest::newRow("parent id names no source")
        << QStringList{"A:b:", "C:c:X"} << "" << "Invalid child data source, \"X\" parent id not found";
    // G exists, so its id is found, but a group source has no place in the tree for C to hang on;
    // hence a different message from the case above.
    QTest::newRow("parent is a group source")
        << QStringList{"A:b:", "G:g:", "C:c:G"} << "" << "Could not open data source relation at data source C";
    QTest::newRow("parent is disabled")
        << QStringList{"A:b:-", "C:c:A"} << "" << "Could not open data source relation at data source C";
    // Two children of each other are never placed: the build fails instead of leaving them out.
    QTest::newRow("children of each other")
        << QStringList{"A:b:", "C:c:D", "D:c:C"} << "" << "Could not open data source relation at data source [CD]";
}

void TestDataSourceRelation::build()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, tree);
    QFETCH(QString, message);

    PXReportDef def;
    for (const QString &spec : sources) {
        QStringList parts = spec.split(QLatin1Char(':'));
        // The mark may follow the role or the parent, and it is removed below so that C:c:X- means
        // a disabled child of X. A spec needs both colons, or at(2) is out of range.
        const bool disabled = parts.at(2).endsWith(QLatin1Char('-')) || parts.at(1).endsWith(QLatin1Char('-'));
        parts[2].remove(QLatin1Char('-'));
        // The letter's position becomes the role number: b gives 0, c 1, g 2 and s 3. The letters
        // must stay in the order of the open roles.
        const int role = QStringLiteral("bcgs").indexOf(parts.at(1).at(0));
        addMemorySource(def, parts.at(0), role, parts.at(2))->setEnabled(!disabled);
    }
    PXReportDataSourceRelation root(nullptr);
    const bool built = root.build(def.dataSources());
    QCOMPARE(built, message.isEmpty());
    // The pattern is anchored at both ends; [CD] in it accepts either source of a cycle as the one
    // reported.
    if (built)
        QCOMPARE(shape(&root), tree);
    else
        QVERIFY2(QRegularExpression(QLatin1Char('^') + message + QLatin1Char('$')).match(root.message()).hasMatch(),
                 qPrintable(root.message()));
}

void TestDataSourceRelation::movingParentRefreshesChild()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *parent = items.addSource(QStringLiteral("parent"),
                                                 QStringLiteral("select distinct parent from Items order by parent"));
    // {ID} takes the key of the parent's current record: with 10 the child reads alpha and
    // O'Brien.
    PXReportDataSource *child = items.addSource(
        QStringLiteral("child"), QStringLiteral("select name from Items where parent = {ID} order by id"));
    child->setOpenRole(PXReportDataSource::OpenChild);
    child->setParentId(QStringLiteral("parent"));

    PXReportDataSourceRelation root(nullptr);
    root.setEvaluator(&items.evaluator());
    QVERIFY2(root.build(items.def().dataSources()), qPrintable(root.message()));
    QVERIFY2(root.openAll(), qPrintable(items.errorMessage()));

    // Next steps the child first; when it runs out, the parent moves and the child starts again
    // with the parent's new key.
    QStringList walked;
    // openAll leaves both sources on their first record, so a pair is read before the first step.
    // The limit of 10 ends the loop should next keep returning true; four pairs are expected.
    do {
        walked.append(parent->value(0).toString() + QLatin1Char('/') + child->value(0).toString());
    } while (root.next(parent) && walked.size() < 10);
    QCOMPARE(walked, (QStringList{"10/alpha", "10/O'Brien", "20/gamma \"g\"", "20/back\\slash"}));
    QCOMPARE(child->foreignKeyValue(), QStringLiteral("20"));

    // Previous steps the child back first.
    QVERIFY(root.previous(parent));
    QCOMPARE(parent->value(0).toString() + QLatin1Char('/') + child->value(0).toString(),
             QStringLiteral("20/gamma \"g\""));
    // A child is not moved through the root.
    QVERIFY(!root.next(child));
    QVERIFY(!root.next(nullptr));
}

void TestDataSourceRelation::firstChildIsTheOneThatMoves()
{
    PXReportDef def;
    MemoryDataSource *parent = addMemorySource(def, QStringLiteral("A"), PXReportDataSource::OpenBegin, QString(), 2);
    addMemorySource(def, QStringLiteral("C1"), PXReportDataSource::OpenChild, QStringLiteral("A"));
    addMemorySource(def, QStringLiteral("C2"), PXReportDataSource::OpenChild, QStringLiteral("A"));
    PXReportDataSourceRelation root(nullptr);
    QVERIFY(root.build(def.dataSources()));
    QCOMPARE(shape(&root), QStringLiteral("A[C1,C2]"));
    // Which child comes first follows the definition's table; give that one a single row.
    auto *first = static_cast<MemoryDataSource *>(root.child(0)->child(0)->dataSource());
    auto *second = static_cast<MemoryDataSource *>(root.child(0)->child(1)->dataSource());
    // One row leaves the first child nothing to step to, while the second could step twice. The
    // rows are replaced before openAll reads them.
    first->setRows({{QStringLiteral("only")}});
    second->setRows({{1}, {2}, {3}});
    QVERIFY(root.openAll());
    QCOMPARE(first->foreignKeyValue(), QStringLiteral("A0"));

    // The first child (index 0) cannot move, so the parent does; the second child never steps.
    QVERIFY(root.next(parent));
    QCOMPARE(parent->currentRow(), 1);
    QCOMPARE(first->foreignKeyValue(), QStringLiteral("A1"));
    // The parent holds just A0 and A1, so this step fails and leaves it on row 1.
    QVERIFY(!root.next(parent));
    QCOMPARE(parent->currentRow(), 1);
    QCOMPARE(second->nextCount(), 0);
}

void TestDataSourceRelation::openFailureEndsOpenAll()
{
    PXReportDef def;
    addMemorySource(def, QStringLiteral("A"), PXReportDataSource::OpenBegin, QString());
    MemoryDataSource *child = addMemorySource(def, QStringLiteral("C"), PXReportDataSource::OpenChild,
                                              QStringLiteral("A"));
    // build only arranges the nodes and still succeeds; the failure shows once openAll opens the
    // child.
    child->failOpen(1, QStringLiteral("no rows for you"));
    PXReportDataSourceRelation root(nullptr);
    QVERIFY(root.build(def.dataSources()));
    QVERIFY(!root.openAll());
    QCOMPARE(def.errorRecord()->errorMessage(), QStringLiteral("no rows for you"));
}

QTEST_GUILESS_MAIN(TestDataSourceRelation)
#include "tst_datasourcerelation.moc"
