/*
 * Expands the texts of a report definition and runs the scripts in them, leaving lookups, script
 * execution and item values to the parts it owns. A text passes through evaluateText, whose steps
 * share one PXReportEvaluatedText, so that a later step skips what an earlier one put in. Code
 * goes on to script(), which swaps in a named script, and then to runScript(), which tries a plain
 * comparison before the script engine. The flag m_printedText, set for a scope by TextUse, decides
 * whether a failing script block stops the run or leaves its error text in place. Definition and
 * director may both be unset.
 */
#include "engine/evaluation/pxreportevaluator.h"

#include <QCoreApplication>

#include <algorithm>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluatedtext.h"
#include "engine/evaluation/pxreportitemevaluator.h"
#include "engine/evaluation/pxreportplaincomparison.h"
#include "engine/evaluation/pxreportrecordevaluator.h"
#include "engine/evaluation/pxreportreferenceresolver.h"
#include "engine/evaluation/pxreportscanblocks.h"
#include "engine/evaluation/pxreportscriptrunner.h"
#include "engine/evaluation/pxreportscripttext.h"
#include "engine/evaluation/pxreportsystemvariables.h"
#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportgraphitem.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreportitem.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/render/pxreportdirector.h"

namespace {

// Runs a step on the text as an evaluated text (its values then known) and puts the outcome back.
template <typename Step>
bool onEvaluatedText(QString &text, Step step)
{
    // The marks of what is a value last as long as this object. Once the text is back in the
    // QString they are gone, and a second call on it would read the values as template, so steps
    // that belong together must share one call. The text is put back when the step fails too, as
    // far as it was expanded.
    PXReportEvaluatedText evaluated(std::move(text));
    const bool result = step(evaluated);
    text = evaluated.takeText();
    return result;
}

// A text whose only "$" opens one whole reference ($D{drives.Erased} != 1, a query with its key): the
// kind of that reference and where it ends, or -1. Such a text holds no other reference and no scan,
// which each need a "$" of their own.
int singleReference(const QString &text, int &start, int &close)
{
    // In "$D{drives.Erased} != 1" start is 0, the prefix takes three characters and close is 16,
    // so the caller replaces 17 characters and keeps " != 1". A second "$" anywhere, even one that
    // opens nothing, sends the text through the full passes.
    start = text.indexOf(QLatin1Char('$'));
    if (start < 0 || text.indexOf(QLatin1Char('$'), start + 1) >= 0)
        return -1;
    for (int kind : {PXReportEvaluator::DataSourceReference, PXReportEvaluator::ParameterReference,
                     PXReportEvaluator::VariableReference, PXReportEvaluator::ItemReference}) {
        const QString prefix = PXReportReferenceResolver::prefix(kind);
        if (text.midRef(start).startsWith(prefix)) {
            close = text.indexOf(QLatin1Char('}'), start + prefix.size());
            return close < 0 ? -1 : kind;
        }
    }
    // A "$" that opens none of the four kinds, such as that of "$S{", ends here and is left to the
    // full passes.
    return -1;
}

} // namespace

// The parts get the evaluator while it is still being built: m_def and m_director are declared
// after them and are not set yet. A part's constructor may therefore keep the reference but must
// not ask the evaluator for anything.
PXReportEvaluator::PXReportEvaluator()
    : m_references(new PXReportReferenceResolver(*this))
    , m_scripts(new PXReportScriptRunner)
    , m_items(new PXReportItemEvaluator(*this))
    , m_records(new PXReportRecordEvaluator(*this))
{
    m_scripts->setTimeLimit(DefaultScriptTimeLimit);
    m_scripts->setMemoryLimit(DefaultScriptMemoryLimit);
}

// Defined here because the header only forward-declares the parts, and their unique_ptr members
// need the complete types to delete them.
PXReportEvaluator::~PXReportEvaluator() = default;

PXReportDataSource *PXReportEvaluator::currentDataSource() const
{
    return m_director ? m_director->currentDataSource() : nullptr;
}

PXReportDataSource *PXReportEvaluator::lastDataSource() const
{
    // This and the two getters below tell what the resolver found last.
    // PXReportItemEvaluator::fieldFromDataSource reads all three directly after a successful
    // dataSourceValue call, before another lookup can change them.
    return m_references->lastDataSource();
}

int PXReportEvaluator::lastColumnIndex() const
{
    return m_references->lastColumnIndex();
}

int PXReportEvaluator::lastRole() const
{
    return m_references->lastRole();
}

