// The bound on the memory a script takes: only its own engine's memory on its own thread counts,
// and neither a statement nor one call of the engine's own functions takes the process past it.
// The peak memory is read in a child process of this test (the program run again with
// --script-child), so that nothing else of the test moves it.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScriptEngine>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

#include "engine/evaluation/pxreportevaluator.h"
#include "engine/evaluation/pxreportscriptmemory.h"
#include "engine/evaluation/pxreportscriptrunner.h"

namespace {

constexpr qint64 MB = 1024 * 1024;
const QString MemoryMessage = QStringLiteral("Script evaluation aborted: it took more than %1 MB of memory.");
const QString TimeMessage = QStringLiteral("Script evaluation aborted after %1 ms.");

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 where the system does not tell.
qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak resident size starts again from the present one.
void clearPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The file of the library that holds the script engine, as the process loaded it.
QString scriptLibrary()
{
#ifdef Q_OS_LINUX
    Dl_info info;
    if (dladdr(reinterpret_cast<const void *>(&qScriptConnect), &info) && info.dli_fname)
        return QString::fromLocal8Bit(info.dli_fname);
#endif
    return QString();
}

void printResult(const QJsonObject &result)
{
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// A runner as the evaluator makes one for each unit.
PXReportScriptRunner::Outcome runScript(qint64 limitMB, const QString &code, QVariant &value)
{
    PXReportScriptRunner runner;
    runner.setTimeLimit(120000);
    runner.setMemoryLimit(limitMB * MB);
    return runner.run(code, value);
}

// The child: runs one script under a memory limit (MB) and prints its outcome, the resident size
// before it and the peak while it ran, as one JSON line.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    PXReportScriptRunner runner;
    runner.setTimeLimit(120000);
    runner.setMemoryLimit(QByteArray(argv[2]).toLongLong() * MB);
    QVariant value;
    runner.run(QStringLiteral("1"), value); // the engine exists before the measure
    clearPeak();
    const qint64 before = statusKilobytes("VmRSS");
    const PXReportScriptRunner::Outcome outcome = runner.run(QString::fromUtf8(argv[3]), value);
    QJsonObject result;
    result[QStringLiteral("aborted")] = outcome == PXReportScriptRunner::Aborted;
    result[QStringLiteral("value")] = value.toString().left(200);
    result[QStringLiteral("before")] = before;
    result[QStringLiteral("peak")] = statusKilobytes("VmHWM");
    result[QStringLiteral("library")] = scriptLibrary();
    printResult(result);
    return 0;
}

// The child: on one thread that lives on, as a print thread does, runs a script so many times
// under a memory limit (MB), a new runner each time, and prints for each run its value and what
// the process held before it, at its peak and after it (kB).
int runRunsChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const qint64 limitMB = QByteArray(argv[2]).toLongLong();
    const int runs = QByteArray(argv[3]).toInt();
    const QString code = QString::fromUtf8(argv[4]);
    QJsonArray values;
    QJsonArray before;
    QJsonArray peaks;
    QJsonArray resident;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        for (int run = 0; run < runs; ++run) {
            clearPeak();
            before.append(statusKilobytes("VmRSS"));
            QVariant value;
            runScript(limitMB, code, value);
            values.append(value.toString().left(200));
            peaks.append(statusKilobytes("VmHWM"));
            resident.append(statusKilobytes("VmRSS"));
        }
    }));
    thread->start();
    thread->wait();
    QJsonObject result;
    result[QStringLiteral("values")] = values;
    result[QStringLiteral("before")] = before;
    result[QStringLiteral("peaks")] = peaks;
    result[QStringLiteral("resident")] = resident;
    printResult(result);
    return 0;
}

