#include "engine/evaluation/pxreportscriptbounded.h"

#include "engine/evaluation/pxreportscriptmemory.h"

#include <QCoreApplication>
#include <QScriptContext>
#include <QScriptValueIterator>
#include <QThread>

#include <cmath>
#include <limits>

using namespace PXReportScriptMemory;

namespace {


// The engine's builders grow their buffer in steps and copy it into the result at the end: up to
// four times the result's bytes at once (measured on escape, encodeURIComponent, JSON.stringify and
// join over texts of several MB).
constexpr double BuilderOverhead = 4;
// The engine's replace keeps a range and a text for each match until it joins them.
constexpr double ReplaceMatchCost = 32;
// Its sort holds each element with its text (or a tree node, with a comparison function).
constexpr double SortElementCost = 64;
// A piece of a split: its text and its place in the array, as the array grows.
constexpr double SplitPieceCost = 80;
// An element of a concatenation, in an array that grows as it is filled.
constexpr double ConcatElementCost = 32;
// What JSON.parse makes of each character: values, texts, arrays and objects that grow.
constexpr double JsonParseCharacterCost = 24;
// Arrays joined inside the join of their elements, as deep as the engine's own join went: it
// allows less on a thread other than the program's main thread.
constexpr int MaxJoinNesting = 256;
constexpr int MaxJoinNestingElsewhere = 32;
// Values inside values that the measure of JSON.stringify follows; deeper, the engine gives up too.
constexpr int MaxJsonDepth = 256;
// How many elements or values the bounded functions take between two looks at the clock.
constexpr quint32 ClockInterval = 1024;
// The longest text a bounded function builds (characters), whatever the bound.
constexpr qint64 MaxTextLength = qint64(1) << 30;

// What the functions here give after an error or an abort: never an invalid value, which the
// engine's own functions that call them (replace calling a replacing function) cannot take.
QScriptValue nothing()
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

} // namespace

// A text that a bounded function builds: its bytes count against the bound as it grows, together
// with the engine's copy it becomes at the end.
class PXReportScriptRunner::Bounded::Text
{
public:
    explicit Text(Bounded &bounded) : m_bounded(bounded) {}
    ~Text() { t_memory.built -= m_counted; }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    // Room for so many more characters; false when they do not fit (the evaluation is aborted,
    // or the engine has an error).
    bool expect(qint64 characters)
    {
        const qint64 needed = m_text.size() + characters;
        if (needed <= m_text.capacity())
            return true;
        if (needed > MaxTextLength) {
            if (!m_bounded.admit(std::numeric_limits<double>::infinity()))
                return false;
            m_bounded.m_engine.currentContext()->throwError(QStringLiteral("Out of memory"));
            return false;
        }
        const qint64 grown = qMin(MaxTextLength, qMax<qint64>(64, m_text.capacity() + m_text.capacity() / 2));
        qint64 capacity = qMax(needed, grown);
        if (!m_bounded.m_runner.fits(2.0 * capacity - m_counted + 2.0 * needed)) {
            capacity = needed;
            if (!m_bounded.admit(2.0 * capacity - m_counted + 2.0 * needed))
                return false;
        }
        m_text.reserve(int(capacity));
        const qint64 counted = 2 * qint64(m_text.capacity());
        t_memory.built += counted - m_counted;
        m_counted = counted;
        return true;
    }
    bool append(const QString &piece)
    {
        if (!expect(piece.size()))
            return false;
        m_text += piece;
        return true;
    }
    QScriptValue take()
    {
        const Unrefusable copying;
        return QScriptValue(&m_bounded.m_engine, m_text);
    }

private:
    Bounded &m_bounded;
    QString m_text;
    qint64 m_counted = 0;
};

// An upper bound of the characters JSON.stringify writes for a value, followed until it passes
// the room there is. A value's toJSON or a property's getter is script: not called here.
class PXReportScriptRunner::Bounded::JsonMeasure
{
public:
    JsonMeasure(Bounded &bounded, const QScriptValue &replacer, const QScriptValue &space, double room)
        : m_bounded(bounded), m_room(room)
    {
        if (replacer.isArray()) {
            m_filtered = true;
            const quint32 length = replacer.property(QStringLiteral("length")).toUInt32();
            for (quint32 i = 0; i < length && i < ClockInterval * 64; ++i)
                m_keys.insert(replacer.property(i).toString());
        }
        if (space.isNumber())
            m_gap = qBound(0, space.toInt32(), 10);
        else if (space.isString())
            m_gap = int(qMin(10.0, bounded.lengthOf(space)));
        else if (space.isObject())
            m_gap = 10;
    }

