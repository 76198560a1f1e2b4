/*
 * Decides a comparison of two literals by reading it once from left to right: evaluate() takes the
 * left operand, the operator and the right operand, then demands that nothing but blanks follows.
 * The Reader keeps one position that moves forward and is not put back after a failed step, so its
 * methods must be called in that order and a failure ends the reading. A false return says nothing
 * about the comparison itself; it tells the caller that no result was given.
 */
#include "engine/evaluation/pxreportplaincomparison.h"

#include <cmath>

namespace {

// One literal once it is read: isString tells whether text or number holds its value, and the
// other one keeps its default.
struct Operand
{
    bool isString = false;
    double number = 0;
    QString text;
};

class Reader
{
public:
    explicit Reader(const QString &code) : m_code(code) {}

    void skipBlanks()
    {
        // Only the blanks that are white space to the engine and to this reader alike.
        while (m_at < m_code.size()
               && (m_code.at(m_at) == QLatin1Char(' ') || m_code.at(m_at) == QLatin1Char('\t')))
            ++m_at;
    }
    bool atEnd() const { return m_at >= m_code.size(); }

    bool operand(Operand &out)
    {
        skipBlanks();
        if (atEnd())
            return false;
        const QChar c = m_code.at(m_at);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return string(out);
        // A negative number goes into code in parentheses.
        if (c == QLatin1Char('(')) {
            // Blanks are not skipped inside the parentheses: "(-5)" reads as -5, while "( -5)",
            // "(5)" and a bare "-5" are refused.
            ++m_at;
            if (!match(QLatin1Char('-')) || !number(out, true) || !match(QLatin1Char(')')))
                return false;
            return true;
        }
        return number(out, false);
    }

    // The comparison operator; 0 when there is none.
    int comparison()
    {
        skipBlanks();
        // Longer operators stand before their own beginnings; otherwise "<=" would be taken as "<"
        // and the "=" left over would spoil the right operand. The place in this list plus one is
        // the number that compare() switches on ("<=" gives 5), so the two must change together.
        static const char *const operators[] = {"===", "!==", "==", "!=", "<=", ">=", "<", ">"};
        for (int i = 0; i < 8; ++i) {
            const QLatin1String op(operators[i]);
            if (m_code.midRef(m_at, op.size()) == op) {
                m_at += op.size();
                return i + 1;
            }
        }
        return 0;
    }

private:
    bool match(QChar c)
    {
        if (atEnd() || m_code.at(m_at) != c)
            return false;
        ++m_at;
        return true;
    }
    bool digitAt(int at) const
    {
        return at < m_code.size() && m_code.at(at) >= QLatin1Char('0') && m_code.at(at) <= QLatin1Char('9');
    }

    // (0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, not followed by a word character or a point: a
    // leading zero makes an octal number to the engine, and "1.e3" or "1x" are other things.
    bool number(Operand &out, bool negative)
    {
        const int start = m_at;
        if (!digitAt(m_at))
            return false;
        // After a leading zero no further digit is taken, so in "007" the second zero meets the
        // check on the next character below and the number is refused.
        if (m_code.at(m_at) == QLatin1Char('0'))
            ++m_at;
        else
            while (digitAt(m_at))
                ++m_at;
        if (m_at < m_code.size() && m_code.at(m_at) == QLatin1Char('.')) {
            ++m_at;
            if (!digitAt(m_at))
                return false;
            while (digitAt(m_at))
                ++m_at;
        }
        if (m_at < m_code.size() && (m_code.at(m_at) == QLatin1Char('e') || m_code.at(m_at) == QLatin1Char('E'))) {
            ++m_at;
            if (m_at < m_code.size() && (m_code.at(m_at) == QLatin1Char('+') || m_code.at(m_at) == QLatin1Char('-')))
                ++m_at;
            if (!digitAt(m_at))
                return false;
            while (digitAt(m_at))
                ++m_at;
        }
        if (m_at < m_code.size()) {
            const QChar next = m_code.at(m_at);
            if (next.isLetterOrNumber() || next == QLatin1Char('_') || next == QLatin1Char('$') || next == QLatin1Char('.')
                || next == QLatin1Char('\\'))
                return false;
        }
        bool ok = false;
        // Correctly rounded, as the engine reads a literal.
        const double value = m_code.midRef(start, m_at - start).toDouble(&ok);
        // A literal too large for a double, such as "1e999", is refused here instead of being
        // compared as infinity.
        if (!ok || !std::isfinite(value))
            return false;
        out.isString = false;
        out.number = negative ? -value : value;
        return true;
    }

    bool string(Operand &out)
    {
        const QChar quote = m_code.at(m_at++);
        QString text;
        while (!atEnd()) {
            const QChar c = m_code.at(m_at++);
            if (c == quote) {
                out.isString = true;
                out.text = text;
                return true;
            }
            // A line break inside a literal is an error to the engine.
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                return false;
            if (c != QLatin1Char('\\')) {
                text += c;
                continue;
            }
            if (atEnd())
                return false;
            const QChar e = m_code.at(m_at++);
            switch (e.unicode()) {
            case '\\':
            case '\'':
            case '"':
                text += e;
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u': {
                bool ok = false;
                const uint unit = m_at + 4 <= m_code.size() ? m_code.midRef(m_at, 4).toUInt(&ok, 16) : 0;
                for (int k = 0; ok && k < 4; ++k) {
                    const QChar h = m_code.at(m_at + k);
                    ok = h.isDigit() || (h.toLower() >= QLatin1Char('a') && h.toLower() <= QLatin1Char('f'));
                }
                if (!ok)
                    return false;
                text += QChar(ushort(unit));
                m_at += 4;
                break;
            }
            default:
                // Other escapes ("\x41", "\0", a line continuation, "\/") are the engine's to read.
                return false;
            }
        }
        // The code ended before the closing quote.
        return false;
    }

    // Only a reference is held, so the string must outlive the reader.
    const QString &m_code;
    int m_at = 0;
};

// "==" and "===" can share a case because both operands have the same type by the time they get
// here.
template <typename T>
bool compare(int op, const T &a, const T &b)
{
    switch (op) {
    case 1: // ===
    case 3: // ==
        return a == b;
    case 2: // !==
    case 4: // !=
        return !(a == b);
    case 5:
        return a <= b;
    case 6:
        return a >= b;
    case 7:
        return a < b;
    default:
        return a > b;
    }
}

} // namespace

bool PXReportPlainComparison::evaluate(const QString &code, bool &result)
{
    Reader reader(code);
    Operand left;
    Operand right;
    if (!reader.operand(left))
        return false;
    const int op = reader.comparison();
    if (op == 0 || !reader.operand(right))
        return false;
    reader.skipBlanks();
    // Leftover text such as "&& 2" and operands of different kinds are refused before result is
    // written, so the caller's result stays untouched on every false return. The kind matters:
    // "'10' < '9'" is true as text, since "1" comes before "9", while "10 < 9" is false as
    // numbers.
    if (!reader.atEnd() || left.isString != right.isString)
        return false;
    // Strings compare by their UTF-16 code units, as QString's operators do.
    result = left.isString ? compare(op, left.text, right.text) : compare(op, left.number, right.number);
    return true;
}
