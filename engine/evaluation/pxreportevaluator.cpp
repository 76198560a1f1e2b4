#include "engine/evaluation/pxreportevaluator.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QColor>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScriptEngine>
#include <QSysInfo>
#include <QTimer>

#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportfielddata.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportgraphitem.h"
#include "engine/items/pxreportitem.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/render/pxreportdirector.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/pxreportutils.h"


namespace {

const QString DataPrefix = QStringLiteral("$D{");
const QString ParamPrefix = QStringLiteral("$P{");
const QString VarPrefix = QStringLiteral("$V{");
const QString ItemPrefix = QStringLiteral("$F{");
const QString Unresolved = QStringLiteral("N/A");
const QString UnknownVariable = QStringLiteral("#VAR#");
// Rows a scan block walks at most: a source that never runs out must not hang the run.
constexpr int MaxScanRows = 1000000;

QString prefixForKind(int kind)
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
    default:
        return QString();
    }
}

// The engine's own texts, process-wide.
struct EngineTexts {
    QMutex mutex;
    QHash<QString, QString> texts = {
        {QStringLiteral("appname"), QStringLiteral("PXReport")},
        {QStringLiteral("applongname"), QStringLiteral("PXReport Report Generator")},
        {QStringLiteral("appinfo"), QStringLiteral("PXReport 2.20.1")},
        {QStringLiteral("appversion"), QStringLiteral("2.20.1")},
        {QStringLiteral("appcopyright"), QStringLiteral("Copyright (c) the PXReport authors")},
    };
};

EngineTexts &engineTexts()
{
    static EngineTexts texts;
    return texts;
}

enum class ScriptContext { Code, SingleQuoted, DoubleQuoted, Regex, LineComment, BlockComment };

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The last tokens of code before a position, as far as telling a regular expression from a
// division needs them.
struct CodeTail
{
    QChar previous;       // last significant character
    bool doubled = false; // it is the second of two equal characters in a row ("++", "--")
    QString word;         // the word it ends, when it ends one
    bool wordAfterDot = false;
    bool gap = false;     // blanks since the last significant character

    void take(QChar c)
    {
        if (isWordChar(c)) {
            if (gap || !isWordChar(previous) || word.isEmpty()) {
                wordAfterDot = previous == QLatin1Char('.');
                word.clear();
            }
            word += c;
        } else {
            word.clear();
        }
        doubled = !gap && c == previous;
        previous = c;
        gap = false;
    }

    // A "/" here starts a regular-expression literal: at the start, after an operator or an opening
    // bracket, and after a keyword that an expression follows ("return /x/"); after a value, and
    // after "++" or "--", it divides.
    bool regexMayFollow() const
    {
        if (previous.isNull())
            return true;
        if (isWordChar(previous)) {
            static const QStringList keywords = {
                QStringLiteral("return"), QStringLiteral("typeof"), QStringLiteral("instanceof"),
                QStringLiteral("in"),     QStringLiteral("of"),     QStringLiteral("new"),
                QStringLiteral("delete"), QStringLiteral("void"),   QStringLiteral("throw"),
                QStringLiteral("case"),   QStringLiteral("do"),     QStringLiteral("else"),
                QStringLiteral("yield")};
            return !wordAfterDot && keywords.contains(word);
        }
        if (doubled && (previous == QLatin1Char('+') || previous == QLatin1Char('-')))
            return false;
        return QStringLiteral("(,=:[!&|?{};+-*%<>~^").contains(previous);
    }
};

ScriptContext scriptContextAt(const QString &code, int position)
{
    ScriptContext state = ScriptContext::Code;
    CodeTail tail;
    bool inClass = false;
    const int end = qMin(position, code.size());
    for (int i = 0; i < end; ++i) {
        const QChar c = code.at(i);
        const QChar following = i + 1 < code.size() ? code.at(i + 1) : QChar();
        switch (state) {
        case ScriptContext::Code:
            if (c == QLatin1Char('\'')) {
                state = ScriptContext::SingleQuoted;
            } else if (c == QLatin1Char('"')) {
                state = ScriptContext::DoubleQuoted;
            } else if (c == QLatin1Char('/') && following == QLatin1Char('/')) {
                state = ScriptContext::LineComment;
                ++i;
            } else if (c == QLatin1Char('/') && following == QLatin1Char('*')) {
                state = ScriptContext::BlockComment;
                ++i;
            } else if (c == QLatin1Char('/') && tail.regexMayFollow()) {
                state = ScriptContext::Regex;
                inClass = false;
            } else if (c.isSpace()) {
                tail.gap = true;
            } else {
                tail.take(c);
            }
            break;
        case ScriptContext::SingleQuoted:
        case ScriptContext::DoubleQuoted:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == (state == ScriptContext::SingleQuoted ? QLatin1Char('\'') : QLatin1Char('"'))) {
                state = ScriptContext::Code;
                tail.take(c);
            }
            break;
        case ScriptContext::Regex:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('['))
                inClass = true;
            else if (c == QLatin1Char(']'))
                inClass = false;
            else if (c == QLatin1Char('/') && !inClass) {
                state = ScriptContext::Code;
                tail.take(QLatin1Char(')')); // a regex is a value: "/" after it divides
            }
            break;
        case ScriptContext::LineComment:
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
                state = ScriptContext::Code;
            break;
        case ScriptContext::BlockComment:
            if (c == QLatin1Char('*') && following == QLatin1Char('/')) {
                state = ScriptContext::Code;
                ++i;
            }
            break;
        }
    }
    return state;
}

