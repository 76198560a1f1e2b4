/*
 * Replaces references such as "$D{orders.city}" in a text by their values, and looks up single
 * data, parameter and variable references. evaluateReferences() walks the text and hands each
 * reference to referenceReplacement(), which asks m_evaluator for the value by kind. A data
 * reference is parsed once into source, column, function, row and role, kept in m_resolved, and
 * then read from the source by dataSourceValue(). That method also records the source, column
 * index and role of the latest lookup in members, which the next lookup overwrites.
 */
#include "engine/evaluation/pxreportreferenceresolver.h"

#include <QStringList>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/render/pxreportdirector.h"

namespace {

const QString DataPrefix = QStringLiteral("$D{");
const QString ParamPrefix = QStringLiteral("$P{");
const QString VarPrefix = QStringLiteral("$V{");
const QString ItemPrefix = QStringLiteral("$F{");
// Stands in the text for a reference that does not resolve; referenceReplacement() returns false
// along with it, so a caller can tell it from a value that happens to read the same.
const QString Unresolved = QStringLiteral("N/A");

} // namespace

// The source must not be null. A second call forgets the first source without putting it back.
void PXReportRowKeeper::keep(PXReportDataSource *source)
{
    m_source = source;
    m_row = source->currentRow();
}

void PXReportRowKeeper::restore()
{
    // A source that has been closed meanwhile is left alone, and one that still stands on its row
    // is not sought again, which spares a needless move. Clearing m_source afterwards makes a
    // repeated restore do nothing.
    if (m_source && m_source->isOpened() && m_source->currentRow() != m_row)
        m_source->seek(m_row);
    m_source = nullptr;
}

PXReportReferenceResolver::PXReportReferenceResolver(PXReportEvaluator &evaluator) : m_evaluator(evaluator) {}

QString PXReportReferenceResolver::prefix(int kind)
{
    switch (kind) {
    case PXReportEvaluator::DataSourceReference:
        return DataPrefix;
    case PXReportEvaluator::ParameterReference:
        return ParamPrefix;
    case PXReportEvaluator::VariableReference:
        return VarPrefix;
    case PXReportEvaluator::ItemReference:
        return ItemPrefix;
    // An unknown kind has an empty prefix, which evaluateReferences() takes as a reason to return
    // false without touching the text.
    default:
        return QString();
    }
}

bool PXReportReferenceResolver::evaluateReferences(PXReportEvaluatedText &text, int kind,
                                                   const PXReportEvaluator::Splicer &splice)
{
    // The class name is needed here because the local variable hides the method of the same name.
    const QString prefix = PXReportReferenceResolver::prefix(kind);
    if (prefix.isEmpty())
        return false;

    bool result = true;
    int from = 0;
    for (;;) {
        const int start = text.indexOf(prefix, from);
        if (start < 0)
            break;
        const int close = text.text().indexOf(QLatin1Char('}'), start + prefix.size());
        if (close < 0) {
            // An unterminated reference: the text from it on stays as written.
            result = false;
            break;
        }
        if (!text.isWritten(start, close + 1)) {
            // A value closes it or stands inside: no reference, only text.
            from = start + prefix.size();
            continue;
        }
        QString replacement;
        result = referenceReplacement(text.text(), start, close, kind, splice, replacement);
        text.replaceByValue(start, close - start + 1, replacement);
        // The search goes on behind the inserted value, so a "$D{" inside a value is not expanded
        // and the loop cannot run for ever on it. In "Hi $D{c}!" the reference starts at 3 and is
        // 5 characters long; with "Oslo" put in, the search resumes at 7.
        from = start + replacement.size();
    }
    return result;
}

