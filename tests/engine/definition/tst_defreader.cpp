/*
 * Feeds small XML texts to PXReportXMLDefReader and checks what ends up in the PXReportDef.
 * Attribute helpers are called directly on a Probe, whose reader already stands on a start tag,
 * while whole documents go through load(), which runs a PXReportSource into a new definition and
 * hands back the definition, the result flag and the error text. rootAttributes takes a third way
 * and calls read() on the reader itself. Most tests are table driven: Qt Test runs a slot once for
 * each row that its namesake ending in _data has filled in. Each test or row builds its own
 * definition, so no loaded state passes from one to the next.
 */
#include <QtTest>

#include <memory>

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

namespace {

// Result of one load. The definition is owned here, so sections, groups, variables and data
// sources fetched from it are usable just as long as the Loaded object lives; tests therefore keep
// it in a local for their whole body.
struct Loaded
{
    std::unique_ptr<PXReportDef> def;
    bool ok = false;
    QString error;
};

// Reads a document the way a report run does: a string source into a fresh definition.
Loaded load(const QString &xml, const QHash<QString, QVariant> &parameters = {})
{
    Loaded result;
    // The definition lives on the heap, so its address stays the same when the result is returned
    // and the unique_ptr moves. The reader and the source below hold that address but are locals,
    // gone before the caller sees the result.
    result.def.reset(new PXReportDef);
    // Application parameters go in before the document is read. That order lets a document
    // parameter with the same id replace them, which parameterElements checks, and lets a data
    // source with source="parameter" find its value during the load, as in dataSourceText.
    result.def->addParameters(parameters, true);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    // This name is quoted in parse errors, so the texts expected in errorTexts_data contain
    // "test.xml" and must change together with it.
    source.setFileName(QStringLiteral("test.xml"));
    source.setReportDef(result.def.get());
    PXReportXMLDefReader reader(result.def.get());
    result.ok = source.load(&reader);
    // The message is fetched whether or not the load worked. After success it is expected to be
    // empty, which versions() checks; after failure it feeds the QVERIFY2 output, so a broken test
    // document explains itself.
    result.error = result.def->errorRecord()->errorMessage();
    return result;
}

QString doc(const QString &body)
{
    return QStringLiteral("<PXReport version=\"2.0\">") + body + QStringLiteral("</PXReport>");
}

// A reader standing on the start tag of one element with the given attributes.
class Probe
{
public:
    // Attributes are pasted as raw XML, so a="1" becomes <e a="1"/> and an empty string becomes <e
    // />, which is still well formed. Values must already be escaped by the caller.
    explicit Probe(const QString &attributes) : reader(&def)
    {
        reader.addData(QStringLiteral("<e ") + attributes + QStringLiteral("/>"));
        // A new stream reader stands before the document start, where there are no attributes to
        // read. The loop steps over the start-of-document token to the element; the atEnd() test
        // also ends it on malformed attributes, since a stream error counts as the end.
        while (!reader.atEnd() && !reader.isStartElement())
            reader.readNext();
    }
    // Must stay declared before reader. Members are built in declaration order and destroyed in
    // reverse, so the definition is complete when the reader gets its address and is still there
    // when the reader goes away.
    PXReportDef def;
    PXReportXMLDefReader reader;
};

// Lists item ids in the order the section holds them, so comparisons check order as well as
// content. A null section gives an empty list, which makes a comparison fail with a readable
// message instead of crashing the run.
QStringList itemIds(const PXReportSection *section)
{
    QStringList ids;
    if (section) {
        for (const PXReportItem *item : section->items())
            ids << item->id();
    }
    return ids;
}

} // namespace

// Qt Test finds the tests through the meta-object and runs the private slots in declaration order.
// A slot whose name ends in _data is not a test of its own but the table for the slot named before
// the suffix, so both names must be renamed together.
class TestDefReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the first test, so the factory is installed before any
    // document naming a custom data source is loaded.
    void initTestCase() { UnitDataSourceFactory::install(); }
    void booleans_data();
    void booleans();
    void numbers_data();
    void numbers();
    void colours_data();
    void colours();
    void alignment_data();
    void alignment();
    void pens_data();
    void pens();
    void brushes_data();
    void brushes();
    void fonts_data();
    void fonts();
    void parameterTypes_data();
    void parameterTypes();
    void parameterElements();
    void versions_data();
    void versions();
    void rootAttributes_data();
    void rootAttributes();
    void unreadElementsAreConsumedWhole();
    void sectionAttributes();
    void breakRoles_data();
    void breakRoles();
    void dataSourceTypes_data();
    void dataSourceTypes();
    void dataSourceAttributes_data();
    void dataSourceAttributes();
    void dataSourceText_data();
    void dataSourceText();
    void repeatedDataSourceIdUpdatesOneObject();
    void childSourcesAreLinked();
    void details();
    void groups();
    void variables();
    void scripts();
    void errorTexts_data();
    void errorTexts();
};

// Exactly "true" and "1" count as true, and case matters: "True" is false. An absent attribute
// reads the same as an empty or false one, so a caller that wants a default of true has to ask for
// presence separately.
void TestDefReader::booleans_data()
{
    // Column names and types must match the QFETCH lines of the test slot. They are looked up at
    // run time, so a mismatch compiles and then aborts the test.
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << "a=\"true\"" << true;
    QTest::newRow("one") << "a=\"1\"" << true;
    QTest::newRow("capital True") << "a=\"True\"" << false;
    QTest::newRow("yes") << "a=\"yes\"" << false;
    QTest::newRow("zero") << "a=\"0\"" << false;
    QTest::newRow("empty") << "a=\"\"" << false;
    QTest::newRow("absent") << "" << false;
}

void TestDefReader::booleans()
{
    QFETCH(QString, attributes);
    QFETCH(bool, expected);
    Probe probe(attributes);
    QCOMPARE(probe.reader.attribToBool(QStringLiteral("a")), expected);
}

// One attribute is read three ways. Conversion takes the whole text or nothing: "1.5" is 1.5 as a
// real but 0 as an integer, not 1, and "x7" is 0 in both. Presence is separate from validity: "x7"
// counts as present although its value is 0, while an empty attribute counts as absent.
void TestDefReader::numbers_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("integer");
    QTest::addColumn<double>("real");
    QTest::addColumn<bool>("present");
    QTest::newRow("integer") << "a=\"12\"" << 12 << 12.0 << true;
    QTest::newRow("negative") << "a=\"-3\"" << -3 << -3.0 << true;
    QTest::newRow("fraction") << "a=\"1.5\"" << 0 << 1.5 << true;
    QTest::newRow("not a number") << "a=\"x7\"" << 0 << 0.0 << true;
    // With the usual C prefix rule this would be 16. Expecting 0 pins the conversion to base 10,
    // where the "x" makes the whole text invalid.
    QTest::newRow("hexadecimal is no decimal") << "a=\"0x10\"" << 0 << 0.0 << true;
    QTest::newRow("empty") << "a=\"\"" << 0 << 0.0 << false;
    QTest::newRow("absent") << "" << 0 << 0.0 << false;
}