// The child: first a script that builds and lets go of a large text under a wide bound, on a
// thread that then ends ("ended"), on a thread that lives on ("lives"), or on this thread
// ("same"); then, on this thread, a script that makes a text larger than its bound. Prints both
// outcomes.
int runAfterChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray where = argv[2];
    const QString built =
        QStringLiteral("var s = 'x'; for (var i = 0; i < 27; ++i) s += s; s.indexOf('y'); s = null; 1");
    QVariant builtValue;
    QSemaphore done;
    QSemaphore release;
    std::unique_ptr<QThread> other;
    if (where == "same") {
        runScript(1024, built, builtValue);
    } else {
        other.reset(QThread::create([&] {
            runScript(1024, built, builtValue);
            done.release();
            if (where == "lives")
                release.acquire();
        }));
        other->start();
        done.acquire();
        if (where == "ended")
            other->wait();
    }
    QVariant value;
    const PXReportScriptRunner::Outcome outcome =
        runScript(64, QStringLiteral("var s = 'x'; for (var i = 0; i < 26; ++i) s += s; s.indexOf('y')"), value);
    release.release();
    if (other)
        other->wait();
    QJsonObject result;
    result[QStringLiteral("built")] = builtValue.toString();
    result[QStringLiteral("aborted")] = outcome == PXReportScriptRunner::Aborted;
    result[QStringLiteral("value")] = value.toString().left(200);
    printResult(result);
    return 0;
}

#ifdef PELORIN_TEST_SEAMS
std::atomic<int> g_boundWarnings{0};

void countBoundWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("Script memory:")))
        ++g_boundWarnings;
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The child: as if the engine's memory could not be counted, runs a script twice under a memory
// limit (MB), a new runner each time, and prints the outcomes and the warnings about the bound.
int runUncountedChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    PXReportScriptMemory::failCountingForTest();
    qInstallMessageHandler(&countBoundWarnings);
    QJsonArray values;
    QJsonArray aborted;
    for (int run = 0; run < 2; ++run) {
        QVariant value;
        aborted.append(runScript(QByteArray(argv[2]).toLongLong(), QString::fromUtf8(argv[3]), value)
                       == PXReportScriptRunner::Aborted);
        values.append(value.toString().left(200));
    }
    QJsonObject result;
    result[QStringLiteral("values")] = values;
    result[QStringLiteral("aborted")] = aborted;
    result[QStringLiteral("warnings")] = g_boundWarnings.load();
    printResult(result);
    return 0;
}
#endif

// Runs this test program again as a child with the arguments, and reads the JSON line it prints.
// Under AddressSanitizer freed blocks wait in its quarantine, resident: the child measures what
// the program holds, so they are freed at once there.
QJsonObject runChildProcess(const QStringList &arguments, const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0")
                           + extra.value(QStringLiteral("ASAN_OPTIONS")));
    for (const QString &name : extra.keys()) {
        if (name != QLatin1String("ASAN_OPTIONS"))
            environment.insert(name, extra.value(name));
    }
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted())
        return QJsonObject();
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        return QJsonObject();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
}

// Holds a block of memory that something outside the engine allocated and wrote to.
struct Ballast
{
    std::unique_ptr<char[]> block;
    void fill(qint64 bytes)
    {
        block.reset(new char[size_t(bytes)]);
        std::memset(block.get(), 0x5a, size_t(bytes));
    }
};

} // namespace

class TestScriptMemory : public QObject
{
    Q_OBJECT

private slots:
    void othersMemoryNeverCounts_data();
    void othersMemoryNeverCounts();
    void runawayStopsWithinTheBound_data();
    void runawayStopsWithinTheBound();
    void runawayRunsInARowKeepTheProcess_data();
    void runawayRunsInARowKeepTheProcess();
    void earlierRunsLeaveNoRoom_data();
    void earlierRunsLeaveNoRoom();
    void boundHoldsWhateverTheLibraryIsCalled_data();
    void boundHoldsWhateverTheLibraryIsCalled();
#ifdef PELORIN_TEST_SEAMS
    void uncountedBoundSamplesTheProcess_data();
    void uncountedBoundSamplesTheProcess();
#endif
    void boundedFunctionsGiveTheEnginesResults_data();
    void boundedFunctionsGiveTheEnginesResults();
    void boundedFunctionsKeepTheTimeLimit_data();
    void boundedFunctionsKeepTheTimeLimit();
};

void TestScriptMemory::othersMemoryNeverCounts_data()
{
    QTest::addColumn<QString>("allocator");
    QTest::newRow("another thread") << "thread";
    QTest::newRow("the script's thread, outside the engine") << "here";
    QTest::newRow("another script on another thread") << "script";
}

