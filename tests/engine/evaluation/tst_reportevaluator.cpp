/*
 * Checks how PXReportEvaluator turns references, script blocks, named scripts, conditions, group
 * expressions, variables and field items into values, and what it does when they fail. A test
 * builds a definition, fills it with parameters, scripts or sources, hands it to an evaluator with
 * setReportDef, and then looks at the returned flag, the text or value changed in place, and often
 * the definition's error record. Three kinds of setup appear: a bare definition, a ValueDefinition
 * with one row in an item model, and an SqlItemsTable that needs the mariadb service. Two tests
 * also run a whole report into a RecordingOutput, to see limits, positions and page headers at
 * work. Where a slot has a partner ending in _data, the partner supplies the rows and the test
 * runs once for each of them.
 */
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <memory>
#include <vector>
#include <QtTest>

#include <QTextDocument>

#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportfielddata.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/pxreport.h"
#include "engine/pxreportsource.h"
#include "tests/support/recordingoutput.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/datasources/pxreportitemmodeldatasource.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/items/pxreporttextitem.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "engine/definition/pxreportvariable.h"
#include "tests/support/sqlitemstable.h"
#include "tests/support/testservices.h"

using Parameters = QVariantMap;
Q_DECLARE_METATYPE(Parameters)

namespace {

void addParameters(PXReportDef &def, const Parameters &parameters)
{
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        def.addParameter(it.key(), it.value());
}

// Field items of a definition outside a section (a section would own them).
class Fields
{
public:
    explicit Fields(PXReportDef &def) : m_def(def) {}
    PXReportFieldItem *add(const QString &text, int resource)
    {
        // The unique_ptr owns the item, while the definition gets a plain pointer to it below.
        // Growing the vector moves the unique_ptrs and not the items, so pointers handed out
        // earlier stay valid. A Fields object is declared after its definition, as it keeps a
        // reference to it.
        m_items.emplace_back(new PXReportFieldItem(&m_def));
        PXReportFieldItem *field = m_items.back().get();
        field->setText(text);
        field->itemData()->resource = resource;
        m_def.addFieldItem(field);
        return field;
    }

private:
    PXReportDef &m_def;
    std::vector<std::unique_ptr<PXReportFieldItem>> m_items;
};

// Values that look like template code, as devices and operators may store them.
QStringList templateLikeValues()
{
    // A line is one value, taken as it stands without trimming, so blanks at its ends count. Empty
    // lines and lines starting with # are left out, which means that a value can neither begin
    // with # nor contain a line feed. If the file can't be opened the list stays empty, and
    // valuesStayText_data fails on that.
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/template_like_values.txt"));
    QStringList values;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                values << line;
        }
    }
    return values;
}

// The message is compared in full, so a change in the script engine's wording shows up in several
// tests at once.
const QString NoSuch = QStringLiteral("ReferenceError: Can't find variable: nosuch");

// What an item puts on paper: a field's display text, a text item's document, a barcode's value.
QString printedText(PXReportItem *item)
{
    // The item type decides which cast is valid. The default branch reads the raw value from the
    // item data, which serves the barcode rows of printedScriptErrors; a field must not go that
    // way, because its display text is what the tests compare.
    switch (item->itemType()) {
    case PXReportItem::FieldType:
        return static_cast<PXReportFieldItem *>(item)->displayText();
    case PXReportItem::TextType:
        return static_cast<PXReportTextItem *>(item)->textData()->document->toPlainText();
    default:
        return item->itemData()->value.value().toString();
    }
}

// A definition whose source "rows" stands on a record with the columns v (the value) and other,
// with a field "fOther", the parameter CompanyLogo, a parameter and a named script holding
// references to the value, and a named script "never" that a value must never run.
class ValueDefinition
{
public:
    explicit ValueDefinition(const QString &value) : m_fields(def)
    {
        // The header labels serve as the column names, so $D{rows.v} finds the value and
        // $D{rows.other} finds OTHER-ROW.
        m_model.setHorizontalHeaderLabels({QStringLiteral("v"), QStringLiteral("other")});
        m_model.appendRow({new QStandardItem(value), new QStandardItem(QStringLiteral("OTHER-ROW"))});
        auto *rows = new PXReportItemModelDataSource;
        rows->setId(QStringLiteral("rows"));
        rows->setModel(&m_model);
        def.addDataSource(rows);
        // No report run moves the source here, so it has to be opened and put on its single row by
        // hand before a reference to rows can give a value.
        rows->open();
        rows->first();
        def.addParameter(QStringLiteral("CompanyLogo"), QStringLiteral("LOGO"));
        // The two parameters differ in what they hold: fromParam is the value itself, greeting is
        // written text with a reference to it. With the value x, a field on greeting shows "Hello
        // x", and a reference inside the value must remain unexpanded in both.
        def.addParameter(QStringLiteral("fromParam"), value);
        def.addParameter(QStringLiteral("greeting"), QStringLiteral("Hello $D{rows.v}"));
        def.addScript(QStringLiteral("echo"), QStringLiteral("'$D{rows.v}'"));
        def.addScript(QStringLiteral("never"), QStringLiteral("false"));
        // The field gets a name so that $F{fOther} would find it. Should a value containing that
        // reference be evaluated a second time, OTHER-FIELD would appear in the result and the
        // comparison with the plain value would fail.
        m_fields.add(QStringLiteral("OTHER-FIELD"), PXReportItemData::Tpl)->itemData()->value.setName(QStringLiteral("fOther"));
        evaluator.setReportDef(&def);
    }

    PXReportFieldItem *field(const QString &text, int resource) { return m_fields.add(text, resource); }

    // The definition is declared before the evaluator and the fields because m_fields binds to it
    // in the constructor's initializer list and members are built in the order of declaration.
    // Destruction goes the other way: fields, model, evaluator, and the definition last.
    PXReportDef def;
    PXReportEvaluator evaluator;

private:
    QStandardItemModel m_model;
    Fields m_fields;
};

} // namespace

// Qt Test calls the private slots in the order of their declaration, and before a test its _data
// partner, if there is one. The tests share no members: definitions, evaluators and tables are
// built anew inside the test function, so a row can't see the script globals or error records of
// the row before it.
class TestReportEvaluator : public QObject
{
    Q_OBJECT

private slots:
    void references_data();
    void references();
    void scriptBlocks_data();
    void scriptBlocks();
    void valuesEnterScriptsAsData_data();
    void valuesEnterScriptsAsData();
    void scriptGlobalsLastTheRun();
    void failingBlockWithErrorAlert_data();
    void failingBlockWithErrorAlert();
    void printedScriptErrors_data();
    void printedScriptErrors();
    void undefinedResultKeepsTheValue();
    void decisionsKeepScriptErrors_data();
    void decisionsKeepScriptErrors();
    void namedScripts();
    void scriptTimeLimit();
    void scriptLimits_data();
    void scriptLimits();
    void logicalExpressions_data();
    void logicalExpressions();
    void dataConditions_data();
    void dataConditions();
    void systemVariables_data();
    void systemVariables();
    void itemReferences();
    void valuesStayText_data();
    void valuesStayText();
    void htmlTemplateValuesEscapedOnce();

    void dataReferences_data();
    void dataReferences();
    void rowReadsKeepThePosition();
    void scanBlocks_data();
    void scanBlocks();
    void groupExpressions_data();
    void groupExpressions();
    void variables();
    void fieldItems_data();
    void fieldItems();
    void fieldCacheNeverAnswersAnotherRow();
    void printWhen();
    void duringARun();
};

// ---------------------------------------------------------------------------------------------
// Without data sources

void TestReportEvaluator::references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QString>("expected");
    // The flag is the return value of evaluate and is separate from the text. A missing parameter
    // or an unknown variable still counts as resolved, whereas a data reference without a source
    // gives N/A and false, and so does a reference without its closing brace, which stays in the
    // text.
    QTest::addColumn<bool>("resolved");

    QTest::newRow("parameter") << "Lot $P{lot}." << Parameters{{"lot", 17}} << "Lot 17." << true;
    QTest::newRow("missing parameter is empty") << "[$P{missing}]" << Parameters{} << "[]" << true;
    QTest::newRow("date parameter in ISO form") << "$P{d}" << Parameters{{"d", QDate(2019, 3, 4)}} << "2019-03-04"
                                                << true;
    // The expected text holds a backslash followed by the letter n, not a line break. The pair of
    // carriage return and line feed counts as one break, so "a\r\nb\nc" has two of them.
    QTest::newRow("multi-line text") << "$P{MLTXT(notes)}" << Parameters{{"notes", "a\r\nb\nc"}} << "a\\nb\\nc"
                                     << true;
    QTest::newRow("value holding a reference stays as it is")
        << "$P{a} $P{c}" << Parameters{{"a", "$P{b}"}, {"b", "x"}, {"c", "y"}} << "$P{b} y" << true;
    // The value $ lands directly before the written text P{b}, and together they read $P{b}. The
    // replaced part must not be scanned again, or x would be printed although b is never referred
    // to in the text.
    QTest::newRow("value ending where written text goes on")
        << "$P{a}P{b} $P{c}" << Parameters{{"a", "$"}, {"b", "x"}, {"c", "y"}} << "$P{b} y" << true;
    QTest::newRow("unknown variable") << "$V{nothing}" << Parameters{} << "#VAR#" << true;
    QTest::newRow("system variable as variable") << "$V{appname}" << Parameters{} << "PXReport" << true;
    QTest::newRow("report variable") << "$V{total}" << Parameters{} << "7" << true;
    QTest::newRow("unknown item") << "<$F{nosuch}>" << Parameters{} << "<>" << true;
    QTest::newRow("data reference without source") << "$D{qty} left" << Parameters{} << "N/A left" << false;
    // The first reference becomes 1 and the second, without a closing brace, stays as written. One
    // bad reference makes the whole call return false but doesn't undo the good ones.
    QTest::newRow("unterminated reference") << "$P{lot}: $P{lot" << Parameters{{"lot", 1}} << "1: $P{lot" << false;
}

