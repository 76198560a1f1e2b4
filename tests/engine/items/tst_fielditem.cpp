/*
 * Takes report fields through reading, evaluation, formatting and painting, starting from field
 * elements written as XML snippets. A snippet is read into a fresh PXReportDef; then a value is
 * either written straight into the item data and formatted with formatDisplayText(), or fetched by
 * updateValue(), which leaves the display text ready. The tests compare that text and the
 * emptiness derived from it. Two tests go on to paint: one into a PDF file that is read back as
 * text, the other into a recording output with a stub context in place of the evaluator.
 */
#include <QtTest>

#include <QPrinter>
#include <QTemporaryDir>

#include "engine/items/pxreportfielddata.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "engine/pxreportrendercontext.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/recordingoutput.h"

namespace {

// The cast is unchecked and rests on the FieldType handed to the reader. Callers test the result
// for null before they use it, as the cast lets a null pointer through unchanged.
PXReportFieldItem *readField(PXReportDef &def, const QString &element)
{
    return static_cast<PXReportFieldItem *>(readSingleItem(def, element, PXReportItem::FieldType));
}

// A render context with neither a director nor an evaluator behind it: the value and the texts
// that set something are its own, and it notes what it is asked.
class StubContext : public PXReportRenderContext
{
public:
    // Given to whatever field is evaluated, regardless of the reference the field holds.
    QString value;
    // Keyed by the whole reference as it stands in the attribute, such as "$P{column}". A key that
    // is absent makes evaluateUnprinted() fail, which is how a test simulates a setting that
    // cannot be resolved.
    QHash<QString, QString> settings;
    // Kept in call order, so a test can check the sequence as well as the set of questions. Only
    // evaluateUnprinted() and evaluateItem() write to it.
    QStringList asked;

    // These four claim success but leave the text as it was and note nothing, so a call to one of
    // them does not show up in asked.
    bool evaluateReferences(QString &, int, const Splicer &) override { return true; }
    bool evaluateAllReferences(QString &, std::initializer_list<int>, const Splicer &) override { return true; }
    bool evaluateScriptReferences(QString &, int) override { return true; }
    bool evaluate(QString &) override { return true; }
    // Replaces the text in place on success. On failure the text keeps its reference, and the
    // question is still noted because that happens before the lookup.
    bool evaluateUnprinted(QString &text) override
    {
        asked << QStringLiteral("setting ") + text;
        if (!settings.contains(text))
            return false;
        text = settings.value(text);
        return true;
    }
    bool evaluateScript(const QString &, QVariant &) override { return false; }
    // Does the evaluator's part for a field: stores the value as text and formats it at once, so
    // that displayText() is current when updateValue() returns. The cast holds because the test
    // hands this context to a field only.
    bool evaluateItem(PXReportItem *item, QString *) override
    {
        asked << QStringLiteral("value of ") + item->id();
        auto *field = static_cast<PXReportFieldItem *>(item);
        field->fieldData()->value.setValue(value, PXReportTypedValue::Txt);
        field->formatDisplayText();
        return true;
    }
    void setCurrentItems(PXReportSection *) override {}
    bool escapeTemplateValues() const override { return false; }
    void setEscapeTemplateValues(bool) override {}
    // With no definition to be had from the context, a field that passes the test has managed
    // without one.
    PXReportDef *reportDef() const override { return nullptr; }
};

} // namespace

class TestFieldItem : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAndAttributes();
    void fieldKinds_data();
    void fieldKinds();
    void displayText_data();
    void displayText();
    void emptyByDataType_data();
    void emptyByDataType();
    void hideRepeated();
    void evaluatedKinds_data();
    void evaluatedKinds();
    void parameterReferencesAreEvaluatedEveryRecord();
    void printsItsValueIntoAPdf();
    void drivenByItsRenderContextAlone();
};

