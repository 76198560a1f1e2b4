// The demo plant's command (scripts/run) with the programs of this build: it says at once that another Pelorin
// runs, instead of starting one that waits unseen on its refusal; and Ctrl-C stops what it started and nothing
// else. In an IPC namespace of its own where it can make one, so that the program's mark (one on the machine) is
// this test's alone.
#include "shell/tqxsingleinstanceguard.h"
#include "tests/support/testservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Whether the process is there and not a zombie.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int nameEnd = line.lastIndexOf(')');
    return nameEnd > 0 && line.size() > nameEnd + 2 && line.at(nameEnd + 2) != 'Z' && line.at(nameEnd + 2) != 'X';
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// Every process below pid, as it stands now.
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> found{pid};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (bool more = true; more;) {
        more = false;
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 candidate = entry.toLongLong(&number);
            if (number && !found.contains(candidate) && found.contains(parentOf(candidate))) {
                found << candidate;
                more = true;
            }
        }
    }
    found.removeFirst();
    return found;
}

// The process holding the program's mark, 0 when none.
qint64 markHolder()
{
    const QString derived = TqxSingleInstanceGuard::deriveKey(TqxSingleInstanceGuard::programKey(),
                                                              QStringLiteral("_sharedmemKey"));
    const QByteArray key = QByteArray::number(TqxSingleInstanceGuard::systemKey(derived));
    QFile segments(QStringLiteral("/proc/sysvipc/shm"));
    if (!segments.open(QIODevice::ReadOnly))
        return 0;
    segments.readLine();
    for (QByteArray line = segments.readLine(); !line.isEmpty(); line = segments.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 6 && fields.at(0) == key && fields.at(6).toInt() > 0)
            return fields.at(4).toLongLong();
    }
    return 0;
}

QString environmentOf(qint64 pid, const QByteArray &name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    }
    return QString();
}

// The IPC namespace of its own: with the right to make one, or inside a user namespace that maps this user to
// itself.
bool ownIpcNamespace()
{
    if (::unshare(CLONE_NEWIPC) == 0)
        return true;
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
        return false;
    const auto write = [](const char *file, const QByteArray &text) {
        const int fd = ::open(file, O_WRONLY);
        const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    return write("/proc/self/setgroups", "deny") && write("/proc/self/uid_map", uid + ' ' + uid + " 1")
           && write("/proc/self/gid_map", gid + ' ' + gid + " 1");
}

bool g_ownNamespace = false;

} // namespace

class TstDemoRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void anotherInstanceIsToldAtOnce();
    void interruptStopsOnlyWhatItStarted();

private:
    // scripts/run with this build's programs, in a session of its own (its process group is Ctrl-C's).
    void startRun(QProcess &run, const QString &out);
    void endRun(QProcess &run);

    QTemporaryDir m_dir;
};

void TstDemoRun::initTestCase()
{
    // The command starts its own services; these say that they can run here.
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(m_dir.isValid());
    if (!g_ownNamespace)
        qWarning("no IPC namespace of its own: the machine's Pelorin mark is used");
}

void TstDemoRun::init()
{
    if (const qint64 holder = markHolder())
        QSKIP(qPrintable(QStringLiteral("another Pelorin runs on this machine (process %1)").arg(holder)));
}

void TstDemoRun::startRun(QProcess &run, const QString &out)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("TORMELTPX_")))
            environment.remove(name);
    }
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("PELORIN_RUN_BUILD"), QStringLiteral(PELORIN_BINARY_DIR));
    environment.insert(QStringLiteral("PELORIN_RUN_OUT"), out);
    environment.insert(QStringLiteral("PELORIN_RUN_INTERVAL"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("setsid"), {QStringLiteral(PELORIN_SOURCE_DIR "/scripts/run"), QStringLiteral("--no-build")});
    QVERIFY2(run.waitForStarted(30000), qPrintable(run.errorString()));
}

void TstDemoRun::endRun(QProcess &run)
{
    if (run.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(run.processId()), SIGTERM);
    if (!run.waitForFinished(60000)) {
        ::kill(-pid_t(run.processId()), SIGKILL);
        run.waitForFinished(10000);
    }
}

void TstDemoRun::anotherInstanceIsToldAtOnce()
{
    TqxSingleInstanceGuard guard(TqxSingleInstanceGuard::programKey());
    QVERIFY(guard.tryToRun());
    QProcess run;
    startRun(run, m_dir.filePath(QStringLiteral("second")));
    const auto end = qScopeGuard([&] { endRun(run); });
    QVERIFY2(run.waitForFinished(120000), "the second run did not end");
    const QString said = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() != 0, qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("\"Tormel Quarrix Pelorin is already started !\"")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("starting Pelorin")), qPrintable(said));
}

void TstDemoRun::interruptStopsOnlyWhatItStarted()
{
    QProcess run;
    startRun(run, m_dir.filePath(QStringLiteral("out")));
    const auto end = qScopeGuard([&] { endRun(run); });
    const qint64 runPid = run.processId();
    // Its program is up once it holds the mark.
    qint64 program = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     program = markHolder();
                     return (program && descendants(runPid).contains(program)) || run.state() == QProcess::NotRunning;
                 },
                 180000),
             "the demo's program did not start");
    QVERIFY2(run.state() == QProcess::Running, qPrintable(run.readAllStandardError()));

    // A program of that name with the run's settings that the run did not start.
    const QString config = environmentOf(program, "XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    QVERIFY(QFile::link(QStringLiteral("/bin/sleep"), m_dir.filePath(QStringLiteral("TormelTPX"))));
    QProcess stranger;
    QProcessEnvironment strangerEnvironment = QProcessEnvironment::systemEnvironment();
    strangerEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    stranger.setProcessEnvironment(strangerEnvironment);
    stranger.start(m_dir.filePath(QStringLiteral("TormelTPX")), {QStringLiteral("600")});
    QVERIFY(stranger.waitForStarted(30000));
    const auto stopStranger = qScopeGuard([&] {
        stranger.kill();
        stranger.waitForFinished(10000);
    });

    const QList<qint64> started = descendants(runPid);
    QVERIFY(started.contains(program));
    ::kill(-pid_t(runPid), SIGINT);
    QVERIFY2(run.waitForFinished(120000), "Ctrl-C did not end the run");
    const QString said = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("run: stopped;")), qPrintable(said));
    for (const qint64 pid : started)
        QVERIFY2(!alive(pid), qPrintable(QStringLiteral("process %1 of the run is still there").arg(pid)));
    QVERIFY2(!QFileInfo::exists(QFileInfo(config).path()), "the run's folder is still there");
    QVERIFY2(alive(stranger.processId()), "the run stopped a program it did not start");
    QVERIFY2(!said.contains(QStringLiteral("/proc/")), qPrintable(said));
}

int main(int argc, char *argv[])
{
    // Before any thread: a user namespace takes a process of one thread.
    g_ownNamespace = ownIpcNamespace();
    QCoreApplication app(argc, argv);
    TstDemoRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demorun.moc"