void TestReportEvaluator::references()
{
    QFETCH(QString, text);
    QFETCH(Parameters, parameters);
    QFETCH(QString, expected);
    QFETCH(bool, resolved);

    PXReportDef def;
    addParameters(def, parameters);
    auto *total = new PXReportVariable;
    total->setName(QStringLiteral("total"));
    total->setFunction(PXReportVariable::Sum);
    def.addVariable(total);
    // A Sum variable that is fed once with 7 stands at 7, which the row "report variable" expects
    // to be printed without decimals.
    total->update(7);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    // evaluate replaces the text in place, so the call has to come before the comparison of the
    // text.
    QCOMPARE(evaluator.evaluate(text), resolved);
    QCOMPARE(text, expected);
}

void TestReportEvaluator::scriptBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("error");

    QTest::newRow("block inside text") << "Sum: <% 2+3 %>!" << "Sum: 5!" << true << QString();
    QTest::newRow("empty block") << "a<%%>b" << "ab" << true << QString();
    // The < of the comparison inside the second block must not be taken for the start of another
    // block. A boolean result is printed as the word true.
    QTest::newRow("two blocks") << "<% 'a' + 'b' %>-<% 1 < 2 %>" << "ab-true" << true << QString();
    QTest::newRow("fraction") << "<% 7 / 2 %>" << "3.5" << true << QString();
    // Printed, the error text would stand where data belongs: it is the run's error instead.
    QTest::newRow("failing block is an error, not text") << "[<% nosuch %>]" << "[]" << false
                                                         << "ReferenceError: Can't find variable: nosuch";
    // An undefined result and a failing script both leave nothing in the text and both return
    // false. They differ in the error record: here it stays empty, since nothing went wrong in the
    // script.
    QTest::newRow("undefined result disappears") << "[<% undefined %>]" << "[]" << false << QString();
    // A block that is never closed is ordinary text and evaluate returns true, unlike an
    // unterminated reference, for which it returns false.
    QTest::newRow("unclosed block stays") << "a <% 1" << "a <% 1" << true << QString();
    // The reference is replaced before the script runs, so the engine computes 21 * 2.
    QTest::newRow("parameter in block") << "<% $P{n} * 2 %>" << "42" << true << QString();
}

void TestReportEvaluator::scriptBlocks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, succeeded);
    QFETCH(QString, error);
    PXReportDef def;
    def.addParameter(QStringLiteral("n"), 21);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QCOMPARE(evaluator.evaluate(text), succeeded);
    QCOMPARE(text, expected);
    // An empty expected message stands for a run without an error, so one column covers both the
    // flag and the text of the record.
    QCOMPARE(def.errorRecord()->isError(), !error.isEmpty());
    QCOMPARE(def.errorRecord()->errorMessage(), error);
}

void TestReportEvaluator::valuesEnterScriptsAsData_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The text first closes a single-quoted literal and then a double-quoted one, each time
    // followed by an assignment. Were it pasted in unchanged, one of the assignments would run in
    // whichever kind of literal the reference stands; the expected result is the same text,
    // character for character.
    const QString breakOut = QStringLiteral("x'); injected = 1; ('\"); injected = 1; (\"");
    QTest::newRow("single-quoted literal") << "'$P{v}'" << breakOut << breakOut;
    QTest::newRow("double-quoted literal") << "\"$P{v}\"" << breakOut << breakOut;
    // Escaping the quote alone would not do: the value's own backslash would pair with the added
    // one and leave the quote free to end the literal. The backslash has to be escaped as well.
    QTest::newRow("backslash before quote") << "'$P{v}'" << "\\'; injected = 1; '" << "\\'; injected = 1; '";
    // Besides line feed and carriage return, U+2028 and U+2029 are line ends in JavaScript source
    // too, so in the engine's older grammar rules they can't stand unescaped in a quoted literal.
    QTest::newRow("line breaks") << "'$P{v}'" << QString::fromUtf8("a\nb\rc\u2028d\u2029e") << QString::fromUtf8("a\nb\rc\u2028d\u2029e");
    // Outside quotes a value that isn't a number or boolean enters the script as one text value.
    // The result is the whole text and not 1, and the second statement never comes into being.
    QTest::newRow("text outside a literal") << "$P{v}" << "1; injected = 1" << "1; injected = 1";
    QTest::newRow("name outside a literal") << "$P{v}" << "O'Brien" << "O'Brien";
    // A parameter holding the text 21 enters the script as a number outside quotes, hence 42.
    QTest::newRow("number outside a literal") << "$P{v} * 2" << "21" << "42";
    QTest::newRow("negative number") << "1 - $P{v}" << "-3" << "4";
    // The word false has to arrive as a boolean. As a non-empty text it would count as true in
    // JavaScript, and the result would be "yes".
    QTest::newRow("boolean") << "$P{v} ? 'yes' : 'no'" << "false" << "no";
    // The value begins with a line break, which would end the comment and turn the rest into code.
    // The next row does the same with the characters that end a block comment. In both the result
    // stays at 1.
    QTest::newRow("line comment") << "1 // $P{v}\n" << "\ninjected = 1" << "1";
    QTest::newRow("block comment") << "/* $P{v} */ 1" << "*/ injected = 1; /*" << "1";
    // The slash in the value has to be escaped inside the regular expression, or it would end the
    // expression after the a. The tested text xa/b]y contains a/b], so the match is true.
    QTest::newRow("regular expression") << "/$P{v}/.test('xa/b]y')" << "a/b]" << "true";
    // After the word return a slash starts a regular expression and not a division. Whoever
    // decides how to write the value must see this from the code before the slash, otherwise the
    // value would be treated as standing outside a literal.
    const QString afterReturn = QStringLiteral("(function (s) { return /^$P{v}$/.test(s) })('a/b')");
    QTest::newRow("regular expression after return") << afterReturn << "a/b" << "true";
    // Pasted in unchanged, the value would close the expression, assign to injected and open
    // another expression. As data it is just part of the pattern, which a/b doesn't match, hence
    // false.
    QTest::newRow("text ending a regular expression after return")
        << afterReturn << "x/.test(s) + (injected = 1) + /y" << "false";
    // After i++ the slash is a division, so the value stands outside a literal and becomes a text.
    // 4 divided by a text that is no number gives NaN, and the type of NaN is "number".
    QTest::newRow("division after an increment") << "var i = 4; typeof (i++ / $P{v})" << "1; injected = 1"
                                                 << "number";
}

void TestReportEvaluator::valuesEnterScriptsAsData()
{
    QFETCH(QString, code);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    PXReportDef def;
    def.addParameter(QStringLiteral("v"), value);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    // The same code as a script block, as a print condition's expression and as a named script.
    QString block = QStringLiteral("<% ") + code + QStringLiteral(" %>");
    QVERIFY(evaluator.evaluate(block));
    QCOMPARE(block, expected);

    QString expression = code;
    // evaluateCode replaces the references in the expression and leaves it as code ready to run;
    // evaluateScript then runs it. The named script further down is stored with its references
    // still in it, so there evaluateScript has to resolve them on its own.
    QVERIFY(evaluator.evaluateCode(expression));
    QVariant result;
    QVERIFY(evaluator.evaluateScript(expression, result));
    QCOMPARE(result.toString(), expected);

    def.addScript(QStringLiteral("s"), code);
    QVERIFY(evaluator.evaluateScript(QStringLiteral("$S{s}"), result));
    QCOMPARE(result.toString(), expected);

    // Script globals live as long as the evaluator, so one question at the end covers the block,
    // the expression and the named script together. If the assignment had run in one of them, the
    // type would be "number".
    QVERIFY(evaluator.evaluateToString(QStringLiteral("typeof injected"), block));
    QCOMPARE(block, QStringLiteral("undefined"));
}