// A script that takes little goes on while 600 MB are taken beside it, under a 256 MB bound.
void TestScriptMemory::othersMemoryNeverCounts()
{
    QFETCH(QString, allocator);
#ifndef Q_OS_LINUX
    QSKIP("The engine's memory is counted on Linux only");
#endif
    constexpr qint64 Taken = 600 * MB;
    Ballast ballast;
    // The other script's engine lives on its thread, holding what it took, until the end.
    QSemaphore otherDone;
    QSemaphore otherRelease;
    QString otherValue;
    std::unique_ptr<QThread> otherThread;
    std::atomic<bool> allocated{false};
    // The engine lets the thread's events run while the script runs: the allocation comes then,
    // once the script has run a while.
    QElapsedTimer clock;
    qint64 allocatedAt = -1;
    QTimer::singleShot(100, [&] {
        if (allocator == QLatin1String("here")) {
            ballast.fill(Taken);
        } else if (allocator == QLatin1String("thread")) {
            std::thread([&] { ballast.fill(Taken); }).join();
        } else {
            otherThread.reset(QThread::create([&] {
                PXReportScriptRunner other;
                other.setMemoryLimit(1024 * MB);
                QVariant value;
                // Five texts of 128 MB each, made flat.
                other.run(QStringLiteral("var s = 'x'; for (var i = 0; i < 26; ++i) s += s; var kept = [];"
                                         "for (var k = 0; k < 5; ++k) { var t = s + k; t.charAt(0); kept.push(t); }"
                                         "kept.length"),
                          value);
                otherValue = value.toString();
                otherDone.release();
                otherRelease.acquire();
            }));
            otherThread->start();
            otherDone.acquire();
        }
        allocated = true;
        allocatedAt = clock.elapsed();
    });

    PXReportScriptRunner runner;
    runner.setTimeLimit(60000);
    runner.setMemoryLimit(256 * MB);
    QVariant value;
    // Arithmetic only, long enough to be watched well after the allocation.
    constexpr int Steps = 3000000;
    clock.start();
    const PXReportScriptRunner::Outcome outcome = runner.run(
        QStringLiteral("var x = 0; for (var i = 0; i < %1; ++i) x = (x * 31 + i) % 1000003; x").arg(Steps), value);
    otherRelease.release();
    if (otherThread)
        otherThread->wait();
    qint64 expected = 0;
    for (qint64 i = 0; i < Steps; ++i)
        expected = (expected * 31 + i) % 1000003;
    const qint64 ranFor = clock.elapsed();
    QCOMPARE(value.toString(), QString::number(expected));
    QCOMPARE(outcome, PXReportScriptRunner::Value);
    if (allocator == QLatin1String("script"))
        QCOMPARE(otherValue, QStringLiteral("5"));
    // The script went on well after the allocation.
    QVERIFY(allocated);
    QVERIFY2(ranFor > allocatedAt + 100,
             qPrintable(QStringLiteral("%1 ms, allocated at %2 ms").arg(ranFor).arg(allocatedAt)));
}

namespace {

constexpr int RunawayLimitMB = 64;
// What the allocator's rounding and the process's own small allocations add.
constexpr int MarginMB = 24;
// A statement that grows one array or object takes the engine's growth step at once: up to half
// the bound again, checked before the next statement.
constexpr int GrowthStepMB = RunawayLimitMB / 2;

// What is wrong with a child's run of a runaway script under the bound: it was not stopped for its
// memory, or its peak passed the bound by more than the allowance over what the process held
// before it. Empty when nothing is.
QString runawayFault(const QJsonObject &result, int allowanceMB)
{
    const QString value = result.value(QStringLiteral("value")).toString();
    if (value != MemoryMessage.arg(RunawayLimitMB) || !result.value(QStringLiteral("aborted")).toBool())
        return QStringLiteral("not stopped for its memory: %1").arg(value);
    const qint64 before = qint64(result.value(QStringLiteral("before")).toDouble());
    const qint64 peak = qint64(result.value(QStringLiteral("peak")).toDouble());
    if (before <= 0)
        return QStringLiteral("no resident size before the script");
    if (peak - before > (RunawayLimitMB + allowanceMB) * 1024)
        return QStringLiteral("peak %1 MB over the %2 MB before").arg((peak - before) / 1024).arg(before / 1024);
    return QString();
}

} // namespace

