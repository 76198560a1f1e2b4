#ifndef PXREPORTSCRIPTBOUNDED_H
#define PXREPORTSCRIPTBOUNDED_H

#include "engine/evaluation/pxreportscriptrunner.h"

#include <QScriptEngine>
#include <QScriptValue>
#include <QSet>

// The engine's functions that build one large result in a single call, where no statement runs
// and so no bound is seen. The joins of arrays are done here, counting the text as it grows and
// looking at the clock; the others get their arguments once the most they can make fits the
// bound (what a script function gives them meanwhile is counted as it comes), and are never
// refused memory inside.
class PXReportScriptRunner::Bounded
{
public:
    Bounded(QScriptEngine &engine, PXReportScriptRunner &runner);

private:
    class Text;
    struct Replacing
    {
        Bounded &bounded;
        QScriptValue function;
        double length; // of the text replaced in
        double given; // characters the function gave so far
    };
    class JsonMeasure;

    static QScriptValue arrayJoin(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue arrayToString(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue arrayToLocaleString(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue arraySort(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue arrayConcat(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue textSplit(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue textReplace(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue replacementGiven(QScriptContext *context, QScriptEngine *, void *replacing);
    template <int Growth>
    static QScriptValue textEscape(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue jsonStringify(QScriptContext *context, QScriptEngine *, void *self);
    static QScriptValue jsonParse(QScriptContext *context, QScriptEngine *, void *self);

    void install(QScriptValue owner, const QString &name, QScriptEngine::FunctionWithArgSignature function);
    QScriptValue joined(QScriptContext *context, const QString &separator, bool locale);
    QString localeText(const QScriptValue &element);
    // The value as a text (ToString), its pieces kept, and a text's length, without making it flat.
    QScriptValue asText(const QScriptValue &value);
    double lengthOf(const QScriptValue &text);
    // Whether so many more bytes fit the bound; if not, the evaluation is aborted.
    bool admit(double bytes);
    bool failed() const { return m_engine.hasUncaughtException(); }
    // The engine's own function of the calling one, with a `this` and arguments.
    QScriptValue callOriginal(QScriptContext *context, const QScriptValue &thisValue, const QScriptValue &arguments);
    QScriptValue callOriginal(QScriptContext *context, const QScriptValue &thisValue,
                              const QScriptValueList &arguments);
    QScriptValue list(const QScriptValueList &values);

    PXReportScriptRunner &m_runner;
    QScriptEngine &m_engine;
    QScriptValue m_apply; // Function.prototype.apply, the engine's
    QScriptValue m_string; // String, as a conversion
    QScriptValue m_match; // String.prototype.match, the engine's
    QScriptValue m_length; // a text's length
    QSet<qint64> m_joining; // arrays being joined: met again inside, one is an empty text
    int m_maxJoinNesting;
};

#endif // PXREPORTSCRIPTBOUNDED_H