void TestReportEvaluator::scriptGlobalsLastTheRun()
{
    // No definition is set here: plain script blocks work without one. The second block needs the
    // n that the first one declared, so their order matters, and 4 * 2 gives the expected 8.
    PXReportEvaluator evaluator;
    QString first = QStringLiteral("<% var n = 4; n %>");
    QString second = QStringLiteral("<% n * 2 %>");
    QVERIFY(evaluator.evaluate(first));
    QVERIFY(evaluator.evaluate(second));
    QCOMPARE(first, QStringLiteral("4"));
    QCOMPARE(second, QStringLiteral("8"));
    // Another evaluator (another run) starts afresh.
    PXReportEvaluator other;
    QString third = QStringLiteral("<% typeof n %>");
    QVERIFY(other.evaluate(third));
    QCOMPARE(third, QStringLiteral("undefined"));
}

void TestReportEvaluator::failingBlockWithErrorAlert_data()
{
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("printed");
    QTest::newRow("printed, without varErrorAlert") << false << true;
    QTest::newRow("printed, with varErrorAlert") << true << true;
    QTest::newRow("not printed, without varErrorAlert") << false << false;
    QTest::newRow("not printed, with varErrorAlert") << true << false;
}

void TestReportEvaluator::failingBlockWithErrorAlert()
{
    QFETCH(bool, alert);
    QFETCH(bool, printed);
    const QString message = QStringLiteral("ReferenceError: Can't find variable: nosuch");
    PXReportDef def;
    def.options().setVarErrorAlert(alert);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QString text = QStringLiteral("<% nosuch() %>");
    // evaluate is for text that goes on paper, evaluateUnprinted for text that only decides or
    // sets something. Both return false for the failing block; they differ in where the message
    // ends up.
    QVERIFY(!(printed ? evaluator.evaluate(text) : evaluator.evaluateUnprinted(text)));
    // A printed text never holds the message, whatever varErrorAlert says; a text that only sets
    // something keeps it, and the error record has it only with varErrorAlert.
    QCOMPARE(text, printed ? QString() : message);
    // Of the four rows just one leaves the record without an error: not printed and without
    // varErrorAlert. In that case the message can be found in the text alone.
    QCOMPARE(def.errorRecord()->isError(), printed || alert);
    if (printed || alert)
        QCOMPARE(def.errorRecord()->errorMessage(), message);
}

void TestReportEvaluator::printedScriptErrors_data()
{
    // The elements are written without a position. The test inserts the position attributes at the
    // first blank, which is the one after the element's name, so an element added here needs at
    // least one attribute of its own: <field ftype= becomes <field posX= and so on.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("error");

    // The element is XML, so the angle brackets of the block are written as entities; in the
    // item's text the block reads <% nosuch %>.
    const QString block = QStringLiteral("Erased: &lt;% nosuch %&gt;");
    QTest::newRow("exp field") << "<field ftype=\"exp\">'Serial ' + nosuch</field>" << "" << NoSuch;
    QTest::newRow("exp field calling a named script") << "<field ftype=\"exp\">$S{serial}</field>" << "" << NoSuch;
    // The block is computed before the code around it. It fails and leaves nothing, so the
    // remaining code joins '[' and '' and ']' to "[]". The field thus prints a result although an
    // error is recorded.
    QTest::newRow("block in the code of an exp field") << "<field ftype=\"exp\">'[' + '&lt;% nosuch %&gt;' + ']'</field>"
                                                      << "[]" << NoSuch;
    QTest::newRow("template field") << "<field ftype=\"tpl\">" + block + "</field>" << "Erased: " << NoSuch;
    QTest::newRow("template field calling a named script") << "<field ftype=\"tpl\">[&lt;% $S{serial} %&gt;]</field>"
                                                          << "[]" << NoSuch;
    QTest::newRow("HTML template text") << "<text resource=\"tpl\">" + block + "</text>" << "Erased: " << NoSuch;
    QTest::newRow("plain template text") << "<text resource=\"tpl\" plain=\"1\">" + block + "</text>" << "Erased: "
                                         << NoSuch;
    QTest::newRow("exp barcode") << "<barcode barcodeType=\"20\" resource=\"exp\">nosuch</barcode>" << "" << NoSuch;
    QTest::newRow("template barcode") << "<barcode barcodeType=\"20\" resource=\"tpl\">S&lt;% nosuch %&gt;</barcode>"
                                      << "S" << NoSuch;
    QTest::newRow("thrown value") << "<field ftype=\"exp\">throw 'Drive list not readable'</field>" << ""
                                  << "Drive list not readable";
    // A thrown empty text has no message to pass on, and an empty message elsewhere in these tests
    // goes with having no error. A fixed sentence takes its place so that the failure can be told.
    QTest::newRow("thrown empty text") << "<field ftype=\"exp\">throw ''</field>" << ""
                                       << "A script failed without an error text.";
    // Stopped at its limit: the message is the run's error as well, and never the field's text.
    const QString aborted = QStringLiteral("Script evaluation aborted after 200 ms.");
    QTest::newRow("exp field over its time") << "<field ftype=\"exp\">for (;;) {}</field>" << "" << aborted;
    QTest::newRow("template block over its time") << "<field ftype=\"tpl\">[&lt;% for (;;) {} %&gt;]</field>" << "[]"
                                                  << aborted;
}

void TestReportEvaluator::printedScriptErrors()
{
    QFETCH(QString, element);
    QFETCH(QString, printed);
    QFETCH(QString, error);
    // Both settings are tried with a new definition, item and evaluator. An error record reused
    // from the first pass would already hold the expected message and hide a missing one in the
    // second.
    for (const bool alert : {false, true}) {
        PXReportDef def;
        def.options().setVarErrorAlert(alert);
        def.addScript(QStringLiteral("serial"), QStringLiteral("'S-' + nosuch"));
        // The element with a place on the page.
        PXReportItem *item = readSingleItem(
            def, QString(element).insert(element.indexOf(QLatin1Char(' ')),
                                         QStringLiteral(" posX=\"0\" posY=\"0\" width=\"60\" height=\"5\"")));
        QVERIFY(item);
        PXReportEvaluator evaluator;
        evaluator.setReportDef(&def);
        evaluator.setScriptTimeLimit(200);
        item->updateValue(nullptr, &evaluator);
        // Whatever varErrorAlert says: the run's error, and nothing of it on paper.
        QVERIFY(def.errorRecord()->isError());
        // The code is -1 for the failures in this table, including the thrown texts and the
        // scripts stopped at their time limit.
        QCOMPARE(def.errorRecord()->errorCode(), -1);
        QCOMPARE(def.errorRecord()->errorMessage(), error);
        QCOMPARE(printedText(item), printed);
    }
}

void TestReportEvaluator::undefinedResultKeepsTheValue()
{
    PXReportDef def;
    def.addParameter(QStringLiteral("n"), 1);
    PXReportItem *item = readSingleItem(
        def, QStringLiteral("<field posX=\"0\" posY=\"0\" width=\"60\" height=\"5\" ftype=\"exp\">"
                            "$P{n} == 1 ? 'ONE' : undefined</field>"));
    QVERIFY(item);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    // With n at 1 the expression gives ONE. This first update is needed to have a value that the
    // next one can keep.
    item->updateValue(nullptr, &evaluator);
    QCOMPARE(printedText(item), QStringLiteral("ONE"));
    def.addParameter(QStringLiteral("n"), 2);
    // With n at 2 the condition is false and the expression gives undefined. The field goes on
    // showing ONE and no error is recorded, whereas an undefined result of a block inside text
    // removes the block and makes evaluate return false.
    item->updateValue(nullptr, &evaluator);
    QCOMPARE(printedText(item), QStringLiteral("ONE"));
    QVERIFY2(def.errorRecord()->isOK(), qPrintable(def.errorRecord()->errorMessage()));
}

void TestReportEvaluator::decisionsKeepScriptErrors_data()
{
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("error");

    // The table crosses five uses with both settings of varErrorAlert. The error column tells what
    // the record holds afterwards: for a bare condition and a label's variable line it stays empty
    // even with the option, for the other three the message is recorded with it.
    for (const bool alert : {false, true}) {
        const QByteArray suffix = alert ? " with varErrorAlert" : "";
        // A failing condition is false.
        QTest::newRow("print condition" + suffix) << "condition" << alert << QString();
        QTest::newRow("print condition with a block" + suffix) << "condition block" << alert << (alert ? NoSuch : QString());
        // A variable keeps its value; the director makes that an error with varErrorAlert.
        QTest::newRow("variable" + suffix) << "variable" << alert << (alert ? NoSuch : QString());
        // An item keeps its position.
        QTest::newRow("dynamic position" + suffix) << "position" << alert << (alert ? NoSuch : QString());
        // A label's variable line leaves the variable; its format gives way to the definition's.
        QTest::newRow("label variable line" + suffix) << "label" << alert << QString();
    }
}