int PXReportEvaluator::scriptTimeLimit() const
{
    return m_scripts->timeLimit();
}

void PXReportEvaluator::setScriptTimeLimit(int milliseconds)
{
    m_scripts->setTimeLimit(milliseconds);
}

qint64 PXReportEvaluator::scriptMemoryLimit() const
{
    return m_scripts->memoryLimit();
}

void PXReportEvaluator::setScriptMemoryLimit(qint64 bytes)
{
    m_scripts->setMemoryLimit(bytes);
}

// ---------------------------------------------------------------------------------------------
// References

bool PXReportEvaluator::evaluateScriptReferences(QString &code, int kind)
{
    return evaluateReferences(code, kind, &PXReportEvaluator::spliceIntoScript);
}

bool PXReportEvaluator::evaluateReferences(QString &text, int kind, const Splicer &splice)
{
    return evaluateAllReferences(text, {kind}, splice);
}

bool PXReportEvaluator::evaluateAllReferences(QString &text, std::initializer_list<int> kinds, const Splicer &splice)
{
    // A kind that is none fails the call; the others are expanded all the same.
    const bool kindsValid = std::none_of(kinds.begin(), kinds.end(),
                                         [](int kind) { return PXReportReferenceResolver::prefix(kind).isEmpty(); });
    if (!text.contains(QLatin1Char('$')))
        return kindsValid;
    int start = -1;
    int close = -1;
    const int single = singleReference(text, start, close);
    if (single >= 0) {
        // Only the one kind finds anything.
        if (std::find(kinds.begin(), kinds.end(), single) == kinds.end())
            return kindsValid;
        // The splice stands left of the && so that it takes place even when another kind in the
        // list is invalid and the call fails anyway.
        return spliceSingleReference(text, start, close, single, splice) && kindsValid;
    }
    // All kinds run over the same evaluated text. With one evaluated text for each kind, a column
    // value holding "$P{x}" would be expanded by the parameter pass that follows.
    return onEvaluatedText(text, [&](PXReportEvaluatedText &evaluated) {
        bool result = true;
        // The call stands before "&& result" in the loop, so a kind that fails does not keep the
        // later ones from being expanded; the failure still shows in the outcome.
        for (int kind : kinds)
            result = m_references->evaluateReferences(evaluated, kind, splice) && result;
        return result;
    });
}

bool PXReportEvaluator::dataSourceValue(const QString &reference, QVariant &value)
{
    return m_references->dataSourceValue(reference, value);
}

bool PXReportEvaluator::parameterValue(const QString &name, QVariant &value)
{
    return m_references->parameterValue(name, value);
}

bool PXReportEvaluator::variableValue(const QString &name, QVariant &value)
{
    return m_references->variableValue(name, value);
}

void PXReportEvaluator::setCurrentItems(PXReportSection *section)
{
    m_items->setCurrentItems(section);
}

QString PXReportEvaluator::itemDisplayText(const QString &id)
{
    return m_items->itemDisplayText(id);
}

// ---------------------------------------------------------------------------------------------
// Expansion

bool PXReportEvaluator::evaluate(QString &text)
{
    return evaluateText(text, TextKind::Plain);
}

bool PXReportEvaluator::evaluateCode(QString &code)
{
    return evaluateText(code, TextKind::Code);
}

bool PXReportEvaluator::evaluateUnprinted(QString &text)
{
    // The guard puts the earlier setting back on every way out. A field evaluated meanwhile
    // through an item reference sets the flag to printed again for its own duration, so the two
    // uses can nest.
    const TextUse use(*this, false);
    return evaluate(text);
}

bool PXReportEvaluator::evaluateText(QString &text, TextKind kind)
{
    // Nothing to expand: no block, no reference.
    const bool blocks = text.contains(QLatin1String("<%"));
    if (!blocks && !text.contains(QLatin1Char('$')))
        return true;
    int start = -1;
    int close = -1;
    // A text with a block cannot take the short way: in "<% $D{a.b} %>" the reference belongs to
    // script code and has to be spliced as script data, even if the text around it is plain.
    const int single = blocks ? -1 : singleReference(text, start, close);
    if (single >= 0)
        return spliceSingleReference(text, start, close, single, splicerFor(kind));
    return onEvaluatedText(text, [&](PXReportEvaluatedText &evaluated) { return evaluateText(evaluated, kind); });
}

