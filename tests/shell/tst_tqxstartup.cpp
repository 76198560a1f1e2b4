// Start-up pieces: the command line, the single-instance guard (also across processes), the end on a signal
// and the style.
#include "shell/tqxfusionproxystyle.h"
#include "shell/tqxsignalwatcher.h"
#include "shell/tqxsingleinstanceguard.h"
#include "shell/tqxstartoptions.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QSystemSemaphore>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kChildKeyVariable[] = "PELORIN_GUARD_CHILD_KEY";

QString uniqueKey()
{
    return QStringLiteral("pelorin-test-guard-") + QUuid::createUuid().toString(QUuid::Id128);
}

// The System V objects ipcs lists, as "m 0x1234abcd" (segments) and "s 0x1234abcd" (semaphores), with the
// number of processes attached to a segment (0 for a semaphore).
QMap<QString, int> systemObjects()
{
    QMap<QString, int> objects;
    for (const char *kind : {"m", "s"}) {
        QProcess ipcs;
        ipcs.start(QStringLiteral("ipcs"), {QStringLiteral("-") + QLatin1String(kind)});
        if (!ipcs.waitForFinished(10000))
            continue;
        const QStringList lines = QString::fromLocal8Bit(ipcs.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            if (columns.size() < 5 || !columns.first().startsWith(QLatin1String("0x")))
                continue;
            const int nattch = *kind == 'm' && columns.size() >= 6 ? columns.at(5).toInt() : 0;
            objects.insert(QLatin1String(kind) + QLatin1Char(' ') + columns.first(), nattch);
        }
    }
    return objects;
}

QString ipcName(char kind, int key)
{
    return QString::asprintf("%c 0x%08x", kind, unsigned(key));
}

// The objects of an earlier version of the guard, found by the files Qt made their keys from.
QStringList earlierObjects(const TqxSingleInstanceGuard &guard)
{
    QStringList names;
    const QMap<QString, int> objects = systemObjects();
    const QString segmentFile = TqxSingleInstanceGuard::legacySegmentFile(guard.sharedMemoryKey());
    const QStringList semaphoreFiles = {TqxSingleInstanceGuard::legacySemaphoreFile(guard.semaphoreKey()),
                                        TqxSingleInstanceGuard::legacySemaphoreFile(guard.sharedMemoryKey())};
    for (const QString &file : QStringList{segmentFile} + semaphoreFiles) {
        if (!QFile::exists(file))
            continue;
        names << file;
        const int key = int(::ftok(QFile::encodeName(file).constData(), 'Q'));
        const QString name = ipcName(file == segmentFile ? 'm' : 's', key);
        if (objects.contains(name))
            names << name;
    }
    return names;
}

// Runs one function of this test program in a child process with the guard's key; returns once the child
// said "held" (or "ready").
bool startChild(QProcess &child, const char *function, const QString &key)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildKeyVariable), key);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    if (!child.waitForStarted(10000))
        return false;
    QByteArray said;
    for (int i = 0; i < 300 && !said.contains("held") && !said.contains("ready"); ++i) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    return said.contains("held") || said.contains("ready");
}

} // namespace

class TstTqxStartup : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
#ifdef PELORIN_TEST_SEAMS
    void programGoesOnPastAnUnknownOption_data();
    void programGoesOnPastAnUnknownOption();
#endif

    void derivedKeys();
    void secondGuardIsRefused();
    void guardExcludesAnotherProcess_data();
    void guardExcludesAnotherProcess();
    // Run by guardExcludesAnotherProcess in a child process; skips otherwise.
    void childHoldsGuard();
    void killedHolderLeavesNothingBehind();
    void holderNotCollectedYetIsGone();
    void foreignObjectAtAFileKeyDoesNotKeepTheGuardOut();
    void earlierVersionsObjects_data();
    void earlierVersionsObjects();
    // The holder of an earlier version, as it made its objects; run by earlierVersionsObjects.
    void childHoldsEarlierGuard();
    void signalReachesTheEventLoop();
    void signalEndsTheProgramCleanly_data();
    void signalEndsTheProgramCleanly();
    // Run by signalEndsTheProgramCleanly in a child process.
    void childEndsOnSignal();