void TestReportEvaluator::decisionsKeepScriptErrors()
{
    QFETCH(QString, use);
    QFETCH(bool, alert);
    QFETCH(QString, error);
    PXReportDef def;
    def.options().setVarErrorAlert(alert);
    auto *variable = new PXReportVariable;
    variable->setName(QStringLiteral("v"));
    variable->setFunction(PXReportVariable::Sum);
    def.addVariable(variable);
    // The variable starts at 7 so that the tests below can tell a kept value from one that was
    // reset to 0 or added to.
    variable->update(7);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    if (use == QLatin1String("condition")) {
        QVERIFY(!evaluator.evaluateLogicalExpression(QStringLiteral("nosuch > 1")));
    } else if (use == QLatin1String("condition block")) {
        QVERIFY(!evaluator.evaluateLogicalExpression(QStringLiteral("<% nosuch %>")));
    } else if (use == QLatin1String("variable")) {
        variable->setExpression(QStringLiteral("<% nosuch %>"));
        QVERIFY(!evaluator.evaluateVariable(variable));
        QCOMPARE(variable->value().toDouble(), 7.0);
    } else if (use == QLatin1String("position")) {
        PXReportItem *item = readSingleItem(def, QStringLiteral("<label posX=\"1\" posY=\"0\" width=\"60\" height=\"5\""
                                                                " dynPosX=\"&lt;% nosuch %&gt;\">x</label>"));
        QVERIFY(item);
        // The preset point differs from the label's own position of 1 and 0. After the failing
        // dynPosX it must still be there unchanged, so neither a reset nor a fallback to posX
        // would pass.
        item->itemData()->dynamicPosition = QPointF(3, 4);
        item->updateValue(nullptr, &evaluator);
        QCOMPARE(item->itemData()->dynamicPosition, QPointF(3, 4));
    } else {
        // The cf element holds two lines that both fail: the first would add to the variable v,
        // the second would choose a color. The variable must stay at 7 and the label must still be
        // printable.
        PXReportItem *item = readSingleItem(def, QStringLiteral("<label posX=\"0\" posY=\"0\" width=\"60\" height=\"5\" cf=\"true\">"
                                                                "<tr>x</tr><cf>$V{v} += nosuch\ncolor: { nosuch }</cf></label>"));
        QVERIFY(item);
        item->updateValue(nullptr, &evaluator);
        QVERIFY(evaluator.evaluateItemPrintWhen(item));
        QCOMPARE(variable->value().toDouble(), 7.0);
    }
    // As in scriptBlocks, an empty expected message means that the record must show no error at
    // all.
    QCOMPARE(def.errorRecord()->isError(), !error.isEmpty());
    QCOMPARE(def.errorRecord()->errorMessage(), error);
}

void TestReportEvaluator::namedScripts()
{
    PXReportDef def;
    def.addParameter(QStringLiteral("a"), 21);
    def.addScript(QStringLiteral("total"), QStringLiteral("$P{a} * 2"));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    QVariant value;
    // The named script is looked up, its own reference is replaced by 21, and the code 21 * 2
    // runs. Names that a script refers to are thus resolved when it is called and not when it is
    // added.
    QVERIFY(evaluator.evaluateScript(QStringLiteral("$S{total}"), value));
    QCOMPARE(value.toInt(), 42);
    // Anything around the named script is dropped.
    QVERIFY(evaluator.evaluateScript(QStringLiteral("1000 + $S{total} + 1"), value));
    // Had the surrounding code been run as well, the result would be 1043.
    QCOMPARE(value.toInt(), 42);
    // An unknown script name returns false and doesn't touch the result, so a caller's earlier
    // value survives. A script that runs and fails is different: scriptTimeLimit and scriptLimits
    // find the error message in the result.
    value = QStringLiteral("kept");
    QVERIFY(!evaluator.evaluateScript(QStringLiteral("$S{nosuch}"), value));
    QCOMPARE(value.toString(), QStringLiteral("kept"));

    double number = 0;
    QVERIFY(evaluator.evaluateToDouble(QStringLiteral("$S{total}"), number));
    QCOMPARE(number, 42.0);
    // The flag starts as true so that the test can see the failing script turn it to false,
    // besides the false that the call itself returns.
    bool flag = true;
    QVERIFY(!evaluator.evaluateToBool(QStringLiteral("throw 'x'"), flag));
    QVERIFY(!flag);
}

void TestReportEvaluator::scriptTimeLimit()
{
    PXReportDef def;
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    evaluator.setScriptTimeLimit(200);

    // The second script wraps its loop in a try block and goes on with 1 after it. The abort must
    // not be something a script can catch, or the result would be 1. The third has its loop inside
    // a function and a statement in the loop body.
    for (const QString &code : {QStringLiteral("while (true) {}"), QStringLiteral("try { for (;;) {} } catch (e) {} 1"),
                               QStringLiteral("function f() { for (;;) { var x = 1; } } f()")}) {
        // The scripts all end with the same message, so the record is emptied before each one.
        // Otherwise the message left by the one before would satisfy the comparison below.
        def.errorRecord()->setError(QString());
        QElapsedTimer timer;
        timer.start();
        QVariant value;
        QVERIFY(!evaluator.evaluateScript(code, value));
        // The bound is far above the limit of 200 ms to leave room for a slow machine. It only
        // tells a script that was stopped from one that goes on running.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(value.toString(), QStringLiteral("Script evaluation aborted after 200 ms."));
        QCOMPARE(def.errorRecord()->errorMessage(), value.toString());
    }
    // The engine goes on working, with its globals.
    QVariant value;
    QVERIFY(evaluator.evaluateScript(QStringLiteral("var k = 3; k * k"), value));
    QCOMPARE(value.toInt(), 9);

    // On a worker thread, where a session runs its report.
    QString threadedResult;
    // The evaluator is created inside the thread that uses it and has no definition. The text is
    // written by the worker through a reference and read after wait has returned, so no lock is
    // needed. It stays empty if the script is not stopped with an error, which fails the last
    // comparison.
    QThread *worker = QThread::create([&threadedResult] {
        PXReportEvaluator threaded;
        threaded.setScriptTimeLimit(200);
        QVariant result;
        if (!threaded.evaluateScript(QStringLiteral("for (;;) {}"), result))
            threadedResult = result.toString();
    });
    worker->start();
    const bool finished = worker->wait(10000);
    // A QThread must not be deleted while it runs, so a worker that hangs is terminated and waited
    // for first. The check of the flag comes after the delete because a failing QVERIFY leaves the
    // function at once and would leave the thread object behind.
    if (!finished) {
        worker->terminate();
        worker->wait();
    }
    delete worker;
    QVERIFY(finished);
    QCOMPARE(threadedResult, QStringLiteral("Script evaluation aborted after 200 ms."));
}

namespace {

const QString TimeMessage = QStringLiteral("Script evaluation aborted after %1 ms.");
const QString MemoryMessage = QStringLiteral("Script evaluation aborted: it took more than %1 MB of memory.");
constexpr qint64 MB = 1024 * 1024;

} // namespace

void TestReportEvaluator::scriptLimits_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<qint64>("memoryLimit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inARun");

    const qint64 defaultMemory = PXReportEvaluator::DefaultScriptMemoryLimit;
    // Rows meant for the memory limit get 20000 ms, so that the time limit can't strike first, and
    // the time rows get the default memory limit. Just two rows also go through a report run, one
    // for each kind of limit.
    const struct {
        const char *name;
        const char *code;
        int timeLimit;
        qint64 memoryLimit; // the memory rows stop at it, the others at the time limit
        bool inARun; // also as the script of a report run
    } rows[] = {
        {"loop without statements", "for (;;) {}", 200, defaultMemory, false},
        {"allocating loop", "var a = []; for (;;) a.push('x' + a.length);", 300, defaultMemory, true},
        // Each pass takes long: the engine's own event processing comes only after hundreds of them.
        {"slow statements", "var a = []; for (var i = 0;; ++i) a.push(new Array(200000).join('x' + i));", 300,
         defaultMemory, false},
        // Script code called back from a native function, again and again.
        {"comparison callbacks",
         "var b = []; for (var i = 0; i < 20000; ++i) b.push(i % 100); for (;;) b.sort(function (x, y) { return x - y; });",
         200, defaultMemory, false},
        {"caught and looping on", "for (;;) { try { for (;;) { var x = 1; } } catch (e) {} }", 200, defaultMemory, false},
        {"memory", "var a = []; for (;;) a.push(new Array(10000));", 20000, 64 * MB, true},
        {"memory in one string", "var s = 'x'; for (;;) { s = s + s; s.charAt(1); }", 20000, 64 * MB, false},
    };
    for (const auto &row : rows) {
        // The kind of message follows from the row's memory limit: below the default it is the
        // memory message. A new memory row must therefore set a limit smaller than the default.
        // For 64 * MB the division by MB puts 64 into the text.
        const QString message = row.memoryLimit < defaultMemory ? MemoryMessage.arg(row.memoryLimit / MB)
                                                                : TimeMessage.arg(row.timeLimit);
        QTest::newRow(row.name) << QString::fromLatin1(row.code) << row.timeLimit << row.memoryLimit << message
                                << row.inARun;
    }
}

