/*
 * Runs a separate MariaDB server through the services script and controls it by its process id.
 * start() fills the environment map from the script's export lines and saves the server's command
 * line from /proc; the other operations build on these, so it has to succeed first. startAgain()
 * replays that command line and replaces the remembered process id, which shutdown(), freeze() and
 * thaw() send their signals to.
 */
#include "tests/support/ownmariadb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <sys/types.h>

namespace {

QString servicesScript()
{
    return QStringLiteral(PELORIN_FIXTURES_DIR "/../../scripts/services");
}

} // namespace

OwnMariaDb::~OwnMariaDb()
{
    // A frozen server cannot handle a request to end, so it is continued before the script is
    // asked to stop it. The check on the id matters: kill() with 0 would signal the test's own
    // process group.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
    if (!m_dir.isEmpty())
        QProcess::execute(servicesScript(), {QStringLiteral("stop"), m_dir});
}

bool OwnMariaDb::start(const QString &dir, QString *error)
{
    // Set before anything can fail, so that the destructor also runs the script's stop after a
    // start that failed halfway.
    m_dir = dir;
    QProcess services;
    services.start(servicesScript(), {QStringLiteral("start"), dir, QStringLiteral("mariadb")});
    if (!services.waitForFinished(400000) || services.exitCode() != 0) {
        *error = QString::fromLocal8Bit(services.readAllStandardError());
        return false;
    }
    const QStringList lines = QString::fromLocal8Bit(services.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The name ends at the first '=', and the value is all that follows it, further '='
        // included: "export A=b=c" gives the name "A" and the value "b=c".
        if (line.startsWith(QLatin1String("export ")))
            m_environment.insert(line.mid(7).section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    m_pid = readPid();
    // How it was started, to start it again the same way.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m_pid));
    if (m_pid <= 0 || !cmdline.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no server process");
        return false;
    }
    // The arguments in /proc are each ended by a null byte, so the split yields an empty last
    // part, which is skipped.
    for (const QByteArray &part : cmdline.readAll().split('\0')) {
        if (!part.isEmpty())
            m_commandLine << QString::fromLocal8Bit(part);
    }
    return true;
}

void OwnMariaDb::takeOverEnvironment() const
{
    // Nothing puts these back: unlike in database(), the change lasts for the rest of the process.
    for (const char *name : {"PELORIN_TEST_DB_HOST", "PELORIN_TEST_DB_PORT", "PELORIN_TEST_DB_USER",
                             "PELORIN_TEST_DB_PASSWORD"})
        qputenv(name, value(name).toLocal8Bit());
}

std::unique_ptr<TestDatabase> OwnMariaDb::database(const QStringList &fixtures) const
{
    const QStringList names = {QStringLiteral("PELORIN_TEST_DB_HOST"), QStringLiteral("PELORIN_TEST_DB_PORT"),
                               QStringLiteral("PELORIN_TEST_DB_USER"), QStringLiteral("PELORIN_TEST_DB_PASSWORD")};
    QHash<QString, QByteArray> shared;
    for (const QString &name : names) {
        shared.insert(name, qgetenv(name.toLatin1().constData()));
        qputenv(name.toLatin1().constData(), m_environment.value(name).toLocal8Bit());
    }
    // The constructor has to run between the two loops, while the variables name this server.
    auto db = std::make_unique<TestDatabase>(fixtures);
    for (const QString &name : names)
        qputenv(name.toLatin1().constData(), shared.value(name));
    return db;
}

bool OwnMariaDb::shutdown()
{
    admin(QStringLiteral("shutdown"));
    // Signal 0 only asks whether the process exists. The server may still be closing its files
    // when the admin tool returns, so this waits for the process itself to go, up to 400 times 50
    // ms, or 20 s.
    for (int i = 0; i < 400 && ::kill(pid_t(m_pid), 0) == 0; ++i)
        QThread::msleep(50);
    return ::kill(pid_t(m_pid), 0) != 0;
}

bool OwnMariaDb::startAgain()
{
    QProcess server;
    server.setProgram(m_commandLine.first());
    server.setArguments(m_commandLine.mid(1));
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!server.startDetached(&pid))
        return false;
    m_pid = pid;
    // Keeps the file that readPid() reads in step with the new process.
    QFile pidFile(m_dir + QStringLiteral("/db/server.pid"));
    if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pidFile.write(QByteArray::number(pid) + '\n');
    // The process exists at once but answers only after its start-up, so it is pinged until it
    // does; the pauses alone allow 30 s.
    for (int i = 0; i < 600; ++i) {
        if (admin(QStringLiteral("ping")))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool OwnMariaDb::freeze()
{
    if (::kill(pid_t(m_pid), SIGSTOP) != 0)
        return false;
    // The signal stops each thread as it next runs, which on a loaded machine may be a while: a statement sent
    // meanwhile would still be answered.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
    for (int i = 0; i < 1000; ++i) {
        bool stopped = true;
        // The server counts as frozen only when no listed thread is in another state than stopped,
        // so one running thread costs another round.
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &thread : threads) {
            QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/stat"));
            // The state follows the command name in parentheses, which may itself hold blanks.
            const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            // The name may hold a ')' as well, hence the last one: in "7 (a) b) T 1" the state is
            // the "T" two characters after it. "T" is stopped by a signal, "t" by a tracer. A
            // thread that ended since the listing has no readable line, gives -1 here and does not
            // hold up the wait.
            const int end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 2, 1) != "T" && line.mid(end + 2, 1) != "t")
                stopped = false;
        }
        if (stopped)
            return true;
        QThread::msleep(5);
    }
    return false;
}

bool OwnMariaDb::thaw()
{
    // True means that the signal was sent, not that the server has answered anything yet.
    return ::kill(pid_t(m_pid), SIGCONT) == 0;
}

bool OwnMariaDb::admin(const QString &command) const
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("mariadb-admin"), {QStringLiteral("--no-defaults"),
                                                 QStringLiteral("--socket=") + value("PELORIN_TEST_DB_SOCKET"),
                                                 QStringLiteral("-uroot"), command});
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

qint64 OwnMariaDb::readPid() const
{
    QFile file(m_dir + QStringLiteral("/db/server.pid"));
    // A missing file and text that is no number both give 0, which start() reports as no server
    // process.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}
