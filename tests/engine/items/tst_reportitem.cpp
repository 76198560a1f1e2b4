/*
 * Reads report items from small XML fragments and checks what they hold and compute: type ids,
 * common attributes, resource kinds, sizes, output rectangles and font scaling. Most tests go
 * through readSingleItem() or readPageHeaderItems(), which fill a PXReportDef that the test also
 * inspects for the lists items are registered in. No layout pass runs here, so values such as the
 * adjusted size and the dynamic position are written straight into itemData() before the geometry
 * is asked for. The last tests cover the item functions called by updateValue() and the ownership
 * between parent and child items.
 */
#include <QtTest>

#include <memory>

#include "engine/items/pxreportitem.h"
#include "engine/items/pxreportitemfunction.h"
#include "engine/items/pxreportlabelitem.h"
#include "engine/items/pxreportrectitem.h"
#include "engine/outputs/pxreportnulloutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/itemreading.h"

namespace {

// Keeps the arguments of every call in order, so a test can compare whole lists and catch both a
// missing and a repeated call. The render context is ignored, which lets the test pass a null one.
class CountingFunction : public PXReportItemFunction
{
public:
    void update(PXReportItem *item, PXReportOutput *output, PXReportRenderContext *) override
    {
        items << item;
        outputs << output;
    }
    QList<PXReportItem *> items;
    QList<PXReportOutput *> outputs;
};

} // namespace

class TestReportItem : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void commonAttributes();
    void emptyAttributesAreIgnored();
    void resourceKinds_data();
    void resourceKinds();
    void currentSize_data();
    void currentSize();
    void outputRect_data();
    void outputRect();
    void fontScaling();
    void updateCallsRegisteredFunction();
    void parentOwnsItsChildren();
};

void TestReportItem::kinds_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("typeId");
    QTest::addColumn<bool>("rectGeometry");
    QTest::newRow("label") << "label" << 0x20001 << true;
    QTest::newRow("field") << "field" << 0x20002 << true;
    QTest::newRow("text") << "text" << 0x20003 << true;
    // The line is the one kind without rectangle geometry: its posX, posY, width and height are
    // not taken over.
    QTest::newRow("line") << "line" << 0x20004 << false;
    QTest::newRow("rectangle") << "rectangle" << 0x20005 << true;
    QTest::newRow("ellipse") << "ellipse" << 0x20006 << true;
    QTest::newRow("image") << "image" << 0x20007 << true;
    QTest::newRow("barcode") << "barcode" << 0x20008 << true;
    QTest::newRow("graph") << "graph" << 0x20009 << true;
    QTest::newRow("crosstab") << "crosstab" << 0x2000a << true;
    QTest::newRow("table") << "table" << 0x2000b << true;
}

void TestReportItem::kinds()
{
    QFETCH(QString, element);
    QFETCH(int, typeId);
    QFETCH(bool, rectGeometry);
    // Each kind consumes its element with whatever it holds; the label after it still reads.
    PXReportDef def;
    // Text and nested elements stand inside the item on purpose. A reader that stops before the
    // item's own end tag would leave the stream inside it, and the label after it would be lost or
    // read wrongly. Both %1 marks, in the start and the end tag, are filled by the one arg() call.
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<%1 id=\"it\" posX=\"3\" posY=\"4\" width=\"5\" height=\"6\">text<cell ct=\"1\"><par id=\"x\"/>"
                            "</cell></%1><label id=\"next\"/>")
                 .arg(element));
    QCOMPARE(items.size(), 2);
    PXReportItem *item = items.first();
    QCOMPARE(item->type(), typeId);
    QCOMPARE(item->itemType(), typeId);
    QCOMPARE(item->tagName(), element);
    // Reading must tie the item to its definition and to the section it was found in.
    QCOMPARE(item->reportDef(), &def);
    QCOMPARE(item->section(), def.pageHeader());
    QCOMPARE(item->id(), QStringLiteral("it"));
    QCOMPARE(item->hasRectGeometry(), rectGeometry);
    QCOMPARE(item->position(), rectGeometry ? QPointF(3, 4) : QPointF());
    QCOMPARE(item->size(), rectGeometry ? QSizeF(5, 6) : QSizeF(0, 0));
    QCOMPARE(items.at(1)->id(), QStringLiteral("next"));
    // Of these kinds only the field enters the definition's list of field items.
    QCOMPARE(def.fieldItems().size(), element == QLatin1String("field") ? 1 : 0);
}

