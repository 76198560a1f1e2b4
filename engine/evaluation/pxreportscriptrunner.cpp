#include "engine/evaluation/pxreportscriptrunner.h"

#include <QCoreApplication>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptEngineAgent>
#include <QScriptValueIterator>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#if defined(Q_OS_LINUX) && (defined(__x86_64__) || defined(__aarch64__))
#define PXREPORT_ENGINE_MEMORY_COUNTED 1
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// What the script engine holds on this thread, and the bound of the evaluation that runs on it.
struct ThreadScriptMemory
{
    qint64 mapped = 0; // taken by the engine from the system on this thread, less what it gave back
    qint64 built = 0; // held by the bounded functions while they build a text
    qint64 limit = 0; // the running evaluation's bound in bytes; 0: none
    qint64 atStart = 0; // `mapped` when the evaluation started
    qint64 atCreation = 0; // `mapped` when its engine was created on this thread (or atStart)
    int unrefusable = 0; // inside the engine's own builders, which end the process when refused
    bool refused = false; // a request was refused: the evaluation ends at its next step

    qint64 used() const { return mapped + built - atStart; }
};

thread_local ThreadScriptMemory t_memory;
// Set once, before the first engine exists, when the engine's memory is counted at all.
std::atomic<bool> g_counted{false};

// What the functions here give after an error or an abort: never an invalid value, which the
// engine's own functions that call them (replace calling a replacing function) cannot take.
QScriptValue nothing()
{
    return QScriptValue(QScriptValue::UndefinedValue);
}

// While the engine builds a result of its own: it cannot take a refusal there.
class Unrefusable
{
public:
    Unrefusable() { ++t_memory.unrefusable; }
    ~Unrefusable() { --t_memory.unrefusable; }
    Unrefusable(const Unrefusable &) = delete;
    Unrefusable &operator=(const Unrefusable &) = delete;
};

// The bound of one evaluation on this thread; an interrupted one's comes back after it.
class EvaluationBound
{
public:
    EvaluationBound(qint64 limit, qint64 atCreation) : m_saved(t_memory)
    {
        ThreadScriptMemory &memory = t_memory;
        memory.limit = g_counted.load(std::memory_order_acquire) && limit > 0 ? limit : 0;
        memory.atStart = memory.mapped;
        memory.atCreation = atCreation >= 0 ? qMin(atCreation, memory.mapped) : memory.atStart;
        memory.unrefusable = 0;
        memory.refused = false;
    }
    ~EvaluationBound()
    {
        ThreadScriptMemory &memory = t_memory;
        memory.limit = m_saved.limit;
        memory.atStart = m_saved.atStart;
        memory.atCreation = m_saved.atCreation;
        memory.unrefusable = m_saved.unrefusable;
        memory.refused = m_saved.refused;
    }
    EvaluationBound(const EvaluationBound &) = delete;
    EvaluationBound &operator=(const EvaluationBound &) = delete;

    bool refused() const { return t_memory.refused; }
    bool passed() const { return t_memory.limit > 0 && t_memory.used() > t_memory.limit; }

private:
    const ThreadScriptMemory m_saved;
};

#ifdef PXREPORT_ENGINE_MEMORY_COUNTED

// The engine's allocator and its collector take their memory from the system with mmap, each
// on the thread that asks; everything else it allocates is small change.
void *countedMmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    // Taken: private, anonymous and committed memory, not a reservation nor a remapping of pages
    // the engine holds already.
    const bool taken = fd == -1 && (flags & MAP_ANONYMOUS) && !(flags & (MAP_FIXED | MAP_NORESERVE))
                       && protection != PROT_NONE;
    ThreadScriptMemory &memory = t_memory;
    const qint64 request = qint64(length);
    // Only a request larger than all the engine holds can be refused: its tables and buffers grow
    // in proportion to what it holds already, and it cannot take their refusal. What is larger is
    // a text made flat from its pieces or a new large string or array, which it reports as
    // running out of memory.
    if (taken && memory.limit > 0 && memory.unrefusable == 0 && memory.used() + request > memory.limit
        && request > memory.mapped - memory.atCreation) {
        memory.refused = true;
        errno = ENOMEM;
        return MAP_FAILED;
    }
    void *mapping = ::mmap(address, length, protection, flags, fd, offset);
    if (taken && mapping != MAP_FAILED)
        memory.mapped += request;
    return mapping;
}