void TestReportEvaluator::scriptLimits()
{
    QFETCH(QString, code);
    QFETCH(int, timeLimit);
    QFETCH(qint64, memoryLimit);
    QFETCH(QString, message);
    QFETCH(bool, inARun);
#ifndef Q_OS_LINUX
    if (message.contains(QLatin1String("MB")))
        QSKIP("The process's memory is read on Linux only");
#endif
    PXReportDef def;
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    evaluator.setScriptTimeLimit(timeLimit);
    evaluator.setScriptMemoryLimit(memoryLimit);

    QElapsedTimer timer;
    timer.start();
    QVariant value;
    QVERIFY(!evaluator.evaluateScript(code, value));
    // The time is read right after the script ends, so that the comparisons below don't count
    // towards it.
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(value.toString(), message);
    QCOMPARE(def.errorRecord()->errorMessage(), message);
    // The message tells which limit was expected to strike. A time row has to run at least until
    // its limit and end within 5000 ms; a memory row has to end before its time limit of 20000 ms
    // is reached.
    if (message.contains(QLatin1String(" ms."))) {
        // Never before the limit, and stopped soon after it.
        QVERIFY2(elapsed >= timeLimit, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    } else {
        QVERIFY2(elapsed < timeLimit, qPrintable(QString::number(elapsed)));
    }
    // The engine goes on with the next script.
    QVERIFY(evaluator.evaluateScript(QStringLiteral("6 * 7"), value));
    QCOMPARE(value.toInt(), 42);
    if (!inARun)
        return;

    // In a run: the run fails with the message, and no record after the first runs the script again.
    PXReportEvaluator runEvaluator;
    runEvaluator.setScriptTimeLimit(timeLimit);
    runEvaluator.setScriptMemoryLimit(memoryLimit);
    PXReport report;
    report.setExternalEvaluator(&runEvaluator);
    // Three rows make the difference visible: if the script ran again for the second and third
    // row, more than one detail section could appear in the output. The id rows is the one that
    // the detail and the datasource element name.
    report.reportDef()->addDataSource(
        new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("n")}, {{1}, {2}, {3}}));
    // The script is escaped before it goes into the XML, since code may contain characters such as
    // < and & that would otherwise break the element.
    OutputReport::setDefinition(
        report, OutputReport::definition(
                    QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\" descriptor=\"$D{n}\"><items>"
                                   "<field id=\"f\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\" ftype=\"exp\">%1"
                                   "</field></items></detail></details>")
                        .arg(code.toHtmlEscaped()),
                    QString(), QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>")));
    RecordingOutput output;
    report.setOutput(&output, false);
    report.runReport();
    QVERIFY(report.hasError());
    QCOMPARE(report.lastErrorMsg(), message);
    // The trail may be empty or hold one section, as the test leaves open whether the section with
    // the failing field is still recorded. Two or more would mean that the run went on to further
    // rows.
    QVERIFY2(output.sectionTrail().size() <= 1, qPrintable(output.sectionTrail().join(QLatin1Char(' '))));
    output.deletePainter();
}

void TestReportEvaluator::logicalExpressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<bool>("expected");

    // An empty condition is true, so that something without a condition isn't held back.
    QTest::newRow("empty") << "" << Parameters{} << true;
    QTest::newRow("1") << "1" << Parameters{} << true;
    QTest::newRow("false") << "false" << Parameters{} << false;
    QTest::newRow("comparison true") << "$P{qty} > 10" << Parameters{{"qty", 12}} << true;
    QTest::newRow("comparison false") << "$P{qty} > 10" << Parameters{{"qty", 9}} << false;
    // The parameter holds the text "0" and enters the script as the number 0, which is false. As a
    // non-empty text it would be true.
    QTest::newRow("parameter 0") << "$P{flag}" << Parameters{{"flag", "0"}} << false;
    QTest::newRow("quoted text") << "'$P{name}' == \"O'Brien\"" << Parameters{{"name", "O'Brien"}} << true;
    QTest::newRow("bare text") << "$P{name} == \"O'Brien\"" << Parameters{{"name", "O'Brien"}} << true;
    QTest::newRow("script error") << "nosuch > 1" << Parameters{} << false;
    // A reference that can't be resolved makes the condition false, whatever the comparison would
    // say about the N/A that stands in for it in text.
    QTest::newRow("unresolved reference") << "$D{qty} > 1" << Parameters{} << false;
    QTest::newRow("script block") << "<% 2 > 1 %>" << Parameters{} << true;
}

void TestReportEvaluator::logicalExpressions()
{
    QFETCH(QString, expression);
    QFETCH(Parameters, parameters);
    QFETCH(bool, expected);
    PXReportDef def;
    addParameters(def, parameters);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QCOMPARE(evaluator.evaluateLogicalExpression(expression), expected);
}

void TestReportEvaluator::systemVariables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    // Outside a run there is no page and no current row, and both variables answer 0 instead of
    // failing.
    QTest::newRow("pageno without a run") << "pageno" << QVariant(0);
    QTest::newRow("currentrow without a run") << "currentrow" << QVariant(0);
    QTest::newRow("appname") << "appname" << QVariant("PXReport");
    QTest::newRow("applongname") << "applongname" << QVariant("PXReport Report Generator");
    QTest::newRow("appinfo") << "appinfo" << QVariant("PXReport 2.20.1");
    QTest::newRow("appversion") << "appversion" << QVariant("2.20.1");
    QTest::newRow("qtversion") << "qtversion" << QVariant(QString::fromLatin1(qVersion()));
    // The expected value is the code for systems other than Windows, so this row describes a test
    // run on such a system.
    QTest::newRow("os") << "os" << QVariant(PXReportEvaluator::NonWindowsOsCode);
    QTest::newRow("lang") << "lang" << QVariant("de");
    QTest::newRow("language") << "language" << QVariant("de");
    QTest::newRow("coreorgname") << "coreorgname" << QVariant("Tormel");
    // An unknown name gives the text #VAR#, and systemVariableValue still returns true, as the
    // test checks for each row. A caller can't tell an unknown name from the flag.
    QTest::newRow("names are case-sensitive") << "PageNo" << QVariant("#VAR#");
    QTest::newRow("unknown") << "nothing" << QVariant("#VAR#");
}

void TestReportEvaluator::systemVariables()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    // The organization name belongs to the whole application and not to the definition, so it
    // stays set for the tests that follow.
    QCoreApplication::setOrganizationName(QStringLiteral("Tormel"));
    PXReportDef def;
    def.options().setCurrentLanguage(QStringLiteral("de"));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QVariant value;
    QVERIFY(evaluator.systemVariableValue(name, value));
    QCOMPARE(value, expected);

    // Dates and times are values of their own type.
    QVERIFY(evaluator.systemVariableValue(QStringLiteral("date"), value));
    // The type is checked instead of the value, which would change with the clock. A date that
    // came back as text would fail here.
    QCOMPARE(value.userType(), int(QMetaType::QDate));
    QVERIFY(evaluator.systemVariableValue(QStringLiteral("datetime"), value));
    QCOMPARE(value.userType(), int(QMetaType::QDateTime));
}

