/*
 * Checks how report options are filled from the XML of a report definition, and what the static
 * lookups for page sizes and report kinds return. Most tests wrap a fragment in an options
 * element, run it through the definition reader and compare the getters of the returned copy; a
 * few call the setters or lookups directly. Child elements take effect in document order, so many
 * cases turn on sequence: a page size before or after an orientation, or a second language, font
 * style or list. Other cases pin down what unusual input gives, such as unknown names, empty text
 * or words in place of numbers.
 */
#include <QtTest>

#include <functional>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportxmldefreader.h"

namespace {

// Reads a definition whose root holds the given children, as the agent would, and returns its options.
PXReportOptions readOptions(const QString &children, bool *ok = nullptr)
{
    PXReportDef def;
    PXReportXMLDefReader reader(&def);
    // The fragment is inserted as raw XML, so a caller whose text contains markup has to wrap it
    // in CDATA or escape it.
    const bool read = reader.read(nullptr, QStringLiteral("<PXReport version=\"2.0\">%1</PXReport>").arg(children));
    // Without the pointer a failed read leaves only a warning and the options are returned as they
    // stand, so it is up to the caller's comparisons to show the failure.
    if (ok)
        *ok = read;
    else if (!read)
        qWarning() << "reading failed:" << reader.errorString();
    // Returned by value, because the definition that holds the options ends with this function.
    return def.options();
}

PXReportOptions readOptionsElement(const QString &content)
{
    return readOptions(QStringLiteral("<options>%1</options>").arg(content));
}

} // namespace

class TestReportOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void pageSizeTable_data();
    void pageSizeTable();
    void pageSizeLookUps();
    void pageSetup_data();
    void pageSetup();
    void setPageSizeByIdAndOrientation();
    void languages_data();
    void languages();
    void defaultFont_data();
    void defaultFont();
    void switches_data();
    void switches();
    void numbersTextsAndLists();
    void colours_data();
    void colours();
    void doublePassIsResetByEveryOptionsElement();
    void unknownChildrenAreSkippedWithTheirContent();
    void reportKindByName_data();
    void reportKindByName();
};

void TestReportOptions::defaults()
{
    const PXReportOptions o;
    QCOMPARE(o.pageSizeId(), 0);
    QCOMPARE(o.orientation(), 0);
    QCOMPARE(o.reportKind(), 0);
    QCOMPARE(o.reportName(), QStringLiteral("Untitled"));
    QCOMPARE(o.pageSize(), QSizeF(210, 297));
    // The default margins take 210 - 170 = 40 from the width and 297 - 267 = 30 from the height.
    QCOMPARE(o.printableSize(), QSizeF(170, 267));
    QCOMPARE(o.defaultFont().family(), QStringLiteral("Arial"));
    QCOMPARE(o.defaultFont().pointSize(), 10);
    QCOMPARE(o.encoding(), QStringLiteral("UTF-8"));
    QCOMPARE(o.backgroundColor(), QColor(Qt::white));
    QCOMPARE(o.language(), QStringLiteral("00"));
    QCOMPARE(o.currentLanguage(), QStringLiteral("00"));
    QCOMPARE(o.htmlBodyStyle(), QStringLiteral("{DEFAULT}"));
    QVERIFY(o.dataTrimming());
    QVERIFY(!o.doublePass());
    QVERIFY(!o.isEndless());
    // An invalid size, rather than 0 x 0, is the state before any label width or height is given.
    QVERIFY(!o.labelSize().isValid());
}