void TestDefReader::numbers()
{
    QFETCH(QString, attributes);
    QFETCH(int, integer);
    QFETCH(double, real);
    QFETCH(bool, present);
    Probe probe(attributes);
    QCOMPARE(probe.reader.attribToInt(QStringLiteral("a")), integer);
    QCOMPARE(probe.reader.attribToReal(QStringLiteral("a")), real);
    QCOMPARE(probe.reader.isAttrib(QStringLiteral("a")), present);
}

// A missing or empty attribute leaves the caller's colour untouched, but an unknown name does
// overwrite it, with an invalid colour. Callers can therefore not rely on their default surviving
// a misspelt name.
void TestDefReader::colours_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("hex") << "c=\"#ff8000\"" << QColor(255, 128, 0);
    QTest::newRow("name") << "c=\"navy\"" << QColor(0, 0, 128);
    QTest::newRow("unknown name gives invalid") << "c=\"nonsense\"" << QColor();
    QTest::newRow("empty leaves it") << "c=\"\"" << QColor(Qt::green);
    QTest::newRow("absent leaves it") << "" << QColor(Qt::green);
}

void TestDefReader::colours()
{
    QFETCH(QString, attributes);
    QFETCH(QColor, expected);
    Probe probe(attributes);
    // Green is not produced by any colour text in the table, so a green result shows that the
    // reader left the variable alone.
    QColor colour(Qt::green);
    probe.reader.readColor(QStringLiteral("c"), colour);
    // Validity is compared first and on its own. For the unknown name it is the entire check,
    // because the components of an invalid colour carry no meaning.
    QCOMPARE(colour.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(colour, expected);
}

// The value is built in steps. The number is taken first, or 0x1 when there is none; a known
// horizontal name then replaces everything so far, and a known vertical name is or-ed in. For 132
// with right and bottom: 0x84, then 0x2, then 0x2 | 0x40 = 0x42. The vertical part of the number
// is thus lost as soon as alignmentH is given.
void TestDefReader::alignment_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("expected");
    QTest::newRow("none is left") << "" << 0x1;
    QTest::newRow("number") << "alignment=\"132\"" << 0x84;
    QTest::newRow("horizontal replaces the number") << "alignment=\"132\" alignmentH=\"right\"" << 0x2;
    QTest::newRow("then vertical adds") << "alignment=\"132\" alignmentH=\"right\" alignmentV=\"bottom\"" << 0x42;
    QTest::newRow("centre both") << "alignmentH=\"center\" alignmentV=\"center\"" << 0x84;
    QTest::newRow("top") << "alignmentV=\"top\"" << 0x21;
    // Or-ing makes the repeat harmless: 0x84 | 0x80 is still 0x84. Arithmetic addition would give
    // 0x104.
    QTest::newRow("vertical flag already in the number") << "alignment=\"132\" alignmentV=\"center\"" << 0x84;
    QTest::newRow("unknown names change nothing") << "alignment=\"2\" alignmentH=\"middle\" alignmentV=\"up\"" << 0x2;
}

void TestDefReader::alignment()
{
    QFETCH(QString, attributes);
    QFETCH(int, expected);
    Probe probe(attributes);
    // A start value with unrelated bits shows that the incoming flags are discarded, not merged:
    // even without attributes the result is 0x1, with nothing of 0x1234 left. This differs from
    // colours, pens and brushes, where absence keeps the caller's value.
    int flags = 0x1234;
    probe.reader.readAlignment(flags);
    QCOMPARE(flags, expected);
}

// Style and colour are independent: giving one leaves the other as it was. Absence and an unknown
// style differ, since absence keeps the caller's dash-dot line while an unknown name such as
// "dotted" sets a solid one. "nopen", "no" and "none" are equivalent.
void TestDefReader::pens_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("style");
    QTest::addColumn<QColor>("colour");
    const QColor start(Qt::red);
    QTest::newRow("absent leaves the pen") << "" << int(Qt::DashDotLine) << start;
    QTest::newRow("solid") << "lineStyle=\"solid\"" << int(Qt::SolidLine) << start;
    QTest::newRow("dash") << "lineStyle=\"dash\"" << int(Qt::DashLine) << start;
    QTest::newRow("dot") << "lineStyle=\"dot\"" << int(Qt::DotLine) << start;
    QTest::newRow("dashdotdot") << "lineStyle=\"dashdotdot\"" << int(Qt::DashDotDotLine) << start;
    QTest::newRow("nopen") << "lineStyle=\"nopen\"" << int(Qt::NoPen) << start;
    QTest::newRow("no") << "lineStyle=\"no\"" << int(Qt::NoPen) << start;
    QTest::newRow("none") << "lineStyle=\"none\"" << int(Qt::NoPen) << start;
    QTest::newRow("unknown is solid") << "lineStyle=\"dotted\"" << int(Qt::SolidLine) << start;
    QTest::newRow("colour only") << "lineColor=\"#0000ff\"" << int(Qt::DashDotLine) << QColor(Qt::blue);
}

void TestDefReader::pens()
{
    QFETCH(QString, attributes);
    QFETCH(int, style);
    QFETCH(QColor, colour);
    Probe probe(attributes);
    // No style name in the table yields a dash-dot line, so that style in the result can come just
    // from this start value. The red colour plays the same part for the rows without lineColor.
    QPen pen(QColor(Qt::red), 1, Qt::DashDotLine);
    probe.reader.readPen(pen);
    QCOMPARE(int(pen.style()), style);
    QCOMPARE(pen.color(), colour);
}

// An unknown style falls back to no brush here, the opposite of pens, where it falls back to a
// visible solid line. "dense8" is one step past the last accepted dense name in the table, so it
// must not be clamped to dense7.
void TestDefReader::brushes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("style");
    QTest::newRow("absent leaves the brush") << "" << int(Qt::CrossPattern);
    QTest::newRow("solid") << "fillStyle=\"solid\"" << int(Qt::SolidPattern);
    QTest::newRow("dense1") << "fillStyle=\"dense1\"" << int(Qt::Dense1Pattern);
    QTest::newRow("dense7") << "fillStyle=\"dense7\"" << int(Qt::Dense7Pattern);
    QTest::newRow("hor") << "fillStyle=\"hor\"" << int(Qt::HorPattern);
    QTest::newRow("ver") << "fillStyle=\"ver\"" << int(Qt::VerPattern);
    QTest::newRow("cross") << "fillStyle=\"cross\"" << int(Qt::CrossPattern);
    QTest::newRow("bdiag") << "fillStyle=\"bdiag\"" << int(Qt::BDiagPattern);
    QTest::newRow("fdiag") << "fillStyle=\"fdiag\"" << int(Qt::FDiagPattern);
    QTest::newRow("diagcross") << "fillStyle=\"diagcross\"" << int(Qt::DiagCrossPattern);
    QTest::newRow("no") << "fillStyle=\"no\"" << int(Qt::NoBrush);
    QTest::newRow("unknown is no brush") << "fillStyle=\"dense8\"" << int(Qt::NoBrush);
}