void TestReportEvaluator::itemReferences()
{
    PXReportDef def;
    def.addParameter(QStringLiteral("company"), QStringLiteral("Acme"));
    Fields fields(def);
    // For a Param field the text is the name of a parameter. The name given to the value, fc, is
    // what $F{fc} looks for, and it needn't match the text.
    fields.add(QStringLiteral("company"), PXReportItemData::Param)->itemData()->value.setName(QStringLiteral("fc"));
    PXReportFieldItem *total = fields.add(QStringLiteral("$F{total} + 1"), PXReportItemData::Exp);
    total->itemData()->value.setName(QStringLiteral("total"));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    QString text = QStringLiteral("By $F{fc}.");
    QVERIFY(evaluator.evaluate(text));
    QCOMPARE(text, QStringLiteral("By Acme."));
    // A field that refers to itself reads its own display text instead of recursing.
    QVERIFY(evaluator.evaluateFieldItem(total));
    // The second evaluation meets the display text that the first one left. The test asks only
    // that both calls return and that something is shown, not which number comes out.
    QVERIFY(evaluator.evaluateFieldItem(total));
    QVERIFY(!total->displayText().isEmpty());
}
// Conditions on a column of the current row, the shape tested on every detail row: with one reference
// and with more, the value in and out of quotes.
void TestReportEvaluator::dataConditions_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("expected");

    // The column holds the text 1, but outside quotes it enters the condition as a number, so 1 !=
    // 1 is false.
    QTest::newRow("number equal") << "1" << "$D{rows.v} != 1" << false;
    QTest::newRow("number differs") << "0" << "$D{rows.v} != 1" << true;
    QTest::newRow("in parentheses") << "12" << "($D{rows.v}) > 10 && true" << true;
    QTest::newRow("negative number") << "-3" << "$D{rows.v} < 0" << true;
    QTest::newRow("exponent is a number") << "1e3" << "typeof $D{rows.v} == 'number' && $D{rows.v} == 1000" << true;
    // Only text in a plain number form becomes a number. A leading zero, as in 007, keeps the
    // value a text, and so does a point with no digits after it, while 1e3 is the number 1000.
    QTest::newRow("leading zero is text") << "007" << "typeof $D{rows.v} == 'string'" << true;
    QTest::newRow("point without digits is text") << "1." << "typeof $D{rows.v} == 'string'" << true;
    QTest::newRow("bare text") << "O'Brien" << "$D{rows.v} == \"O'Brien\"" << true;
    QTest::newRow("quoted text") << "O'Brien" << "'$D{rows.v}' == \"O'Brien\"" << true;
    // The written reference has 13 characters: $, P, the opening brace, nine letters and the
    // closing brace. The script must get exactly these.
    QTest::newRow("text like a reference") << "$P{fromParam}" << "'$D{rows.v}'.length == 13" << true;
    // The value contains the mark that ends a script block. It must reach the script as four
    // characters of text and not cut the code short.
    QTest::newRow("text like a block end") << "%> 1" << "'$D{rows.v}' == '%> 1'" << true;
    QTest::newRow("unknown source") << "1" << "$D{nosuch.v} == 1" << false;
    // The second half of the condition is true on its own, and with || the whole would be true as
    // well. The result is false because the unresolved reference decides before the script gets to
    // run.
    QTest::newRow("unknown source beside a parameter") << "1" << "$D{nosuch.v} == 1 || '$P{CompanyLogo}' == 'LOGO'"
                                                       << false;
    QTest::newRow("unterminated reference") << "1" << "$D{rows.v == 1" << false;
    QTest::newRow("two references") << "3" << "$D{rows.v} == $D{rows.v}" << true;
    QTest::newRow("with a parameter") << "3" << "$D{rows.v} == 3 && '$P{CompanyLogo}' == 'LOGO'" << true;
    // The block is computed first and gives 3, then the condition compares 3 with 3.
    QTest::newRow("with a block") << "3" << "$D{rows.v} == <% 1 + 2 %>" << true;
}

void TestReportEvaluator::dataConditions()
{
    QFETCH(QString, value);
    QFETCH(QString, condition);
    QFETCH(bool, expected);
    ValueDefinition d(value);
    QCOMPARE(d.evaluator.evaluateLogicalExpression(condition), expected);
}

void TestReportEvaluator::valuesStayText_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("use");
    QTest::addColumn<QString>("expected");

    const QStringList values = templateLikeValues();
    // An empty list means that the fixture file could not be read or holds no values. Failing here
    // reports that, instead of leaving a test with nothing to check.
    QVERIFY(!values.isEmpty());
    for (const QString &value : values) {
        const QByteArray name = value.toUtf8();
        QTest::newRow("template: " + name) << value << "template" << '[' + value + ']';
        QTest::newRow("parameter in a template: " + name) << value << "parameter" << '[' + value + ']';
        QTest::newRow("rows of a scan: " + name) << value << "scan" << '[' + value + ']';
        QTest::newRow("script block: " + name) << value << "block" << '[' + value + ']';
        QTest::newRow("named script: " + name) << value << "named script" << value;
        QTest::newRow("condition: " + name) << value << "condition" << "true";
        QTest::newRow("template field: " + name) << value << "tpl field" << '[' + value + ']';
        QTest::newRow("expression field: " + name) << value << "exp field" << '[' + value + ']';
        // The field shows the parameter greeting, whose reference to the column is replaced once.
        // What comes in through it, the value, must not be evaluated again.
        QTest::newRow("parameter field: " + name) << value << "param field" << "Hello " + value;
    }
}

void TestReportEvaluator::valuesStayText()
{
    QFETCH(QString, value);
    QFETCH(QString, use);
    QFETCH(QString, expected);
    ValueDefinition d(value);

    static const QHash<QString, QString> templates = {
        {QStringLiteral("template"), QStringLiteral("[$D{rows.v}]")},
        {QStringLiteral("parameter"), QStringLiteral("[$P{fromParam}]")},
        {QStringLiteral("scan"), QStringLiteral("$SCAN{rows}[$D{rows.v}]$ENDSCAN{}")},
        {QStringLiteral("block"), QStringLiteral("[<% '$D{rows.v}' %>]")},
    };
    // A use that isn't among the templates gives an empty text, which leads on to the branches for
    // named scripts, conditions and fields.
    QString text = templates.value(use);
    if (!text.isEmpty()) {
        QVERIFY(d.evaluator.evaluate(text));
    } else if (use == QLatin1String("named script")) {
        QVariant result;
        QVERIFY(d.evaluator.evaluateScript(QStringLiteral("$S{echo}"), result));
        text = result.toString();
    } else if (use == QLatin1String("condition")) {
        // The script sees the value as it is stored, at its full length.
        const QString condition = QStringLiteral("'$D{rows.v}'.length == %1").arg(value.size());
        text = d.evaluator.evaluateLogicalExpression(condition) ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        // The last branch takes whatever use is left, which is "param field". Its text is the name
        // of the parameter, while the other two fields have a template and an expression as their
        // text.
        PXReportFieldItem *field = use == QLatin1String("tpl field")
                                       ? d.field(QStringLiteral("[$D{rows.v}]"), PXReportItemData::Tpl)
                                   : use == QLatin1String("exp field")
                                       ? d.field(QStringLiteral("'[' + '$D{rows.v}' + ']'"), PXReportItemData::Exp)
                                       : d.field(QStringLiteral("greeting"), PXReportItemData::Param);
        QVERIFY(d.evaluator.evaluateFieldItem(field));
        text = field->displayText();
    }
    QCOMPARE(text, expected);
    // A value must not only come out right but also leave no error behind, as it might if a part
    // of it had been tried as code and then put back.
    QVERIFY2(d.def.errorRecord()->isOK(), qPrintable(d.def.errorRecord()->errorMessage()));
}

void TestReportEvaluator::htmlTemplateValuesEscapedOnce()
{
    // A field that an HTML template refers to is evaluated as a field of its own: its display text
    // goes into the template escaped once, and the field shows its value as it is.
    PXReportDef def;
    def.addParameter(QStringLiteral("amp"), QStringLiteral("a&b <c>"));
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<field id=\"f\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\" ftype=\"tpl\">$P{amp}</field>"
                            "<text id=\"t\" posX=\"0\" posY=\"10\" width=\"40\" height=\"5\" resource=\"tpl\">"
                            "[$F{f}|$P{amp}]</text>"));
    QCOMPARE(items.size(), 2);
    // The casts rely on the items coming in the order in which the XML names them, the field
    // before the text.
    auto *field = static_cast<PXReportFieldItem *>(items.at(0));
    auto *text = static_cast<PXReportTextItem *>(items.at(1));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    QString html;
    evaluator.setEscapeTemplateValues(true);
    QVERIFY(evaluator.evaluateTextItem(text, &html));
    // The parameter a&b <c> becomes a&amp;b &lt;c&gt; on both ways, directly and through the
    // field. If the field's text were escaped on its own and then again in the template, the first
    // half would contain &amp;amp; instead.
    QCOMPARE(html, QStringLiteral("[a&amp;b &lt;c&gt;|a&amp;b &lt;c&gt;]"));
    QCOMPARE(field->displayText(), QStringLiteral("a&b <c>"));
    // Printing too: a value is text in rich text as well.
    evaluator.setEscapeTemplateValues(false);
    QVERIFY(evaluator.evaluateTextItem(text, &html));
    QCOMPARE(html, QStringLiteral("[a&amp;b &lt;c&gt;|a&amp;b &lt;c&gt;]"));
}

// ---------------------------------------------------------------------------------------------
// With data sources over the test database