bool PXReportEvaluator::spliceSingleReference(QString &text, int start, int close, int kind, const Splicer &splice)
{
    // What the passes over the whole text come to for it, without their bookkeeping.
    QString replacement;
    const bool resolved = m_references->referenceReplacement(text, start, close, kind, splice, replacement);
    // The replacement goes in whether or not the reference resolved, so the text loses its
    // reference in both cases and only the result tells them apart. The + 1 takes in the closing
    // brace.
    text.replace(start, close - start + 1, replacement);
    return resolved;
}

PXReportEvaluator::Splicer PXReportEvaluator::splicerFor(TextKind kind)
{
    // Script code needs the position, because the form of a value depends on whether it lands
    // inside a string literal. HTML escaping is the same everywhere and ignores it, and the empty
    // splicer of a plain text leaves the values as they are.
    if (kind == TextKind::Code)
        return &PXReportEvaluator::spliceIntoScript;
    if (kind == TextKind::Html)
        return [](const QString &, int, const QString &value) { return value.toHtmlEscaped(); };
    return Splicer();
}

// The order matters. Script blocks come first because references inside them must enter as script
// data; the reference pass of a plain text would put raw values into the code. Scan blocks come
// before the references because their rows return to this function and expand their own. The first
// step that fails ends the expansion, and the text stays as far as it got.
bool PXReportEvaluator::evaluateText(PXReportEvaluatedText &text, TextKind kind)
{
    if (!evaluateScriptBlocks(text, kind))
        return false;
    if (!evaluateScanBlocks(text, kind))
        return false;
    const Splicer splice = splicerFor(kind);
    // Unlike evaluateAllReferences, this stops at the first kind that fails and leaves the later
    // kinds as written.
    for (int reference : {DataSourceReference, ParameterReference, VariableReference, ItemReference}) {
        if (!m_references->evaluateReferences(text, reference, splice))
            return false;
    }
    return true;
}

bool PXReportEvaluator::evaluateScriptBlocks(QString &text)
{
    return onEvaluatedText(text, [this](PXReportEvaluatedText &evaluated) {
        return evaluateScriptBlocks(evaluated, TextKind::Plain);
    });
}

// Each pass finds a written "<%", the next written "%>", runs what stands between and puts the
// output in as a value. In "Total: <% 2 * 3 %>!" start is 7 and close is 16, so 7 characters of
// code are run and 11 are replaced. With the output "6" the text is "Total: 6!" and the search
// goes on at 8. An opening without a closing ends the loop and stays in the text.
bool PXReportEvaluator::evaluateScriptBlocks(PXReportEvaluatedText &text, TextKind kind)
{
    bool result = true;
    int from = 0;
    for (;;) {
        const int start = text.indexOf(QStringLiteral("<%"), from);
        if (start < 0)
            break;
        // The search starts at start + 1, so in "<%>" the closing is found sharing the "%" with
        // the opening. The block is then 3 characters long.
        const int close = text.indexOf(QStringLiteral("%>"), start + 1);
        if (close < 0)
            break;
        // Both delimiters were written, but a value stands between them, so running the block
        // would run data. The search moves on just behind this "<%" and may still find a later
        // block.
        if (!text.isWritten(start, close + 2)) {
            from = start + 2;
            continue;
        }
        // For "<%>" close is start + 1 and the length would come out as -1, which mid() takes as
        // "to the end of the text"; the check yields empty code instead. Empty code is not run and
        // the block is replaced by nothing.
        PXReportEvaluatedText code(close >= start + 2 ? text.text().mid(start + 2, close - start - 2) : QString());
        QString output;
        if (!code.text().isEmpty()) {
            // The code is an evaluated text of its own, so a value from one kind is not searched
            // by the next. The outcomes are not looked at: a reference that does not resolve
            // leaves its replacement in the code, and the script runs with it.
            for (int reference : {DataSourceReference, ParameterReference, VariableReference})
                m_references->evaluateReferences(code, reference, &PXReportEvaluator::spliceIntoScript);
            QVariant value;
            const ScriptResult outcome = script(code.text(), value);
            result = outcome == ScriptResult::Value;
            // After an error value holds the engine's message, so output is either the script's
            // result or that message until the branches below sort it out.
            output = value.toString();
            if (m_printedText && (outcome == ScriptResult::Error || outcome == ScriptResult::Aborted)) {
                // The engine's message is no data: the run fails (an abort has already said why).
                if (outcome == ScriptResult::Error)
                    printedScriptFailed(output);
                output.clear();
            } else if (!result && m_def && m_def->options().varErrorAlert() && !output.isEmpty()) {
                // Here the text only decides something, so the message stays in it and is recorded
                // just when the definition's options ask for the alert. The run goes on.
                m_def->errorRecord()->setError(output, -1);
            }
            // In code the block's result is data as well: it is spliced with regard to the code
            // around the block, quoted or escaped as its place requires.
            if (kind == TextKind::Code)
                output = spliceIntoScript(text.text(), start, output);
        }
        text.replaceByValue(start, close + 2 - start, output);
        // Continuing behind the output, whose length is taken after splicing, keeps the loop from
        // looking at it again.
        from = start + output.size();
    }
    return result;
}