void TestDefReader::brushes()
{
    QFETCH(QString, attributes);
    QFETCH(int, style);
    // Every row gets a fill colour too, so the test shows that the colour is applied whatever
    // happens to the style, including when the style is absent or ends as no brush.
    Probe probe(attributes + QStringLiteral(" fillColor=\"#00ff00\""));
    QBrush brush(QColor(Qt::red), Qt::CrossPattern);
    probe.reader.readBrush(brush);
    QCOMPARE(int(brush.style()), style);
    QCOMPARE(brush.color(), QColor(Qt::green));
}

// The fontName attribute decides the starting point. With it, the caller's font is kept and just
// its family changes, so Courier stays at 20 points and italic. Without it, the whole font is
// replaced by the report's default before the other attributes apply, so fontWeight="bold" alone
// gives Arial, 10 points, upright. Weights are numbers on QFont's 0 to 99 scale, where 50 is
// normal and 75 is bold.
void TestDefReader::fonts_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("capitalization");
    // The report's default font is Arial 10; the font given to the reader is Times 20 italic.
    QTest::newRow("no name takes the default font") << "fontWeight=\"bold\"" << "Arial" << 10.0 << 75 << false << 0;
    QTest::newRow("named keeps the rest") << "fontName=\"Courier\"" << "Courier" << 20.0 << 50 << true << 0;
    QTest::newRow("size") << "fontName=\"Courier\" fontSize=\"12.5\"" << "Courier" << 12.5 << 50 << true << 0;
    // A size of 0 is treated as not given. The 10 points come from the default font, because this
    // row has no fontName either.
    QTest::newRow("size 0 ignored") << "fontSize=\"0\"" << "Arial" << 10.0 << 50 << false << 0;
    QTest::newRow("light") << "fontWeight=\"light\"" << "Arial" << 10.0 << 25 << false << 0;
    QTest::newRow("demibold") << "fontWeight=\"demibold\"" << "Arial" << 10.0 << 63 << false << 0;
    QTest::newRow("black") << "fontWeight=\"black\"" << "Arial" << 10.0 << 87 << false << 0;
    // The fallback for an unknown weight is 50, normal; the load does not stop on it.
    QTest::newRow("unknown weight is normal") << "fontName=\"Courier\" fontWeight=\"heavy\"" << "Courier" << 20.0 << 50
                                              << true << 0;
    QTest::newRow("italic true") << "fontItalic=\"1\"" << "Arial" << 10.0 << 50 << true << 0;
    // The attribute is present, so it is written even though "True" reads as false: the caller's
    // italic is switched off. Without the attribute, as in the named rows above, italic would have
    // stayed on.
    QTest::newRow("italic True is upright") << "fontName=\"Courier\" fontItalic=\"True\"" << "Courier" << 20.0 << 50
                                            << false << 0;
    QTest::newRow("small caps") << "capital=\"3\"" << "Arial" << 10.0 << 50 << false << int(QFont::SmallCaps);
    // A number outside QFont's capitalisation values ends as 0, mixed case, instead of being cast
    // blindly to the enum.
    QTest::newRow("no such capitalisation") << "capital=\"9\"" << "Arial" << 10.0 << 50 << false << 0;
}

void TestDefReader::fonts()
{
    QFETCH(QString, attributes);
    QFETCH(QString, family);
    QFETCH(double, pointSize);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(int, capitalization);
    // Underline and letter spacing ride along in every row, so they are checked both with and
    // without a font name without needing columns of their own.
    Probe probe(attributes + QStringLiteral(" fontUnderline=\"true\" letterSpacing=\"1.5\""));
    // Has to be set before readFont(), which takes the default from the definition's options at
    // the time of the call.
    probe.def.options().setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    QFont font(QStringLiteral("Times"), 20);
    font.setItalic(true);
    probe.reader.readFont(font);
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.weight(), weight);
    QCOMPARE(font.italic(), italic);
    QCOMPARE(int(font.capitalization()), capitalization);
    QVERIFY(font.underline());
    // The type matters as much as the number: as absolute spacing 1.5 widens the gap by 1.5
    // pixels, while as a percentage it would shrink it to almost nothing.
    QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(font.letterSpacing(), 1.5);
}

// The type attribute selects the QVariant type. Numeric text that cannot be converted gives 0 of
// that type, not an error and not the text: "4x" as int is 0. Date types, unknown types and a
// missing type keep the text exactly, including surrounding spaces, so even the impossible date
// 2024-02-30 comes through unchanged.
void TestDefReader::parameterTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("int") << "int" << "42" << QVariant(42);
    QTest::newRow("int not a number") << "int" << "4x" << QVariant(0);
    QTest::newRow("bool true") << "bool" << "true" << QVariant(true);
    QTest::newRow("bool 1") << "bool" << "1" << QVariant(true);
    QTest::newRow("bool yes") << "bool" << "yes" << QVariant(false);
    QTest::newRow("float") << "float" << "2.5" << QVariant(2.5f);
    QTest::newRow("double") << "double" << "2.25" << QVariant(2.25);
    QTest::newRow("numeric") << "numeric" << "-1.5" << QVariant(-1.5);
    // fromValue() with an L literal makes a variant of type long, which is distinct from both int
    // and qlonglong even where the sizes are equal.
    QTest::newRow("long") << "long" << "123456789" << QVariant::fromValue(123456789L);
    // 9000000000 is above 2147483647, the largest 32-bit int, so a conversion that passed through
    // int would not return this value.
    QTest::newRow("longlong") << "longlong" << "9000000000" << QVariant(Q_INT64_C(9000000000));
    QTest::newRow("date keeps its text") << "date" << "2024-02-30" << QVariant(QStringLiteral("2024-02-30"));
    QTest::newRow("QDateTime keeps its text") << "QDateTime" << "now" << QVariant(QStringLiteral("now"));
    QTest::newRow("unknown type") << "blob" << " spaced " << QVariant(QStringLiteral(" spaced "));
    QTest::newRow("no type") << "" << "text" << QVariant(QStringLiteral("text"));
}