int countedMunmap(void *address, size_t length)
{
    const int result = ::munmap(address, length);
    if (result == 0)
        t_memory.mapped -= qint64(length);
    return result;
}

#if defined(__x86_64__)
constexpr unsigned JumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned GlobalData = R_X86_64_GLOB_DAT;
#else
constexpr unsigned JumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned GlobalData = R_AARCH64_GLOB_DAT;
#endif

void *countingReplacement(const char *symbol)
{
    if (std::strcmp(symbol, "mmap") == 0 || std::strcmp(symbol, "mmap64") == 0)
        return reinterpret_cast<void *>(&countedMmap);
    if (std::strcmp(symbol, "munmap") == 0)
        return reinterpret_cast<void *>(&countedMunmap);
    return nullptr;
}

// Points the script engine library's imports of mmap and munmap at the counting ones.
int routeEngineLibrary(dl_phdr_info *info, size_t, void *routed)
{
    const char *path = info->dlpi_name;
    const char *name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : path;
    if (!name || std::strncmp(name, "libQt5Script.so", 15) != 0)
        return 0;

    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn) *dynamic = nullptr;
    ElfW(Addr) relroStart = 0;
    ElfW(Addr) relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(base + segment.p_vaddr);
        } else if (segment.p_type == PT_GNU_RELRO) {
            relroStart = base + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        }
    }
    if (!dynamic)
        return 1;
    // glibc's loader has made these absolute; elsewhere they are offsets in the object.
    const auto absolute = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    const ElfW(Rela) *tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_RELASZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (!symbols || !names)
        return 1;
    const ElfW(Addr) pageSize = ElfW(Addr)(::sysconf(_SC_PAGESIZE));
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela) &relocation = tables[t][i];
            const unsigned type = unsigned(ELF64_R_TYPE(relocation.r_info));
            if (type != JumpSlot && type != GlobalData)
                continue;
            void *replacement = countingReplacement(names + symbols[ELF64_R_SYM(relocation.r_info)].st_name);
            if (!replacement)
                continue;
            const ElfW(Addr) slot = base + relocation.r_offset;
            // A slot the loader has made read-only is opened for the one write.
            const bool readOnly = slot >= relroStart && slot < relroEnd;
            void *page = reinterpret_cast<void *>(slot & ~(pageSize - 1));
            if (readOnly && ::mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0)
                continue;
            __atomic_store_n(reinterpret_cast<void **>(slot), replacement, __ATOMIC_RELEASE);
            if (readOnly)
                ::mprotect(page, pageSize, PROT_READ);
            ++*static_cast<int *>(routed);
        }
    }
    return 1;
}

bool countEngineMemory()
{
    int routed = 0;
    dl_iterate_phdr(&routeEngineLibrary, &routed);
    return routed > 0;
}

#else

bool countEngineMemory()
{
    return false;
}

#endif

} // namespace

// Sees every statement the engine is about to run: a loop whose statements each take long (or
// call back from a native function, as a sort's comparison does) reaches the engine's own event
// processing too seldom to be stopped in time.
class PXReportScriptRunner::Watchdog : public QScriptEngineAgent
{
public:
    Watchdog(QScriptEngine *engine, PXReportScriptRunner &runner) : QScriptEngineAgent(engine), m_runner(runner) {}