bool PXReportEvaluator::evaluateScanBlocks(QString &text)
{
    return onEvaluatedText(text, [this](PXReportEvaluatedText &evaluated) {
        return evaluateScanBlocks(evaluated, TextKind::Plain);
    });
}

bool PXReportEvaluator::evaluateScanBlocks(PXReportEvaluatedText &text, TextKind kind)
{
    // Each row comes back through the complete expansion with the same kind, so rows may hold
    // script blocks and references, and their values are escaped like those of the text around
    // them.
    return PXReportScanBlocks::expand(text, m_def, this,
                                      [this, kind](PXReportEvaluatedText &row) { return evaluateText(row, kind); });
}

// ---------------------------------------------------------------------------------------------
// Scripts

QString PXReportEvaluator::escapeScriptText(const QString &text)
{
    return PXReportScriptText::escapeScriptText(text);
}

QString PXReportEvaluator::spliceIntoScript(const QString &code, int position, const QString &value)
{
    return PXReportScriptText::spliceIntoScript(code, position, value);
}

bool PXReportEvaluator::evaluateScript(const QString &code, QVariant &value)
{
    return script(code, value) == ScriptResult::Value;
}

// A "$S{name}" anywhere in the code makes the named script the whole of what runs; the text around
// it is not run. A "$" in a spliced value is escaped, so data cannot name a script here.
PXReportEvaluator::ScriptResult PXReportEvaluator::script(const QString &code, QVariant &value)
{
    static const QString namedPrefix = QStringLiteral("$S{");
    QString run = code;
    const int named = code.indexOf(namedPrefix);
    if (named >= 0) {
        // Without a closing brace the rest of the code is taken as the name.
        const int close = code.indexOf(QLatin1Char('}'), named + namedPrefix.size());
        const QString name = close < 0 ? code.mid(named + namedPrefix.size())
                                       : code.mid(named + namedPrefix.size(), close - named - namedPrefix.size());
        // The caller expanded its own text, not the named script's body, so the body's references
        // are expanded here, again as script data. The name is looked up once: a "$S{" inside the
        // body is not followed.
        run = m_def ? m_def->script(name) : QString();
        evaluateAllReferences(run, {DataSourceReference, ParameterReference, VariableReference, ItemReference},
                              &PXReportEvaluator::spliceIntoScript);
    }
    return runScript(run, value);
}

PXReportEvaluator::ScriptResult PXReportEvaluator::runScript(const QString &code, QVariant &value)
{
    // A print condition is mostly one comparison of two values: no engine needs to start for it.
    bool comparison = false;
    if (PXReportPlainComparison::evaluate(code, comparison)) {
        value = comparison;
        return ScriptResult::Value;
    }
    // For an error or an abort value holds the message instead of a result, which is why callers
    // look at the ScriptResult before they use it.
    switch (m_scripts->run(code, value)) {
    case PXReportScriptRunner::Value:
        return ScriptResult::Value;
    case PXReportScriptRunner::Undefined:
        return ScriptResult::Undefined;
    case PXReportScriptRunner::Error:
        return ScriptResult::Error;
    case PXReportScriptRunner::Aborted:
        break;
    }
    const QString message = value.toString();
    if (m_def)
        m_def->errorRecord()->setError(message, -1);
    // The run stops too: the next record's scripts would each run up to the limit again.
    if (m_director)
        m_director->abortWithError(message);
    return ScriptResult::Aborted;
}

bool PXReportEvaluator::evaluatePrintedScript(const QString &code, QVariant &value)
{
    // The script works on a copy, so that an error message or an undefined result does not
    // overwrite the caller's value.
    QVariant result = value;
    switch (script(code, result)) {
    case ScriptResult::Value:
        value = result;
        return true;
    case ScriptResult::Error:
        printedScriptFailed(result.toString());
        return false;
    // An undefined result is no error and is not recorded. An abort was already recorded, and the
    // run stopped, in runScript.
    case ScriptResult::Undefined:
    case ScriptResult::Aborted:
        break;
    }
    return false;
}