void TestDefReader::parameterTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    // An empty type means that the attribute is left out altogether, not written as type="". The
    // document below is then filled by a single arg() call with two values, so a percent marker
    // inside the text would not be replaced a second time.
    const QString typeAttribute = type.isEmpty() ? QString() : QStringLiteral(" type=\"%1\"").arg(type);
    const Loaded l = load(doc(QStringLiteral("<parameters><par id=\"p\"%1>%2</par></parameters>").arg(typeAttribute, text)));
    QVERIFY2(l.ok, qPrintable(l.error));
    const QVariant value = l.def->parameterValue(QStringLiteral("p"));
    // Compared before the value because QVariant equality can convert between numeric types, so a
    // double could pass where a float is expected.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void TestDefReader::parameterElements()
{
    // Both element names, a repeated id (the later wins), an unknown element skipped with its
    // content, and a document parameter replacing the application's.
    const Loaded l = load(doc(QStringLiteral("<parameters>"
                                             "<par id=\"a\" type=\"int\">1</par>"
                                             "<parameter id=\"b\">two</parameter>"
                                             "<note><par id=\"hidden\">x</par></note>"
                                             "<par id=\"a\" type=\"int\">3</par>"
                                             "<par id=\"UnitID\" type=\"int\">7</par>"
                                             "</parameters>")),
                          {{QStringLiteral("UnitID"), 99}, {QStringLiteral("Kept"), QStringLiteral("k")}});
    QVERIFY2(l.ok, qPrintable(l.error));
    // The id "a" is read twice, as 1 and then as 3, and the later value stays.
    QCOMPARE(l.def->parameterValue(QStringLiteral("a")), QVariant(3));
    QCOMPARE(l.def->parameterValue(QStringLiteral("b")), QVariant(QStringLiteral("two")));
    QVERIFY(!l.def->parameterValue(QStringLiteral("hidden")).isValid());
    QCOMPARE(l.def->parameterValue(QStringLiteral("UnitID")), QVariant(7));
    // The document does not mention this id, so its survival shows that reading merges into the
    // application's parameters and does not clear them first.
    QCOMPARE(l.def->parameterValue(QStringLiteral("Kept")), QVariant(QStringLiteral("k")));
}

// The version is compared as text with "2.0", character by character. "2.20.1" passes because its
// third character 2 is above 0; "2" fails because it is a shorter prefix of "2.0"; "10.0" fails
// because 1 sorts before 2. The root name must match in case as well, and a wrong root gives the
// same error as a wrong version.
void TestDefReader::versions_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("ok");
    QTest::newRow("2.20.1") << "<PXReport version=\"2.20.1\"/>" << true;
    QTest::newRow("2.0") << "<PXReport version=\"2.0\"/>" << true;
    QTest::newRow("3") << "<PXReport version=\"3\"/>" << true;
    QTest::newRow("2") << "<PXReport version=\"2\"/>" << false;
    QTest::newRow("1.9") << "<PXReport version=\"1.9\"/>" << false;
    QTest::newRow("10.0 is below 2.0 as text") << "<PXReport version=\"10.0\"/>" << false;
    QTest::newRow("missing") << "<PXReport/>" << false;
    QTest::newRow("other root") << "<Report version=\"2.0\"/>" << false;
    QTest::newRow("root in other case") << "<pxreport version=\"2.0\"/>" << false;
}

void TestDefReader::versions()
{
    QFETCH(QString, root);
    QFETCH(bool, ok);
    // The XML declaration and the comment come before the root, so the check has to wait for the
    // first element and not judge the first token it meets.
    const Loaded l = load(QStringLiteral("<?xml version=\"1.0\"?>\n<!-- c -->\n") + root);
    QCOMPARE(l.ok, ok);
    // Just the end of the message is compared here, because the column in front of it changes with
    // the length of each root tag. errorTexts checks complete messages.
    if (ok)
        QVERIFY(l.error.isEmpty());
    else
        QVERIFY2(l.error.endsWith(QStringLiteral(":\nUncompatible PXReport file version.")), qPrintable(l.error));
}

// The kind is taken from the type attribute, and "LABEL" in capitals is accepted, unlike data
// source types, where "SQL" is an error. An unknown kind silently becomes 0, and a missing name
// becomes an empty string.
void TestDefReader::rootAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("name and text document") << "name=\"Cert\" type=\"textdoc\"" << "Cert" << 1;
    QTest::newRow("no name is empty, not Untitled") << "type=\"LABEL\"" << "" << 2;
    QTest::newRow("unknown kind is a report") << "name=\"X\" type=\"sheet\"" << "X" << 0;
}

void TestDefReader::rootAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, name);
    QFETCH(int, kind);
    PXReportDef def;
    // Starting from 1 makes the unknown kind row meaningful: the expected 0 must have been written
    // by the reader and cannot be a value that was simply left in place.
    def.options().setReportKind(1);
    PXReportXMLDefReader reader(&def);
    // The document text goes in directly as the second argument, with null as the first, so no
    // PXReportSource takes part. The options are then inspected on the local definition.
    QVERIFY(reader.read(nullptr, QStringLiteral("<PXReport version=\"2.0\" %1/>").arg(attributes)));
    QCOMPARE(def.options().reportName(), name);
    QCOMPARE(def.options().reportKind(), kind);
}