void TestReportOptions::pageSizeTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::addColumn<QSizeF>("size");

    // Sizes are width by height in portrait. The ids do not follow the order of the names: A4 is 0
    // and B5 is 1, while A0 is 5. LEDGER is wider than high even in portrait, so code must not
    // take the shorter side for the portrait width.
    const struct { const char *name; int id; double w, h; } table[] = {
        {"A0", 5, 841, 1189},   {"A1", 6, 594, 841},      {"A2", 7, 420, 594},     {"A3", 8, 297, 420},
        {"A4", 0, 210, 297},    {"A5", 9, 148, 210},      {"A6", 10, 105, 148},    {"A7", 11, 74, 105},
        {"A8", 12, 52, 74},     {"A9", 13, 37, 52},       {"B0", 14, 1030, 1456},  {"B1", 15, 728, 1030},
        {"B10", 16, 32, 45},    {"B2", 17, 515, 728},     {"B3", 18, 364, 515},    {"B4", 19, 257, 364},
        {"B5", 1, 182, 257},    {"B6", 20, 128, 182},     {"B7", 21, 91, 128},     {"B8", 22, 64, 91},
        {"B9", 23, 45, 64},     {"C5", 24, 163, 229},     {"COMM10E", 25, 105, 241}, {"DLE", 26, 110, 220},
        {"EXECUTIVE", 4, 191, 254}, {"FOLIO", 27, 210, 330}, {"LEDGER", 28, 432, 279}, {"LEGAL", 3, 216, 356},
        {"LETTER", 2, 216, 279}, {"TABLOID", 29, 279, 432},
    };
    for (const auto &e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << e.id << QSizeF(e.w, e.h);
}

void TestReportOptions::pageSizeTable()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(QSizeF, size);

    QCOMPARE(PXReportOptions::pageSizeName(id), name);

    // Neither start value occurs in the table. The lookup leaves the id alone for a name it does
    // not know, so a missed name would show up as -7.
    int foundId = -7;
    QSizeF found(-1, -1);
    // The lower-case name checks that the lookup ignores case.
    PXReportOptions::pageSizeByName(name.toLower(), PXReportOptions::Portrait, foundId, found);
    QCOMPARE(foundId, id);
    QCOMPARE(found, size);

    // The result is the table size turned once. The portrait size still held in the variable from
    // the call above must not influence it.
    PXReportOptions::pageSizeByName(name, PXReportOptions::Landscape, foundId, found);
    QCOMPARE(found, size.transposed());

    // Read from a document, portrait and landscape.
    PXReportOptions read = readOptionsElement(QStringLiteral("<pagesize>%1</pagesize>").arg(name));
    QCOMPARE(read.pageSizeId(), id);
    QCOMPARE(read.pageSize(), size);
    // The orientation is read first, so the size has to be turned at the moment the page size
    // element arrives.
    read = readOptionsElement(QStringLiteral("<orientation>landscape</orientation><pagesize>%1</pagesize>").arg(name));
    QCOMPARE(read.pageSize(), size.transposed());
}

void TestReportOptions::pageSizeLookUps()
{
    QCOMPARE(PXReportOptions::pageSizeName(30), QStringLiteral("CUSTOM"));
    // 30 is the id of CUSTOM itself, while 77 belongs to no entry and falls back to the same name.
    QCOMPARE(PXReportOptions::pageSizeName(77), QStringLiteral("CUSTOM"));

    // CUSTOM has no size of its own: the given one stays, turned for landscape.
    int id = 0;
    QSizeF size(100, 50);
    // The size argument works both ways: it goes in as the caller's size and is overwritten only
    // when the table has one for the name.
    PXReportOptions::pageSizeByName(QStringLiteral("custom"), PXReportOptions::Portrait, id, size);
    QCOMPARE(id, 30);
    QCOMPARE(size, QSizeF(100, 50));

    // A name not in the table keeps the id and still turns the size.
    id = 9;
    PXReportOptions::pageSizeByName(QStringLiteral("Z9"), PXReportOptions::Landscape, id, size);
    QCOMPARE(id, 9);
    QCOMPARE(size, QSizeF(50, 100));
}