#ifdef PELORIN_TEST_SEAMS
    void failedInstallationLeavesNoHandler();
    void signalDuringTheDestructorWritesIntoNoOtherDescriptor();
#endif

    void comboBoxesOpenAPlainList();
};

void TstTqxStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("restore");

    QTest::newRow("nothing") << QStringList{} << 0 << false;
    QTest::newRow("d 5") << QStringList{"-d", "5"} << 5 << false;
    QTest::newRow("delay 7") << QStringList{"--delay", "7"} << 7 << false;
    QTest::newRow("delay=7") << QStringList{"--delay=7"} << 7 << false;
    QTest::newRow("delay abc") << QStringList{"--delay", "abc"} << 0 << false;
    QTest::newRow("d -3 (negative kept, window uses 100 ms)") << QStringList{"-d", "-3"} << -3 << false;
    QTest::newRow("s takes the next word as its value") << QStringList{"-s", "-d"} << 0 << true;
    QTest::newRow("s word then d") << QStringList{"-s", "yes", "-d", "2"} << 2 << true;
    QTest::newRow("unknown option ignored") << QStringList{"-x", "-d", "4"} << 4 << false;
    QTest::newRow("d without value") << QStringList{"-d"} << 0 << false;
    QTest::newRow("stray word") << QStringList{"word", "-s", "1"} << 0 << true;
    QTest::newRow("unknown options and a missing value")
        << QStringList{"-x", "--yy", "-s", "1", "-d"} << 0 << true;
    // Help and version are no options of the program: unknown ones like any other.
    QTest::newRow("help") << QStringList{"--help"} << 0 << false;
    QTest::newRow("h with the others") << QStringList{"-d", "5", "-h"} << 5 << false;
    QTest::newRow("version and s") << QStringList{"--version", "-s", "x"} << 0 << true;
    QTest::newRow("s takes --help as its value") << QStringList{"-s", "--help"} << 0 << true;
}

void TstTqxStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, delay);
    QFETCH(bool, restore);
    const TqxStartOptions options = TqxStartOptions::parse(QStringList{"TormelTPX"} + arguments);
    QCOMPARE(options.delaySeconds, delay);
    QCOMPARE(options.restoreSessions, restore);
}

#ifdef PELORIN_TEST_SEAMS
void TstTqxStartup::programGoesOnPastAnUnknownOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-x") << QStringList{"-x"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("help and version beside the delay") << QStringList{"--help", "-d", "3600", "--version"};
}

// An option the program does not know, help and version among them, is ignored without a word: no help text, no
// version, no end; the program starts as it would without it.
void TstTqxStartup::programGoesOnPastAnUnknownOption()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDir dir(home.path());
    QVERIFY(dir.mkpath(QStringLiteral("tmp")));
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The trace also keeps its instance mark apart from any other Pelorin on the machine.
    environment.insert(QStringLiteral("TORMELTPX_TEST_TRACE"), trace);
    environment.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("no-cups.sock")));
    program.setProcessEnvironment(environment);
    // The views wait an hour: nothing else happens while the test looks.
    program.start(QStringLiteral(PELORIN_TORMELTPX),
                  QStringList{QStringLiteral("-d"), QStringLiteral("3600")} + arguments);
    QVERIFY(program.waitForStarted(20000));
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(20000);
    });
    const auto traced = [&] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Its handler of SIGTERM is set up after the options are read, as the window is built: then the program has
    // gone on past them, and the signal ends its event loop the orderly way.
    const auto catchesTerm = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor([&] { return catchesTerm() || program.state() == QProcess::NotRunning; }, 60000),
             program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(traced().startsWith(QLatin1String("start\t")));
    QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Out of its event loop, not ended at the options.
    QVERIFY2(traced().endsWith(QLatin1String("exit\t0\n")), qPrintable(traced()));
    const QByteArray said = program.readAllStandardError();
    QVERIFY2(!said.contains("option") && !said.contains("'x'") && !said.contains("help"), said.constData());
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}
#endif