void TestScriptMemory::runawayStopsWithinTheBound_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("allowanceMB"); // over the bound

    // One call that builds a text from nothing, or from one text many times.
    QTest::newRow("join of a long empty array") << "new Array(300000001).join('x')" << MarginMB;
    QTest::newRow("toString of a long empty array") << "var a = []; a.length = 300000000; String(a)" << MarginMB;
    QTest::newRow("join of one text many times")
        << "var s = new Array(1000001).join('y'); var a = []; for (var i = 0; i < 1000; ++i) a.push(s); a.join('')"
        << MarginMB;
    QTest::newRow("join inside a join")
        << "var s = new Array(1000001).join('y'); var a = [s, s, s, s]; var b = []; for (var i = 0; i < 250; ++i) "
           "b.push(a); b.join('')"
        << MarginMB;
    // Texts doubled: made flat once at the end, or at each step.
    QTest::newRow("doubled text made flat at the end")
        << "var s = 'x'; for (var i = 0; i < 31; ++i) s += s; s.indexOf('y')" << MarginMB;
    QTest::newRow("doubled text compared") << "var s = 'x'; for (var i = 0; i < 31; ++i) s += s; s == 'y'"
                                           << MarginMB;
    QTest::newRow("doubled text made flat at each step") << "var s = 'x'; for (;;) { s = s + s; s.charAt(1); }"
                                                         << MarginMB;
    QTest::newRow("text grown by pieces") << "var s = 'ab'; for (;;) s += s.substring(0, 1000);" << MarginMB;
    // The engine's other functions that build one large result.
    QTest::newRow("escape") << "var s = ' '; for (var i = 0; i < 25; ++i) s += s; escape(s)" << MarginMB;
    QTest::newRow("encodeURIComponent") << "var s = ' '; for (var i = 0; i < 25; ++i) s += s; encodeURIComponent(s)"
                                        << MarginMB;
    QTest::newRow("replace with a text") << "var s = new Array(100001).join(' '); s.replace(/ /g, s)" << MarginMB;
    QTest::newRow("replace with a function")
        << "var s = new Array(100001).join(' '); s.replace(/ /g, function () { return s; })" << MarginMB;
    QTest::newRow("split") << "var s = 'x'; for (var i = 0; i < 24; ++i) s += s; for (;;) s.split('');" << MarginMB;
    QTest::newRow("concatenation doubled") << "var a = [[1]]; for (;;) a = a.concat(a, a);" << MarginMB;
    QTest::newRow("JSON of one text many times")
        << "var s = new Array(1000001).join('y'); var a = [s]; for (var i = 0; i < 12; ++i) a = [a, a]; "
           "JSON.stringify(a)"
        << MarginMB;
    QTest::newRow("JSON read") << "var s = '[' + new Array(4000001).join('\"ab\",') + '1]'; JSON.parse(s).length"
                               << MarginMB;
    QTest::newRow("sort") << "var a = []; for (var i = 0; i < 3000000; ++i) a.push(3000000 - i); a.sort(); a.length"
                          << MarginMB;
    // Arrays and objects growing step by step.
    QTest::newRow("array filled by index") << "var a = []; for (var i = 0;; ++i) a[i] = i;"
                                           << GrowthStepMB + MarginMB;
    QTest::newRow("array of arrays") << "var a = []; for (;;) a.push(new Array(10000));" << GrowthStepMB + MarginMB;
    QTest::newRow("array of objects") << "var a = []; for (;;) a.push({n: a.length, s: 'n' + a.length});"
                                      << GrowthStepMB + MarginMB;
    QTest::newRow("object of many properties") << "var o = {}; for (var i = 0;; ++i) o['k' + i] = i;"
                                               << GrowthStepMB + MarginMB;
}