void TestDefReader::unreadElementsAreConsumedWhole()
{
    // Elements no step reads, and unknown ones, take everything inside them along; what follows
    // them still reads.
    const Loaded l = load(doc(QStringLiteral(
        "<htmltext><p>Intro <b>bold</b></p><pageheader id=\"inHtml\"/></htmltext>"
        "<designer><pageheader id=\"inUnknown\"><label id=\"x\"/></pageheader></designer>"
        "<pageheader height=\"5\">"
        "  <chart id=\"c\"><series><label id=\"inChart\"/></series></chart>"
        "  <label id=\"afterChart\"/>"
        "  <widget id=\"w\"><field id=\"inWidget\"/></widget>"
        "  <field id=\"f\"/>"
        "</pageheader>"
        "<page size=\"A4\"><details><detail id=\"inPage\"/></details></page>"
        "<details><detail id=\"d\"><items><label id=\"l\"/></items><extra/></detail></details>"
        "<reportfooter/>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    QVERIFY(l.def->pageHeader());
    // No id was given in the document, so the section carries the default one for a page header.
    QCOMPARE(l.def->pageHeader()->id(), QStringLiteral("PH"));
    // The label inside the chart and the field inside the unknown widget have names that are read
    // elsewhere, yet must not surface here. The label and field that follow them prove that
    // skipping stopped at the right end tag.
    QCOMPARE(itemIds(l.def->pageHeader()), QStringList({QStringLiteral("afterChart"), QStringLiteral("f")}));
    // The definition also keeps field items across sections. A count of 1 shows that the field in
    // the skipped widget was not registered there either.
    QCOMPARE(l.def->fieldItems().size(), 1);
    // The detail inside the page element is dropped with that element; just the one from the
    // top-level details element remains.
    QCOMPARE(l.def->details().size(), 1);
    QCOMPARE(l.def->details().first()->id(), QStringLiteral("d"));
    QCOMPARE(itemIds(l.def->details().first()), QStringList({QStringLiteral("l")}));
    QVERIFY(l.def->reportFooter());
}

// Loads one section with every tested attribute set and one whose attributes are missing or
// unusable, so both the mapping to the getters and the fallbacks are covered.
void TestDefReader::sectionAttributes()
{
    const Loaded l = load(doc(QStringLiteral(
        "<reportheader height=\"12.5\" id=\"Top\" autoHeight=\"true\" hideIfBlank=\"1\" printWhen=\"$P{x} = 1\""
        " startsOnNewPage=\"true\" anchorToPageFooter=\"1\" notAlone=\"true\" htmlOpt=\"class=a\" descriptor=\"Title\""
        " altBackRowMode=\"even\" altBackRowColor=\"#102030\" useDefaultAltBackRowColor=\"false\"/>"
        "<reportfooter autoHeight=\"\" altBackRowMode=\"sometimes\" altBackRowColor=\"nonsense\"/>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    const PXReportSection *s = l.def->reportHeader();
    QCOMPARE(s->tagName(), QStringLiteral("reportheader"));
    QCOMPARE(s->sectionType(), int(PXReportSection::ReportHeader));
    QCOMPARE(s->height(), 12.5);
    QCOMPARE(s->id(), QStringLiteral("Top"));
    QVERIFY(s->autoHeight());
    QVERIFY(s->hideIfBlank());
    QCOMPARE(s->printCondition(), QStringLiteral("$P{x} = 1"));
    QVERIFY(s->startsOnNewPage());
    QVERIFY(s->anchorToPageFooter());
    QVERIFY(s->notAlone());
    QCOMPARE(s->htmlOptions(), QStringLiteral("class=a"));
    QCOMPARE(s->descriptor(), QStringLiteral("Title"));
    QCOMPARE(s->altBackRowMode(), int(PXReportSection::AltRowsEven));
    QCOMPARE(s->altBackRowColor(), QColor(0x10, 0x20, 0x30));
    QVERIFY(!s->useDefaultAltBackRowColor());

    // Without attributes: height 0 (not the 10 mm of a fresh section), the given id, the defaults.
    const PXReportSection *f = l.def->reportFooter();
    QCOMPARE(f->height(), 0.0);
    QCOMPARE(f->id(), QStringLiteral("RF"));
    // An empty autoHeight reads as false, the unknown row mode falls back to disabled, and the
    // unknown colour name leaves an invalid colour. None of them fails the load. The
    // default-colour switch is not given at all and is then true, so its absence is not read as
    // false.
    QVERIFY(!f->autoHeight());
    QCOMPARE(f->altBackRowMode(), int(PXReportSection::AltRowsDisabled));
    QVERIFY(!f->altBackRowColor().isValid());
    QVERIFY(f->useDefaultAltBackRowColor());
}

// The tolerance is looked at after the role. A value above 0 forces role 2 whatever breakRole
// says, so spd with 5 gives 2. Zero or a negative number leaves the role alone, but is still
// stored: -2 gives role 0 and a tolerance of -2.
void TestDefReader::breakRoles_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("role");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("none") << "" << 0 << 0.0;
    QTest::newRow("spd") << "breakRole=\"spd\"" << 1 << 0.0;
    QTest::newRow("so") << "breakRole=\"so\"" << 0 << 0.0;
    QTest::newRow("unknown keeps so") << "breakRole=\"xyz\"" << 0 << 0.0;
    QTest::newRow("tolerance wins over spd") << "breakRole=\"spd\" orphanedTolerance=\"5\"" << 2 << 5.0;
    QTest::newRow("zero tolerance keeps the role") << "breakRole=\"spd\" orphanedTolerance=\"0\"" << 1 << 0.0;
    QTest::newRow("negative tolerance is kept") << "orphanedTolerance=\"-2\"" << 0 << -2.0;
}

void TestDefReader::breakRoles()
{
    QFETCH(QString, attributes);
    QFETCH(int, role);
    QFETCH(double, tolerance);
    const Loaded l = load(doc(QStringLiteral("<details><detail %1/></details>").arg(attributes)));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.def->details().first()->breakRole(), role);
    QCOMPARE(l.def->details().first()->orphanedTolerance(), tolerance);
}

// For the built-in types the class follows from the type attribute and the id is free. For
// "custom" the id picks the class, and all of those share type code 5, so the code alone cannot
// tell them apart.
void TestDefReader::dataSourceTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("typeCode");
    QTest::newRow("sql") << "sql" << "a" << "PXReportSQLDataSource" << 0;
    QTest::newRow("txt") << "txt" << "a" << "PXReportTextDataSource" << 1;
    QTest::newRow("xml") << "xml" << "a" << "PXReportXMLDataSource" << 2;
    QTest::newRow("list") << "list" << "a" << "PXReportStringListDataSource" << 3;
    QTest::newRow("model") << "model" << "a" << "PXReportItemModelDataSource" << 4;
    QTest::newRow("ErasureData") << "custom" << "ErasureData" << "TQBErsDataDs" << 5;
    QTest::newRow("ExpCodesData") << "custom" << "ExpCodesData" << "TQBExpCodesDs" << 5;
    QTest::newRow("TestData") << "custom" << "TestData" << "TQBTstDataDs" << 5;
    QTest::newRow("WDErasureData") << "custom" << "WDErasureData" << "TQCErsDatadDs" << 5;
    QTest::newRow("ErasureDataNew") << "custom" << "ErasureDataNew" << "RZWipeDataDs" << 5;
    QTest::newRow("TestDataNew") << "custom" << "TestDataNew" << "RZTestDataDs" << 5;
}

void TestDefReader::dataSourceTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, className);
    QFETCH(int, typeCode);
    const Loaded l = load(doc(QStringLiteral("<datasources><datasource id=\"%1\" type=\"%2\">q</datasource></datasources>")
                                  .arg(id, type)));
    QVERIFY2(l.ok, qPrintable(l.error));
    PXReportDataSource *source = l.def->dataSource(id);
    QVERIFY(source);
    // The class name from the meta-object identifies the concrete class without this test having
    // to include its header. Renaming such a class therefore breaks the table at run time, not at
    // compile time.
    QCOMPARE(QString::fromLatin1(source->metaObject()->className()), className);
    QCOMPARE(source->dataSourceType(), typeCode);
    // Being a QObject child of the definition, the source is deleted along with it; callers must
    // not delete it or keep it longer.
    QCOMPARE(source->parent(), l.def.get());
    QCOMPARE(source->id(), id);
    QCOMPARE(l.def->dataSources().size(), 1);
}

// Empty results are allowed and the source is enabled unless the document says otherwise.
// emptyIsForbidden is applied first and allowEmpty after it, so allowEmpty wins when both are
// given, whatever their order in the tag. Names of kinds and roles are case sensitive: "File" and
// "Child" fall back to 0 without an error.
void TestDefReader::dataSourceAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("primaryKey");
    QTest::addColumn<QString>("parentId");
    QTest::addColumn<QString>("brief");
    QTest::newRow("defaults") << "" << 0 << 0 << true << true << 0 << "" << "";
    QTest::newRow("file child") << "source=\"file\" openRole=\"child\" parentID=\"p\"" << 1 << 1 << true << true << 0
                                << "p" << "";
    QTest::newRow("http group") << "source=\"http\" openRole=\"group\"" << 2 << 2 << true << true << 0 << "" << "";
    QTest::newRow("ftp sub") << "source=\"ftp\" openRole=\"sub\"" << 3 << 3 << true << true << 0 << "" << "";
    QTest::newRow("parameter begin") << "source=\"parameter\" openRole=\"begin\"" << 4 << 0 << true << true << 0 << ""
                                     << "";
    QTest::newRow("unknown names") << "source=\"File\" openRole=\"Child\"" << 0 << 0 << true << true << 0 << "" << "";
    QTest::newRow("emptyIsForbidden") << "emptyIsForbidden=\"true\"" << 0 << 0 << false << true << 0 << "" << "";
    QTest::newRow("allowEmpty read last") << "emptyIsForbidden=\"true\" allowEmpty=\"true\"" << 0 << 0 << true << true
                                          << 0 << "" << "";
    QTest::newRow("allowEmpty false") << "allowEmpty=\"0\"" << 0 << 0 << false << true << 0 << "" << "";
    QTest::newRow("disabled") << "enabled=\"0\"" << 0 << 0 << true << false << 0 << "" << "";
    // Present but not "true" or "1", so it reads as false. An absent attribute leaves the source
    // enabled, which means that a wrongly cased value turns it off.
    QTest::newRow("enabled True is disabled") << "enabled=\"True\"" << 0 << 0 << true << false << 0 << "" << "";
    QTest::newRow("key and description") << "primaryKeyColumn=\"2\" briefDesc=\"Lots\"" << 0 << 0 << true << true << 2
                                         << "" << "Lots";
}