void TstTqxStartup::derivedKeys()
{
    // SHA-1 of the key's bytes followed by the suffix's, as another tool computes it.
    QCOMPARE(TqxSingleInstanceGuard::deriveKey("abc", "_memLockKey"),
             QStringLiteral("0b9766df865415cdac8a6d839ab09e224621dfa0"));
    QCOMPARE(TqxSingleInstanceGuard::deriveKey("abc", "_sharedmemKey"),
             QStringLiteral("2e485e3cbc529ee5329ce5fff83742c0df656b7f"));
    // The program's keys must stay the same from one version to the next.
    const TqxSingleInstanceGuard guard(TqxSingleInstanceGuard::programKey());
    QCOMPARE(guard.semaphoreKey(), QStringLiteral("b1b9e769603f7181bc197925af88ce9bceb8c82c"));
    QCOMPARE(guard.sharedMemoryKey(), QStringLiteral("b23d4ac87556e63c3786fa8864ba428430acc3b7"));
}

void TstTqxStartup::secondGuardIsRefused()
{
    const QString key = uniqueKey();
    auto first = std::make_unique<TqxSingleInstanceGuard>(key);
    QVERIFY(first->tryToRun());
    // Asking again keeps the mark.
    QVERIFY(first->tryToRun());
    {
        TqxSingleInstanceGuard second(key);
        QVERIFY(!second.tryToRun());
        QVERIFY(!second.tryToRun());
    }
    // The refused guard gave nothing up: a third is still refused.
    {
        TqxSingleInstanceGuard third(key);
        QVERIFY(!third.tryToRun());
    }
    // Given up (a restart hands over) while the guard still exists: the next one runs; giving up twice is harmless.
    first->giveUp();
    {
        TqxSingleInstanceGuard successor(key);
        QVERIFY(successor.tryToRun());
        first->giveUp();
        TqxSingleInstanceGuard third(key);
        QVERIFY(!third.tryToRun());
    }
    first.reset();
    TqxSingleInstanceGuard later(key);
    QVERIFY(later.tryToRun());
    // Other keys are other programs.
    TqxSingleInstanceGuard other(uniqueKey());
    QVERIFY(other.tryToRun());
}

void TstTqxStartup::guardExcludesAnotherProcess_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("holder ends normally") << false;
    QTest::newRow("holder is killed") << true;
}

void TstTqxStartup::guardExcludesAnotherProcess()
{
    QFETCH(bool, crash);
    const QString key = uniqueKey();
    QProcess child;
    QVERIFY(startChild(child, "childHoldsGuard", key));

    {
        TqxSingleInstanceGuard here(key);
        QVERIFY(!here.tryToRun());
    }

    if (crash) {
        child.kill();
    } else {
        child.closeWriteChannel();
    }
    QVERIFY(child.waitForFinished(10000));
    if (!crash)
        QCOMPARE(child.exitCode(), 0);

    // Also after a holder that died without giving the mark up, the next start runs.
    TqxSingleInstanceGuard after(key);
    QVERIFY(after.tryToRun());
}

void TstTqxStartup::childHoldsGuard()
{
    const QByteArray key = qgetenv(kChildKeyVariable);
    if (key.isEmpty())
        QSKIP("runs only as the holder process of guardExcludesAnotherProcess");
    TqxSingleInstanceGuard guard(QString::fromUtf8(key));
    QVERIFY(guard.tryToRun());
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // Holds the mark until the parent closes our input.
    while (std::fgetc(stdin) != EOF) {
    }
}

// A SIGKILL leaves the segment behind with nobody attached; the next start removes it, and a start that is
// refused while the holder lives removes nothing.
void TstTqxStartup::killedHolderLeavesNothingBehind()
{
    const QString key = uniqueKey();
    const TqxSingleInstanceGuard probe(key);
    const QString segment = ipcName('m', TqxSingleInstanceGuard::systemKey(probe.sharedMemoryKey()));
    QProcess child;
    QVERIFY(startChild(child, "childHoldsGuard", key));
    QCOMPARE(systemObjects().value(segment, -1), 1);
    {
        TqxSingleInstanceGuard refused(key);
        QVERIFY(!refused.tryToRun());
    }
    QCOMPARE(systemObjects().value(segment, -1), 1);

    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(systemObjects().value(segment, -1), 0);

    TqxSingleInstanceGuard next(key);
    QVERIFY(next.tryToRun());
    QCOMPARE(systemObjects().value(segment, -1), 1);
    next.giveUp();
    QVERIFY(!systemObjects().contains(segment));
    // Neither version's files nor semaphores were ever made for the key.
    QVERIFY(earlierObjects(probe).isEmpty());
}