void TestReportOptions::pageSetup_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("id");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("orientation");

    QTest::newRow("nothing") << "" << 0 << QSizeF(210, 297) << 0;
    QTest::newRow("LEDGER portrait") << "<pagesize>LEDGER</pagesize>" << 28 << QSizeF(432, 279) << 0;
    // Turning LEDGER from 432 x 279 gives 279 x 432, so landscape means swapped sides here and not
    // a page that is wider than high.
    QTest::newRow("landscape then LEDGER") << "<orientation>landscape</orientation><pagesize>LEDGER</pagesize>" << 28
                                           << QSizeF(279, 432) << 1;
    // The orientation may also come second; it then turns the size already set.
    QTest::newRow("A4 then landscape") << "<pagesize>A4</pagesize><orientation>landscape</orientation>" << 0
                                       << QSizeF(297, 210) << 1;
    QTest::newRow("lower-case name") << "<pagesize>a5</pagesize>" << 9 << QSizeF(148, 210) << 0;
    QTest::newRow("CUSTOM") << "<pagesize width=\"100\" height=\"50\">CUSTOM</pagesize>" << 30 << QSizeF(100, 50) << 0;
    QTest::newRow("lower-case custom") << "<pagesize width=\"100\" height=\"50\">custom</pagesize>" << 30
                                       << QSizeF(100, 50) << 0;
    // A name missing from the table is handled as CUSTOM: the id becomes 30 and the size comes
    // from the attributes. The direct lookup differs, as it keeps the old id.
    QTest::newRow("unknown name") << "<pagesize width=\"100\" height=\"50\">Z7</pagesize>" << 30 << QSizeF(100, 50) << 0;
    // The attributes are taken as written, so 100 x 50 stays 100 x 50 although the orientation is
    // already landscape. The direct lookup would turn it to 50 x 100.
    QTest::newRow("unknown name after landscape is not turned")
        << "<orientation>landscape</orientation><pagesize width=\"100\" height=\"50\">Z7</pagesize>" << 30
        << QSizeF(100, 50) << 1;
    // Missing width and height count as 0; the earlier A4 size is not kept.
    QTest::newRow("custom without attributes") << "<pagesize>CUSTOM</pagesize>" << 30 << QSizeF(0, 0) << 0;
    // The orientation text is compared with case, and a text other than the exact lower-case
    // portrait gives landscape here. With no page size element it is the default A4 that gets
    // turned.
    QTest::newRow("capitalised Portrait is landscape") << "<orientation>Portrait</orientation>" << 0
                                                       << QSizeF(297, 210) << 1;
    // A custom size has no table entry to go back to, so its current sides are swapped: 100 x 50
    // becomes 50 x 100.
    QTest::newRow("landscape after custom turns it")
        << "<pagesize width=\"100\" height=\"50\">CUSTOM</pagesize><orientation>landscape</orientation>" << 30
        << QSizeF(50, 100) << 1;
    // A5 goes from 148 x 210 to 210 x 148 and back again, with id 9 kept throughout.
    QTest::newRow("portrait after landscape resets a named size")
        << "<pagesize>A5</pagesize><orientation>landscape</orientation><orientation>portrait</orientation>" << 9
        << QSizeF(148, 210) << 0;
}

void TestReportOptions::pageSetup()
{
    QFETCH(QString, content);
    const PXReportOptions o = readOptionsElement(content);
    QTEST(o.pageSizeId(), "id");
    QTEST(o.pageSize(), "size");
    QTEST(o.orientation(), "orientation");
    // Width and height must agree with the size after each of these sequences, whichever element
    // set it last.
    QCOMPARE(o.pageWidth(), o.pageSize().width());
    QCOMPARE(o.pageHeight(), o.pageSize().height());
}

void TestReportOptions::setPageSizeByIdAndOrientation()
{
    PXReportOptions o;
    // A5 is 148 x 210 in the table, so landscape gives 210 x 148.
    o.setPageSize(9, PXReportOptions::Landscape);
    QCOMPARE(o.pageSizeId(), 9);
    QCOMPARE(o.orientation(), 1);
    QCOMPARE(o.pageSize(), QSizeF(210, 148));

    // Changing one side leaves the other side and the id alone, so the id may name a format whose
    // measurements no longer match.
    o.setPageHeight(400);
    QCOMPARE(o.pageSize(), QSizeF(210, 400));
    QCOMPARE(o.pageSizeId(), 9);

    o.setPageSize(QSizeF(80, 120));
    // Id 30 has no size of its own, so the 80 x 120 set just before survives. The order of the two
    // calls matters: a table id here would replace that size.
    o.setPageSize(30, PXReportOptions::Portrait);
    QCOMPARE(o.pageSize(), QSizeF(80, 120));
    // The default margins still apply: 80 - 40 = 40 and 120 - 30 = 90.
    QCOMPARE(o.printableSize(), QSizeF(40, 90));
}

