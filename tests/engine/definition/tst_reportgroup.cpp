/*
 * Checks how a report group cuts a stream of values into runs of equal values and remembers the
 * rows of the current run and the one before it. Every test function, and every data row of one,
 * starts from its own definition, detail and string-list data source. The tests write a row number
 * straight into the data source and then pass a value to the group. The group reads the row
 * through its detail's source, so the row has to be set before the update.
 */
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/datasources/pxreportstringlistdatasource.h"

// A group on a real detail whose data source stands on the rows the director would move it to.
class TestReportGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshGroup();
    void tracksRuns_data();
    void tracksRuns();
    void resetStartsANewRunButKeepsRows();
    void constantExpression_data();
    void constantExpression();
    void levelsFollowTheDetailsGroups();

private:
    PXReportDef *m_def = nullptr;
    PXReportSection *m_detail = nullptr;
    PXReportDataSource *m_source = nullptr;
};

void TestReportGroup::init()
{
    m_def = new PXReportDef;
    m_detail = m_def->createDetail();
    m_source = new PXReportStringListDataSource(m_def);
    m_source->setId(QStringLiteral("units"));
    m_def->addDataSource(m_source);
    m_detail->setDataSource(m_source);
}

void TestReportGroup::cleanup()
{
    // The detail and source pointers keep their old values until init() assigns new ones, so
    // nothing may use them in between. Groups built on the stack of a test are gone by now and do
    // not outlive their detail.
    delete m_def;
    m_def = nullptr;
}

void TestReportGroup::freshGroup()
{
    PXReportGroup group(m_detail, 0);
    QVERIFY(group.isChanged());
    // The placeholder is not empty, so even an empty first value differs from it and starts a run.
    QCOMPARE(group.currentValue(), QStringLiteral("**CC**"));
    QCOMPARE(group.count(), 0);
    QCOMPARE(group.startRow(), -1);
    QCOMPARE(group.lastRow(), -1);
    QCOMPARE(group.previousStartRow(), -1);
    QVERIFY(!group.startsOnNewPage());
    QVERIFY(!group.reprintHeader());
    QVERIFY(!group.headerPrinted());
    QVERIFY(!group.header());
    QVERIFY(!group.footer());
    QCOMPARE(group.detail(), m_detail);
}

void TestReportGroup::tracksRuns_data()
{
    QTest::addColumn<QStringList>("values");       // one per row, rows numbered from 0
    QTest::addColumn<QList<bool>>("changed");      // after each update
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("runValue");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<QString>("previousRunValue");
    QTest::addColumn<QString>("previousLastValue");
    QTest::addColumn<int>("previousStartRow");
    QTest::addColumn<int>("previousLastRow");

    // Row 1 repeats A, which makes count 2 and lastRow 1. At row 2, B hands start 0 and last 1 to
    // the previous run, sets startRow to 2 and count to 1. lastRow stays 1, because only a
    // repeated value moves it, not the start of a run.
    QTest::newRow("A A B") << QStringList{"A", "A", "B"} << QList<bool>{true, false, true} << 1 << "B" << 2 << 1
                           << "A" << "A" << 0 << 1;
    QTest::newRow("first update of an empty value starts a run") << QStringList{""} << QList<bool>{true} << 1 << ""
                                                                 << 0 << -1 << "" << "" << -1 << -1;
    QTest::newRow("long run") << QStringList{"x", "x", "x", "x"} << QList<bool>{true, false, false, false} << 4 << "x"
                              << 0 << 3 << "" << "" << -1 << -1;
    // Berlin lasts a single row and is never repeated, so it becomes the previous run with an
    // empty last value and last row -1.
    QTest::newRow("exact comparison") << QStringList{"Berlin", "berlin", "berlin"} << QList<bool>{true, true, false}
                                      << 2 << "berlin" << 1 << 2 << "Berlin" << "" << 0 << -1;
    // Only one run back is remembered: at value 3 the previous run is 2 on rows 1 to 2, and
    // nothing of value 1 remains.
    QTest::newRow("three runs") << QStringList{"1", "2", "2", "3"} << QList<bool>{true, true, false, true} << 1 << "3"
                                << 3 << 2 << "2" << "2" << 1 << 2;
}