bool PXReportReferenceResolver::referenceReplacement(const QString &text, int start, int close, int kind,
                                                     const PXReportEvaluator::Splicer &splice, QString &replacement)
{
    const int prefixSize = PXReportReferenceResolver::prefix(kind).size();
    QString content = text.mid(start + prefixSize, close - start - prefixSize);
    bool multiLine = false;
    // "MLTXT(" is 6 characters long, hence the offsets: "MLTXT(orders.note)" leaves "orders.note".
    // A missing ")" is tolerated and the rest is taken.
    if (content.startsWith(QLatin1String("MLTXT("))) {
        const int paren = content.indexOf(QLatin1Char(')'), 6);
        content = paren < 0 ? content.mid(6) : content.mid(6, paren - 6);
        multiLine = true;
    }

    QVariant value;
    bool resolved = false;
    switch (kind) {
    case PXReportEvaluator::DataSourceReference:
        resolved = m_evaluator.dataSourceValue(content, value);
        break;
    case PXReportEvaluator::ParameterReference:
        resolved = m_evaluator.parameterValue(content, value);
        break;
    case PXReportEvaluator::VariableReference:
        resolved = m_evaluator.variableValue(content, value);
        break;
    // Item references count as resolved whatever text comes back, so they do not become "N/A".
    default:
        value = m_evaluator.itemDisplayText(content);
        resolved = true;
        break;
    }

    if (!resolved) {
        replacement = Unresolved;
        return false;
    }
    QString valueText = value.toString();
    if (multiLine) {
        // Each line break becomes the two characters backslash and n, so that the value stays on
        // one line. The pairs must go first: if the single "\n" were replaced before them, the
        // "\r" of each pair would stay behind.
        valueText.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        valueText.replace(QLatin1String("\n\r"), QLatin1String("\\n"));
        valueText.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    // The splicer sees the text before the replacement and where the reference starts, so it can
    // fit the value to its surroundings. Without a splicer the value goes in as it is.
    replacement = splice ? splice(text, start, valueText) : valueText;
    return true;
}

// Only the beginning of the text is compared, since the parentheses and arguments follow the name.
int PXReportReferenceResolver::referenceFunctionKind(const QString &text)
{
    static const char *const columnFunctions[] = {"MID", "LEFT", "RIGHT", "USERFUNC"};
    static const char *const sourceFunctions[] = {"rowCount", "isAvailable", "isValid", "isEmpty", "isNotEmpty",
                                                  "update"};
    for (const char *name : columnFunctions) {
        if (text.startsWith(QLatin1String(name), Qt::CaseInsensitive))
            return ColumnFunction;
    }
    for (const char *name : sourceFunctions) {
        if (text.startsWith(QLatin1String(name), Qt::CaseInsensitive))
            return DataSourceFunction;
    }
    return NoFunction;
}

// Tells the forms apart by the number of points and by parentheses. Kind 0 is a column, 1 a
// function of the source and 2 a function applied to a column's value. An empty id means the
// current source.
bool PXReportReferenceResolver::parseDataSourceReference(const QString &reference, ParsedReference &parsed) const
{
    parsed = ParsedReference();
    if (reference.contains(QLatin1Char('.'))) {
        const QStringList parts = reference.split(QLatin1Char('.'));
        if (parts.size() == 2) {
            if (!parts.at(1).contains(QLatin1Char('('))) {
                parsed.id = parts.at(0);
                parsed.column = parts.at(1);
                parsed.kind = 0;
                return true;
            }
            switch (referenceFunctionKind(parts.at(1))) {
            // With two parts the function decides what the first one is: in "city.LEFT(3)" it is a
            // column of the current source, in "orders.rowCount()" it is a source.
            case ColumnFunction:
                parsed.column = parts.at(0);
                parsed.function = parts.at(1);
                parsed.kind = 2;
                return true;
            case DataSourceFunction:
                parsed.id = parts.at(0);
                parsed.function = parts.at(1);
                parsed.kind = 1;
                return true;
            default:
                return false;
            }
        }
        // Three parts are source, column and function, as in "orders.city.LEFT(3)". The function
        // name is not checked here; dataSourceValue() leaves the value unchanged for a name it
        // does not know.
        if (parts.size() == 3) {
            parsed.id = parts.at(0);
            parsed.column = parts.at(1);
            parsed.function = parts.at(2);
            parsed.kind = 2;
            return true;
        }
        return false;
    }
    if (!reference.contains(QLatin1Char('('))) {
        parsed.column = reference;
        return true;
    }
    if (referenceFunctionKind(reference) != DataSourceFunction)
        return false;
    parsed.function = reference;
    parsed.kind = 1;
    return true;
}

// The outcome depends on the text alone, so it can be kept for good, and references that do not
// parse are kept too. The returned reference points into m_resolved and holds only until the next
// call, which may insert or clear.
const PXReportReferenceResolver::ResolvedReference &PXReportReferenceResolver::resolvedReference(const QString &reference)
{
    // A run asks for the same few references row after row.
    const auto known = m_resolved.constFind(reference);
    if (known != m_resolved.constEnd())
        return known.value();
    // The whole cache is dropped when it is full, which bounds its size; dropped entries are
    // simply parsed again.
    if (m_resolved.size() >= MaxResolvedReferences)
        m_resolved.clear();

    ResolvedReference resolved;
    ParsedReference &parsed = resolved.parsed;
    resolved.valid = parseDataSourceReference(reference, parsed);
    if (resolved.valid) {
        // The role suffix is cut off before the row is looked for, so it has to stand at the very
        // end: "city,2:d" gives role 0, then row 2 and the column "city".
        resolved.role = dataRoleFromSuffix(parsed.column);
        const int comma = parsed.column.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            const int nextComma = parsed.column.indexOf(QLatin1Char(','), comma + 1);
            const QString rowText = nextComma < 0 ? parsed.column.mid(comma + 1)
                                                  : parsed.column.mid(comma + 1, nextComma - comma - 1);
            bool isNumber = false;
            resolved.row = rowText.trimmed().toInt(&isNumber);
            // Text after the comma that is no number means row 0.
            if (!isNumber)
                resolved.row = 0;
            parsed.column = parsed.column.left(comma);
        }
    }
    return m_resolved.insert(reference, resolved).value();
}