// Stopped with the memory message, and the process never much more above what it held before
// than the bound.
void TestScriptMemory::runawayStopsWithinTheBound()
{
    QFETCH(QString, code);
    QFETCH(int, allowanceMB);
#ifndef Q_OS_LINUX
    QSKIP("The engine's memory is counted on Linux only");
#endif
    const QJsonObject result =
        runChildProcess({QStringLiteral("--script-child"), QString::number(RunawayLimitMB), code});
    QVERIFY2(!result.isEmpty(), "the child did not end with its result: the script was not stopped");
    const QString fault = runawayFault(result, allowanceMB);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestScriptMemory::runawayRunsInARowKeepTheProcess_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("limitMB");

    const int defaultMB = int(PXReportEvaluator::DefaultScriptMemoryLimit / MB);
    const QString pieces = QStringLiteral("var s = 'ab'; for (;;) s += s.substring(0, 1000);");
    QTest::newRow("text grown by pieces") << pieces << RunawayLimitMB;
    QTest::addRow("text grown by pieces, %d MB", defaultMB) << pieces << defaultMB;
    QTest::newRow("array of arrays") << "var a = []; for (;;) a.push(new Array(10000));" << RunawayLimitMB;
    QTest::newRow("object of many properties") << "var o = {}; for (var i = 0;; ++i) o['k' + i] = i;"
                                               << RunawayLimitMB;
    QTest::addRow("doubled text made flat at each step, %d MB", defaultMB)
        << "var s = 'x'; for (;;) { s = s + s; s.charAt(1); }" << defaultMB;
}

// Ten runaway runs on one print thread, a new runner each as for each unit: each is stopped with
// the memory message and takes no more than about two bounds over what the process held before
// it, and the process holds after the tenth about what it held after the first. The engine's
// allocator keeps what a run freed; the next run would use it unseen and then a bound more.
void TestScriptMemory::runawayRunsInARowKeepTheProcess()
{
    QFETCH(QString, code);
    QFETCH(int, limitMB);
#ifndef Q_OS_LINUX
    QSKIP("The engine's memory is counted on Linux only");
#endif
    constexpr int Runs = 10;
    const QJsonObject result =
        runChildProcess({QStringLiteral("--script-runs"), QString::number(limitMB), QString::number(Runs), code});
    QVERIFY2(!result.isEmpty(), "the child did not end with its result");
    const QJsonArray values = result.value(QStringLiteral("values")).toArray();
    const QJsonArray before = result.value(QStringLiteral("before")).toArray();
    const QJsonArray peaks = result.value(QStringLiteral("peaks")).toArray();
    const QJsonArray resident = result.value(QStringLiteral("resident")).toArray();
    QCOMPARE(values.size(), Runs);
    QCOMPARE(before.size(), Runs);
    QCOMPARE(peaks.size(), Runs);
    QCOMPARE(resident.size(), Runs);
    for (const QJsonValue &value : values)
        QCOMPARE(value.toString(), MemoryMessage.arg(limitMB));
    const auto kilobytes = [](const QJsonArray &list, int run) { return qint64(list.at(run).toDouble()); };
    QString figures;
    for (int run = 0; run < Runs; ++run)
        figures += QStringLiteral(" %1/%2/%3")
                       .arg(kilobytes(before, run) / 1024)
                       .arg(kilobytes(peaks, run) / 1024)
                       .arg(kilobytes(resident, run) / 1024);
    const QByteArray message = QStringLiteral("before/peak/after (MB):%1").arg(figures).toLocal8Bit();
    // A statement passes the bound by at most one request as large as all the engine holds.
    for (int run = 0; run < Runs; ++run)
        QVERIFY2(kilobytes(peaks, run) - kilobytes(before, run) <= (2 * limitMB + MarginMB) * 1024, message.constData());
    QVERIFY2(kilobytes(resident, Runs - 1) - kilobytes(resident, 0) <= 2 * limitMB * 1024, message.constData());
}

void TestScriptMemory::earlierRunsLeaveNoRoom_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("another thread, since ended") << "ended";
    QTest::newRow("another thread that lives on") << "lives";
    QTest::newRow("an earlier runner on the same thread") << "same";
}