void TestReportItem::commonAttributes()
{
    PXReportDef def;
    // Flags are given both as words and as digits: "true" and "1" switch on, "0" leaves off.
    PXReportItem *item = readSingleItem(
        def, QStringLiteral("<rectangle id=\"box\" typeId=\"12\" zValue=\"3\" printWhen=\"$P{a} = 1\" htmlOptions=\"h\""
                            " dynPosY=\"$D{s.y}\" dynWidth=\"$D{s.w}\" dynOffset=\"1\" description=\"d\" autoHeight=\"true\""
                            " zoneID=\"2\" canBreak=\"1\" pinToLeft=\"true\" pinToRight=\"0\" funcID=\"fn\""
                            " posX=\"10.5\" posY=\"20\" width=\"30\" height=\"40\"/>"));
    QVERIFY(item);
    const PXReportItemData *d = item->itemData();
    QCOMPARE(item->id(), QStringLiteral("box"));
    QCOMPARE(d->typeId, 12);
    QCOMPARE(item->zValue(), 3.0);
    QCOMPARE(d->printWhen, QStringLiteral("$P{a} = 1"));
    QCOMPARE(d->htmlOptions, QStringLiteral("h"));
    // One expression is enough to set the dynamic flag: only dynPosY is given, so dynPosX stays
    // empty while hasDynamicPosition is true. The width alone does the same for hasDynamicSize.
    QVERIFY(d->dynPosX.isEmpty());
    QCOMPARE(d->dynPosY, QStringLiteral("$D{s.y}"));
    QVERIFY(d->hasDynamicPosition);
    QVERIFY(d->hasDynamicSize);
    QVERIFY(d->dynOffset);
    QCOMPARE(d->description, QStringLiteral("d"));
    QVERIFY(d->autoHeight);
    QCOMPARE(d->zoneID, 2);
    QVERIFY(item->canBreak());
    QVERIFY(item->pinToLeft());
    QVERIFY(!item->pinToRight());
    QCOMPARE(d->funcID, QStringLiteral("fn"));
    QCOMPARE(item->position(), QPointF(10.5, 20));
    QCOMPARE(item->size(), QSizeF(30, 40));
    // Expressions in printWhen or in the dynamic attributes do not make an item data driven; see
    // resourceKinds() for what does.
    QVERIFY(!item->isDataDriven());
    QVERIFY(def.dataDrivenItems().isEmpty());

    // "%" as id gives a random name of five characters.
    PXReportDef other;
    PXReportItem *named = readSingleItem(other, QStringLiteral("<label id=\"%\"/>"));
    QVERIFY(named);
    // The name is random, so only its form can be checked; the anchors make sure that exactly five
    // characters are there.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z0-9]{5}$")).match(named->id()).hasMatch());
}

// An attribute that is present but empty must leave the default in place, just as if it were
// absent. An empty dynPosX in particular must not switch the item to a dynamic position, which
// would drop its fixed one.
void TestReportItem::emptyAttributesAreIgnored()
{
    PXReportDef def;
    PXReportItem *item = readSingleItem(def, QStringLiteral("<label id=\"\" zoneID=\"\" resource=\"\" autoHeight=\"\" dynPosX=\"\"/>"));
    QVERIFY(item);
    // The default id is the text "0", not an empty string.
    QCOMPARE(item->id(), QStringLiteral("0"));
    QCOMPARE(item->zoneID(), 0);
    QCOMPARE(item->resourceKind(), 0);
    QVERIFY(!item->itemData()->autoHeight);
    QVERIFY(!item->itemData()->hasDynamicPosition);
    QVERIFY(item->isPrintable());
    // (-1, -1) is the zone size before one is set, which keeps it apart from a real zone of size
    // 0.
    QCOMPARE(item->itemData()->zoneSize, QSizeF(-1, -1));
}

// The kind number alone does not tell how a resource behaves. "datasource" and "tdatasource" share
// kind 1 and differ in isTemplate, and "file" and "tfile" share kind 2 but only the second is data
// driven.
void TestReportItem::resourceKinds_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isTemplate");
    QTest::addColumn<bool>("dataDriven");
    QTest::newRow("static") << "static" << 0 << false << false;
    QTest::newRow("datasource") << "datasource" << 1 << false << true;
    QTest::newRow("file") << "file" << 2 << false << false;
    QTest::newRow("filefromds") << "filefromds" << 3 << false << true;
    QTest::newRow("param") << "param" << 4 << false << true;
    QTest::newRow("url") << "url" << 5 << false << false;
    QTest::newRow("urlfromds") << "urlfromds" << 6 << false << true;
    // Two names, "custom" and "internal", lead to the same kind 7.
    QTest::newRow("custom") << "custom" << 7 << false << false;
    QTest::newRow("internal") << "internal" << 7 << false << false;
    QTest::newRow("var") << "var" << 8 << false << false;
    QTest::newRow("sysvar") << "sysvar" << 9 << false << false;
    QTest::newRow("exp") << "exp" << 10 << false << false;
    // The template names are data driven in each of these rows, even where the plain name is not,
    // as with "tfile".
    QTest::newRow("tpl") << "tpl" << 11 << true << true;
    QTest::newRow("tdatasource") << "tdatasource" << 1 << true << true;
    QTest::newRow("tfile") << "tfile" << 2 << true << true;
    QTest::newRow("tfilefromds") << "tfilefromds" << 3 << true << true;
    // The names are matched with their case: "Param" is not "param", so the kind stays at its
    // initial 0.
    QTest::newRow("unknown keeps the kind") << "Param" << 0 << false << false;
}