// Returns the role and cuts its suffix from the column in place. A column without a suffix stays
// as it is and gives -1.
int PXReportReferenceResolver::dataRoleFromSuffix(QString &column)
{
    if (column.isEmpty())
        return -1;
    const int ref = column.indexOf(DataPrefix);
    if (ref >= 0) {
        const int close = column.indexOf(QLatin1Char('}'), ref + DataPrefix.size());
        if (close > ref)
            column = column.mid(ref + DataPrefix.size(), close - ref - DataPrefix.size());
    }
    // Cuts the suffix only when it matches, so the tests below can follow one another. Their order
    // does not matter for pairs such as ":d" and ":hd": the colon is part of the suffix, and
    // "city:hd" does not end in ":d".
    auto takeSuffix = [&column](const char *suffix) {
        const QLatin1String s(suffix);
        if (!column.endsWith(s, Qt::CaseInsensitive))
            return false;
        column.chop(s.size());
        return true;
    };
    if (takeSuffix(":e"))
        return 2;
    if (takeSuffix(":u"))
        return 256;
    // A role given by number: "city:u{258}" returns 258 and leaves "city". Braces without a number
    // give 0.
    if (column.contains(QLatin1Char('{')) && column.contains(QLatin1Char('}'))
        && column.contains(QLatin1String(":u"), Qt::CaseInsensitive)) {
        const int open = column.indexOf(QLatin1Char('{'));
        const int close = column.indexOf(QLatin1Char('}'));
        const int role = column.mid(open + 1, close - open - 1).toInt();
        column = column.left(column.indexOf(QLatin1Char(':')));
        return role;
    }
    if (takeSuffix(":d"))
        return 0;
    if (takeSuffix(":c"))
        return 1;
    if (takeSuffix(":h"))
        return -2;
    if (takeSuffix(":hd"))
        return -5;
    if (takeSuffix(":hc"))
        return -3;
    if (takeSuffix(":hu"))
        return -4;
    if (takeSuffix(":ht"))
        return -6;
    return -1;
}