void TestReportOptions::languages_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("code");

    // The language text is a run of two-letter codes without separators. The current language is
    // one of these codes, and the language code is the first two letters.
    QTest::newRow("two letters") << "<language>de</language>" << "de" << "de" << "de";
    QTest::newRow("00 keeps 00") << "<language>00</language>" << "00" << "00" << "00";
    QTest::newRow("empty is 00") << "<language></language>" << "00" << "00" << "00";
    // The starting current language 00 does not occur in deen, so the first code, de, takes its
    // place.
    QTest::newRow("several codes") << "<language>deen</language>" << "deen" << "de" << "de";
    // The second element brings frde. The current de is still contained and stays, while the
    // language code follows the new text and becomes fr, so the two may differ.
    QTest::newRow("current kept when still contained") << "<language>de</language><language>frde</language>"
                                                       << "frde" << "de" << "fr";
    QTest::newRow("current replaced otherwise") << "<language>de</language><language>fr</language>" << "fr" << "fr"
                                                << "fr";
}

void TestReportOptions::languages()
{
    QFETCH(QString, content);
    const PXReportOptions o = readOptionsElement(content);
    QTEST(o.language(), "language");
    QTEST(o.currentLanguage(), "current");
    QTEST(o.languageCode(), "code");
}

void TestReportOptions::defaultFont_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");

    QTest::newRow("name and size") << "<fontname>DejaVu Sans</fontname><fontsize>14</fontsize>" << "DejaVu Sans" << 14
                                   << int(QFont::Normal) << false << false << false;
    QTest::newRow("bold italic") << "<fontstyle>BI</fontstyle>" << "Arial" << 10 << int(QFont::Bold) << true << false
                                 << false;
    // The letters are matched in upper case only, so bius switches nothing on. The second element
    // does put the weight back to normal, but the italic from the first one stays.
    QTest::newRow("lower case sets nothing") << "<fontstyle>BI</fontstyle><fontstyle>bius</fontstyle>" << "Arial" << 10
                                             << int(QFont::Normal) << true << false << false;
    // Letters that stand for no style, like x, are passed over, and U and S work at any place in
    // the text.
    QTest::newRow("underline strike-out") << "<fontstyle>xUSx</fontstyle>" << "Arial" << 10 << int(QFont::Normal)
                                          << false << true << true;
    // Text that is not a number leaves the default size of 10 in place.
    QTest::newRow("size that is no number") << "<fontsize>big</fontsize>" << "Arial" << 10 << int(QFont::Normal)
                                            << false << false << false;
}

void TestReportOptions::defaultFont()
{
    QFETCH(QString, content);
    const QFont font = readOptionsElement(content).defaultFont();
    QTEST(font.family(), "family");
    QTEST(font.pointSize(), "pointSize");
    QTEST(font.weight(), "weight");
    QTEST(font.italic(), "italic");
    QTEST(font.underline(), "underline");
    QTEST(font.strikeOut(), "strikeOut");
}

using Flag = std::function<bool(const PXReportOptions &)>;

void TestReportOptions::switches_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("doublePass TRUE") << "doublePass" << "TRUE" << true;
    // Only the word true, in upper or lower case, switches these flags on; the digit 1 does not.
    QTest::newRow("doublePass 1 is false") << "doublePass" << "1" << false;
    QTest::newRow("endless") << "endless" << "true" << true;
    QTest::newRow("zoneBreak") << "zoneBreak" << "True" << true;
    QTest::newRow("subReportOnNewPage") << "subReportOnNewPage" << "true" << true;
    QTest::newRow("dataTrimming off") << "dataTrimming" << "false" << false;
    // Data trimming is on by default, so this row shows that a word other than true actively
    // switches it off and does not just leave it alone.
    QTest::newRow("dataTrimming yes is off") << "dataTrimming" << "yes" << false;
    QTest::newRow("updateOnlyCurrent...") << "updateOnlyCurrentDataSourceVariables" << "true" << true;
    QTest::newRow("varErrorAlert") << "varErrorAlert" << "true" << true;
    QTest::newRow("tocGen") << "tocGen" << "true" << true;
    QTest::newRow("tocReset") << "tocReset" << "true" << true;
    QTest::newRow("langrole 0") << "langrole" << "0" << false;
    // This switch works the other way round: 0 means off, and a different text, even no, means on.
    QTest::newRow("langrole anything else") << "langrole" << "no" << true;
    // The reader passes over the misspelt element, so the flag keeps its default of false.
    QTest::newRow("element names are case-sensitive") << "DoublePass" << "true" << false;
}