void TestFieldItem::defaultsAndAttributes()
{
    PXReportDef def;
    // Declared after def and therefore destroyed before it, while the definition it was given
    // still exists.
    PXReportFieldItem created(&def);
    const PXReportFieldData *d = created.fieldData();
    QCOMPARE(created.tagName(), QStringLiteral("field"));
    QCOMPARE(created.itemType(), int(PXReportItem::FieldType));
    QCOMPARE(d->value.dataType(), int(PXReportTypedValue::Txt));
    QCOMPARE(d->resource, int(PXReportItemData::DataSource));
    QCOMPARE(d->backgroundColor, QColor(210, 210, 255));
    // The saved style starts out equal to the live one, so both have to carry the same default
    // colour.
    QCOMPARE(d->savedStyle.backgroundColor, QColor(210, 210, 255));
    // No digit count is negative, so an unset precision stays distinct from a precision of 0.
    QCOMPARE(d->precision, -1);
    QCOMPARE(d->format, 'f');

    // Type, format and precision differ from the defaults checked above, so an attribute that was
    // skipped would show. The type is in upper case here and in lower case in the other tests, and
    // the flags use both "true" and "1", so each of these spellings has to be accepted.
    PXReportFieldItem *field = readField(
        def, QStringLiteral("<field id=\"f\" type=\"NUM\" formatting=\"true\" numwidth=\"9\" format=\"e\" precision=\"3\""
                            " dateFormat=\"dd.MM.\" localized=\"1\" blankifzero=\"true\" arg=\"(%1)\" numChars=\"12\""
                            " fillchar=\"0\">rows.size</field>"));
    QVERIFY(field);
    d = field->fieldData();
    QCOMPARE(d->value.dataType(), int(PXReportTypedValue::Num));
    QVERIFY(d->formatting && d->localized && d->blankifzero);
    QCOMPARE(d->numwidth, 9);
    QCOMPARE(d->format, 'e');
    QCOMPARE(d->precision, 3);
    QCOMPARE(d->dateFormat, QStringLiteral("dd.MM."));
    QCOMPARE(d->arg, QStringLiteral("(%1)"));
    QCOMPARE(d->numChars, 12);
    QCOMPARE(d->fillChar, QLatin1Char('0'));
    QCOMPARE(field->text(), QStringLiteral("rows.size"));
    // Reading also enters the field in the definition's own list of fields.
    QVERIFY(def.fieldItems().contains(field));
}

// The second column is the plain number resourceKind() returns. A missing, "ds", "sql" or unknown
// ftype ends in the same kind, 1, so a misspelt ftype acts like a data-source field instead of
// failing.
void TestFieldItem::fieldKinds_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("kind");
    QTest::newRow("none") << "" << 1;
    QTest::newRow("ds") << "ftype=\"ds\"" << 1;
    QTest::newRow("sql") << "ftype=\"sql\"" << 1;
    QTest::newRow("unknown") << "ftype=\"xyz\"" << 1;
    QTest::newRow("par") << "ftype=\"par\"" << 4;
    QTest::newRow("var") << "ftype=\"var\"" << 8;
    QTest::newRow("sys") << "ftype=\"sys\"" << 9;
    QTest::newRow("exp") << "ftype=\"exp\"" << 10;
    QTest::newRow("tpl") << "ftype=\"tpl\"" << 11;
    QTest::newRow("resource alone") << "resource=\"param\"" << 4;
    // On its own resource="param" gives 4, as in the row above; with ftype="var" beside it the
    // result is 8.
    QTest::newRow("ftype wins over resource") << "resource=\"param\" ftype=\"var\"" << 8;
}

void TestFieldItem::fieldKinds()
{
    QFETCH(QString, attributes);
    QFETCH(int, kind);
    PXReportDef def;
    PXReportFieldItem *field = readField(def, QStringLiteral("<field %1>x</field>").arg(attributes));
    QVERIFY(field);
    QCOMPARE(field->resourceKind(), kind);
    // "tpl" as a field type is a kind only, not the template flag.
    QCOMPARE(field->itemData()->isTemplate, false);
}

