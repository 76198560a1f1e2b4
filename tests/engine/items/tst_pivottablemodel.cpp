/*
 * Feeds a pivot model a few row, column and value triples and reads the result back through Qt's
 * item model calls. Several tests share fill(), which picks the aggregation and then adds the same
 * four triples, so their expected numbers come from one small table; the key order test adds its
 * own values. The rest covers the model's edges: roles it does not serve, headers that add keys,
 * direct writes to a cell and indexes outside the keys.
 */
#include <QtTest>

#include "engine/items/pxreportpivottablemodel.h"

namespace {

struct Triple
{
    const char *row;
    const char *column;
    double value;
};

// (A, X) gets 2 and 4, (B, X) 3, (A, Y) 5; (B, Y) gets nothing.
const Triple Triples[] = {{"A", "X", 2}, {"B", "X", 3}, {"A", "Y", 5}, {"A", "X", 4}};

// QVERIFY returns from this helper only. The calling test is marked as failed but still runs on
// with the triples added so far.
void fill(PXReportPivotTableModel &model, int aggregation)
{
    model.setAggregation(aggregation);
    for (const Triple &t : Triples)
        QVERIFY(model.addValue(QString::fromLatin1(t.row), QString::fromLatin1(t.column), t.value));
}

} // namespace

class TestPivotTableModel : public QObject
{
    Q_OBJECT

private slots:
    void aggregation_data();
    void aggregation();
    void keysInFirstSeenOrder();
    void rolesOtherThanDisplayAndEdit();
    void setHeaderDataAddsKeys();
    void setDataResetsTheCount();
    void rangeTestsUpperBoundsOnly();
};

void TestPivotTableModel::aggregation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariantList>("cells"); // (A,X) (B,X) (A,Y) (B,Y)

    // Counts are ints while the other kinds give doubles, so the literals here must keep their
    // types for the userType() check.
    QTest::newRow("count") << 0 << QVariantList{2, 1, 1, 0};
    QTest::newRow("sum") << 1 << QVariantList{6.0, 3.0, 5.0, 0.0};
    // (A, X) averages to (2 + 4) / 2 = 3; the empty (B, Y) gives 0 rather than a division by zero.
    QTest::newRow("average") << 2 << QVariantList{3.0, 3.0, 5.0, 0.0};
    QTest::newRow("kind 3 keeps the sum") << 3 << QVariantList{6.0, 3.0, 5.0, 0.0};
    QTest::newRow("minimum") << 4 << QVariantList{2.0, 3.0, 5.0, 0.0};
    QTest::newRow("maximum") << 5 << QVariantList{4.0, 3.0, 5.0, 0.0};
    QTest::newRow("unknown kind sums") << 42 << QVariantList{6.0, 3.0, 5.0, 0.0};
}

void TestPivotTableModel::aggregation()
{
    QFETCH(int, kind);
    QFETCH(QVariantList, cells);

    PXReportPivotTableModel model;
    fill(model, kind);
    // The last cell is read through EditRole, the others through the default DisplayRole; both
    // must give the aggregate.
    const QVariantList actual{model.data(model.index(0, 0)), model.data(model.index(1, 0)),
                              model.data(model.index(0, 1)), model.data(model.index(1, 1), Qt::EditRole)};
    for (int i = 0; i < cells.size(); ++i) {
        // Variants of different number types can compare equal, 2 and 2.0 for example, so the type
        // is checked on its own.
        QCOMPARE(actual.at(i).userType(), cells.at(i).userType());
        QCOMPARE(actual.at(i), cells.at(i));
    }
}

void TestPivotTableModel::keysInFirstSeenOrder()
{
    PXReportPivotTableModel model;
    model.addValue(7, QStringLiteral("Y"), 1);
    model.addValue(QStringLiteral("7"), QStringLiteral("X"), 1);
    model.addValue(7, QStringLiteral("X"), 1);
    // Keys keep their types: the number 7 and the text "7" compare equal as variants, so they meet.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Vertical), QVariant(7));
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("Y")));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::EditRole), QVariant(QStringLiteral("X")));
    // Two values of 1 meet in this cell, one added under the text "7" and one under the number 7.
    QCOMPARE(model.data(model.index(0, 1)).toDouble(), 2.0);
    QVERIFY(!model.parent(model.index(0, 0)).isValid());
    // Sections past the keys read nothing rather than outside the lists.
    QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(-1, Qt::Vertical).isValid());
}

void TestPivotTableModel::rolesOtherThanDisplayAndEdit()
{
    PXReportPivotTableModel model;
    fill(model, 1);
    QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // Row 2 is past the two rows and reads an invalid variant, unlike QModelIndex(), which reads
    // 0.0.
    QVERIFY(!model.data(model.index(2, 0)).isValid());
    QVERIFY(!model.setData(model.index(0, 0), 1.0, Qt::ToolTipRole));
    QVERIFY(!model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Z"), Qt::ToolTipRole));
}

void TestPivotTableModel::setHeaderDataAddsKeys()
{
    PXReportPivotTableModel model;
    fill(model, 1);
    // An existing key is accepted without adding a column. The section number does not choose the
    // place: "Z", also set for section 0, is appended as column 2.
    QVERIFY(model.setHeaderData(0, Qt::Horizontal, QStringLiteral("X")));
    QCOMPARE(model.columnCount(), 2);
    QVERIFY(model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Z")));
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("X")));
    QCOMPARE(model.headerData(2, Qt::Horizontal), QVariant(QStringLiteral("Z")));
    QVERIFY(model.setHeaderData(9, Qt::Vertical, QStringLiteral("C"), Qt::DisplayRole));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 2)), QVariant(0.0));
}

void TestPivotTableModel::setDataResetsTheCount()
{
    PXReportPivotTableModel model;
    fill(model, 2);
    QVERIFY(model.setData(model.index(0, 0), 9.0));
    // The written value carries no count, so the average reads 0, while the sum still holds the 9.
    // Changing the aggregation afterwards rereads the stored cell without refilling the model.
    QCOMPARE(model.data(model.index(0, 0)), QVariant(0.0));
    model.setAggregation(1);
    QCOMPARE(model.data(model.index(0, 0)), QVariant(9.0));
    QVERIFY(!model.setData(model.index(2, 0), 1.0));
}

// An invalid index has row and column -1, which lie below both upper bounds.
void TestPivotTableModel::rangeTestsUpperBoundsOnly()
{
    PXReportPivotTableModel model;
    fill(model, 1);
    QVERIFY(model.isInRange(model.index(1, 1)));
    QVERIFY(!model.isInRange(model.index(2, 1)));
    QVERIFY(!model.isInRange(model.index(1, 2)));
    // The invalid index passes the test and reads an empty cell.
    QVERIFY(model.isInRange(QModelIndex()));
    QCOMPARE(model.data(QModelIndex()), QVariant(0.0));
}

// The model needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestPivotTableModel)
#include "tst_pivottablemodel.moc"