    // False when the value's text does not fit the room (or the clock ran out).
    bool fits(const QScriptValue &value)
    {
        walk(value, 0);
        return m_total <= m_room;
    }
    bool outOfTime() const { return m_outOfTime; }

private:
    void add(double characters) { m_total += characters; }
    bool over() const { return m_total > m_room || m_bounded.failed(); }

    void walk(const QScriptValue &value, int depth)
    {
        if (over())
            return;
        if (++m_steps % ClockInterval == 0 && m_bounded.m_runner.outOfTime()) {
            m_outOfTime = true;
            m_total = std::numeric_limits<double>::infinity();
            return;
        }
        if (value.isString()) {
            add(2 + 6 * m_bounded.lengthOf(value)); // quoted, each character at most \uXXXX
            return;
        }
        // A number, a truth value, null, nothing, a function, a date: at most a number's text.
        if (!value.isObject() || value.isFunction() || value.property(QStringLiteral("toJSON")).isFunction()) {
            add(26);
            return;
        }
        const qint64 id = value.objectId();
        if (m_path.contains(id) || depth > MaxJsonDepth)
            return; // a cycle, or too deep: the engine refuses the value
        m_path.insert(id);
        // The brackets (or a boxed value), and each member's comma and line with its indentation.
        add(26 + 1 + m_gap * depth);
        const double member = 2 + m_gap * (depth + 1);
        if (value.isArray()) {
            const quint32 length = value.property(QStringLiteral("length")).toUInt32();
            for (quint32 i = 0; i < length && !over(); ++i) {
                add(member);
                walk(value.property(i), depth + 1);
            }
        } else {
            QScriptValueIterator it(value);
            while (it.hasNext() && !over()) {
                it.next();
                if (it.flags() & QScriptValue::SkipInEnumeration)
                    continue;
                const QString name = it.name();
                if (m_filtered && !m_keys.contains(name))
                    continue;
                add(member + 3 + 6 * name.size());
                if (it.flags() & QScriptValue::PropertyGetter)
                    add(26);
                else
                    walk(it.value(), depth + 1);
            }
        }
        m_path.remove(id);
    }

    Bounded &m_bounded;
    const double m_room;
    double m_total = 0;
    int m_gap = 0;
    bool m_filtered = false;
    QSet<QString> m_keys;
    QSet<qint64> m_path;
    quint32 m_steps = 0;
    bool m_outOfTime = false;
};

PXReportScriptRunner::Bounded::Bounded(QScriptEngine &engine, PXReportScriptRunner &runner)
    : m_runner(runner)
    , m_engine(engine)
    , m_maxJoinNesting(QCoreApplication::instance()
                               && QThread::currentThread() == QCoreApplication::instance()->thread()
                           ? MaxJoinNesting
                           : MaxJoinNestingElsewhere)
{
    const QScriptValue global = engine.globalObject();
    const QScriptValue strings = global.property(QStringLiteral("String")).property(QStringLiteral("prototype"));
    QScriptValue arrays = global.property(QStringLiteral("Array")).property(QStringLiteral("prototype"));
    m_apply = global.property(QStringLiteral("Function"))
                  .property(QStringLiteral("prototype"))
                  .property(QStringLiteral("apply"));
    m_string = global.property(QStringLiteral("String"));
    m_match = strings.property(QStringLiteral("match"));
    m_length = engine.evaluate(QStringLiteral("(function (text) { return text.length; })"));

    install(arrays, QStringLiteral("join"), &arrayJoin);
    install(arrays, QStringLiteral("toString"), &arrayToString);
    install(arrays, QStringLiteral("toLocaleString"), &arrayToLocaleString);
    install(arrays, QStringLiteral("sort"), &arraySort);
    install(arrays, QStringLiteral("concat"), &arrayConcat);
    install(strings, QStringLiteral("replace"), &textReplace);
    install(strings, QStringLiteral("split"), &textSplit);
    // The longest result for each character: "%uXXXX"; three UTF-8 bytes as "%XX" each.
    install(global, QStringLiteral("escape"), &textEscape<6>);
    install(global, QStringLiteral("unescape"), &textEscape<1>);
    install(global, QStringLiteral("encodeURI"), &textEscape<9>);
    install(global, QStringLiteral("encodeURIComponent"), &textEscape<9>);
    install(global, QStringLiteral("decodeURI"), &textEscape<1>);
    install(global, QStringLiteral("decodeURIComponent"), &textEscape<1>);
    install(global.property(QStringLiteral("JSON")), QStringLiteral("stringify"), &jsonStringify);
    install(global.property(QStringLiteral("JSON")), QStringLiteral("parse"), &jsonParse);
}