// The value column is a QVariant so that one table can hold strings, numbers and a date.
void TestFieldItem::displayText_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // Right alignment puts the fill characters in front: numChars 8 less the 2 characters of "12"
    // leaves 6 asterisks.
    QTest::newRow("right-justified") << "alignmentH=\"right\" numChars=\"8\" fillchar=\"*\"" << QVariant("12")
                                     << "******12";
    // No alignment is given here, and the fill goes behind the text: 5 - 2 = 3 dots.
    QTest::newRow("left-justified") << "numChars=\"5\" fillchar=\".\"" << QVariant("ab") << "ab...";
    // numChars does not pad centred text, so "ab" stays two characters long.
    QTest::newRow("centred keeps its length") << "alignmentH=\"center\" numChars=\"5\"" << QVariant("ab") << "ab";
    // The format is left at its default 'f', which with precision 2 turns 3.14159 into 3.14.
    QTest::newRow("number precision") << "type=\"num\" formatting=\"true\" precision=\"2\"" << QVariant(3.14159)
                                      << "3.14";
    QTest::newRow("blank if zero") << "type=\"num\" blankifzero=\"true\"" << QVariant(0) << "";
    QTest::newRow("template") << "arg=\"Unit %1\"" << QVariant(7) << "Unit 7";
    QTest::newRow("date") << "type=\"date\" dateFormat=\"dd.MM.yyyy\"" << QVariant(QDate(2024, 2, 29)) << "29.02.2024";
}

void TestFieldItem::displayText()
{
    QFETCH(QString, attributes);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    PXReportDef def;
    // arg() does not scan the text it has just inserted, so the "%1" inside the arg="Unit %1"
    // attribute survives and reaches the field.
    PXReportFieldItem *field = readField(def, QStringLiteral("<field %1>x</field>").arg(attributes));
    QVERIFY(field);
    // Passes back the data type that was read from the element. Another type here would bypass the
    // number and date formatting the row is about.
    field->itemData()->value.setValue(value, field->itemData()->value.dataType());
    field->formatDisplayText();
    QCOMPARE(field->displayText(), expected);
    // Emptiness follows the formatted text, not the raw value: a zero with blankifzero has a
    // value, yet the field counts as empty.
    QCOMPARE(field->isEmpty(), expected.isEmpty());
}

// A bool is not empty even when it has no value, since its absence still prints as a state. The
// cust, img and txt types are empty as soon as the value is missing.
void TestFieldItem::emptyByDataType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("empty");
    QTest::newRow("bool false") << "bool" << QVariant(false) << false;
    QTest::newRow("bool without value") << "bool" << QVariant() << false;
    QTest::newRow("cust without value") << "cust" << QVariant() << true;
    QTest::newRow("cust with value") << "cust" << QVariant(QByteArray("x")) << false;
    QTest::newRow("img without value") << "img" << QVariant() << true;
    QTest::newRow("text without value") << "txt" << QVariant() << true;
}

void TestFieldItem::emptyByDataType()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(bool, empty);
    PXReportDef def;
    PXReportFieldItem *field = readField(def, QStringLiteral("<field type=\"%1\">x</field>").arg(type));
    QVERIFY(field);
    field->itemData()->value.setValue(value, field->itemData()->value.dataType());
    field->formatDisplayText();
    QCOMPARE(field->isEmpty(), empty);
}

// isEmpty() is not a plain query here: asking it also marks the current value as shown. The test
// therefore calls it exactly once per record.
void TestFieldItem::hideRepeated()
{
    PXReportDef def;
    PXReportFieldItem *field = readField(def, QStringLiteral("<field hideRepeated=\"true\">x</field>"));
    QVERIFY(field);
    const struct {
        const char *text;
        // The blank third record is empty by itself but does not erase the remembered "A", so the
        // "A" after it is still a repeat. Only "B" counts as new.
        bool prints;
    } records[] = {{"A", true}, {"A", false}, {"", false}, {"A", false}, {"B", true}, {"B", false}};
    for (const auto &record : records) {
        field->setDisplayText(QString::fromLatin1(record.text));
        QCOMPARE(!field->isEmpty(), record.prints);
    }
    // A new page shows the value again.
    field->clearRepeatedValue();
    // The first call finds nothing remembered and reports the "B" as printable. That same call
    // remembers it, so the second one reports a repeat.
    QVERIFY(!field->isEmpty());
    QVERIFY(field->isEmpty());
}

