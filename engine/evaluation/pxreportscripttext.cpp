#include "engine/evaluation/pxreportscripttext.h"

#include <QStringList>

namespace {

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

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and at most one line feed after it (what the pattern's end
// once allowed), scanned by hand: every value spliced into a condition passes here.
bool isPlainScriptNumber(const QString &value)
{
    int end = value.size();
    if (end > 0 && value.at(end - 1) == QLatin1Char('\n'))
        --end;
    int i = 0;
    const auto isDigit = [&](int at) {
        return at < end && value.at(at) >= QLatin1Char('0') && value.at(at) <= QLatin1Char('9');
    };
    const auto digits = [&] {
        const int from = i;
        while (isDigit(i))
            ++i;
        return i > from;
    };
    if (i < end && value.at(i) == QLatin1Char('-'))
        ++i;
    if (!isDigit(i))
        return false;
    if (value.at(i) == QLatin1Char('0'))
        ++i;
    else
        digits();
    if (i < end && value.at(i) == QLatin1Char('.')) {
        ++i;
        if (!digits())
            return false;
    }
    if (i < end && (value.at(i) == QLatin1Char('e') || value.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < end && (value.at(i) == QLatin1Char('+') || value.at(i) == QLatin1Char('-')))
            ++i;
        if (!digits())
            return false;
    }
    return i == end;
}

} // namespace

QString PXReportScriptText::escapeScriptText(const QString &text)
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
        case '$':
            // A reference of another kind expanded in the code later finds none in a value.
            result += QLatin1String("\\u0024");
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

QString PXReportScriptText::spliceIntoScript(const QString &code, int position, const QString &value)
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