void TestReportOptions::switches()
{
    // Maps each element name to the getter that shows its effect. DoublePass points to the same
    // getter as doublePass, to prove that the misspelt element does not reach the flag. A new data
    // row needs an entry here, because a missing key yields an empty function, and calling that
    // throws.
    static const QHash<QString, Flag> flags = {
        {QStringLiteral("doublePass"), &PXReportOptions::doublePass},
        {QStringLiteral("DoublePass"), &PXReportOptions::doublePass},
        {QStringLiteral("endless"), &PXReportOptions::isEndless},
        {QStringLiteral("zoneBreak"), &PXReportOptions::zoneBreak},
        {QStringLiteral("subReportOnNewPage"), &PXReportOptions::subReportOnNewPage},
        {QStringLiteral("dataTrimming"), &PXReportOptions::dataTrimming},
        {QStringLiteral("updateOnlyCurrentDataSourceVariables"), &PXReportOptions::updateOnlyCurrentDataSourceVariables},
        {QStringLiteral("varErrorAlert"), &PXReportOptions::varErrorAlert},
        {QStringLiteral("tocGen"), &PXReportOptions::tocGen},
        {QStringLiteral("tocReset"), &PXReportOptions::tocReset},
        {QStringLiteral("langrole"), &PXReportOptions::languageRole},
    };
    QFETCH(QString, element);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // The element name fills both the opening and the closing tag, since arg() replaces every %1.
    const PXReportOptions o = readOptionsElement(QStringLiteral("<%1>%2</%1>").arg(element, text));
    QCOMPARE(flags.value(element)(o), expected);
}

void TestReportOptions::numbersTextsAndLists()
{
    const PXReportOptions o = readOptionsElement(QStringLiteral(
        "<topmargin>10.5</topmargin><bottommargin>8</bottommargin><leftmargin>12</leftmargin>"
        "<rightmargin>x</rightmargin><columns>3</columns><columnspace>4.5</columnspace>"
        "<zoneSpacing>1.25</zoneSpacing><labelRowCount>8</labelRowCount><labelColumnCount>3</labelColumnCount>"
        "<labelHGap>2.5</labelHGap><labelVGap>0</labelVGap><labelWidth>70</labelWidth><labelHeight>37</labelHeight>"
        "<labelDirection>vertical</labelDirection><encoding>ISO-8859-1</encoding><htmlHead><![CDATA[<meta a=1>]]></htmlHead>"
        "<htmlOpt>body1</htmlOpt><htmlBodyStyle>body2</htmlBodyStyle><customdata> free text </customdata>"
        "<tocFile>{TEMP}/toc.txt</tocFile><tocSectionTypes>0,2,,4</tocSectionTypes>"));
    QCOMPARE(o.topMargin(), 10.5);
    QCOMPARE(o.bottomMargin(), 8.0);
    QCOMPARE(o.leftMargin(), 12.0);
    // The text x is no number and gives 0 instead of keeping the default margin.
    QCOMPARE(o.rightMargin(), 0.0);
    // The margins read above are taken off the default A4 page: 210 - 12 - 0 = 198 and 297 - 10.5
    // - 8 = 278.5.
    QCOMPARE(o.printableSize(), QSizeF(198, 278.5));
    QCOMPARE(o.columns(), 3);
    QCOMPARE(o.columnSpace(), 4.5);
    QCOMPARE(o.zoneSpacing(), 1.25);
    QCOMPARE(o.labelRowCount(), 8);
    QCOMPARE(o.labelColumnCount(), 3);
    QCOMPARE(o.labelHGap(), 2.5);
    QCOMPARE(o.labelVGap(), 0.0);
    QCOMPARE(o.labelSize(), QSizeF(70, 37));
    QCOMPARE(o.labelDirection(), 1);
    QCOMPARE(o.encoding(), QStringLiteral("ISO-8859-1"));
    QCOMPARE(o.htmlHead(), QStringLiteral("<meta a=1>"));
    QCOMPARE(o.htmlBodyStyle(), QStringLiteral("body2"));
    // Free text keeps its leading and trailing spaces.
    QCOMPARE(o.customData(), QStringLiteral(" free text "));
    QCOMPARE(o.tocFile(), QStringLiteral("{TEMP}/toc.txt"));
    // The empty part between the two commas is not dropped but becomes 0, so four entries come
    // out. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(o.tocSectionTypes(), (QList<int>{0, 2, 0, 4}));

    const PXReportOptions h = readOptionsElement(QStringLiteral(
        "<labelDirection>horizontal</labelDirection><tocSectionTypes>1</tocSectionTypes><tocSectionTypes>5,6</tocSectionTypes>"));
    QCOMPARE(h.labelDirection(), 0);
    // A second list replaces the first and is not appended to it, so the 1 is gone.
    QCOMPARE(h.tocSectionTypes(), (QList<int>{5, 6}));
}