// A holder that ended a moment ago and that its parent has not collected yet (a zombie) is no instance starting:
// the next start takes the mark at once.
void TstTqxStartup::holderNotCollectedYetIsGone()
{
    const QString key = uniqueKey();
    const TqxSingleInstanceGuard probe(key);
    const QString segment = ipcName('m', TqxSingleInstanceGuard::systemKey(probe.sharedMemoryKey()));
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(ready[0]);
        // Ends without giving the mark up, as a killed instance does.
        static TqxSingleInstanceGuard *held = new TqxSingleInstanceGuard(key);
        const char answer = held->tryToRun() ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(answer, '1');
    const auto collect = qScopeGuard([child] { ::waitpid(child, nullptr, 0); });
    // Ended: nobody is attached any more, and the child is a zombie until collected.
    QTRY_COMPARE_WITH_TIMEOUT(systemObjects().value(segment, -1), 0, 10000);
    TqxSingleInstanceGuard next(key);
    QVERIFY(next.tryToRun());
    next.giveUp();
    QVERIFY(!systemObjects().contains(segment));
}

// Keys taken from files (ftok) clash for unrelated files: another program's live segment at the key of the file
// Qt would use for the guard is no running instance of ours.
void TstTqxStartup::foreignObjectAtAFileKeyDoesNotKeepTheGuardOut()
{
    // The key comes from the file's inode, and a freed inode comes back: another object may hold the key a
    // fresh file gets. Such a key is tried no further; the files stay until the end so each has its own inode.
    QStringList files;
    const auto removeFiles = qScopeGuard([&files] {
        for (const QString &name : qAsConst(files))
            QFile::remove(name);
    });
    std::unique_ptr<TqxSingleInstanceGuard> guard;
    int foreign = -1;
    for (int attempt = 0; attempt < 20 && foreign < 0; ++attempt) {
        guard = std::make_unique<TqxSingleInstanceGuard>(uniqueKey());
        const QString file = TqxSingleInstanceGuard::legacySegmentFile(guard->sharedMemoryKey());
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::WriteOnly));
        touched.close();
        files << file;
        const key_t clash = ::ftok(QFile::encodeName(file).constData(), 'Q');
        foreign = ::shmget(clash, 64, IPC_CREAT | IPC_EXCL | 0600);
        QVERIFY2(foreign >= 0 || errno == EEXIST, std::strerror(errno));
    }
    QVERIFY2(foreign >= 0, "every key tried is taken already");
    void *attached = ::shmat(foreign, nullptr, 0);
    QVERIFY(attached != reinterpret_cast<void *>(-1));

    const bool ran = guard->tryToRun();
    guard->giveUp();
    ::shmdt(attached);
    ::shmctl(foreign, IPC_RMID, nullptr);
    QVERIFY(ran);
}

void TstTqxStartup::earlierVersionsObjects_data()
{
    QTest::addColumn<bool>("holderKilled");
    QTest::newRow("earlier holder running") << false;
    QTest::newRow("earlier holder killed") << true;
}

// An earlier version used Qt's objects, whose leftovers piled up: a running one still keeps this version out,
// and what a killed one left goes with the next start.
void TstTqxStartup::earlierVersionsObjects()
{
    QFETCH(bool, holderKilled);
    const QString key = uniqueKey();
    QProcess child;
    QVERIFY(startChild(child, "childHoldsEarlierGuard", key));
    TqxSingleInstanceGuard guard(key);
    const QStringList made = earlierObjects(guard);
    // Three files: the segment's, the guard's semaphore's and the segment's own lock's; and their objects.
    QCOMPARE(made.size(), 6);

    if (!holderKilled) {
        QVERIFY(!guard.tryToRun());
        QCOMPARE(earlierObjects(guard), made);
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        return;
    }
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(earlierObjects(guard), made);
    QVERIFY(guard.tryToRun());
    QCOMPARE(earlierObjects(guard), QStringList());
}