void PXReportScriptRunner::Bounded::install(QScriptValue owner, const QString &name,
                                            QScriptEngine::FunctionWithArgSignature function)
{
    QScriptValue bounded = m_engine.newFunction(function, this);
    bounded.setData(owner.property(name));
    owner.setProperty(name, bounded, QScriptValue::SkipInEnumeration);
}

QScriptValue PXReportScriptRunner::Bounded::asText(const QScriptValue &value)
{
    return value.isString() ? value : m_string.call(QScriptValue(), QScriptValueList() << value);
}

double PXReportScriptRunner::Bounded::lengthOf(const QScriptValue &text)
{
    return m_length.call(QScriptValue(), QScriptValueList() << text).toNumber();
}

bool PXReportScriptRunner::Bounded::admit(double bytes)
{
    if (m_runner.fits(bytes))
        return true;
    m_runner.abort(Abort::Memory);
    return false;
}

QScriptValue PXReportScriptRunner::Bounded::callOriginal(QScriptContext *context, const QScriptValue &thisValue,
                                                         const QScriptValue &arguments)
{
    QScriptValue result;
    {
        const Unrefusable building;
        result = m_apply.call(context->callee().data(), QScriptValueList() << thisValue << arguments);
    }
    // The result is there: when it passed the bound, the evaluation ends now.
    if (!m_runner.fits(0))
        m_runner.abort(Abort::Memory);
    return result;
}

QScriptValue PXReportScriptRunner::Bounded::callOriginal(QScriptContext *context, const QScriptValue &thisValue,
                                                         const QScriptValueList &arguments)
{
    return callOriginal(context, thisValue, list(arguments));
}

QScriptValue PXReportScriptRunner::Bounded::list(const QScriptValueList &values)
{
    QScriptValue array = m_engine.newArray(uint(values.size()));
    for (int i = 0; i < values.size(); ++i)
        array.setProperty(quint32(i), values.at(i));
    return array;
}

QScriptValue PXReportScriptRunner::Bounded::arrayJoin(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue separator = context->argument(0);
    if (separator.isUndefined())
        return bounded.joined(context, QStringLiteral(","), false);
    const QString text = separator.toString();
    return bounded.failed() ? nothing() : bounded.joined(context, text, false);
}

// The engine's toString and toLocaleString refuse what is no array: so do theirs.
QScriptValue PXReportScriptRunner::Bounded::arrayToString(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    if (!context->thisObject().isArray())
        return bounded.callOriginal(context, context->thisObject(), context->argumentsObject());
    return bounded.joined(context, QStringLiteral(","), false);
}

QScriptValue PXReportScriptRunner::Bounded::arrayToLocaleString(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    if (!context->thisObject().isArray())
        return bounded.callOriginal(context, context->thisObject(), context->argumentsObject());
    return bounded.joined(context, QStringLiteral(","), true);
}