void TestReportItem::resourceKinds()
{
    QFETCH(QString, resource);
    QFETCH(int, kind);
    QFETCH(bool, isTemplate);
    QFETCH(bool, dataDriven);
    PXReportDef def;
    PXReportItem *item = readSingleItem(def, QStringLiteral("<image resource=\"%1\"/>").arg(resource));
    QVERIFY(item);
    QCOMPARE(item->resourceKind(), kind);
    QCOMPARE(item->itemData()->isTemplate, isTemplate);
    QCOMPARE(item->isDataDriven(), dataDriven);
    // The item's own flag and the definition's list must agree; a data driven item is entered
    // there once.
    QCOMPARE(def.dataDrivenItems().size(), dataDriven ? 1 : 0);
}

void TestReportItem::currentSize_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QSizeF>("dynamicSize");
    QTest::addColumn<QSizeF>("expected");
    // Size 30 x 40; the adjusted size 30 x 55.
    QTest::newRow("plain") << "" << QSizeF(7, 7) << QSizeF(30, 40);
    QTest::newRow("autoHeight takes the adjusted size") << "autoHeight=\"1\"" << QSizeF(0, 0) << QSizeF(30, 55);
    QTest::newRow("pinToRight takes the adjusted size") << "pinToRight=\"1\"" << QSizeF(0, 0) << QSizeF(30, 55);
    // The text "w" is never evaluated here. It only marks the width as dynamic, and the value
    // comes from the dynamicSize the test sets. Without such an attribute the dynamic size is
    // ignored, as the 7 x 7 of the first row shows.
    QTest::newRow("dynamic width replaces") << "dynWidth=\"w\"" << QSizeF(12, 0) << QSizeF(12, 40);
    // A replacing size must be positive: both the 0 and the -3 leave the defined 30 x 40.
    QTest::newRow("dynamic width 0 keeps") << "dynWidth=\"w\"" << QSizeF(0, -3) << QSizeF(30, 40);
    // As an offset the dynamic size is added, and negative values count too: 30 + 5 = 35 and 40 -
    // 3 = 37. The height changes although only dynWidth is given.
    QTest::newRow("dynOffset adds") << "dynWidth=\"w\" dynOffset=\"1\"" << QSizeF(5, -3) << QSizeF(35, 37);
}

void TestReportItem::currentSize()
{
    QFETCH(QString, flags);
    QFETCH(QSizeF, dynamicSize);
    QFETCH(QSizeF, expected);
    PXReportDef def;
    PXReportItem *item = readSingleItem(def, QStringLiteral("<rectangle width=\"30\" height=\"40\" %1/>").arg(flags));
    QVERIFY(item);
    // Stands in for the result of measuring the content, which differs from the defined height so
    // that the two can be told apart.
    item->itemData()->adjustedSize = QSizeF(30, 55);
    item->itemData()->dynamicSize = dynamicSize;
    QCOMPARE(item->currentSizeMM(), expected);
}

void TestReportItem::outputRect_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QPointF>("dynamicPosition");
    QTest::addColumn<QRectF>("expected");
    // 254 dpi: 10 pixels per millimetre; the section is painted at (5, 100) mm.
    QTest::newRow("plain") << "posX=\"2\" posY=\"3\" width=\"4\" height=\"5\"" << QPointF() << QRectF(70, 1030, 40, 50);
    // Left is (5 + 2.04) * 10 = 70.4, which rounds to 70; top is (100 + 3.05) * 10 = 1030.5, which
    // rounds up to 1031. The width of 40.4 becomes 40.
    QTest::newRow("rounded to pixels") << "posX=\"2.04\" posY=\"3.05\" width=\"4.04\" height=\"5\"" << QPointF()
                                       << QRectF(70, 1031, 40, 50);
    // A dynamic position replaces both coordinates, not just the one with an expression: x becomes
    // 0, giving 5 * 10 = 50, and y gives (100 + 7) * 10 = 1070.
    QTest::newRow("dynamic y only leaves x at 0") << "posX=\"2\" posY=\"3\" width=\"4\" height=\"5\" dynPosY=\"y\""
                                                  << QPointF(0, 7) << QRectF(50, 1070, 40, 50);
    // The dynamic position is added to the fixed one: (5 + 2 + 1) * 10 = 80 and (100 + 3 + 1) * 10
    // = 1040.
    QTest::newRow("dynOffset moves") << "posX=\"2\" posY=\"3\" width=\"4\" height=\"5\" dynPosX=\"x\" dynOffset=\"1\""
                                     << QPointF(1, 1) << QRectF(80, 1040, 40, 50);
    // The right edge stays at (5 + 2 + 4) * 10 = 110 while the left one moves to 50, so the width
    // grows from 40 to 60.
    QTest::newRow("pinToLeft starts at the origin") << "posX=\"2\" posY=\"3\" width=\"4\" height=\"5\" pinToLeft=\"1\""
                                                    << QPointF() << QRectF(50, 1030, 60, 50);
    // Page 210 mm less the right margin of 20 mm.
    QTest::newRow("pinToRight ends at the margin") << "posX=\"2\" posY=\"3\" width=\"4\" height=\"5\" pinToRight=\"1\""
                                                   << QPointF() << QRectF(70, 1030, 1830, 50);
}

