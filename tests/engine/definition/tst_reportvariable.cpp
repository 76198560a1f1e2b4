/*
 * Checks how a report variable folds a series of values into a count, sum, average, standard
 * deviation, minimum or maximum, and how values are taken out again and put back. Most of the
 * arithmetic stands in one table, whose rows replay lists of value and update mode on a new
 * variable. The accumulating tests keep one order of calls: function and initial value first, then
 * reset, which brings the state to its start, then the updates.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "engine/definition/pxreportvariable.h"

using Step = QPair<double, int>; // value, update mode
using Steps = QList<Step>;

class TestReportVariable : public QObject
{
    Q_OBJECT

private slots:
    void functionAndScopeNames_data();
    void functionAndScopeNames();
    void accumulates_data();
    void accumulates();
    void countHoldsIntegersOnceUpdated();
    void repeatLastTakesOutAndPutsBack();
    void setValueSetsDirectly();
    void copyTakesOverSettingsAndState();
    void extremeInitialValuesAreSafe();
};

// Names are matched whatever their case. An unknown function falls back to Count, and an unknown
// or empty scope to ReportScope.
void TestReportVariable::functionAndScopeNames_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<int>("expectedFunction");
    QTest::addColumn<int>("expectedScope");
    QTest::newRow("upper") << "SUM" << "PAGE" << int(PXReportVariable::Sum) << int(PXReportVariable::PageScope);
    QTest::newRow("lower average") << "average" << "group" << int(PXReportVariable::Average)
                                   << int(PXReportVariable::GroupScope);
    QTest::newRow("mixed") << "Std" << "Report" << int(PXReportVariable::Std) << int(PXReportVariable::ReportScope);
    QTest::newRow("min max") << "min" << "" << int(PXReportVariable::Min) << int(PXReportVariable::ReportScope);
    QTest::newRow("unknown is COUNT and REPORT") << "median" << "detail" << int(PXReportVariable::Count)
                                                 << int(PXReportVariable::ReportScope);
    QTest::newRow("max") << "MAX" << "PAGE" << int(PXReportVariable::Max) << int(PXReportVariable::PageScope);
}

void TestReportVariable::functionAndScopeNames()
{
    QFETCH(QString, function);
    QFETCH(QString, scope);
    QFETCH(int, expectedFunction);
    QFETCH(int, expectedScope);
    PXReportVariable v;
    // Both presets differ from the fallback values, so the row with unknown names passes only if
    // the setters really write Count and ReportScope and do not just leave the old setting.
    v.setFunction(PXReportVariable::Max);
    v.setScope(PXReportVariable::GroupScope);
    v.setFunctionByName(function);
    v.setScopeByName(scope);
    QCOMPARE(v.function(), expectedFunction);
    QCOMPARE(v.scope(), expectedScope);
}

void TestReportVariable::accumulates_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<double>("initValue");
    // Qt knows lists and pairs of registered types as metatypes, so Steps needs no declaration of
    // its own to be a column.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<double>("expected");

    // AddAndRemember also stores the value as the last one. Remove and Add leave that memory
    // alone, which is what lets repeatLast take a value out and put the same one back.
    const int add = PXReportVariable::AddAndRemember;
    const int remove = PXReportVariable::Remove;
    const int putBack = PXReportVariable::Add;

    QTest::newRow("count") << "COUNT" << 0.0 << Steps{{5, add}, {7, add}} << 2.0;
    // The start of 3.9 is cut to 3, and one row makes 4.
    QTest::newRow("count start is cut") << "COUNT" << 3.9 << Steps{{1, add}} << 4.0;
    QTest::newRow("count remove") << "COUNT" << 0.0 << Steps{{1, add}, {1, add}, {1, remove}} << 1.0;

    QTest::newRow("sum from initValue") << "SUM" << 10.0 << Steps{{1, add}, {2, add}, {3, add}} << 16.0;
    QTest::newRow("sum remove") << "SUM" << 10.0 << Steps{{1, add}, {2, add}, {3, add}, {3, remove}} << 13.0;
    QTest::newRow("sum put back") << "SUM" << 10.0 << Steps{{1, add}, {2, add}, {3, add}, {3, remove}, {3, putBack}}
                                  << 16.0;

    // The average divides a running sum by a counter: 2 and 4 give 6 / 2, and taking out the 4
    // leaves 2 / 1.
    QTest::newRow("average") << "AVERAGE" << 0.0 << Steps{{2, add}, {4, add}} << 3.0;
    QTest::newRow("average after removing") << "AVERAGE" << 0.0 << Steps{{2, add}, {4, add}, {4, remove}} << 2.0;
    // Both the sum and the counter start at initValue: 10 + 1 + 2 + 3 is 16, and 10 + 3 rows is
    // 13.
    QTest::newRow("average counter starts at initValue") << "AVERAGE" << 10.0 << Steps{{1, add}, {2, add}, {3, add}}
                                                         << 16.0 / 13.0;
    // Back at no rows the average shows its start value, never "nan".
    QTest::newRow("average back to zero rows") << "AVERAGE" << 0.0 << Steps{{5, add}, {5, remove}} << 0.0;
    // Sum and counter start at 2, and two removals of 1 bring both to 0. In place of 0 / 0 the
    // variable shows its start value, 2.
    QTest::newRow("average back to zero with start") << "AVERAGE" << 2.0 << Steps{{1, remove}, {1, remove}} << 2.0;

    // The mean is 5 and the squared distances add up to 32. Divided by all 8 values that is 4,
    // whose root is 2; dividing by 7, as for a sample, would give about 2.14.
    QTest::newRow("std population") << "STD" << 0.0
                                    << Steps{{2, add}, {4, add}, {4, add}, {4, add}, {5, add}, {5, add}, {7, add}, {9, add}}
                                    << 2.0;
    // The value handed over is not looked up: 100 is not in the list, yet the last entry, 3, goes.
    // The single 1 that stays has no deviation.
    QTest::newRow("std remove drops the last entry") << "STD" << 0.0 << Steps{{1, add}, {3, add}, {100, remove}} << 0.0;
    QTest::newRow("std remove on empty") << "STD" << 0.0 << Steps{{1, remove}} << 0.0;

    // MIN and MAX start from the first value they get; before it they show their start value.
    QTest::newRow("min before any value") << "MIN" << 0.0 << Steps{} << 0.0;
    QTest::newRow("min from first value") << "MIN" << 0.0 << Steps{{5, add}, {3, add}, {8, add}} << 3.0;
    // Starting the comparison from initValue would leave 1 here, a value that no record had.
    QTest::newRow("min above initValue") << "MIN" << 1.0 << Steps{{5, add}, {7, add}} << 5.0;
    QTest::newRow("max over negatives") << "MAX" << 0.0 << Steps{{-5, add}, {-3, add}} << -3.0;
    QTest::newRow("max before any value shows start") << "MAX" << 4.5 << Steps{} << 4.5;
    // A minimum or maximum keeps no list of its values, so removing the 9 leaves 9 standing.
    QTest::newRow("max put back changes nothing") << "MAX" << 0.0 << Steps{{4, add}, {9, add}, {9, remove}, {9, putBack}}
                                                  << 9.0;
    // Taking a value out must never add it.
    QTest::newRow("max remove adds nothing") << "MAX" << 0.0 << Steps{{4, add}, {10, remove}} << 4.0;
    // The removed -7 must not count as the first value either, or the minimum would stay at -7.
    QTest::newRow("min remove before any value") << "MIN" << 0.0 << Steps{{-7, remove}, {9, add}} << 9.0;
}

void TestReportVariable::accumulates()
{
    QFETCH(QString, function);
    QFETCH(double, initValue);
    QFETCH(Steps, steps);
    QFETCH(double, expected);

    PXReportVariable v;
    v.setFunctionByName(function);
    v.setInitialValue(initValue);
    v.reset();
    for (const Step &step : steps)
        v.update(step.first, step.second);

    const double value = v.value().toDouble();
    // Asked first, so that a division of zero by zero fails under its own message.
    QVERIFY2(!std::isnan(value), "value is not a number");
    QCOMPARE(value, expected);
    // The type is numeric for each function in the table, also in the rows that make no update at
    // all.
    QCOMPARE(v.dataType(), int(PXReportTypedValue::Num));
}

void TestReportVariable::countHoldsIntegersOnceUpdated()
{
    PXReportVariable v;
    v.setFunctionByName(QStringLiteral("COUNT"));
    v.reset();
    // After a reset the value is the initial value, a double. The first update replaces it with
    // the counter, an int, so the type changes with it.
    QCOMPARE(v.value().userType(), int(QMetaType::Double));
    QCOMPARE(v.value().toDouble(), 0.0);
    // COUNT counts rows and does not read the value, so text counts like a number. Without a mode
    // the update adds and remembers.
    v.update(QStringLiteral("any row"));
    QCOMPARE(v.value().userType(), int(QMetaType::Int));
    QCOMPARE(v.value().toInt(), 1);

    // A reset brings the start back, whatever happened before.
    v.setInitialValue(2);
    v.reset();
    QCOMPARE(v.counter(), 2);
    QCOMPARE(v.value().toDouble(), 2.0);
}

void TestReportVariable::repeatLastTakesOutAndPutsBack()
{
    PXReportVariable sum;
    sum.setFunctionByName(QStringLiteral("SUM"));
    sum.reset();
    sum.update(4);
    sum.update(6);
    QCOMPARE(sum.lastValue(), QVariant(6));
    // Works with the remembered 6: 10 - 6 leaves 4, and adding it again below returns to 10.
    sum.repeatLast(PXReportVariable::Remove);
    QCOMPARE(sum.value().toDouble(), 4.0);
    QCOMPARE(sum.lastValue(), QVariant(6)); // only mode 0 remembers
    sum.repeatLast(PXReportVariable::Add);
    QCOMPARE(sum.value().toDouble(), 10.0);

    PXReportVariable std;
    std.setFunctionByName(QStringLiteral("STD"));
    std.reset();
    std.update(1);
    std.update(3);
    std.repeatLast(PXReportVariable::Remove);
    // STD keeps its values in a list, so the removal shows there. With 1 and 3 back in it the mean
    // is 2 and both lie 1 away, hence the deviation of 1.
    QCOMPARE(std.values(), QList<double>{1});
    std.repeatLast(PXReportVariable::Add);
    QCOMPARE(std.values(), (QList<double>{1, 3}));
    QCOMPARE(std.value().toDouble(), 1.0);
}

void TestReportVariable::setValueSetsDirectly()
{
    // No function is set, so this also shows that a new variable counts. The set 7.8 is cut to 7,
    // and the next row makes 8 although its value is 0.
    PXReportVariable count;
    count.reset();
    count.setValue(7.8);
    QCOMPARE(count.value(), QVariant(7));
    count.update(0);
    QCOMPARE(count.value(), QVariant(8));

    PXReportVariable sum;
    sum.setFunctionByName(QStringLiteral("SUM"));
    sum.reset();
    sum.setValue(2.5);
    sum.update(1);
    QCOMPARE(sum.value().toDouble(), 3.5);

    // A value set on MIN is the one later values are compared with.
    PXReportVariable min;
    min.setFunctionByName(QStringLiteral("MIN"));
    min.reset();
    min.setValue(3);
    // Had setValue not counted as a first value, this 5 would become the minimum.
    min.update(5);
    QCOMPARE(min.value().toDouble(), 3.0);
}

void TestReportVariable::copyTakesOverSettingsAndState()
{
    PXReportVariable given;
    given.setName(QStringLiteral("total"));
    given.setFunctionByName(QStringLiteral("AVERAGE"));
    given.setScopeByName(QStringLiteral("PAGE"));
    given.setInitialValue(1.5);
    given.setExpression(QStringLiteral("$D{ds.price}"));
    given.reset();
    given.update(4);

    PXReportVariable existing;
    existing.setName(QStringLiteral("total"));
    // The target has nothing but its name, so whatever is compared below came over with the
    // assignment.
    existing = given;
    QCOMPARE(existing.id(), QStringLiteral("total"));
    QCOMPARE(existing.function(), int(PXReportVariable::Average));
    QCOMPARE(existing.scope(), int(PXReportVariable::PageScope));
    QCOMPARE(existing.initialValue(), 1.5);
    QCOMPARE(existing.expression(), QStringLiteral("$D{ds.price}"));
    // The counter starts at 1, cut from 1.5, and one update makes 2. The sum starts uncut: 1.5 + 4
    // is 5.5, and 5.5 / 2 gives 2.75.
    QCOMPARE(existing.counter(), 2);
    QCOMPARE(existing.value().toDouble(), 5.5 / 2);
    QCOMPARE(existing.lastValue(), QVariant(4));
}

void TestReportVariable::extremeInitialValuesAreSafe()
{
    // initValue comes from the document: a huge or non-numeric start must not overflow the counter.
    for (double init : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Nothing is compared in these loops: the twelve combinations only have to get through
        // their calls.
        for (const char *function : {"COUNT", "AVERAGE", "MIN"}) {
            PXReportVariable v;
            v.setFunctionByName(QLatin1String(function));
            v.setInitialValue(init);
            v.reset();
            // With a start of 1e300 the counter already stands at the largest int, so this is the
            // step where it could overflow.
            v.update(1);
            v.update(1, PXReportVariable::Remove);
        }
    }
    PXReportVariable count;
    count.setInitialValue(1e300);
    count.reset();
    QCOMPARE(count.counter(), std::numeric_limits<int>::max());
}

QTEST_MAIN(TestReportVariable)
#include "tst_reportvariable.moc"