// A true return does not promise that value was written: for a source that is not opened it stays
// as the caller passed it.
bool PXReportReferenceResolver::dataSourceValue(const QString &reference, QVariant &value)
{
    if (reference.isEmpty())
        return false;
    if (reference == QLatin1String("%CONST")) {
        value = QStringLiteral("0");
        return true;
    }
    QString ref = reference;
    // The parameter is put in before parsing because it may name the source or the column, as in
    // "$P{src}.city".
    if (ref.startsWith(ParamPrefix))
        m_evaluator.evaluateReferences(ref, PXReportEvaluator::ParameterReference);
    // A group or variable expression written as a whole reference ("$D{orders.city}") means the
    // same as the bare form; split at its points it would name no source and never change.
    if (ref.startsWith(DataPrefix) && ref.indexOf(QLatin1Char('}')) == ref.size() - 1)
        ref = ref.mid(DataPrefix.size(), ref.size() - DataPrefix.size() - 1);

    // Cleared first, so that a reference that fails from here on does not leave the source and
    // column of an earlier lookup behind.
    m_lastDataSource = nullptr;
    m_lastColumnIndex = -1;

    // A copy: resolving a reference may resolve others (a source's update), which the cache takes in.
    const ResolvedReference resolved = resolvedReference(ref);
    if (!resolved.valid)
        return false;
    const ParsedReference &parsed = resolved.parsed;
    m_lastRole = resolved.role;
    const int row = resolved.row;

    PXReportDef *def = m_evaluator.reportDef();
    PXReportDirector *director = m_evaluator.director();
    // Without an id the director's current source is read, so the same reference can read
    // different sources in the course of a run. With no director, or no definition for a named
    // source, the lookup fails.
    PXReportDataSource *source = parsed.id.isEmpty() ? (director ? director->currentDataSource() : nullptr)
                                                     : (def ? def->dataSource(parsed.id) : nullptr);
    if (!source)
        return false;
    m_lastDataSource = source;
    if (!source->isOpened())
        return true;

    // A read of another row puts the source back where it stood, so that the run's own position
    // (and the rows of its children) stay as they were.
    PXReportRowKeeper keeper;
    // A row of -1 or above is sought; a lower one leaves the source where it stands. The keeper
    // lives until the method ends, so the value is read before the source goes back.
    if (row >= -1) {
        keeper.keep(source);
        source->seek(row);
    }

    if (parsed.kind == 1) {
        const QString &function = parsed.function;
        if (function == QLatin1String("rowCount()")) {
            value = source->rowCount();
        } else if (function == QLatin1String("isAvailable()")) {
            value = source->isAvailable();
        } else if (function == QLatin1String("isValid()")) {
            value = source->isValid();
        } else if (function == QLatin1String("isEmpty()")) {
            value = source->rowCount() == 0;
        } else if (function == QLatin1String("isNotEmpty()")) {
            value = source->rowCount() > 0;
        } else if (function == QLatin1String("update()")) {
            keeper.release(); // a refresh moves the source on purpose
            value = QStringLiteral("");
            // The source is evaluated before it is updated, and it goes to its first record only
            // when the update succeeds.
            source->evaluate(&m_evaluator);
            if (source->update())
                source->first();
        }
        // The result of a source function is not the value of a column, so no source is recorded
        // for it.
        m_lastDataSource = nullptr;
        return true;
    }

    const int index = source->columnIndexByName(parsed.column);
    m_lastColumnIndex = index;
    bool ok = true;
    // The source answers -2 for a column that it reads by name instead of by index; any other
    // negative index fails the lookup.
    if (index == -2)
        value = source->value(parsed.column, &ok, m_lastRole);
    else if (index < 0)
        return false;
    else
        value = source->value(index, &ok, m_lastRole);

    if (parsed.kind == 2) {
        const QString &function = parsed.function;
        const int open = function.indexOf(QLatin1Char('('));
        // Takes what lies between the first "(" and the last character, which is assumed to be
        // ")". "MID(1,3)" gives "1,3", so a is 1 and b is 3, and "Berlin" becomes "erl", since
        // positions count from 0.
        const QString arguments = open < 0 ? QString() : function.mid(open + 1, function.size() - open - 2).trimmed();
        const int comma2 = arguments.indexOf(QLatin1Char(','));
        const int a = (comma2 < 0 ? arguments : arguments.left(comma2)).trimmed().toInt();
        const int b = comma2 < 0 ? 0 : arguments.mid(comma2 + 1).trimmed().toInt();
        const QString text = value.toString();
        if (function.startsWith(QLatin1String("MID"), Qt::CaseInsensitive))
            value = text.mid(a, b);
        else if (function.startsWith(QLatin1String("LEFT"), Qt::CaseInsensitive))
            value = text.left(a);
        else if (function.startsWith(QLatin1String("RIGHT"), Qt::CaseInsensitive))
            value = text.right(a);
        else if (function.startsWith(QLatin1String("USERFUNC"), Qt::CaseInsensitive))
            value = source->userFunction(value, arguments);
        m_lastDataSource = nullptr;
    }
    return ok;
}

// Always returns true: with no definition the value is an invalid QVariant, so a parameter
// reference shows as empty text and not as "N/A".
bool PXReportReferenceResolver::parameterValue(const QString &name, QVariant &value) const
{
    const PXReportDef *def = m_evaluator.reportDef();
    value = def ? def->parameterValue(name) : QVariant();
    return true;
}

// The report's own variables come first, so one that has the name of a system variable hides it.
bool PXReportReferenceResolver::variableValue(const QString &name, QVariant &value)
{
    if (PXReportDef *def = m_evaluator.reportDef()) {
        if (PXReportVariable *variable = def->variable(name)) {
            value = variable->value();
            return true;
        }
    }
    return m_evaluator.systemVariableValue(name, value);
}