bool isPlainScriptNumber(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(value).hasMatch();
}

QDate valueAsDate(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        return QDate::fromString(value.toString().trimmed().left(10), Qt::ISODate);
    }
}

// Puts a data source back on the row it stood on, once a read has moved it.
class RowKeeper
{
public:
    RowKeeper() = default;
    RowKeeper(const RowKeeper &) = delete;
    RowKeeper &operator=(const RowKeeper &) = delete;
    ~RowKeeper() { restore(); }

    void keep(PXReportDataSource *source)
    {
        m_source = source;
        m_row = source->currentRow();
    }
    void release() { m_source = nullptr; }
    void restore()
    {
        if (m_source && m_source->isOpened() && m_source->currentRow() != m_row)
            m_source->seek(m_row);
        m_source = nullptr;
    }

private:
    PXReportDataSource *m_source = nullptr;
    int m_row = 0;
};

} // namespace

PXReportEvaluator::PXReportEvaluator() = default;

PXReportEvaluator::~PXReportEvaluator()
{
    delete m_scriptTimer;
    delete m_engine;
}

PXReportDataSource *PXReportEvaluator::currentDataSource() const
{
    return m_director ? m_director->currentDataSource() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// References

bool PXReportEvaluator::evaluateReferences(QString &text, int kind)
{
    return evaluateReferences(text, kind, Splicer());
}

bool PXReportEvaluator::evaluateScriptReferences(QString &code, int kind)
{
    return evaluateReferences(code, kind, &PXReportEvaluator::spliceIntoScript);
}

bool PXReportEvaluator::evaluateReferences(QString &text, int kind, const Splicer &splice)
{
    const QString prefix = prefixForKind(kind);
    if (prefix.isEmpty())
        return false;
    const int count = text.count(prefix);
    if (count == 0)
        return true;

    bool result = true;
    for (int pass = 0; pass < count; ++pass) {
        const int start = text.indexOf(prefix);
        if (start < 0)
            break;
        const int close = text.indexOf(QLatin1Char('}'), start + prefix.size());
        if (close < 0) {
            // An unterminated reference: the text from it on stays as written.
            result = false;
            break;
        }
        QString content = text.mid(start + prefix.size(), close - start - prefix.size());
        bool multiLine = false;
        if (content.startsWith(QLatin1String("MLTXT("))) {
            const int paren = content.indexOf(QLatin1Char(')'), 6);
            content = paren < 0 ? content.mid(6) : content.mid(6, paren - 6);
            multiLine = true;
        }

        QVariant value;
        QString valueText;
        bool resolved = false;
        switch (kind) {
        case DataSourceReference:
            resolved = dataSourceValue(content, value);
            break;
        case ParameterReference:
            resolved = parameterValue(content, value);
            break;
        case VariableReference:
            resolved = variableValue(content, value);
            break;
        default:
            value = itemDisplayText(content);
            resolved = true;
            break;
        }

        QString replacement;
        if (resolved) {
            valueText = value.toString();
            if (multiLine) {
                valueText.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
                valueText.replace(QLatin1String("\n\r"), QLatin1String("\\n"));
                valueText.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            }
            replacement = splice ? splice(text, start, valueText) : valueText;
        } else {
            replacement = Unresolved;
        }
        text.replace(start, close - start + 1, replacement);
        result = resolved;
    }
    return result;
}

int PXReportEvaluator::referenceFunctionKind(const QString &text)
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

bool PXReportEvaluator::parseDataSourceReference(const QString &reference, ParsedReference &parsed) const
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

int PXReportEvaluator::dataRoleFromSuffix(QString &column)
{
    if (column.isEmpty())
        return -1;
    const int ref = column.indexOf(DataPrefix);
    if (ref >= 0) {
        const int close = column.indexOf(QLatin1Char('}'), ref + DataPrefix.size());
        if (close > ref)
            column = column.mid(ref + DataPrefix.size(), close - ref - DataPrefix.size());
    }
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

bool PXReportEvaluator::dataSourceValue(const QString &reference, QVariant &value)
{
    if (reference.isEmpty())
        return false;
    if (reference == QLatin1String("%CONST")) {
        value = QStringLiteral("0");
        return true;
    }
    QString ref = reference;
    if (ref.startsWith(ParamPrefix))
        evaluateReferences(ref, ParameterReference);
    // A group or variable expression written as a whole reference ("$D{orders.city}") means the
    // same as the bare form; split at its points it would name no source and never change.
    if (ref.startsWith(DataPrefix) && ref.indexOf(QLatin1Char('}')) == ref.size() - 1)
        ref = ref.mid(DataPrefix.size(), ref.size() - DataPrefix.size() - 1);

    m_lastDataSource = nullptr;
    m_lastColumnIndex = -1;

    ParsedReference parsed;
    if (!parseDataSourceReference(ref, parsed))
        return false;
    m_lastRole = dataRoleFromSuffix(parsed.column);

    int row = -2;
    const int comma = parsed.column.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const int nextComma = parsed.column.indexOf(QLatin1Char(','), comma + 1);
        const QString rowText = nextComma < 0 ? parsed.column.mid(comma + 1)
                                              : parsed.column.mid(comma + 1, nextComma - comma - 1);
        bool isNumber = false;
        row = rowText.trimmed().toInt(&isNumber);
        if (!isNumber)
            row = 0;
        parsed.column = parsed.column.left(comma);
    }

    PXReportDataSource *source = parsed.id.isEmpty() ? currentDataSource()
                                                     : (m_def ? m_def->dataSource(parsed.id) : nullptr);
    if (!source)
        return false;
    m_lastDataSource = source;
    if (!source->isOpened())
        return true;

    // A read of another row puts the source back where it stood, so that the run's own position
    // (and the rows of its children) stay as they were.
    RowKeeper keeper;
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
            source->evaluate(this);
            if (source->update())
                source->first();
        }
        m_lastDataSource = nullptr;
        return true;
    }

    const int index = source->columnIndexByName(parsed.column);
    m_lastColumnIndex = index;
    bool ok = true;
    if (index == -2)
        value = source->value(parsed.column, &ok, m_lastRole);
    else if (index < 0)
        return false;
    else
        value = source->value(index, &ok, m_lastRole);

    if (parsed.kind == 2) {
        const QString &function = parsed.function;
        const int open = function.indexOf(QLatin1Char('('));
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

bool PXReportEvaluator::parameterValue(const QString &name, QVariant &value)
{
    value = m_def ? m_def->parameterValue(name) : QVariant();
    return true;
}

bool PXReportEvaluator::variableValue(const QString &name, QVariant &value)
{
    if (m_def) {
        if (PXReportVariable *variable = m_def->variable(name)) {
            value = variable->value();
            return true;
        }
    }
    return systemVariableValue(name, value);
}

void PXReportEvaluator::setCurrentItems(PXReportSection *section)
{
    m_currentItemsSection = section;
}

QString PXReportEvaluator::itemDisplayText(const QString &id)
{
    QList<PXReportFieldItem *> fields;
    auto *section = qobject_cast<PXReportSection *>(m_currentItemsSection.data());
    if (section) {
        for (PXReportItem *item : section->items()) {
            if (item->itemType() == PXReportItem::FieldType)
                fields.append(static_cast<PXReportFieldItem *>(item));
        }
    } else if (m_def) {
        fields = m_def->fieldItems();
    }
    for (PXReportFieldItem *item : qAsConst(fields)) {
        if (item->id() != id)
            continue;
        if (!item->itemData()->valueFixed && !m_fieldsInEvaluation.contains(item))
            item->updateValue(nullptr, this);
        return item->displayText();
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Expansion

bool PXReportEvaluator::evaluate(QString &text)
{
    return evaluateText(text, false);
}

bool PXReportEvaluator::evaluateCode(QString &code)
{
    return evaluateText(code, true);
}

bool PXReportEvaluator::evaluateText(QString &text, bool asCode)
{
    if (!evaluateScriptBlocks(text, asCode))
        return false;
    if (!evaluateScanBlocks(text, asCode))
        return false;
    Splicer splice;
    if (asCode)
        splice = &PXReportEvaluator::spliceIntoScript;
    else if (m_valuesAsHtml)
        splice = [](const QString &, int, const QString &value) { return value.toHtmlEscaped(); };
    for (int kind : {DataSourceReference, ParameterReference, VariableReference, ItemReference}) {
        if (!evaluateReferences(text, kind, splice))
            return false;
    }
    return true;
}

bool PXReportEvaluator::evaluateScriptBlocks(QString &text)
{
    return evaluateScriptBlocks(text, false);
}

bool PXReportEvaluator::evaluateScriptBlocks(QString &text, bool asCode)
{
    bool result = true;
    int from = 0;
    for (;;) {
        const int start = text.indexOf(QLatin1String("<%"), from);
        if (start < 0)
            break;
        const int close = text.indexOf(QLatin1String("%>"), start + 1);
        if (close < 0)
            break;
        QString code = close >= start + 2 ? text.mid(start + 2, close - start - 2) : QString();
        QString output;
        if (!code.isEmpty()) {
            for (int kind : {DataSourceReference, ParameterReference, VariableReference})
                evaluateScriptReferences(code, kind);
            QVariant value;
            result = evaluateScript(code, value);
            output = value.toString();
            if (!result && m_def && m_def->options().varErrorAlert() && !output.isEmpty())
                m_def->errorRecord()->setError(output, -1);
            if (asCode)
                output = spliceIntoScript(text, start, output);
        }
        text.replace(start, close + 2 - start, output);
        from = start + output.size();
    }
    return result;
}

bool PXReportEvaluator::evaluateScanBlocks(QString &text)
{
    return evaluateScanBlocks(text, false);
}

bool PXReportEvaluator::evaluateScanBlocks(QString &text, bool asCode)
{
    static const QString scanPrefix = QStringLiteral("$SCAN{");
    static const QString endPrefix = QStringLiteral("$ENDSCAN{");
    if (!text.contains(scanPrefix) || !text.contains(endPrefix))
        return true;

    bool result = true;
    int from = 0;
    for (int pass = 0; pass < 100; ++pass) {
        const int start = text.indexOf(scanPrefix, from);
        if (start < 0)
            break;
        const int argumentEnd = text.indexOf(QLatin1Char('}'), start + scanPrefix.size());
        if (argumentEnd < 0)
            break;
        const int end = text.indexOf(endPrefix, argumentEnd + 1);
        if (end < 0)
            break;
        const int blockEnd = text.indexOf(QLatin1Char('}'), end + endPrefix.size());
        if (blockEnd < 0)
            break;

        QString argument = text.mid(start + scanPrefix.size(), argumentEnd - start - scanPrefix.size());
        const QString body = text.mid(argumentEnd + 1, end - argumentEnd - 1);
        QChar flag;
        if (argument.contains(QLatin1Char(','))) {
            flag = argument.at(argument.size() - 1);
            argument.chop(2);
        }
        PXReportDataSource *source = (argument.isEmpty() || !m_def) ? nullptr : m_def->dataSource(argument);
        if (!source) {
            // Left as written; the search goes on after it.
            from = blockEnd + 1;
            continue;
        }

        RowKeeper keeper;
        keeper.keep(source);
        if (flag == QLatin1Char('U')) {
            source->evaluate(this);
            source->update();
        }
        source->seek(-1);
        QString expansion;
        int rows = 0;
        while (source->next()) {
            if (++rows > MaxScanRows) {
                result = false;
                break;
            }
            QString copy = body;
            result = evaluateText(copy, asCode);
            expansion += copy;
        }
        keeper.restore();
        text.replace(start, blockEnd + 1 - start, expansion);
        from = start + expansion.size();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Scripts

QString PXReportEvaluator::escapeScriptText(const QString &text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            result += QLatin1String("\\\\");
            break;
        case '\'':
            result += QLatin1String("\\'");
            break;
        case '"':
            result += QLatin1String("\\\"");
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        case 0:
            result += QLatin1String("\\u0000");
            break;
        case 0x2028:
            result += QLatin1String("\\u2028");
            break;
        case 0x2029:
            result += QLatin1String("\\u2029");
            break;
        default:
            result += c;
            break;
        }
    }
    return result;
}

QString PXReportEvaluator::spliceIntoScript(const QString &code, int position, const QString &value)
{
    switch (scriptContextAt(code, position)) {
    case ScriptContext::SingleQuoted:
    case ScriptContext::DoubleQuoted:
    case ScriptContext::LineComment:
        return escapeScriptText(value);
    case ScriptContext::Regex: {
        QString escaped = escapeScriptText(value);
        escaped.replace(QLatin1Char('/'), QLatin1String("\\/"));
        escaped.replace(QLatin1Char('['), QLatin1String("\\["));
        escaped.replace(QLatin1Char(']'), QLatin1String("\\]"));
        return escaped;
    }
    case ScriptContext::BlockComment:
        return escapeScriptText(value).replace(QLatin1String("*/"), QLatin1String("*\\/"));
    case ScriptContext::Code:
        break;
    }
    if (value == QLatin1String("true") || value == QLatin1String("false"))
        return value;
    if (isPlainScriptNumber(value))
        return value.startsWith(QLatin1Char('-')) ? QLatin1Char('(') + value + QLatin1Char(')') : value;
    // "/" escaped as well: the literal stays one even where the code around it is a regular expression.
    return QLatin1Char('"') + escapeScriptText(value).replace(QLatin1Char('/'), QLatin1String("\\/")) + QLatin1Char('"');
}

bool PXReportEvaluator::evaluateScript(const QString &code, QVariant &value)
{
    static const QString namedPrefix = QStringLiteral("$S{");
    QString run = code;
    const int named = code.indexOf(namedPrefix);
    if (named >= 0) {
        const int close = code.indexOf(QLatin1Char('}'), named + namedPrefix.size());
        const QString name = close < 0 ? code.mid(named + namedPrefix.size())
                                       : code.mid(named + namedPrefix.size(), close - named - namedPrefix.size());
        run = m_def ? m_def->script(name) : QString();
        if (!run.isEmpty()) {
            for (int kind : {DataSourceReference, ParameterReference, VariableReference, ItemReference})
                evaluateScriptReferences(run, kind);
        }
    }
    return runScript(run, value);
}

bool PXReportEvaluator::runScript(const QString &code, QVariant &value)
{
    if (!m_engine) {
        m_engine = new QScriptEngine;
        m_scriptTimer = new QTimer;
        m_scriptTimer->setSingleShot(true);
        QObject::connect(m_scriptTimer, &QTimer::timeout, [this] {
            m_scriptAborted = true;
            m_engine->abortEvaluation();
        });
    }
    // Long evaluations let the thread's events (the time-limit timer among them) run now and then.
    const int limit = m_scriptTimeLimit;
    m_engine->setProcessEventsInterval(limit > 0 ? qBound(10, limit / 4, 100) : -1);
    m_scriptAborted = false;
    if (limit > 0)
        m_scriptTimer->start(limit);
    const QScriptValue result = m_engine->evaluate(code, QString(), 1);
    m_scriptTimer->stop();

    if (m_scriptAborted) {
        m_engine->clearExceptions();
        const QString message = QCoreApplication::translate("PXReportEvaluator", "Script evaluation aborted after %1 ms.")
                                    .arg(limit);
        value = message;
        if (m_def)
            m_def->errorRecord()->setError(message, -1);
        // The run stops too: the next record's scripts would each run up to the limit again.
        if (m_director)
            m_director->abortWithError(message);
        return false;
    }
    if (m_engine->hasUncaughtException() || result.isError()) {
        value = result.toString();
        m_engine->clearExceptions();
        return false;
    }
    if (result.isUndefined())
        return false;
    value = result.toVariant();
    return true;
}

bool PXReportEvaluator::evaluateToDouble(const QString &code, double &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    value = result.toDouble();
    return ok;
}

bool PXReportEvaluator::evaluateToBool(const QString &code, bool &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    value = ok && result.toBool();
    return ok;
}

bool PXReportEvaluator::evaluateToString(const QString &code, QString &value)
{
    QVariant result;
    const bool ok = evaluateScript(code, result);
    value = result.toString();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// System variables

QString PXReportEvaluator::engineText(const QString &name)
{
    EngineTexts &texts = engineTexts();
    QMutexLocker locker(&texts.mutex);
    return texts.texts.value(name);
}

void PXReportEvaluator::setEngineText(const QString &name, const QString &text)
{
    EngineTexts &texts = engineTexts();
    QMutexLocker locker(&texts.mutex);
    if (texts.texts.contains(name))
        texts.texts.insert(name, text);
}

bool PXReportEvaluator::systemVariableValue(const QString &name, QVariant &value)
{
    const PXReportDirector *d = m_director;
    auto fromDirector = [d](auto read) { return d ? QVariant(read(d)) : QVariant(0); };
    if (name == QLatin1String("pageno") || name == QLatin1String("pagenum"))
        value = fromDirector([](const PXReportDirector *x) { return qMax(1, x->pageNumber()); });
    else if (name == QLatin1String("gpageno"))
        value = fromDirector([](const PXReportDirector *x) { return x->globalPageNumber(); });
    else if (name == QLatin1String("pagecount"))
        value = fromDirector([](const PXReportDirector *x) { return x->pageCount(); });
    else if (name == QLatin1String("reportno") || name == QLatin1String("reportnum"))
        value = fromDirector([](const PXReportDirector *x) { return x->reportNumber(); });
    else if (name == QLatin1String("reportcount"))
        value = fromDirector([](const PXReportDirector *x) { return x->reportCount(); });
    else if (name == QLatin1String("forcecopies"))
        value = fromDirector([](const PXReportDirector *x) { return x->forceCopies(); });
    else if (name == QLatin1String("currentcopy"))
        value = fromDirector([](const PXReportDirector *x) { return x->currentCopy(); });
    else if (name == QLatin1String("currentrow"))
        value = fromDirector([](const PXReportDirector *x) { return x->currentRow(); });
    else if (name == QLatin1String("date"))
        value = QDate::currentDate();
    else if (name == QLatin1String("time"))
        value = QTime::currentTime();
    else if (name == QLatin1String("datetime"))
        value = QDateTime::currentDateTime();
    else if (name == QLatin1String("coreappname"))
        value = QCoreApplication::applicationName();
    else if (name == QLatin1String("coreappversion"))
        value = QCoreApplication::applicationVersion();
    else if (name == QLatin1String("coreorgname"))
        value = QCoreApplication::organizationName();
    else if (name == QLatin1String("coreorgdomain"))
        value = QCoreApplication::organizationDomain();
    else if (name == QLatin1String("appname") || name == QLatin1String("applongname")
             || name == QLatin1String("appinfo") || name == QLatin1String("appversion")
             || name == QLatin1String("appcopyright"))
        value = engineText(name);
    else if (name == QLatin1String("qtversion"))
        value = QString::fromLatin1(qVersion());
    else if (name == QLatin1String("os")) {
#ifdef Q_OS_WIN
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        value = int(QSysInfo::WindowsVersion);
        QT_WARNING_POP
#else
        value = NonWindowsOsCode;
#endif
    } else if (name == QLatin1String("lang") || name == QLatin1String("language"))
        value = m_def ? m_def->options().currentLanguage() : UnknownVariable;
    else
        value = UnknownVariable;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per-record operations

bool PXReportEvaluator::evaluateGroupExpression(PXReportGroup *group)
{
    if (!group)
        return false;
    const QString expression = group->groupExpression();
    if (expression.contains(QLatin1String("<%"))) {
        QString copy = expression;
        const bool result = evaluate(copy);
        group->update(copy);
        return result;
    }

    static const struct {
        const char *prefix;
        int part; // 0 year, 1 month, 2 week, 3 day of week
    } dateForms[] = {{"$YEAR{", 0}, {"$MONTH{", 1}, {"$WEEK{", 2}, {"$DAY{", 3}};
    QVariant value;
    bool resolved = false;
    bool matchedDateForm = false;
    for (const auto &form : dateForms) {
        const QLatin1String prefix(form.prefix);
        if (!expression.startsWith(prefix))
            continue;
        matchedDateForm = true;
        const int close = expression.indexOf(QLatin1Char('}'), prefix.size());
        const QString inner = close < 0 ? expression.mid(prefix.size()) : expression.mid(prefix.size(), close - prefix.size());
        resolved = dataSourceValue(inner, value);
        if (resolved) {
            const QDate date = valueAsDate(value);
            int number = 0;
            if (date.isValid()) {
                switch (form.part) {
                case 0:
                    number = date.year();
                    break;
                case 1:
                    number = date.month();
                    break;
                case 2:
                    number = date.weekNumber();
                    break;
                default:
                    number = date.dayOfWeek();
                    break;
                }
            }
            value = number;
        }
        break;
    }
    if (!matchedDateForm)
        resolved = dataSourceValue(expression, value);
    group->update(resolved ? value.toString() : QStringLiteral("NULL"));
    return true;
}

bool PXReportEvaluator::evaluateVariable(PXReportVariable *variable)
{
    if (!variable)
        return false;
    const QString expression = variable->expression();
    QVariant value;
    bool resolved = false;
    bool current = true;
    if (!expression.contains(QLatin1String("<%"))) {
        resolved = dataSourceValue(expression, value);
        if (resolved) {
            variable->setDataSource(m_lastDataSource);
            current = m_lastDataSource == currentDataSource();
        }
    } else {
        QString copy = expression;
        resolved = evaluate(copy);
        value = copy.trimmed().toDouble();
    }
    if (resolved && (!m_def || !m_def->options().updateOnlyCurrentDataSourceVariables() || current))
        variable->update(value);
    return resolved;
}

bool PXReportEvaluator::evaluateLogicalExpression(const QString &expression)
{
    if (expression.isEmpty())
        return true;
    if (m_director) {
        if (expression == QLatin1String("%2") || expression == QLatin1String("@EVEN"))
            return m_director->currentRow() % 2 != 0;
        if (expression == QLatin1String("!%2") || expression == QLatin1String("@ODD"))
            return m_director->currentRow() % 2 == 0;
        if (expression == QLatin1String("@ISFINISHED"))
            return m_director->flag(0);
        if (expression == QLatin1String("@ISNOTFINISHED"))
            return !m_director->flag(0);
        if (expression == QLatin1String("@SKIP_NEXT") || expression == QLatin1String("@NEXT")
            || expression == QLatin1String("@NEXT_FALSE") || expression == QLatin1String("@NEXT_TRUE")) {
            if (!m_director->nextRecord(m_director->currentDataSource())) {
                m_director->setFinished(true);
                return false;
            }
            if (expression != QLatin1String("@NEXT_TRUE"))
                return false;
            m_director->evaluateDetailItems();
            m_director->updateVariables();
            return true;
        }
        if (expression == QLatin1String("@DS2")) {
            const PXReportSection *detail = m_director->currentDetail();
            const QString id = detail ? detail->dataSourceId2() : QString();
            PXReportDataSource *second = (id.isEmpty() || !m_def) ? nullptr : m_def->dataSource(id);
            return second && second->isAvailable();
        }
    }
    QString copy = expression;
    if (!evaluateCode(copy))
        return false;
    if (copy == QLatin1String("1") || copy == QLatin1String("true"))
        return true;
    if (copy == QLatin1String("0") || copy == QLatin1String("false"))
        return false;
    bool value = false;
    evaluateToBool(copy, value);
    return value;
}

bool PXReportEvaluator::evaluateItemPrintWhen(PXReportItem *item)
{
    if (!item)
        return false;
    const QString condition = item->printWhen();
    const bool printable = condition.isEmpty() ? !item->isEmpty() : evaluateLogicalExpression(condition);
    item->setPrintable(printable);
    if (printable)
        item->executeScript(this);
    return printable;
}

// ---------------------------------------------------------------------------------------------
// Item entry points

bool PXReportEvaluator::fieldFromDataSource(const QString &reference, QVariant &value, PXReportFieldItem *item)
{
    PXReportFieldData *data = item ? item->fieldData() : nullptr;
    if (!data)
        return dataSourceValue(reference, value);

    // The cache answers only for the current row, and a reference without a source id only while
    // its source is still the one being rendered.
    const bool cacheUsable = data->cachedDataSource && data->cachedColumn >= 0
                             && !reference.contains(QLatin1Char(',')) && !reference.startsWith(ParamPrefix)
                             && (reference.contains(QLatin1Char('.')) || data->cachedDataSource == currentDataSource());
    bool ok = true;
    if (cacheUsable) {
        value = data->cachedDataSource->value(data->cachedColumn, &ok, data->cachedRole);
    } else {
        if (!dataSourceValue(reference, value))
            return false;
        data->cachedDataSource = m_lastDataSource;
        data->cachedColumn = m_lastColumnIndex;
        data->cachedRole = m_lastRole;
    }
    applyFormatRoles(item);
    return ok;
}

bool PXReportEvaluator::applyFormatRoles(PXReportFieldItem *item)
{
    PXReportFieldData *data = item->fieldData();
    PXReportDataSource *source = data->cachedDataSource;
    if (!source || !source->useFormatRoles())
        return true;
    bool ok = true;
    bool restored = false;
    for (int role : source->formatRoles()) {
        if (!restored) {
            item->restoreSavedStyle();
            restored = true;
        }
        ok = true;
        const QVariant value = source->value(data->cachedColumn, &ok, role);
        if (!value.isValid())
            continue;
        switch (role) {
        case PXReportDataSource::FontRole:
            item->setFont(value.canConvert<QFont>() ? value.value<QFont>() : QFont());
            break;
        case PXReportDataSource::TextAlignmentRole:
            item->setAlignment(value.toInt());
            break;
        case PXReportDataSource::BackgroundRole:
            item->setBackgroundColor(value.value<QColor>());
            break;
        case PXReportDataSource::ForegroundRole:
            item->setTextColor(value.value<QColor>());
            break;
        default:
            break;
        }
    }
    return ok;
}

bool PXReportEvaluator::evaluateFieldItem(PXReportFieldItem *item)
{
    if (!item)
        return false;
    const QString text = item->text();
    if (text.isEmpty())
        return false;
    PXReportItemData *data = item->itemData();
    QVariant value = data->value.value();
    bool result = false;
    m_fieldsInEvaluation.append(item);
    switch (data->resource) {
    case PXReportItemData::DataSource:
        result = fieldFromDataSource(text, value, item);
        break;
    case PXReportItemData::Param:
        result = true;
        if (data->valueFixed)
            break;
        parameterValue(text, value);
        if (value.userType() == QMetaType::QString) {
            QString copy = value.toString();
            bool anyReference = false;
            for (int kind : {DataSourceReference, ParameterReference, VariableReference}) {
                if (copy.contains(prefixForKind(kind))) {
                    anyReference = true;
                    evaluateReferences(copy, kind);
                }
            }
            if (anyReference)
                value = copy;
            else
                data->valueFixed = true;
        } else {
            data->valueFixed = true;
        }
        break;
    case PXReportItemData::Var:
        result = variableValue(text, value);
        break;
    case PXReportItemData::SysVar:
        result = systemVariableValue(text, value);
        break;
    case PXReportItemData::Exp: {
        QString copy = text;
        evaluateCode(copy);
        result = evaluateScript(copy, value);
        break;
    }
    case PXReportItemData::Tpl: {
        QString copy = text;
        result = evaluate(copy);
        value = copy;
        break;
    }
    default:
        break;
    }
    m_fieldsInEvaluation.removeLast();
    data->value.setValue(value, data->value.dataType());
    item->formatDisplayText();
    data->adjusted = false;
    return result;
}

bool PXReportEvaluator::evaluateTextItem(PXReportTextItem *item, QString *result)
{
    if (!item)
        return false;
    PXReportTextData *data = item->textData();
    const QString reference = item->text();
    QString error;
    switch (data->resource) {
    case PXReportItemData::DataSource: {
        QVariant value;
        dataSourceValue(reference, value);
        data->documentText = value.toString();
        data->value.setValue(QVariant(), data->value.dataType());
        break;
    }
    case PXReportItemData::File:
        // A name without references was read with the definition.
        if (reference.contains(QLatin1Char('$'))) {
            QString name = reference;
            for (int kind : {DataSourceReference, ParameterReference, VariableReference})
                evaluateReferences(name, kind);
            const QString folder = m_def ? m_def->reportPath() : QString();
            evaluateFileName(name, folder);
            // A record whose file is missing shows nothing, not the text of an earlier record.
            if (!readTextFile(name, data->documentText, folder))
                data->documentText.clear();
        }
        break;
    case PXReportItemData::FileFromDs: {
        QVariant value;
        dataSourceValue(reference, value);
        const QString name = value.toString();
        if (!readTextFile(name, data->documentText, m_def ? m_def->reportPath() : QString())) {
            error = QCoreApplication::translate("PXReportEvaluator", "File not found: <i>%1</i>").arg(name.toHtmlEscaped());
            // The message is the content: it prints on every record whose file is missing, and
            // the text of an earlier record's file is gone.
            data->documentText = error;
        }
        break;
    }
    case PXReportItemData::Param: {
        QVariant value;
        parameterValue(reference, value);
        data->documentText = value.toString();
        data->value.setValue(QVariant(), data->value.dataType());
        break;
    }
    default:
        break;
    }

    if (!error.isEmpty()) {
        item->setDocumentContent(error);
        return true;
    }
    QString content = data->documentText;
    if (data->isTemplate) {
        // A plain template is escaped as a whole afterwards.
        const bool saved = m_valuesAsHtml;
        m_valuesAsHtml = m_escapeTemplateValues && !data->plain;
        evaluate(content);
        m_valuesAsHtml = saved;
    }
    if (result)
        *result = content;
    else
        item->setDocumentContent(content);
    return true;
}

bool PXReportEvaluator::evaluateImageItem(PXReportImageItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    const QVariant previous = data->value.value();
    QVariant value = previous;
    dataSourceValue(item->text(), value);
    data->value.setValue(value, data->value.dataType());
    if (previous.isValid() && value == previous)
        return true;
    return item->loadImage(this);
}

bool PXReportEvaluator::evaluateGraphItem(PXReportGraphItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    QVariant value;
    dataSourceValue(data->text, value);
    data->value.setValue(value, data->value.dataType());
    if (data->resource == PXReportItemData::DataSource)
        item->setGraphText(value.toString());
    return true;
}

bool PXReportEvaluator::evaluateBarcodeItem(PXReportBarcodeItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    const QVariant kept = data->value.value();
    QVariant value = kept;
    const QString text = item->text();
    switch (data->resource) {
    case PXReportItemData::DataSource:
        dataSourceValue(text, value);
        break;
    case PXReportItemData::Param:
        parameterValue(text, value);
        break;
    case PXReportItemData::Exp: {
        QString copy = text;
        evaluateCode(copy);
        evaluateScript(copy, value);
        break;
    }
    case PXReportItemData::Tpl: {
        // A template is the symbol's content, not code: its values go in unescaped.
        QString copy = text;
        evaluate(copy);
        value = copy;
        break;
    }
    default:
        return true;
    }
    if (value != kept) {
        data->value.setValue(value, data->value.dataType());
        item->encode();
    }
    return true;
}