// A 128 MB text under a 64 MB bound is stopped although an earlier run, under a wider bound, built
// and let go of 256 MB that the engine's allocator keeps.
void TestScriptMemory::earlierRunsLeaveNoRoom()
{
    QFETCH(QString, where);
#ifndef Q_OS_LINUX
    QSKIP("The engine's memory is counted on Linux only");
#endif
    const QJsonObject result = runChildProcess({QStringLiteral("--script-after"), where});
    QVERIFY2(!result.isEmpty(), "the child did not end with its result");
    QCOMPARE(result.value(QStringLiteral("built")).toString(), QStringLiteral("1"));
    QCOMPARE(result.value(QStringLiteral("value")).toString(), MemoryMessage.arg(64));
    QVERIFY(result.value(QStringLiteral("aborted")).toBool());
}

void TestScriptMemory::boundHoldsWhateverTheLibraryIsCalled_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("a renamed copy") << "pxscriptengine.so";
    QTest::newRow("a library with an infix") << "libQt5ScriptPelorin.so.5";
}

// The script engine's library is found by what it holds, not by its file's name: a copy under
// another name, loaded in its place, still has its memory counted.
void TestScriptMemory::boundHoldsWhateverTheLibraryIsCalled()
{
    QFETCH(QString, fileName);
#ifndef Q_OS_LINUX
    QSKIP("The engine's memory is counted on Linux only");
#endif
    const QString library = QFileInfo(scriptLibrary()).canonicalFilePath();
    QVERIFY2(!library.isEmpty(), "the script engine's library was not found");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath(fileName);
    QVERIFY(QFile::copy(library, copy));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LD_PRELOAD"), copy);
    // The copy comes before the sanitizer's runtime in the list of libraries, and what the engine
    // library itself leaks goes under the copy's name, which the sanitizer's list does not know.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
    const QJsonObject result =
        runChildProcess({QStringLiteral("--script-child"), QString::number(RunawayLimitMB),
                         QStringLiteral("var s = 'x'; for (var i = 0; i < 27; ++i) s += s; s.indexOf('y')")},
                        environment);
    QVERIFY2(!result.isEmpty(), "the child did not end with its result");
    QCOMPARE(result.value(QStringLiteral("library")).toString(), copy);
    const QString fault = runawayFault(result, MarginMB);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

#ifdef PELORIN_TEST_SEAMS
void TestScriptMemory::uncountedBoundSamplesTheProcess_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("value");
    QTest::newRow("a runaway") << "var s = 'ab'; for (;;) s += s.substring(0, 1000);" << true
                               << MemoryMessage.arg(RunawayLimitMB);
    QTest::newRow("a script within the bound") << "var s = 'x'; for (var i = 0; i < 10; ++i) s += s; s.length"
                                               << false << "1024";
}

// Where the engine's memory cannot be counted, the whole process's growth is the bound, and one
// warning says that the bound is not the thread's.
void TestScriptMemory::uncountedBoundSamplesTheProcess()
{
    QFETCH(QString, code);
    QFETCH(bool, aborted);
    QFETCH(QString, value);
#ifndef Q_OS_LINUX
    QSKIP("The process's memory is sampled on Linux only");
#endif
    const QJsonObject result =
        runChildProcess({QStringLiteral("--script-uncounted"), QString::number(RunawayLimitMB), code});
    QVERIFY2(!result.isEmpty(), "the child did not end with its result");
    QCOMPARE(result.value(QStringLiteral("warnings")).toInt(), 1);
    for (int run = 0; run < 2; ++run) {
        QCOMPARE(result.value(QStringLiteral("aborted")).toArray().at(run).toBool(), aborted);
        QCOMPARE(result.value(QStringLiteral("values")).toArray().at(run).toString(), value);
    }
}
#endif