void TstTqxStartup::childHoldsEarlierGuard()
{
    const QByteArray key = qgetenv(kChildKeyVariable);
    if (key.isEmpty())
        QSKIP("runs only as the holder process of earlierVersionsObjects");
    // As the earlier guard made them: a semaphore, a segment of 8 bytes created under it.
    const QString semaphoreKey = TqxSingleInstanceGuard::deriveKey(QString::fromUtf8(key), QStringLiteral("_memLockKey"));
    const QString segmentKey = TqxSingleInstanceGuard::deriveKey(QString::fromUtf8(key), QStringLiteral("_sharedmemKey"));
    QSystemSemaphore semaphore(semaphoreKey, 1, QSystemSemaphore::Open);
    QSharedMemory segment(segmentKey);
    semaphore.acquire();
    QVERIFY(segment.create(8));
    semaphore.release();
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
}

void TstTqxStartup::signalReachesTheEventLoop()
{
    // What was there before comes back when the watcher goes.
    struct sigaction before = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &before), 0);
    {
        TqxSignalWatcher watcher;
        QVERIFY(watcher.isActive());
        TqxSignalWatcher second;
        QVERIFY(!second.isActive());
        QSignalSpy spy(&watcher, &TqxSignalWatcher::terminationRequested);
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        // Nothing is delivered inside the handler: only the event loop brings it.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), SIGINT);
        QCOMPARE(spy.at(1).at(0).toInt(), SIGTERM);
    }
    struct sigaction after = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &after), 0);
    QVERIFY(after.sa_handler == before.sa_handler);
    // A watcher made after the first has gone is active.
    TqxSignalWatcher later;
    QVERIFY(later.isActive());
}

void TstTqxStartup::signalEndsTheProgramCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstTqxStartup::signalEndsTheProgramCleanly()
{
    QFETCH(int, signalNumber);
    const QString key = uniqueKey();
    const TqxSingleInstanceGuard probe(key);
    const QString segment = ipcName('m', TqxSingleInstanceGuard::systemKey(probe.sharedMemoryKey()));
    QProcess child;
    QVERIFY(startChild(child, "childEndsOnSignal", key));
    QVERIFY(systemObjects().contains(segment));

    QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
    QVERIFY(child.waitForFinished(10000));
    const QByteArray said = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, said.constData());
    QVERIFY2(said.contains(QByteArray("ended by ") + QByteArray::number(signalNumber)), said.constData());
    // The guard was given up on the way out: nothing of it is left, and the next start runs.
    QVERIFY(!systemObjects().contains(segment));
    TqxSingleInstanceGuard next(key);
    QVERIFY(next.tryToRun());
}

void TstTqxStartup::childEndsOnSignal()
{
    const QByteArray key = qgetenv(kChildKeyVariable);
    if (key.isEmpty())
        QSKIP("runs only as the child process of signalEndsTheProgramCleanly");
    TqxSingleInstanceGuard guard(QString::fromUtf8(key));
    QVERIFY(guard.tryToRun());
    TqxSignalWatcher watcher;
    QVERIFY(watcher.isActive());
    QEventLoop loop;
    int received = 0;
    connect(&watcher, &TqxSignalWatcher::terminationRequested, &loop, [&](int nSignal) {
        received = nSignal;
        loop.quit();
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    loop.exec();
    guard.giveUp();
    QVERIFY(!guard.holdsMark());
    std::printf("ended by %d\n", received);
    std::fflush(stdout);
}

#ifdef PELORIN_TEST_SEAMS
// A watcher whose second handler cannot be installed installs none: a first one left behind would take that
// signal the orderly way for a watcher that does not run, and keep the next watcher out.
void TstTqxStartup::failedInstallationLeavesNoHandler()
{
    struct sigaction before = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &before), 0);
    // SIGKILL cannot be caught.
    TqxSignalWatcher::setWatchedSignalsForTest(SIGINT, SIGKILL);
    const auto reset = qScopeGuard([] { TqxSignalWatcher::setWatchedSignalsForTest(SIGTERM, SIGINT); });
    {
        TqxSignalWatcher watcher;
        QVERIFY(!watcher.isActive());
        struct sigaction during = {};
        QCOMPARE(::sigaction(SIGINT, nullptr, &during), 0);
        QVERIFY(during.sa_handler == before.sa_handler);
    }
    TqxSignalWatcher::setWatchedSignalsForTest(SIGTERM, SIGINT);
    TqxSignalWatcher next;
    QVERIFY(next.isActive());
}