void TestReportItem::outputRect()
{
    QFETCH(QString, attributes);
    QFETCH(QPointF, dynamicPosition);
    QFETCH(QRectF, expected);
    PXReportDef def;
    PXReportItem *item = readSingleItem(def, QStringLiteral("<rectangle %1/>").arg(attributes));
    QVERIFY(item);
    item->itemData()->dynamicPosition = dynamicPosition;
    // The pinned kinds grow to their content; here the content is the defined size.
    item->itemData()->adjustedSize = item->size();
    PXReportNullOutput output(nullptr);
    output.scale().setDpi(254);
    // The second argument is the section's origin in millimetres; the result is in device pixels.
    QCOMPARE(item->outputRect(&output, QPointF(5, 100)), expected);
}

void TestReportItem::fontScaling()
{
    // Fixes the screen resolution, so that the factor does not depend on the machine running the
    // test. The value is shared by the process, hence the reset to 0 at the end.
    setScreenResolution(96);
    PXReportDef def;
    PXReportItem *item = readSingleItem(def, QStringLiteral("<label/>"));
    QVERIFY(item);
    PXReportNullOutput output(nullptr);
    output.scale().setDpi(1200);
    QFont font(QStringLiteral("Arial"), 10);
    item->scaleFontForOutput(font, &output);
    QCOMPARE(font.pointSizeF(), 10.0);
    // Only a preview (type 0) scales its fonts.
    output.setOutputType(PXReportOutput::PreviewOutput);
    item->scaleFontForOutput(font, &output);
    // 1200 dpi over 96 dpi is a factor of 12.5, which turns 10 points into 125.
    QCOMPARE(font.pointSizeF(), 125.0);
    setScreenResolution(0);
}

void TestReportItem::updateCallsRegisteredFunction()
{
    PXReportDef def;
    CountingFunction function;
    // The map holds a plain pointer to the local object, so the function has to live for as long
    // as items are updated.
    def.itemFunctions().insert(QStringLiteral("fn"), &function);
    // The three labels cover a registered name, a name nobody registered and no name at all. The
    // last two must pass through updateValue() without a call.
    const QList<PXReportItem *> items = readPageHeaderItems(def, QStringLiteral("<label funcID=\"fn\"/><label funcID=\"other\"/><label/>"));
    QCOMPARE(items.size(), 3);
    PXReportNullOutput output(nullptr);
    for (PXReportItem *item : items)
        item->updateValue(&output, nullptr);
    // Comparing the whole list also proves that the function ran just once.
    QCOMPARE(function.items, QList<PXReportItem *>({items.first()}));
    QCOMPARE(function.outputs, QList<PXReportOutput *>({&output}));
}

void TestReportItem::parentOwnsItsChildren()
{
    // A child goes with its parent; one deleted first leaves its parent's list (the sanitizer
    // build sees a double delete or a leak).
    PXReportDef def;
    // These items are built directly and not read into a section, so the test itself has to delete
    // the tree.
    auto *parent = new PXReportRectItem(&def);
    auto *first = new PXReportLabelItem(PXReportItem::LabelType, &def, parent);
    auto *second = new PXReportLabelItem(PXReportItem::LabelType, &def, parent);
    auto *grandChild = new PXReportRectItem(&def, second);
    // Children are listed in the order of their construction.
    QCOMPARE(parent->childItems(), (QList<PXReportItem *>{first, second}));
    QCOMPARE(second->parentItem(), parent);
    QCOMPARE(grandChild->parentItem(), second);
    QVERIFY(!parent->parentItem());
    delete first;
    QCOMPARE(parent->childItems(), QList<PXReportItem *>{second});
    // Takes the second label along, and through it the grandchild. The first label is already off
    // the list, so it is not deleted again.
    delete parent;
}

// Fonts need a GUI application, which this macro creates.
QTEST_MAIN(TestReportItem)
#include "tst_reportitem.moc"