QScriptValue PXReportScriptRunner::Bounded::joined(QScriptContext *context, const QString &separator, bool locale)
{
    QScriptValue array = context->thisObject();
    if (!array.isObject())
        array = m_engine.toObject(array);
    const qint64 id = array.objectId();
    if (m_joining.contains(id))
        return QScriptValue(&m_engine, QString());
    if (m_joining.size() >= m_maxJoinNesting)
        return context->throwError(QScriptContext::RangeError, QStringLiteral("Maximum call stack size exceeded."));
    const quint32 length = array.property(QStringLiteral("length")).toUInt32();
    if (failed())
        return nothing();

    m_joining.insert(id);
    struct Leave
    {
        QSet<qint64> &joining;
        qint64 id;
        ~Leave() { joining.remove(id); }
    } leave{m_joining, id};

    Text text(*this);
    // The separators alone: a join of a long empty array is refused before it starts.
    if (length > 1 && !text.expect(qint64(length - 1) * separator.size()))
        return nothing();
    for (quint32 index = 0; index < length; ++index) {
        if (index % ClockInterval == ClockInterval - 1 && m_runner.outOfTime()) {
            m_runner.abort(Abort::Time);
            return nothing();
        }
        if (index > 0 && !text.append(separator))
            return nothing();
        const QScriptValue element = array.property(index);
        if (failed())
            return nothing();
        if (element.isUndefined() || element.isNull())
            continue;
        const QString piece = locale ? localeText(element) : element.toString();
        if (failed() || !text.append(piece))
            return nothing();
    }
    return text.take();
}

QString PXReportScriptRunner::Bounded::localeText(const QScriptValue &element)
{
    const QScriptValue object = element.isObject() ? element : m_engine.toObject(element);
    QScriptValue convert = object.property(QStringLiteral("toLocaleString"));
    if (failed())
        return QString();
    if (!convert.isFunction())
        return element.toString();
    const QScriptValue text = convert.call(object);
    return failed() ? QString() : text.toString();
}

QScriptValue PXReportScriptRunner::Bounded::arraySort(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue array = context->thisObject();
    const double length = array.isObject() ? array.property(QStringLiteral("length")).toUInt32() : 0;
    if (bounded.failed() || !bounded.admit(SortElementCost * length))
        return nothing();
    return bounded.callOriginal(context, array, context->argumentsObject());
}

QScriptValue PXReportScriptRunner::Bounded::arrayConcat(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    // Each array given adds its elements, anything else one.
    const auto elements = [&bounded](const QScriptValue &value) -> double {
        return value.isArray() ? value.property(QStringLiteral("length")).toUInt32() : 1;
    };
    double total = elements(context->thisObject());
    for (int i = 0; i < context->argumentCount() && !bounded.failed(); ++i)
        total += elements(context->argument(i));
    if (bounded.failed() || !bounded.admit(ConcatElementCost * total))
        return nothing();
    return bounded.callOriginal(context, context->thisObject(), context->argumentsObject());
}

QScriptValue PXReportScriptRunner::Bounded::textSplit(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue text = bounded.asText(context->thisObject());
    if (bounded.failed())
        return nothing();
    const double length = bounded.lengthOf(text);
    QScriptValue separator = context->argument(0);
    double pieces = 1;
    if (separator.isRegExp()) {
        // Each match can add a piece and one for each group of the pattern.
        const QString source = separator.property(QStringLiteral("source")).toString();
        double groups = 0;
        for (int i = 0; i < source.size(); ++i)
            groups += source.at(i) == QLatin1Char('(') && source.mid(i + 1, 1) != QLatin1String("?");
        pieces = (length + 1) * (1 + groups);
    } else if (!separator.isUndefined()) {
        separator = bounded.asText(separator);
        if (bounded.failed())
            return nothing();
        const double by = bounded.lengthOf(separator);
        pieces = by > 0 ? std::floor(length / by) + 1 : length;
    }
    const QScriptValue limit = context->argument(1);
    if (limit.isNumber())
        pieces = qMin(pieces, double(limit.toUInt32()));
    if (!bounded.admit(2 * length + SplitPieceCost * pieces))
        return nothing();
    QScriptValueList arguments;
    arguments << separator;
    if (context->argumentCount() > 1)
        arguments << limit;
    return bounded.callOriginal(context, text, arguments);
}