namespace {

// 1 while a handler waits in the hook, 2 to let it go on.
std::atomic<int> g_handlerStage{0};

void holdTheHandler()
{
    g_handlerStage.store(1);
    while (g_handlerStage.load() != 2) {
    }
}

} // namespace

// A handler that has read the pipe's end on another thread when the watcher goes writes its byte where no
// descriptor of the program can be: the numbers the watcher gives up are reused at once (here by the test's
// socket pairs, each end readable from the other). A later watcher does not take that byte for a request.
void TstTqxStartup::signalDuringTheDestructorWritesIntoNoOtherDescriptor()
{
    auto watcher = std::make_unique<TqxSignalWatcher>();
    QVERIFY(watcher->isActive());
    g_handlerStage.store(0);
    TqxSignalWatcher::setHandlerHookForTest(holdTheHandler);
    const auto unhook = qScopeGuard([] {
        TqxSignalWatcher::setHandlerHookForTest(nullptr);
        g_handlerStage.store(2);
    });
    std::thread signalled([] { ::pthread_kill(::pthread_self(), SIGTERM); });
    auto join = qScopeGuard([&] {
        g_handlerStage.store(2);
        signalled.join();
    });
    QTRY_COMPARE_WITH_TIMEOUT(g_handlerStage.load(), 1, 60000);

    watcher.reset();
    std::vector<std::array<int, 2>> pairs(64);
    for (std::array<int, 2> &pair : pairs)
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()), 0);
    const auto close = qScopeGuard([&] {
        for (const std::array<int, 2> &pair : pairs) {
            ::close(pair[0]);
            ::close(pair[1]);
        }
    });
    g_handlerStage.store(2);
    signalled.join();
    join.dismiss();
    TqxSignalWatcher::setHandlerHookForTest(nullptr);
    for (const std::array<int, 2> &pair : pairs) {
        for (int end : pair) {
            char byte = 0;
            QCOMPARE(::recv(end, &byte, 1, MSG_DONTWAIT), ssize_t(-1));
            QCOMPARE(errno, EAGAIN);
        }
    }

    TqxSignalWatcher later;
    QVERIFY(later.isActive());
    QSignalSpy spy(&later, &TqxSignalWatcher::terminationRequested);
    QCOMPARE(::raise(SIGINT), 0);
    // Read in one go with anything that waited in the pipe.
    QTRY_VERIFY(!spy.isEmpty());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), SIGINT);
}
#endif

void TstTqxStartup::comboBoxesOpenAPlainList()
{
    TqxFusionProxyStyle style(QStringLiteral("fusion"));
    QCOMPARE(style.baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
    QComboBox combo;
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    QCOMPARE(style.styleHint(QStyle::SH_ComboBox_Popup, &option, &combo), 0);
    // Fusion itself asks for the menu-like popup: the proxy is what changes it.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    QVERIFY(fusion->styleHint(QStyle::SH_ComboBox_Popup, &option, &combo) != 0);
    // Other hints are fusion's.
    for (const QStyle::StyleHint hint : {QStyle::SH_ComboBox_ListMouseTracking, QStyle::SH_Menu_Scrollable,
                                        QStyle::SH_TabBar_Alignment, QStyle::SH_DialogButtonLayout})
        QCOMPARE(style.styleHint(hint, &option, &combo), fusion->styleHint(hint, &option, &combo));
}

QTEST_MAIN(TstTqxStartup)
#include "tst_tqxstartup.moc"