void TestScriptMemory::boundedFunctionsGiveTheEnginesResults_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("onWorker"); // on a thread of its own, as a session's report

    const char *rows[][2] = {
        {"join of mixed elements", "[1, 'a', null, undefined, [2, [3, 4]], {}, true, 1.5].join('-')"},
        {"join without separator", "[1, 2, 3].join()"},
        {"join with undefined separator", "[1, 2, 3].join(undefined)"},
        {"join with a number", "[1, 2, 3].join(0)"},
        {"join of nothing", "[].join() + '|' + [,].join() + '|' + [, ,].join()"},
        {"join of an array-like", "Array.prototype.join.call({length: 3, 0: 'a', 2: 'c'}, '+')"},
        {"join of a text", "Array.prototype.join.call('abc', '.')"},
        {"join of an array in itself", "var a = [1, 2]; a.push(a); a.push([a, 3]); a.join(';')"},
        {"toString", "String([1, [2, 3], 'x']) + ([4, 5] + '')"},
        {"toString of an array in itself", "var a = [1]; a[1] = a; a.toString()"},
        {"toString of no array", "Array.prototype.toString.call({length: 1, 0: 'a'})"},
        {"toLocaleString", "[1, 'a', null, [2, 3]].toLocaleString()"},
        {"toLocaleString of own", "[{toLocaleString: function () { return 'L'; }}, 2].toLocaleString()"},
        {"toLocaleString of no array", "Array.prototype.toLocaleString.call({})"},
        {"element that throws", "[1, {toString: function () { throw new Error('bad element'); }}].join()"},
        {"element thrown and caught",
         "var r; try { [{toString: function () { throw 'x'; }}].join(); } catch (e) { r = 'caught ' + e; } r"},
        {"separator that throws", "[1, 2].join({toString: function () { throw new TypeError('bad separator'); }})"},
        {"separator converted once",
         "var n = 0; [1, 2, 3].join({toString: function () { ++n; return '/'; }}) + n"},
        {"elements converted once", "var n = 0; var o = {toString: function () { return 'o' + (++n); }}; [o, o].join() + n"},
        {"enumeration of arrays", "var k = []; for (var p in [5, 6]) k.push(p); for (var q in Array.prototype) k.push(q); k.join()"},
        {"replace with a text", "'a-b-c'.replace('-', '+') + 'a-b-c'.replace(/-/g, '$&$&') + 'abc'.replace(/b/, \"[$`|$']\")"},
        {"replace with a capture", "'2024-05-06'.replace(/(\\d+)-(\\d+)-(\\d+)/, '$3.$2.$1 $$')"},
        {"replace with a function",
         "'a1b22c333'.replace(/\\d+/g, function (m, i) { return '<' + m.length + '@' + i + '>'; })"},
        {"replace on a number", "String.prototype.replace.call(12345, 3, 'x')"},
        {"replace keeps lastIndex", "var r = /a/g; r.lastIndex = 2; 'banana'.replace(r, 'o') + r.lastIndex"},
        {"escape", "escape('a b\\u00e4\\u20ac+/@*')"},
        {"unescape", "unescape('%u20AC%20x')"},
        {"encodeURI", "encodeURI('http://x/a b?\\u00e4=1#f') + encodeURIComponent('a b&c=d/\\u00e4')"},
        {"decodeURI", "decodeURI('%41%20b') + decodeURIComponent('%C3%A4%26')"},
        {"decodeURI that throws", "decodeURIComponent('%')"},
        {"JSON", "JSON.stringify({a: [1, 'x\\n\"', null, true], b: {c: 1.5}, d: undefined, e: function () {}})"},
        {"JSON indented", "JSON.stringify({a: [1, {b: 2}], c: 'd'}, null, 2) + JSON.stringify([1, [2]], null, '--')"},
        {"JSON with a key list", "JSON.stringify({a: 1, b: 2, c: {a: 3, b: 4}}, ['a', 'c'])"},
        {"JSON with a replacer", "JSON.stringify({a: 1, b: 'x'}, function (k, v) { return typeof v === 'number' ? v * 2 : v; })"},
        {"JSON of a date and boxed values", "JSON.stringify([new Date(0), new String('s'), new Number(3), new Boolean(false)])"},
        {"JSON with toJSON", "JSON.stringify({a: {toJSON: function () { return 'T'; }}})"},
        {"JSON of a cycle", "var o = {}; o.o = o; JSON.stringify(o)"},
        {"split", "'a,b,,c'.split(',').length + 'a,b,,c'.split(',', 2).join('|') + 'abc'.split('').join('|') + 'x'.split().length"},
        {"split by a pattern", "'a1b22c'.split(/\\d+/).join('|') + 'a1b2c'.split(/(\\d)/).join('|') + 'ab'.split(/(?:)/).join('|')"},
        {"split of a number", "String.prototype.split.call(12345, 3).join('|')"},
        {"concat", "[1, [2]].concat(3, [4, [5]], 'x').join('|') + Array.prototype.concat.call('t', [1]).length"},
        {"JSON read", "var o = JSON.parse('{\"a\": [1, 2.5, \"x\"], \"b\": null}'); o.a.join('|') + o.b"},
        {"JSON read with a reviver", "JSON.parse('[1, 2]', function (k, v) { return typeof v === 'number' ? v * 10 : v; }).join()"},
        {"JSON read that throws", "JSON.parse('{bad')"},
        {"sort", "[3, 1, 10, 2].sort().join() + [3, 1, 10, 2].sort(function (x, y) { return x - y; }).join()"},
        {"sort of texts with holes", "var a = ['b', , 'a', undefined, 'c']; a.sort(); a.length + ':' + a.join()"},
        {"functions stay functions", "typeof [].join + typeof ''.replace + typeof escape + typeof JSON.stringify"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[1]) << false;
    // The engine allows arrays joined in arrays to some depth, less on another thread.
    const QString nested = QStringLiteral("var a = []; for (var i = 0; i < %1; ++i) a = [a, i]; a.join().length");
    for (const int depth : {255, 256})
        QTest::addRow("joined %d deep", depth) << nested.arg(depth) << false;
    for (const int depth : {31, 32})
        QTest::addRow("joined %d deep on a worker", depth) << nested.arg(depth) << true;
}