QScriptValue PXReportScriptRunner::Bounded::textReplace(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue text = bounded.asText(context->thisObject());
    if (bounded.failed())
        return nothing();
    QScriptValue search = context->argument(0);
    const bool pattern = search.isRegExp();
    if (!pattern)
        search = bounded.asText(search);
    if (bounded.failed())
        return nothing();
    const double length = bounded.lengthOf(text);

    QScriptValue replacement = context->argument(1);
    if (replacement.isFunction()) {
        // What the function gives is counted as it comes: the engine joins it all at the end.
        Replacing replacing{bounded, replacement, length, 0};
        const QScriptValue counting = bounded.m_engine.newFunction(&replacementGiven, &replacing);
        if (!bounded.admit(2 * length + BuilderOverhead * 2 * length))
            return nothing();
        return bounded.callOriginal(context, text, QScriptValueList() << search << counting);
    }
    replacement = bounded.asText(replacement);
    if (bounded.failed())
        return nothing();
    // "$&" and "$n" put in parts of the matches (all together at most the text), "$`" and "$'"
    // up to the whole text at each match.
    const QString with = replacement.toString();
    double inMatches = 0;
    double around = 0;
    for (int i = 0; i + 1 < with.size(); ++i) {
        if (with.at(i) != QLatin1Char('$'))
            continue;
        const QChar next = with.at(++i);
        if (next == QLatin1Char('&') || next.isDigit())
            ++inMatches;
        else if (next == QLatin1Char('`') || next == QLatin1Char('\''))
            ++around;
    }
    const auto needed = [&](double matches) {
        const double result = length + matches * with.size() + inMatches * length + around * matches * length;
        return 2 * length + BuilderOverhead * 2 * result + ReplaceMatchCost * matches;
    };
    double matches = pattern && search.property(QStringLiteral("global")).toBool() ? length + 1 : 1;
    if (matches > 1 && !bounded.m_runner.fits(needed(matches))) {
        // So many matches could be found that it cannot start on that: count them with the
        // engine's own match (its array counted as any other).
        const QScriptValue found =
            bounded.m_apply.call(bounded.m_match, QScriptValueList() << text << bounded.list({search}));
        if (bounded.failed())
            return nothing();
        matches = found.isArray() ? found.property(QStringLiteral("length")).toNumber() : 0;
    }
    if (!bounded.admit(needed(matches)))
        return nothing();
    return bounded.callOriginal(context, text, QScriptValueList() << search << replacement);
}

QScriptValue PXReportScriptRunner::Bounded::replacementGiven(QScriptContext *context, QScriptEngine *, void *replacing)
{
    Replacing &state = *static_cast<Replacing *>(replacing);
    Bounded &bounded = state.bounded;
    const QScriptValue given = state.function.call(QScriptValue(), context->argumentsObject());
    if (bounded.failed())
        return given;
    const QScriptValue text = bounded.asText(given);
    if (bounded.failed())
        return nothing();
    state.given += bounded.lengthOf(text);
    if (!bounded.admit(2 * state.length + BuilderOverhead * 2 * (state.length + state.given)))
        return nothing();
    return text;
}

template <int Growth>
QScriptValue PXReportScriptRunner::Bounded::textEscape(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue text = bounded.asText(context->argument(0));
    if (bounded.failed())
        return nothing();
    const double length = bounded.lengthOf(text);
    // The argument made flat, and the engine's builder of the result.
    if (!bounded.admit(2 * length + BuilderOverhead * 2 * Growth * length))
        return nothing();
    return bounded.callOriginal(context, QScriptValue(), QScriptValueList() << text);
}

QScriptValue PXReportScriptRunner::Bounded::jsonStringify(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue replacer = context->argument(1);
    // A replacing function is script, watched as it gives each value; without one the whole text
    // is measured first.
    if (!replacer.isFunction() && bounded.m_runner.fits(0) && t_memory.limit > 0) {
        const double room = double(t_memory.limit - t_memory.used()) / (BuilderOverhead * 2);
        JsonMeasure measure(bounded, replacer, context->argument(2), room);
        const bool fits = measure.fits(context->argument(0));
        if (bounded.failed())
            return nothing();
        if (!fits) {
            bounded.m_runner.abort(measure.outOfTime() ? Abort::Time : Abort::Memory);
            return nothing();
        }
    }
    return bounded.callOriginal(context, context->thisObject(), context->argumentsObject());
}

QScriptValue PXReportScriptRunner::Bounded::jsonParse(QScriptContext *context, QScriptEngine *, void *self)
{
    Bounded &bounded = *static_cast<Bounded *>(self);
    const QScriptValue text = bounded.asText(context->argument(0));
    if (bounded.failed())
        return nothing();
    const double length = bounded.lengthOf(text);
    if (!bounded.admit(2 * length + JsonParseCharacterCost * length))
        return nothing();
    QScriptValueList arguments;
    arguments << text;
    if (context->argumentCount() > 1)
        arguments << context->argument(1);
    return bounded.callOriginal(context, context->thisObject(), arguments);
}