void TestReportEvaluator::dataReferences_data()
{
    // The expected texts follow from the four rows of Items in the order of their ids: alpha with
    // quantity 5, O'Brien with 12, gamma "g" with 7 and back\slash with 0. Rows in references are
    // counted from 0, and the current one is the first.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("resolved");

    QTest::newRow("column") << "Total: $D{items.qty}" << "Total: 5" << true;
    QTest::newRow("unknown column") << "$D{items.nosuch}" << "N/A" << false;
    QTest::newRow("unknown source") << "$D{nosuch.qty}" << "N/A" << false;
    // A source that exists but isn't open gives an empty text and counts as resolved, while an
    // unknown source or column gives N/A and false.
    QTest::newRow("source not open") << "[$D{closed.qty}]" << "[]" << true;
    QTest::newRow("row count") << "$D{items.rowCount()}" << "4" << true;
    QTest::newRow("is empty") << "$D{items.isEmpty()}/$D{items.isNotEmpty()}" << "false/true" << true;
    QTest::newRow("is valid") << "$D{items.isValid()}" << "true" << true;
    // Function names on a source must match in case: rowcount is not rowCount and gives an empty
    // text, without making the call fail.
    QTest::newRow("exact function name") << "$D{items.rowcount()}" << "" << true;
    QTest::newRow("update") << "[$D{items.update()}]" << "[]" << true;
    QTest::newRow("left") << "$D{items.name.LEFT(3)}" << "alp" << true;
    // Positions count from 0, so one character of alpha is skipped and three are taken: lph.
    QTest::newRow("mid") << "$D{items.name.mid(1,3)}" << "lph" << true;
    QTest::newRow("right") << "$D{items.name.RIGHT(2)}" << "ha" << true;
    QTest::newRow("user function") << "[$D{items.name.USERFUNC(x)}]" << "[]" << true;
    QTest::newRow("header role") << "$D{items.qty:hd}" << "qty" << true;
    QTest::newRow("edit role") << "$D{items.qty:e}" << "5" << true;
    QTest::newRow("row") << "$D{items.name,2}" << "gamma \"g\"" << true;
    QTest::newRow("row and role") << "$D{items.name,3:e}" << "back\\slash" << true;
    // A row that isn't a number falls back to the current row, here alpha. A negative number is a
    // row that doesn't exist and gives an empty text.
    QTest::newRow("row not a number") << "$D{items.name,x}" << "alpha" << true;
    QTest::newRow("before first row") << "[$D{items.name,-1}]" << "[]" << true;
    QTest::newRow("date") << "$D{items.made}" << "2019-03-04" << true;
    QTest::newRow("null") << "[$D{items.made,3}]" << "[]" << true;
}

void TestReportEvaluator::dataReferences()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, resolved);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    // Opening the source leaves it on its first row, which is why alpha and 5 are expected without
    // a call to first. The source named closed is added below but deliberately not opened.
    QVERIFY(items.openSource(items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"))));
    items.addSource(QStringLiteral("closed"), QStringLiteral("select * from Items"));

    QCOMPARE(items.evaluator().evaluate(text), resolved);
    QCOMPARE(text, expected);
}

void TestReportEvaluator::rowReadsKeepThePosition()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));
    QVERIFY(source->next());

    // The text reads the first row, the last row and then the current one without a row number.
    // The third reference would show back\slash if the jump to row 3 had moved the source for
    // good.
    QString text = QStringLiteral("$D{items.name,0} $D{items.name,3} $D{items.name}");
    QVERIFY(items.evaluator().evaluate(text));
    QCOMPARE(text, QStringLiteral("alpha back\\slash O'Brien"));
    // The row number alone could be right while the query behind it stands elsewhere. The step to
    // the next row and the value read there make sure that both agree.
    QCOMPARE(source->currentRow(), 1);
    QVERIFY(source->next());
    QCOMPARE(source->value(QStringLiteral("name")).toString(), QStringLiteral("gamma \"g\""));
}

void TestReportEvaluator::scanBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The text between the marks is repeated for each row with its blanks and separators, so the
    // last row is followed by a comma and a blank too.
    QTest::newRow("rows") << "$SCAN{items}$D{items.name}, $ENDSCAN{}" << "alpha, O'Brien, gamma \"g\", back\\slash, ";
    QTest::newRow("text around and two blocks")
        << "<$SCAN{items}$D{items.id}$ENDSCAN{}|$SCAN{items}$D{items.qty};$ENDSCAN{}>" << "<1234|5;12;7;0;>";
    QTest::newRow("no rows") << "[$SCAN{empty}$D{empty.name}$ENDSCAN{}]" << "[]";
    // A block with an unknown source stays in the text as written, and evaluate still returns
    // true. It must not stop the scan from going on to the block behind it.
    QTest::newRow("missing source stays") << "$SCAN{nosuch}x$ENDSCAN{} $SCAN{items}$D{items.id}$ENDSCAN{}"
                                          << "$SCAN{nosuch}x$ENDSCAN{} 1234";
    QTest::newRow("script block computed once") << "$SCAN{items}<% 6 * 7 %>$ENDSCAN{}" << "42424242";
    QTest::newRow("with update") << "$SCAN{items,U}$D{items.id}$ENDSCAN{}" << "1234";
}

void TestReportEvaluator::scanBlocks()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, text);
    QFETCH(QString, expected);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));
    QVERIFY(items.openSource(items.addSource(QStringLiteral("empty"), QStringLiteral("select * from Items where id = 0"))));
    // The source is moved to its second row before the scan. The blocks must nevertheless start at
    // the first row, and afterwards the source must be back at the row with id 2.
    QVERIFY(source->next());

    QVERIFY(items.evaluator().evaluate(text));
    QCOMPARE(text, expected);
    // The scanned source stands where it stood.
    QCOMPARE(source->value(QStringLiteral("id")).toInt(), 2);
}

void TestReportEvaluator::groupExpressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("value");

    QTest::newRow("reference") << "items.name" << "alpha";
    QTest::newRow("whole reference") << "$D{items.name}" << "alpha";
    // The first row's date is 2019-03-04, a Monday in week 10 of that year. The rows below follow
    // from it: month 3, week 10 and day 1, with Monday counted as 1.
    QTest::newRow("year") << "$YEAR{items.made}" << "2019";
    QTest::newRow("month") << "$MONTH{items.made}" << "3";
    QTest::newRow("week") << "$WEEK{items.made}" << "10";
    QTest::newRow("day of week") << "$DAY{items.made}" << "1";
    // The text alpha is no date, and the year of an invalid date is 0.
    QTest::newRow("date from text") << "$YEAR{items.name}" << "0";
    // An unresolved column gives the word NULL as the group's value, and evaluateGroupExpression
    // still returns true.
    QTest::newRow("not resolved") << "items.nosuch" << "NULL";
    // The parameter holds items.qty, and the outcome is read as a reference, so the group value is
    // the quantity 5. A parameter may name the grouping column this way, whereas in templates its
    // value stays text.
    QTest::newRow("reference from a parameter") << "$P{col}" << "5";
    QTest::newRow("constant") << "0" << "0";
    QTest::newRow("script") << "<% 'g' + $D{items.qty} %>" << "g5";
}

void TestReportEvaluator::groupExpressions()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, expression);
    QFETCH(QString, value);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    items.def().addParameter(QStringLiteral("col"), QStringLiteral("items.qty"));
    QVERIFY(items.openSource(items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"))));
    PXReportGroup group;
    group.setGroupExpression(expression);
    QVERIFY(items.evaluator().evaluateGroupExpression(&group));
    QCOMPARE(group.currentValue(), value);
}

void TestReportEvaluator::variables()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));

    PXReportVariable sum;
    sum.setFunction(PXReportVariable::Sum);
    sum.setExpression(QStringLiteral("items.qty"));
    PXReportVariable scripted;
    scripted.setFunction(PXReportVariable::Sum);
    scripted.setExpression(QStringLiteral("<% $D{items.qty} * 10 %>"));
    PXReportVariable broken;
    broken.setFunction(PXReportVariable::Sum);
    broken.setExpression(QStringLiteral("items.nosuch"));
    // Opening has already put the source on its first row, so the loop has to evaluate before it
    // moves on. A loop that began with next would miss the 5 of the first row.
    do {
        QVERIFY(items.evaluator().evaluateVariable(&sum));
        QVERIFY(items.evaluator().evaluateVariable(&scripted));
        QVERIFY(!items.evaluator().evaluateVariable(&broken));
    } while (source->next());
    // The quantities 5, 12, 7 and 0 add up to 24, and the scripted variable gets ten times each of
    // them, 240. The broken one returns false on every row and its accumulator is never fed.
    QCOMPARE(sum.value().toDouble(), 24.0);
    QCOMPARE(sum.dataSource(), source);
    QCOMPARE(scripted.value().toDouble(), 240.0);
    QCOMPARE(broken.accumulator(), 0.0);

    // Only the detail's own source feeds variables with that option; outside a run there is none.
    QVERIFY(source->first());
    // With the option on and no detail being rendered, the call returns true but adds nothing.
    // With the option off again the first row's 5 is added, which makes 29.
    items.def().options().setUpdateOnlyCurrentDataSourceVariables(true);
    QVERIFY(items.evaluator().evaluateVariable(&sum));
    QCOMPARE(sum.value().toDouble(), 24.0);
    items.def().options().setUpdateOnlyCurrentDataSourceVariables(false);
    QVERIFY(items.evaluator().evaluateVariable(&sum));
    QCOMPARE(sum.value().toDouble(), 29.0);
}