// The functions the bound replaces or watches give what the engine's own give, errors included.
void TestScriptMemory::boundedFunctionsGiveTheEnginesResults()
{
    QFETCH(QString, code);
    QFETCH(bool, onWorker);
    QString expected;
    bool expectedError = false;
    PXReportScriptRunner::Outcome outcome = PXReportScriptRunner::Undefined;
    QVariant value;
    const auto evaluate = [&] {
        QScriptEngine plain;
        expected = plain.evaluate(code).toString();
        expectedError = plain.hasUncaughtException();
        PXReportScriptRunner runner;
        runner.setTimeLimit(10000);
        runner.setMemoryLimit(64 * MB);
        outcome = runner.run(code, value);
    };
    if (onWorker) {
        std::unique_ptr<QThread> worker(QThread::create(evaluate));
        worker->start();
        QVERIFY(worker->wait(60000));
    } else {
        evaluate();
    }
    QCOMPARE(outcome, expectedError ? PXReportScriptRunner::Error : PXReportScriptRunner::Value);
    QCOMPARE(value.toString(), expected);
}

void TestScriptMemory::boundedFunctionsKeepTheTimeLimit_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("join of a long empty array") << "var a = []; a.length = 300000000; a.join('')";
    QTest::newRow("join of a long array-like") << "Array.prototype.join.call({length: 300000000}, '')";
}

// A long call of a bounded function is stopped at the time limit as a loop would be.
void TestScriptMemory::boundedFunctionsKeepTheTimeLimit()
{
    QFETCH(QString, code);
    PXReportScriptRunner runner;
    runner.setTimeLimit(200);
    runner.setMemoryLimit(64 * MB);
    QElapsedTimer timer;
    timer.start();
    QVariant value;
    QCOMPARE(runner.run(code, value), PXReportScriptRunner::Aborted);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(value.toString(), TimeMessage.arg(200));
    // The engine goes on.
    QCOMPARE(runner.run(QStringLiteral("[6, 7].join('*')"), value), PXReportScriptRunner::Value);
    QCOMPARE(value.toString(), QStringLiteral("6*7"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--script-child") == 0)
        return runChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--script-runs") == 0)
        return runRunsChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--script-after") == 0)
        return runAfterChild(argc, argv);
#ifdef PELORIN_TEST_SEAMS
    if (argc > 1 && std::strcmp(argv[1], "--script-uncounted") == 0)
        return runUncountedChild(argc, argv);
#endif
    QCoreApplication app(argc, argv);
    TestScriptMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scriptmemory.moc"