// The expected texts belong to the second record of rows and to the parameter unit = 4711. A
// missing parameter gives an empty text, while a missing variable leaves the visible marker #VAR#.
void TestFieldItem::evaluatedKinds_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("expected");
    QTest::newRow("column") << "<field>rows.name</field>" << "second";
    QTest::newRow("parameter") << "<field ftype=\"par\">unit</field>" << "4711";
    QTest::newRow("missing parameter") << "<field ftype=\"par\">nosuch</field>" << "";
    QTest::newRow("missing variable") << "<field ftype=\"var\">nosuch</field>" << "#VAR#";
    // The reference is replaced before the sum is worked out: 4711 + 1 = 4712.
    QTest::newRow("expression") << "<field ftype=\"exp\" type=\"num\">$P{unit} + 1</field>" << "4712";
    QTest::newRow("template") << "<field ftype=\"tpl\">Unit $P{unit} ($D{rows.name})</field>" << "Unit 4711 (second)";
}

void TestFieldItem::evaluatedKinds()
{
    QFETCH(QString, element);
    QFETCH(QString, expected);
    PXReportDef def;
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("name")},
                                      {{QVariant(QStringLiteral("first"))}, {QVariant(QStringLiteral("second"))}});
    def.addDataSource(rows);
    def.addParameter(QStringLiteral("unit"), 4711);
    PXReportFieldItem *field = readField(def, element);
    QVERIFY(field);
    // open() already stands on the first record, so a single next() reaches "second", the name the
    // table expects.
    QVERIFY(rows->open());
    QVERIFY(rows->next());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    // Set by hand so that the last check proves updateValue() cleared it; otherwise the flag might
    // have been false all along.
    field->itemData()->adjusted = true;
    field->updateValue(nullptr, &evaluator);
    QCOMPARE(field->displayText(), expected);
    // A new value is measured again on the next paint.
    QVERIFY(!field->itemData()->adjusted);
}

// The parameter's value is itself a text with a reference, so the field needs two lookups: label
// gives "Lot $P{lot}", and lot gives the number.
void TestFieldItem::parameterReferencesAreEvaluatedEveryRecord()
{
    PXReportDef def;
    def.addParameter(QStringLiteral("label"), QStringLiteral("Lot $P{lot}"));
    def.addParameter(QStringLiteral("lot"), 1);
    PXReportFieldItem *field = readField(def, QStringLiteral("<field ftype=\"par\">label</field>"));
    QVERIFY(field);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    field->updateValue(nullptr, &evaluator);
    QCOMPARE(field->displayText(), QStringLiteral("Lot 1"));
    // Adding a parameter under an existing name replaces its value. The second update has to start
    // again from the reference, because "Lot 1" has nothing left in it to replace.
    def.addParameter(QStringLiteral("lot"), 2);
    field->updateValue(nullptr, &evaluator);
    QCOMPARE(field->displayText(), QStringLiteral("Lot 2"));
    // A value marked as fixed would contradict the change from "Lot 1" to "Lot 2" just seen.
    QVERIFY(!field->itemData()->valueFixed);
}