void TestReportEvaluator::fieldItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("resource");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("succeeded");

    QTest::newRow("data source") << "items.name" << int(PXReportItemData::DataSource) << "alpha" << true;
    QTest::newRow("parameter") << "company" << int(PXReportItemData::Param) << "Acme O'Neil" << true;
    QTest::newRow("parameter with references") << "greeting" << int(PXReportItemData::Param) << "Hello alpha" << true;
    QTest::newRow("system variable") << "appversion" << int(PXReportItemData::SysVar) << "2.20.1" << true;
    QTest::newRow("expression") << "$D{items.qty} * 2" << int(PXReportItemData::Exp) << "10" << true;
    // The name alpha has 5 characters and the company 11, together 16. The first reference stands
    // in quotes and the second doesn't; the apostrophe in the company's name must not end a
    // literal in either form.
    QTest::newRow("expression with text value") << "'$D{items.name}'.length + $P{company}.length"
                                                << int(PXReportItemData::Exp) << "16" << true;
    QTest::newRow("expression error") << "nosuch" << int(PXReportItemData::Exp) << "" << false;
    QTest::newRow("template keeps quotes") << "Name: '$P{company}' \"$D{items.name}\"" << int(PXReportItemData::Tpl)
                                           << "Name: 'Acme O'Neil' \"alpha\"" << true;
}

void TestReportEvaluator::fieldItems()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, text);
    QFETCH(int, resource);
    QFETCH(QString, display);
    QFETCH(bool, succeeded);
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));
    items.def().addParameter(QStringLiteral("company"), QStringLiteral("Acme O'Neil"));
    items.def().addParameter(QStringLiteral("greeting"), QStringLiteral("Hello $D{items.name}"));
    Fields fields(items.def());
    PXReportFieldItem *field = fields.add(text, resource);

    // The flag is set beforehand because the test wants to see evaluateFieldItem clear it, which
    // it must do even when the expression fails.
    field->itemData()->adjusted = true;
    QCOMPARE(items.evaluator().evaluateFieldItem(field), succeeded);
    QCOMPARE(field->displayText(), display);
    // A failing expression is the run's error, never the field's text.
    QCOMPARE(items.def().errorRecord()->isError(), !succeeded);
    QVERIFY(!field->itemData()->adjusted);
    // A parameter whose value holds references is evaluated for every record; a plain one is fixed.
    QCOMPARE(field->itemData()->valueFixed, text == QLatin1String("company"));
}

void TestReportEvaluator::fieldCacheNeverAnswersAnotherRow()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));
    Fields fields(items.def());
    PXReportFieldItem *current = fields.add(QStringLiteral("items.name"), PXReportItemData::DataSource);
    // This field names row 2 and must show gamma "g" whatever row the source stands on. Both
    // fields read the same column, so an answer remembered without its row would be noticed in one
    // of them.
    PXReportFieldItem *third = fields.add(QStringLiteral("items.name,2"), PXReportItemData::DataSource);

    QStringList seen;
    do {
        QVERIFY(items.evaluator().evaluateFieldItem(current));
        QVERIFY(items.evaluator().evaluateFieldItem(third));
        seen << current->displayText() + QLatin1Char('|') + third->displayText();
    } while (source->next() && seen.size() < 10);
    QCOMPARE(seen, (QStringList{"alpha|gamma \"g\"", "O'Brien|gamma \"g\"", "gamma \"g\"|gamma \"g\"",
                                "back\\slash|gamma \"g\""}));
    // The plain column is read through the cache.
    QCOMPARE(current->fieldData()->cachedDataSource, source);
    // The number is the place of name in the result of select *, so a change to the order of the
    // table's columns changes it as well.
    QCOMPARE(current->fieldData()->cachedColumn, 2);
}

void TestReportEvaluator::printWhen()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    PXReportDataSource *source = items.addSource(QStringLiteral("items"), QStringLiteral("select * from Items order by id"));
    QVERIFY(items.openSource(source));
    Fields fields(items.def());
    PXReportFieldItem *conditional = fields.add(QStringLiteral("items.name"), PXReportItemData::DataSource);
    // The quantities 12 and 7 pass the first half, and the second half rejects gamma "g", so
    // O'Brien alone prints. The two names bring a single quote and double quotes into a quoted
    // literal of the condition.
    conditional->itemData()->printWhen = QStringLiteral("$D{items.qty} > 6 && '$D{items.name}' != 'gamma \"g\"'");
    // Row -1 doesn't exist, which gives this field an empty text.
    PXReportFieldItem *plain = fields.add(QStringLiteral("items.name,-1"), PXReportItemData::DataSource);

    QStringList printed;
    do {
        items.evaluator().evaluateFieldItem(conditional);
        if (items.evaluator().evaluateItemPrintWhen(conditional))
            printed << conditional->displayText();
        // The item keeps the outcome of the last condition, so isPrintable has to agree with what
        // was just decided for this row. The names are unique, and so looking for the current one
        // in the list is enough.
        QCOMPARE(conditional->isPrintable(), printed.contains(conditional->displayText()));
    } while (source->next() && printed.size() < 10);
    QCOMPARE(printed, QStringList{"O'Brien"});

    // Without a condition an empty item does not print.
    items.evaluator().evaluateFieldItem(plain);
    QVERIFY(plain->displayText().isEmpty());
    QVERIFY(!items.evaluator().evaluateItemPrintWhen(plain));
}

void TestReportEvaluator::duringARun()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    SqlItemsTable items;
    QVERIFY2(items.isValid(), qPrintable(items.errorText()));
    // References here leave out the source's name, so they go to the source of the detail being
    // rendered. The second detail starts on a new page, which makes the page header print again
    // while a different source is current.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
        "<options><pagesize>A4</pagesize></options>"
        "<datasources>"
        "<datasource id=\"items\" type=\"sql\">select * from Items order by id</datasource>"
        "<datasource id=\"other\" type=\"sql\">select 'second' as name</datasource>"
        "</datasources>"
        "<pageheader id=\"ph\" height=\"10\" descriptor=\"page $V{pageno} $F{head}\">"
        "<field id=\"head\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\" ftype=\"ds\">name</field>"
        "</pageheader>"
        "<details>"
        "<detail id=\"d1\" height=\"10\" datasource=\"items\""
        " descriptor=\"$D{name}|$V{currentrow}|&lt;% '$D{name}'.length %&gt;\"><items>"
        "<label id=\"even\" posX=\"0\" posY=\"0\" width=\"10\" height=\"5\" printWhen=\"@EVEN\">e</label>"
        "<label id=\"odd\" posX=\"20\" posY=\"0\" width=\"10\" height=\"5\" printWhen=\"!%2\">o</label>"
        "<label id=\"big\" posX=\"40\" posY=\"0\" width=\"10\" height=\"5\" printWhen=\"$D{qty} &gt; 6\">b</label>"
        "</items></detail>"
        "<detail id=\"d2\" height=\"10\" datasource=\"other\" startsOnNewPage=\"true\""
        " descriptor=\"$D{name}|$V{currentrow}|$V{pageno}\"/>"
        "</details></PXReport>");

    PXReport report;
    report.setConnectionInfo(QStringLiteral("1"), QByteArray(), items.connectionName());
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    report.setReportSource(source);
    RecordingOutput output;
    report.setOutput(&output, false);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    // The page header's field follows the detail being rendered, not the source it read first.
    QCOMPARE(output.sectionTrail(), (QStringList{"ph=page 1 alpha", "d1=alpha|0|5", "d1=O'Brien|1|7", "d1=gamma \"g\"|2|9",
                                                 "d1=back\\slash|3|10", "ph=page 2 second", "d2=second|0|2"}));
    QStringList printed;
    for (const RecordingOutput::Item &item : qAsConst(output.items))
        printed << item.id;
    // Of the four rows two are even and two are odd, and the quantities 12 and 7 are above 6.
    // Labels whose condition is false don't get to the output, so each id is recorded twice.
    QCOMPARE(printed.count(QStringLiteral("even")), 2);
    QCOMPARE(printed.count(QStringLiteral("odd")), 2);
    QCOMPARE(printed.count(QStringLiteral("big")), 2);
    output.deletePainter();
}

// The macro supplies main, with the application object that the tests need. The moc output is
// included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestReportEvaluator)
#include "tst_reportevaluator.moc"