    void positionChange(qint64, int, int) override { m_runner.watch(); }
    // Code a script compiles itself (eval, new Function): what its parse took is looked at
    // before it runs.
    void scriptLoad(qint64, const QString &, const QString &, int) override { m_runner.watch(); }

private:
    PXReportScriptRunner &m_runner;
};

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

// ---------------------------------------------------------------------------------------------

PXReportScriptRunner::PXReportScriptRunner() = default;

PXReportScriptRunner::~PXReportScriptRunner()
{
    m_bounded.reset(); // its values before their engine
    delete m_eventHook;
    delete m_engine; // and its watchdog
}

void PXReportScriptRunner::createEngine()
{
    static std::once_flag routing;
    std::call_once(routing, [] { g_counted.store(countEngineMemory(), std::memory_order_release); });
    m_engineThread = QThread::currentThread();
    m_memoryAtCreation = t_memory.mapped;
    m_engine = new QScriptEngine;
    m_engine->setAgent(new Watchdog(m_engine, *this));
    m_bounded.reset(new Bounded(*m_engine, *this));
    // Fires each time the engine lets the thread's events run.
    m_eventHook = new QTimer;
    m_eventHook->setInterval(0);
    QObject::connect(m_eventHook, &QTimer::timeout, [this] { watch(); });
}

bool PXReportScriptRunner::outOfTime() const
{
    return m_watching && m_timeLimit > 0 && m_clock.elapsed() >= m_timeLimit;
}

bool PXReportScriptRunner::fits(double bytes) const
{
    const ThreadScriptMemory &memory = t_memory;
    return !m_watching || memory.limit <= 0 || double(memory.used()) + bytes <= double(memory.limit);
}

void PXReportScriptRunner::abort(Abort reason)
{
    if (m_abort != Abort::None)
        return;
    m_abort = reason;
    m_engine->abortEvaluation();
}

void PXReportScriptRunner::watch()
{
    if (!m_watching || m_abort != Abort::None)
        return;
    if (outOfTime())
        abort(Abort::Time);
    else if (t_memory.refused || !fits(0))
        abort(Abort::Memory);
}

PXReportScriptRunner::Outcome PXReportScriptRunner::run(const QString &code, QVariant &value)
{
    if (!m_engine)
        createEngine();
    const bool limited = m_timeLimit > 0 || m_memoryLimit > 0;
    m_engine->setProcessEventsInterval(limited ? qBound(10, m_timeLimit / 20, 50) : -1);
    m_abort = Abort::None;
    QScriptValue result;
    {
        const EvaluationBound bound(m_memoryLimit,
                                    QThread::currentThread() == m_engineThread ? m_memoryAtCreation : -1);
        m_watching = limited;
        if (limited) {
            m_clock.start();
            m_eventHook->start();
        }
        result = m_engine->evaluate(code, QString(), 1);
        m_eventHook->stop();
        m_watching = false;
        // A refused request ends in the engine's own error, and a last step may have passed the
        // bound after the last look.
        if (m_abort == Abort::None && (bound.refused() || bound.passed()))
            m_abort = Abort::Memory;
    }

    switch (m_abort) {
    case Abort::None:
        break;
    case Abort::Time:
        m_engine->clearExceptions();
        value = QCoreApplication::translate("PXReportEvaluator", "Script evaluation aborted after %1 ms.").arg(m_timeLimit);
        return Aborted;
    case Abort::Memory:
        m_engine->clearExceptions();
        result = QScriptValue();
        m_engine->collectGarbage();
        value = QCoreApplication::translate("PXReportEvaluator",
                                            "Script evaluation aborted: it took more than %1 MB of memory.")
                    .arg(m_memoryLimit / (1024 * 1024));
        return Aborted;
    }
    if (m_engine->hasUncaughtException() || result.isError()) {
        value = result.toString();
        m_engine->clearExceptions();
        return Error;
    }
    if (result.isUndefined())
        return Undefined;
    value = result.toVariant();
    return Value;
}