void TestDefReader::dataSourceAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(int, kind);
    QFETCH(int, role);
    QFETCH(bool, allowEmpty);
    QFETCH(bool, enabled);
    QFETCH(int, primaryKey);
    QFETCH(QString, parentId);
    QFETCH(QString, brief);
    const Loaded l = load(doc(
        QStringLiteral("<datasources><datasource id=\"s\" type=\"sql\" %1>x</datasource></datasources>").arg(attributes)));
    QVERIFY2(l.ok, qPrintable(l.error));
    const PXReportDataSource *s = l.def->dataSource(QStringLiteral("s"));
    QCOMPARE(s->sourceKind(), kind);
    QCOMPARE(s->openRole(), role);
    QCOMPARE(s->allowEmpty(), allowEmpty);
    QCOMPARE(s->isEnabled(), enabled);
    QCOMPARE(s->primaryKeyColumn(), primaryKey);
    QCOMPARE(s->parentId(), parentId);
    QCOMPARE(s->briefDescription(), brief);
}

// Where the element's text goes depends on the source attribute. Static text is the specification
// itself. For file and http it is stored as the file name, and the specification is still empty
// after loading. For a parameter the text is the parameter's id, kept as the file name, and the
// specification becomes that parameter's value: p1 gives "SELECT 2", an unset id gives an empty
// text and no error.
void TestDefReader::dataSourceText_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("static") << "static" << "SELECT 1" << "";
    QTest::newRow("file") << "file" << "" << "/data/p1";
    QTest::newRow("http") << "http" << "" << "http://127.0.0.1/p1";
    QTest::newRow("parameter set") << "parameter" << "SELECT 2" << "p1";
    QTest::newRow("parameter not set") << "parameter" << "" << "missing";
}

void TestDefReader::dataSourceText()
{
    QFETCH(QString, source);
    QFETCH(QString, specification);
    QFETCH(QString, fileName);
    // For static sources the text is the specification; for the others it is the name expected
    // back from rawFileName(), so one column serves as both input and expectation.
    QString text = source == QLatin1String("static") ? QStringLiteral("SELECT 1") : fileName;
    // The text is surrounded by line breaks, spaces and a tab that the expected values lack, so
    // the reader has to trim it. Parameters, variables and scripts keep such whitespace.
    const Loaded l = load(doc(QStringLiteral("<datasources><datasource id=\"s\" type=\"txt\" source=\"%1\">\n  %2\t\n"
                                             "</datasource></datasources>")
                                  .arg(source, text)),
                          {{QStringLiteral("p1"), QStringLiteral("SELECT 2")}});
    QVERIFY2(l.ok, qPrintable(l.error));
    const PXReportDataSource *s = l.def->dataSource(QStringLiteral("s"));
    QCOMPARE(s->specification(), specification);
    QCOMPARE(s->rawFileName(), fileName);
}