void PXReportEvaluator::printedScriptFailed(const QString &message)
{
    // An empty message would leave the record without an error, and the text without its data.
    const QString text = message.isEmpty()
                             ? QCoreApplication::translate("PXReportEvaluator", "A script failed without an error text.")
                             : message;
    if (m_director)
        m_director->abortWithError(text);
    else if (m_def)
        m_def->errorRecord()->setError(text, -1);
}

bool PXReportEvaluator::evaluateToDouble(const QString &code, double &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    // The value is written on failure too: an error text that is no number converts to 0. The
    // return value is what separates that from a real 0.
    value = result.toDouble();
    return ok;
}

bool PXReportEvaluator::evaluateToBool(const QString &code, bool &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    // The check of ok is needed because a non-empty error text would convert to true, and a failed
    // condition would count as met.
    value = ok && result.toBool();
    return ok;
}

bool PXReportEvaluator::evaluateToString(const QString &code, QString &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    // After an error this is the error text, which the caller must not take for a result unless
    // the call returned true.
    value = result.toString();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// System variables

QString PXReportEvaluator::engineText(const QString &name)
{
    return PXReportSystemVariables::engineText(name);
}

void PXReportEvaluator::setEngineText(const QString &name, const QString &text)
{
    PXReportSystemVariables::setEngineText(name, text);
}

bool PXReportEvaluator::systemVariableValue(const QString &name, QVariant &value)
{
    // The director and the definition are handed over as they are and may be null. The result is
    // true for every name, so it does not tell a caller whether the name is known.
    value = PXReportSystemVariables::value(name, m_director, m_def);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per-record operations

bool PXReportEvaluator::evaluateGroupExpression(PXReportGroup *group)
{
    return m_records->evaluateGroupExpression(group);
}

bool PXReportEvaluator::evaluateVariable(PXReportVariable *variable)
{
    return m_records->evaluateVariable(variable);
}

bool PXReportEvaluator::evaluateLogicalExpression(const QString &expression)
{
    return m_records->evaluateLogicalExpression(expression);
}

bool PXReportEvaluator::evaluateItemPrintWhen(PXReportItem *item)
{
    return m_records->evaluateItemPrintWhen(item);
}

// ---------------------------------------------------------------------------------------------
// Item entry points

bool PXReportEvaluator::fieldFromDataSource(const QString &reference, QVariant &value, PXReportFieldItem *item)
{
    // PXReportItemEvaluator::evaluateFieldItem comes back to this virtual operation instead of
    // calling its own, so an override also applies to fields that are evaluated as items.
    return m_items->fieldFromDataSource(reference, value, item);
}

bool PXReportEvaluator::evaluateItem(PXReportItem *item, QString *html)
{
    if (!item)
        return false;
    // The casts rely on itemType() matching the item's class. The html target goes to text items
    // alone, and every case calls the virtual operation of its kind, so overrides take part.
    switch (item->itemType()) {
    case PXReportItem::FieldType:
        return evaluateFieldItem(static_cast<PXReportFieldItem *>(item));
    case PXReportItem::TextType:
        return evaluateTextItem(static_cast<PXReportTextItem *>(item), html);
    case PXReportItem::ImageType:
        return evaluateImageItem(static_cast<PXReportImageItem *>(item));
    case PXReportItem::GraphType:
        return evaluateGraphItem(static_cast<PXReportGraphItem *>(item));
    case PXReportItem::BarcodeType:
        return evaluateBarcodeItem(static_cast<PXReportBarcodeItem *>(item));
    default:
        return false;
    }
}

bool PXReportEvaluator::evaluateFieldItem(PXReportFieldItem *item)
{
    return m_items->evaluateFieldItem(item);
}

bool PXReportEvaluator::evaluateTextItem(PXReportTextItem *item, QString *result)
{
    return m_items->evaluateTextItem(item, result);
}

bool PXReportEvaluator::evaluateImageItem(PXReportImageItem *item)
{
    return m_items->evaluateImageItem(item);
}

bool PXReportEvaluator::evaluateGraphItem(PXReportGraphItem *item)
{
    return m_items->evaluateGraphItem(item);
}

bool PXReportEvaluator::evaluateBarcodeItem(PXReportBarcodeItem *item)
{
    return m_items->evaluateBarcodeItem(item);
}