void TestFieldItem::printsItsValueIntoAPdf()
{
    // The directory and the PDF in it are removed when this object goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("field.pdf"));

    PXReportDef def;
    def.addParameter(QStringLiteral("unit"), QStringLiteral("QX-4711"));
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<label id=\"l\" posX=\"10\" posY=\"10\" width=\"60\" height=\"8\" fontName=\"Liberation Sans\""
                            " fontSize=\"12\">Unit number</label>"
                            "<field id=\"f\" posX=\"10\" posY=\"20\" width=\"60\" height=\"8\" fontName=\"Liberation Sans\""
                            " fontSize=\"12\" ftype=\"par\" bgMode=\"fb\">unit</field>"
                            "<field id=\"hidden\" posX=\"10\" posY=\"30\" width=\"60\" height=\"8\">unit</field>"));
    QCOMPARE(items.size(), 3);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    PXReportPdfOutput output(2, -1, QPrinter::PdfFormat);
    output.setFileName(file);
    output.setOptions(def.options());
    // setup() comes after the file name and options are set and before begin(). On failure the
    // message carries the output's own error text.
    QVERIFY2(output.setup(), qPrintable(output.errorText()));
    QVERIFY(output.begin());
    // The third field was never evaluated: it prints its empty display text, not its reference.
    for (PXReportItem *item : items) {
        if (item->id() != QLatin1String("hidden"))
            item->updateValue(&output, &evaluator);
        item->paintToOutput(&output, QPointF(0, 0));
    }
    // The document has to be finished before the file is read back below.
    output.end();

    const QString text = PdfReadback::text(file);
    QVERIFY2(text.contains(QLatin1String("Unit number")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("QX-4711")), qPrintable(text));
    // The search is case-sensitive, so the label's "Unit number" does not match. A hit could only
    // come from a field that printed its reference "unit".
    QCOMPARE(text.count(QLatin1String("unit")), 0);
    // The PDF lists the font under a name without the blank used in the fontName attribute.
    QVERIFY(PdfReadback::fonts(file).join(QLatin1Char(' ')).contains(QLatin1String("LiberationSans")));
}

// A field needs no run to print: whatever context it is given supplies its value and where it
// stands, and the field paints that value there.
void TestFieldItem::drivenByItsRenderContextAlone()
{
    PXReportDef def;
    // The fixed position (10, 5) differs from the dynamic one (50, 20) on both axes, so a field
    // painted at its fixed place cannot pass.
    PXReportFieldItem *field = readField(
        def, QStringLiteral("<field id=\"unit\" posX=\"10\" posY=\"5\" width=\"60\" height=\"8\" fontSize=\"14\""
                            " dynPosX=\"$P{column}\" dynPosY=\"$P{row}\">rows.unit</field>"));
    QVERIFY(field);
    StubContext context;
    context.value = QStringLiteral("Unit 42");
    context.settings = {{QStringLiteral("$P{column}"), QStringLiteral("50")}, {QStringLiteral("$P{row}"), QStringLiteral("20")}};
    field->updateValue(nullptr, &context);
    // The value is asked for first, then the horizontal and the vertical position. No other
    // question may be noted.
    QCOMPARE(context.asked, (QStringList{"value of unit", "setting $P{column}", "setting $P{row}"}));
    QCOMPARE(field->displayText(), QStringLiteral("Unit 42"));

    // 10 pixels to the millimetre.
    RecordingOutput output(PXReportOutput::ImageOutput, 254);
    output.setOptions(def.options());
    QVERIFY(output.begin());
    field->paintToOutput(&output, QPointF(0, 0));
    QCOMPARE(output.items.size(), 1);
    // 50 mm and 20 mm at 10 pixels each give (500, 200).
    QCOMPARE(output.items.first().rect.topLeft(), QPointF(500, 200));
    const QRect ink = OutputReport::inkBounds(output.page());
    // One pixel of slack is left at the left and top edges. The field is 8 mm high, so its ink has
    // to end by 200 + 80 = 280. A null rectangle means that nothing was drawn.
    QVERIFY2(!ink.isNull() && ink.left() >= 499 && ink.top() >= 199 && ink.bottom() <= 280,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));

    // The next record: a position the context cannot give leaves the field where it stood.
    context.value = QStringLiteral("Unit 43");
    // The vertical setting stays, so only the horizontal lookup fails. The expected x is still
    // 500, not the 100 that the fixed posX would give.
    context.settings.remove(QStringLiteral("$P{column}"));
    field->updateValue(nullptr, &context);
    QCOMPARE(field->displayText(), QStringLiteral("Unit 43"));
    // Emptied so that first() below is the second paint and not the one checked before.
    output.items.clear();
    field->paintToOutput(&output, QPointF(0, 0));
    QCOMPARE(output.items.first().rect.topLeft(), QPointF(500, 200));
}

// Supplies main() and the application object that fonts and painting depend on. The class with
// Q_OBJECT is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestFieldItem)
#include "tst_fielditem.moc"
