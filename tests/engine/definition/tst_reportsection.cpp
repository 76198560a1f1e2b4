#include <QtTest>

#include "engine/items/pxreportlabelitem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"

class TestReportSection : public QObject
{
    Q_OBJECT

private slots:
    void freshSection();
    void snapping_data();
    void snapping();
    void takesItemsAndGroups();
};

void TestReportSection::freshSection()
{
    PXReportSection section;
    QCOMPARE(section.height(), 10.0);
    QCOMPARE(section.sectionType(), int(PXReportSection::NoType));
    QVERIFY(!section.autoHeight());
    QCOMPARE(section.gridStepX(), 6);
    QCOMPARE(section.gridStepY(), 6);
    QCOMPARE(section.breakRole(), int(PXReportSection::BreakSo));
    QCOMPARE(section.altBackRowColor(), QColor(220, 220, 220));
    QVERIFY(section.useDefaultAltBackRowColor());
    QCOMPARE(section.order(), -1);

    // The definition numbers its sections in creation order.
    PXReportDef def;
    PXReportSection *a = def.createReportHeader();
    PXReportSection *b = def.createDetail();
    QVERIFY(a->order() < b->order());
    QCOMPARE(b->parent(), &def);
}

void TestReportSection::snapping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("expected");
    QTest::newRow("8.9 down to 6") << 8.9 << true << 6.0;
    QTest::newRow("9.0 half stays lower") << 9.0 << true << 6.0;
    QTest::newRow("9.5 cut to 9 first") << 9.5 << true << 6.0;
    QTest::newRow("10 up to 12") << 10.0 << true << 12.0;
    QTest::newRow("-10 to -12") << -10.0 << true << -12.0;
    QTest::newRow("-9 half towards zero") << -9.0 << true << -6.0;
    QTest::newRow("exact multiple") << 18.0 << true << 18.0;
    QTest::newRow("off cuts only") << 8.9 << false << 8.0;
    QTest::newRow("off negative cuts towards zero") << -8.9 << false << -8.0;
    QTest::newRow("huge value saturates") << 1e300 << false << double(std::numeric_limits<int>::max());
}

void TestReportSection::snapping()
{
    QFETCH(double, value);
    QFETCH(bool, on);
    QFETCH(double, expected);
    PXReportSection section;
    section.setSnapHorizontally(on);
    section.setSnapVertically(on);
    QCOMPARE(section.snapX(value), expected);
    QCOMPARE(section.snapToGrid(QPointF(value, value)), QPointF(expected, expected));

    // Each axis has its own switch.
    section.setSnapVertically(!on);
    QCOMPARE(section.snapX(value), expected);
}

void TestReportSection::takesItemsAndGroups()
{
    // The section owns what it is given (the sanitizer build checks that nothing leaks).
    PXReportDef def;
    PXReportSection *detail = def.createDetail();
    auto *label = new PXReportLabelItem(PXReportItem::LabelType, &def);
    detail->addItem(label);
    QCOMPARE(label->section(), detail);
    QCOMPARE(detail->items().size(), 1);
    // The scene itself holds no items.
    QVERIFY(static_cast<QGraphicsScene *>(detail)->items().isEmpty());
    PXReportGroup *group = def.createGroup(detail);
    PXReportSection *header = def.createGroupHeader(group);
    QCOMPARE(group->header(), header);
    QCOMPARE(header->group(), group);
    QCOMPARE(detail->groups().size(), 1);
}

QTEST_MAIN(TestReportSection)
#include "tst_reportsection.moc"