void TestReportOptions::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("hash form") << "#102030" << QColor(0x10, 0x20, 0x30);
    QTest::newRow("name") << "lightgray" << QColor(211, 211, 211);
    // An unreadable colour replaces the white default with an invalid colour, so code that paints
    // the background has to expect one.
    QTest::newRow("nonsense is invalid") << "notacolour" << QColor();
}

void TestReportOptions::colours()
{
    QFETCH(QString, text);
    const PXReportOptions o = readOptionsElement(QStringLiteral("<backcolor>%1</backcolor>").arg(text));
    QTEST(o.backgroundColor(), "colour");
}

void TestReportOptions::doublePassIsResetByEveryOptionsElement()
{
    // Confirms that a single element does switch the flag on, so the false below can only come
    // from the second options element.
    QVERIFY(readOptionsElement(QStringLiteral("<doublePass>true</doublePass>")).doublePass());
    const PXReportOptions o = readOptions(QStringLiteral(
        "<options><doublePass>true</doublePass></options><options><endless>true</endless></options>"));
    // The second element does not mention doublePass at all, yet the flag is off again afterwards.
    QVERIFY(!o.doublePass());
    QVERIFY(o.isEndless());
}

void TestReportOptions::unknownChildrenAreSkippedWithTheirContent()
{
    bool ok = false;
    // The definition is kept in the test, not hidden behind readOptions(), because the page header
    // has to be examined as well.
    PXReportDef def;
    PXReportXMLDefReader reader(&def);
    ok = reader.read(nullptr, QStringLiteral(
        "<PXReport version=\"2.0\"><options>"
        "<future a=\"1\"><pagesize>A5</pagesize><deeper><topmargin>99</topmargin></deeper></future>"
        "<!-- a comment --><topmargin>7</topmargin>"
        "</options><pageheader height=\"12\"/></PXReport>"));
    QVERIFY2(ok, qPrintable(reader.errorString()));
    // The A5 inside the unknown element must not count. A reader that skipped only the opening tag
    // would give id 9 here, and one that descended further would meet the margin of 99.
    QCOMPARE(def.options().pageSizeId(), 0);
    QCOMPARE(def.options().topMargin(), 7.0);
    // Reading went on after the options element.
    QVERIFY(def.pageHeader());
}

void TestReportOptions::reportKindByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("report") << "report" << 0;
    // Names are compared without regard to case.
    QTest::newRow("TEXTDOC") << "TEXTDOC" << 1;
    QTest::newRow("Label") << "Label" << 2;
    // An unknown name, like an empty one, falls back to kind 0, so the result alone does not tell
    // it from report.
    QTest::newRow("other") << "sheet" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestReportOptions::reportKindByName()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(PXReportOptions::reportKindByName(name), kind);
}

QTEST_MAIN(TestReportOptions)
#include "tst_reportoptions.moc"