void TestDefReader::repeatedDataSourceIdUpdatesOneObject()
{
    // The second element applies its attributes and text to the object of the first; its type is
    // checked but does not change the kind.
    const Loaded l = load(doc(QStringLiteral("<datasources>"
                                             "<datasource id=\"s\" type=\"sql\" briefDesc=\"first\" allowEmpty=\"false\">A</datasource>"
                                             "<datasource id=\"s\" type=\"txt\" openRole=\"child\" parentID=\"p\">B</datasource>"
                                             "</datasources>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.def->dataSources().size(), 1);
    const PXReportDataSource *s = l.def->dataSource(QStringLiteral("s"));
    QCOMPARE(QString::fromLatin1(s->metaObject()->className()), QStringLiteral("PXReportSQLDataSource"));
    QCOMPARE(s->specification(), QStringLiteral("B"));
    // Description and allowEmpty appear just in the first element. That they survive shows that
    // attributes missing from the second element do not reset the object to defaults.
    QCOMPARE(s->briefDescription(), QStringLiteral("first"));
    QVERIFY(!s->allowEmpty());
    QCOMPARE(s->openRole(), int(PXReportDataSource::OpenChild));
    QCOMPARE(s->parentId(), QStringLiteral("p"));
    // Counts QObject children as well as registered sources, so a second object that was created
    // and then dropped from the list but left under the definition would be noticed.
    QCOMPARE(l.def->findChildren<PXReportDataSource *>().size(), 1);

    // An object with this id already exists, so no type is needed to create one, yet an invalid
    // type still fails the load.
    const Loaded bad = load(doc(QStringLiteral("<datasources><datasource id=\"s\" type=\"sql\">A</datasource>"
                                               "<datasource id=\"s\" type=\"csv\">B</datasource></datasources>")));
    QVERIFY(!bad.ok);
    QVERIFY2(bad.error.endsWith(QStringLiteral("Invalid datasource type: csv")), qPrintable(bad.error));
}

void TestDefReader::childSourcesAreLinked()
{
    // Linking happens at the end of the datasources element, so a child may come before its parent.
    const Loaded l = load(doc(QStringLiteral(
        "<datasources>"
        "<datasource id=\"users\" type=\"sql\" openRole=\"child\" parentID=\"lots\">u</datasource>"
        "<datasource id=\"lots\" type=\"sql\">l</datasource>"
        "<datasource id=\"orphan\" type=\"sql\" openRole=\"child\" parentID=\"nothing\">o</datasource>"
        "<datasource id=\"grouped\" type=\"sql\" openRole=\"group\" parentID=\"lots\">g</datasource>"
        "</datasources>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.def->dataSource(QStringLiteral("users"))->parentSource(), l.def->dataSource(QStringLiteral("lots")));
    // A parentID that matches no source is tolerated: the load succeeds and the link stays null,
    // so code that follows parentSource() has to expect null even for child sources.
    QVERIFY(!l.def->dataSource(QStringLiteral("orphan"))->parentSource());
    // The parent exists here, but the role is group, and a parentID alone does not create a link.
    QVERIFY(!l.def->dataSource(QStringLiteral("grouped"))->parentSource());
}

// Several details elements feed one list, in document order. A missing id is made from the
// position in that whole list, so the last one is Detail3 although it is the second in its own
// element. The data source is looked up while the detail is being read, with no later pass as
// there is for child sources, so the datasources element has to come first.
void TestDefReader::details()
{
    const Loaded l = load(doc(QStringLiteral(
        "<details><detail datasource=\"late\"/></details>"
        "<datasources><datasource id=\"late\" type=\"sql\">x</datasource></datasources>"
        "<details>"
        "<detail id=\"named\" datasource=\"late\" datasource2=\"second\" pageBreakExp=\"$D{late.a} = 1\"/>"
        "<detail/>"
        "</details>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    const QList<PXReportSection *> &details = l.def->details();
    QCOMPARE(details.size(), 3);
    QCOMPARE(details.at(0)->id(), QStringLiteral("Detail1"));
    QCOMPARE(details.at(1)->id(), QStringLiteral("named"));
    QCOMPARE(details.at(2)->id(), QStringLiteral("Detail3"));
    for (const PXReportSection *detail : details)
        QCOMPARE(detail->sectionType(), int(PXReportSection::Detail));
    // Read before its source: the id is kept, the source is not found.
    QCOMPARE(details.at(0)->dataSourceId(), QStringLiteral("late"));
    QVERIFY(!details.at(0)->dataSource());
    QCOMPARE(details.at(1)->dataSource(), l.def->dataSource(QStringLiteral("late")));
    QCOMPARE(details.at(1)->dataSourceId2(), QStringLiteral("second"));
    QCOMPARE(details.at(1)->pageBreakExpression(), QStringLiteral("$D{late.a} = 1"));
    // A detail without a data source is valid and simply has an empty id.
    QVERIFY(details.at(2)->dataSourceId().isEmpty());
}

// Covers a fully specified group, one with a footer alone, and one without an id. Levels count
// from 0 in document order. Sections without an id are named GH_ or GF_ plus the group id, so g2
// gets GF_g2, while an explicit id such as "foot" wins.
void TestDefReader::groups()
{
    const Loaded l = load(doc(QStringLiteral(
        "<details><detail><groups>"
        "<group id=\"g1\" groupExp=\"0\" resetVariables=\"a,b\" reprintHeader=\"true\" startsOnNewPage=\"1\""
        " pageBreakExp=\"$V{a} > 3\">"
        "<groupheader height=\"4\"><label id=\"h\"/></groupheader><groupfooter id=\"foot\"/>"
        "</group>"
        "<group id=\"g2\" groupExp=\"$D{s.x}\"><groupfooter/><bogus><groupheader/></bogus></group>"
        "<group><groupheader/><groupfooter/></group>"
        "</groups></detail></details>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    PXReportSection *detail = l.def->details().first();
    const QList<PXReportGroup *> &groups = detail->groups();
    QCOMPARE(groups.size(), 3);

    const PXReportGroup *g1 = groups.at(0);
    QCOMPARE(g1->groupId(), QStringLiteral("g1"));
    // QCOMPARE needs the same type on both sides, hence the qint16; the int() casts around enum
    // values elsewhere are there for the same reason.
    QCOMPARE(g1->level(), qint16(0));
    QCOMPARE(g1->detail(), detail);
    // The expression "0" is not stored as written but replaced by the marker %CONST. Other
    // expressions, such as that of g2, are kept unchanged.
    QCOMPARE(g1->groupExpression(), QStringLiteral("%CONST"));
    QCOMPARE(g1->resetVariables(), QStringLiteral("a,b"));
    QVERIFY(g1->reprintHeader());
    QVERIFY(g1->startsOnNewPage());
    QCOMPARE(g1->pageBreakExpression(), QStringLiteral("$V{a} > 3"));
    // Checked before use, since header and footer are optional and the lines below dereference
    // both.
    QVERIFY(g1->header() && g1->footer());
    QCOMPARE(g1->header()->id(), QStringLiteral("GH_g1"));
    QCOMPARE(g1->header()->sectionType(), int(PXReportSection::GroupHeader));
    QCOMPARE(g1->header()->group(), g1);
    QCOMPARE(g1->header()->height(), 4.0);
    QCOMPARE(itemIds(g1->header()), QStringList({QStringLiteral("h")}));
    QCOMPARE(g1->footer()->id(), QStringLiteral("foot"));
    QCOMPARE(g1->footer()->sectionType(), int(PXReportSection::GroupFooter));

    const PXReportGroup *g2 = groups.at(1);
    QCOMPARE(g2->level(), qint16(1));
    QCOMPARE(g2->groupExpression(), QStringLiteral("$D{s.x}"));
    QVERIFY(!g2->reprintHeader());
    QVERIFY(!g2->startsOnNewPage());
    QVERIFY(g2->pageBreakExpression().isEmpty());
    // The groupheader nested in the unknown element was skipped with it, so the group has no
    // header, not one made from the nested tag.
    QVERIFY(!g2->header());
    QCOMPARE(g2->footer()->id(), QStringLiteral("GF_g2"));

    // A group without an id names its sections by the bare prefixes.
    const PXReportGroup *g3 = groups.at(2);
    QCOMPARE(g3->level(), qint16(2));
    QVERIFY(g3->groupId().isEmpty());
    QCOMPARE(g3->header()->id(), QStringLiteral("GH_"));
    QCOMPARE(g3->footer()->id(), QStringLiteral("GF_"));
    // Two sections from g1, the footer of g2 and two from g3 make 5. A sixth would mean that the
    // header inside the unknown element had been registered with the definition.
    QCOMPARE(l.def->groupSections().size(), 5);
}

// Function names are accepted as "average" and as "MAX". A missing or unknown function becomes
// Count, and the scope "detail" ends as report scope. The initial value goes to a different place
// for each function: a plain number for the average, a whole count for Count.
void TestDefReader::variables()
{
    const Loaded l = load(doc(QStringLiteral(
        "<variables>"
        "<variable id=\"avg\" funcType=\"average\" scope=\"page\" initValue=\"10\"> $D{s.a} </variable>"
        "<variable id=\"cnt\" initValue=\"2.7\">$D{s.b}</variable>"
        "<variable id=\"odd\" funcType=\"median\" scope=\"detail\"/>"
        "<variable id=\"%\" funcType=\"MAX\"/>"
        "</variables>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.def->variables().size(), 4);
    const PXReportVariable *avg = l.def->variable(QStringLiteral("avg"));
    QCOMPARE(avg->function(), int(PXReportVariable::Average));
    QCOMPARE(avg->scope(), int(PXReportVariable::PageScope));
    QCOMPARE(avg->initialValue(), 10.0);
    // The spaces around the expression are kept; trimming here would change what is stored.
    QCOMPARE(avg->expression(), QStringLiteral(" $D{s.a} "));
    // Loading records initValue but does not apply it: the current value is still 0, not 10.
    QCOMPARE(avg->value(), QVariant(0));
    QCOMPARE(avg->dataType(), int(PXReportTypedValue::Num));
    const PXReportVariable *cnt = l.def->variable(QStringLiteral("cnt"));
    QCOMPARE(cnt->function(), int(PXReportVariable::Count));
    // Taken from "2.7", so the fraction is cut off; rounding would give 3.
    QCOMPARE(cnt->initialCount(), 2);
    const PXReportVariable *odd = l.def->variable(QStringLiteral("odd"));
    QCOMPARE(odd->function(), int(PXReportVariable::Count));
    QCOMPARE(odd->scope(), int(PXReportVariable::ReportScope));
    // The id "%" asks for a generated name, which the test cannot know in advance. Removing the
    // three known ids leaves that one key, which is then checked against a pattern of five
    // capitals or digits and used to fetch the variable.
    QStringList others = l.def->variables().keys();
    others.removeAll(QStringLiteral("avg"));
    others.removeAll(QStringLiteral("cnt"));
    others.removeAll(QStringLiteral("odd"));
    QCOMPARE(others.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{5}$")).match(others.first()).hasMatch(),
             qPrintable(others.first()));
    QCOMPARE(l.def->variable(others.first())->function(), int(PXReportVariable::Max));

    // A repeated id keeps the first object with the second's settings.
    const Loaded again = load(doc(QStringLiteral("<variables><variable id=\"v\" funcType=\"SUM\">a</variable></variables>"
                                                 "<variables><variable id=\"v\" funcType=\"MIN\">b</variable></variables>")));
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.def->variables().size(), 1);
    QCOMPARE(again.def->variable(QStringLiteral("v"))->function(), int(PXReportVariable::Min));
    QCOMPARE(again.def->variable(QStringLiteral("v"))->expression(), QStringLiteral("b"));
}

// Script text is stored exactly as written, line breaks and indentation included. For a repeated
// id the later text replaces the earlier one, and an unknown id gives an empty string, not an
// error.
void TestDefReader::scripts()
{
    const Loaded l = load(doc(QStringLiteral("<scripts><script id=\"a\">\n  return 1;\n</script>"
                                             "<script id=\"b\">x</script><script id=\"b\">y</script></scripts>")));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.def->script(QStringLiteral("a")), QStringLiteral("\n  return 1;\n"));
    QCOMPARE(l.def->script(QStringLiteral("b")), QStringLiteral("y"));
    QVERIFY(l.def->script(QStringLiteral("c")).isEmpty());
}

void TestDefReader::errorTexts_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");
    // Line and column are where the stream stood when it stopped: the end of the offending tag.
    const QString parse = QStringLiteral("Parse error in file test.xml at line %1, column %2:\n%3");
    // The one row without file name or position: an empty text is refused with a message of its
    // own.
    QTest::newRow("empty text") << "" << "Report definition XML string is undefined.";
    QTest::newRow("malformed") << "<PXReport version=\"2.0\"><options></PXReport>"
                               << parse.arg(1).arg(44).arg(QStringLiteral("Opening and ending tag mismatch."));
    QTest::newRow("truncated") << "<PXReport version=\"2.0\"><details>"
                               << parse.arg(1).arg(33).arg(QStringLiteral("Premature end of document."));
    QTest::newRow("wrong root") << "<Report version=\"2.0\"/>"
                                << parse.arg(1).arg(23).arg(QStringLiteral("Uncompatible PXReport file version."));
    QTest::newRow("old version") << "<PXReport version=\"1.5\"/>"
                                 << parse.arg(1).arg(25).arg(QStringLiteral("Uncompatible PXReport file version."));
    // Type names are case sensitive. The document spans three lines, so this row also shows that
    // the line is counted and that the column restarts on each line: the datasource start tag is
    // 30 characters long.
    QTest::newRow("type in capitals")
        << "<PXReport version=\"2.0\">\n<datasources>\n<datasource id=\"a\" type=\"SQL\">x</datasource>"
           "</datasources></PXReport>"
        << parse.arg(3).arg(30).arg(QStringLiteral("Invalid datasource type: SQL"));
    // A missing type is an error and not a default; the message then ends right after the colon
    // and space.
    QTest::newRow("no type") << "<PXReport version=\"2.0\"><datasources><datasource id=\"a\"/></datasources></PXReport>"
                             << parse.arg(1).arg(57).arg(QStringLiteral("Invalid datasource type: "));
    // Custom ids are matched with case: ErasureData is accepted in dataSourceTypes, this spelling
    // is not. Column 80 is the end of the start tag, so the id is judged before the text is read.
    QTest::newRow("unknown custom id")
        << "<PXReport version=\"2.0\"><datasources><datasource id=\"erasureData\" type=\"custom\">q</datasource>"
           "</datasources></PXReport>"
        << parse.arg(1).arg(80).arg(QStringLiteral("Unknown custom datasource id: erasureData"));
    // Unknown elements are skipped in other places, but inside a datasource any child element
    // stops the load, because just text is expected there. The position is the end of the child
    // tag: 67 characters up to the datasource tag, one for x and four for the child make 72.
    QTest::newRow("element inside a datasource")
        << "<PXReport version=\"2.0\"><datasources><datasource id=\"a\" type=\"sql\">x<b/></datasource>"
           "</datasources></PXReport>"
        << parse.arg(1).arg(72).arg(QStringLiteral("Expected character data."));
}

// Compares the complete message, position included, so changing an XML text in the table usually
// means recounting its column. The error code is -1 for every row, which leaves the message as the
// way to tell failures apart.
void TestDefReader::errorTexts()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    const Loaded l = load(xml);
    QVERIFY(!l.ok);
    QCOMPARE(l.error, expected);
    QVERIFY(l.def->errorRecord()->isError());
    QCOMPARE(l.def->errorRecord()->errorCode(), -1);
}

// Generates main(), which runs all slots of the class. The moc include after it is needed because
// the Q_OBJECT class is declared in this .cpp and not in a header; without it the meta-object code
// would be missing at link time.
QTEST_MAIN(TestDefReader)
#include "tst_defreader.moc"