void TestReportGroup::tracksRuns()
{
    QFETCH(QStringList, values);
    QFETCH(QList<bool>, changed);

    PXReportGroup group(m_detail, 0);
    for (int row = 0; row < values.size(); ++row) {
        m_source->currentRowRef() = row;
        group.update(values.at(row));
        // Checked inside the loop because the flag describes the latest update only.
        QCOMPARE(group.isChanged(), changed.at(row));
        QCOMPARE(group.currentValue(), values.at(row));
    }
    QTEST(group.count(), "count");
    QTEST(group.runValue(), "runValue");
    QTEST(group.startRow(), "startRow");
    QTEST(group.lastRow(), "lastRow");
    QTEST(group.previousRunValue(), "previousRunValue");
    QTEST(group.previousLastValue(), "previousLastValue");
    QTEST(group.previousStartRow(), "previousStartRow");
    QTEST(group.previousLastRow(), "previousLastRow");
}

void TestReportGroup::resetStartsANewRunButKeepsRows()
{
    PXReportGroup group(m_detail, 0);
    m_source->currentRowRef() = 4;
    group.update(QStringLiteral("A"));
    m_source->currentRowRef() = 5;
    group.update(QStringLiteral("A"));
    QCOMPARE(group.count(), 2);

    // Values and count are cleared, but rows 4 and 5 stay, so the next run can still hand on 4 as
    // its previous start row.
    group.reset();
    QVERIFY(group.isChanged());
    QCOMPARE(group.currentValue(), QStringLiteral("**CC**"));
    QCOMPARE(group.count(), 0);
    QVERIFY(group.runValue().isEmpty());
    QVERIFY(group.lastValue().isEmpty());
    QCOMPARE(group.startRow(), 4);
    QCOMPARE(group.lastRow(), 5);

    // The same value as before the reset begins a new run.
    m_source->currentRowRef() = 0;
    group.update(QStringLiteral("A"));
    QVERIFY(group.isChanged());
    QCOMPARE(group.previousStartRow(), 4);
    QCOMPARE(group.startRow(), 0);
}

void TestReportGroup::constantExpression_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("stored");
    // Only the exact text 0 is swapped for the marker.
    QTest::newRow("zero is a constant") << "0" << "%CONST";
    QTest::newRow("column") << "$D{units.LotID}" << "$D{units.LotID}";
    QTest::newRow("zero in a text is no constant") << "00" << "00";
    QTest::newRow("empty") << "" << "";
}

void TestReportGroup::constantExpression()
{
    QFETCH(QString, expression);
    QFETCH(QString, stored);
    PXReportGroup group(m_detail, 0);
    group.setGroupExpression(expression);
    QCOMPARE(group.groupExpression(), stored);
}

void TestReportGroup::levelsFollowTheDetailsGroups()
{
    PXReportGroup *first = m_def->createGroup(m_detail);
    PXReportGroup *second = m_def->createGroup(m_detail);
    // The level is the group's place in its detail's list, counted from 0. QCOMPARE wants both
    // sides to have the same type, hence the casts.
    QCOMPARE(first->level(), qint16(0));
    QCOMPARE(second->level(), qint16(1));
    QCOMPARE(second->detail(), m_detail);
    QCOMPARE(m_detail->groups(), (QList<PXReportGroup *>{first, second}));

    // A detail without a data source gives no row.
    PXReportSection *other = m_def->createDetail();
    PXReportGroup *lone = m_def->createGroup(other);
    lone->update(QStringLiteral("v"));
    QCOMPARE(lone->startRow(), -1);
}

// Q_OBJECT is used in a .cpp file here, so the moc output has to be included below.
QTEST_MAIN(TestReportGroup)
#include "tst_reportgroup.moc"
