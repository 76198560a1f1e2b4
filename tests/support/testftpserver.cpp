#include "tests/support/testftpserver.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// pyftpdlib's own command line, plus a watch on standard input: when the test process ends in any way, the
// pipe closes and the server ends with it instead of lingering. PELORIN_FTP_STALL_AFTER makes every file transfer
// stop after that many bytes: the data connection stays open and nothing more is sent on it. The last half of
// them comes a moment after the first, so that the client sees the transfer going before it stops (Qt tells
// the progress of a download at most every 100 ms, and not at all of data that came in one read).
const QString kServerScript = QStringLiteral(
    "import os, sys, threading\n"
    "threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()\n"
    "stall = int(os.environ.get('PELORIN_FTP_STALL_AFTER', '0'))\n"
    "if stall > 0:\n"
    "    from pyftpdlib.handlers import FTPHandler, DTPHandler\n"
    "    class StallingDTPHandler(DTPHandler):\n"
    "        def __init__(self, sock, cmd_channel):\n"
    "            super().__init__(sock, cmd_channel)\n"
    "            self._limit = stall // 2\n"
    "            self._paused = False\n"
    "        def use_sendfile(self):\n"
    "            return False\n"
    "        def _more(self):\n"
    "            self._limit = stall\n"
    "            self.modify_ioloop_events(self.ioloop.WRITE)\n"
    "        def send(self, data):\n"
    "            left = self._limit - self.tot_bytes_sent\n"
    "            if left <= 0:\n"
    "                self.modify_ioloop_events(self.ioloop.READ)\n"
    "                if not self._paused:\n"
    "                    self._paused = True\n"
    "                    self.call_later(0.3, self._more)\n"
    "                return 0\n"
    "            return DTPHandler.send(self, data[:left])\n"
    "    FTPHandler.dtp_handler = StallingDTPHandler\n"
    "from pyftpdlib.__main__ import main\n"
    "sys.argv[0] = 'pyftpdlib'\n"
    "main()\n");

} // namespace

TestFtpServer::TestFtpServer() = default;

TestFtpServer::~TestFtpServer()
{
    stop();
}

bool TestFtpServer::available(QString *why)
{
    if (!QFileInfo(kPython).isExecutable()) {
        if (why)
            *why = kPython + QStringLiteral(" is missing");
        return false;
    }
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
    if (!probe.waitForFinished(15000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        probe.kill();
        probe.waitForFinished(1000);
        if (why)
            *why = QStringLiteral("python3-pyftpdlib is not installed");
        return false;
    }
    return true;
}

bool TestFtpServer::givenUpConnectionsLeak()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

bool TestFtpServer::start(const QString &rootDir, const QString &user, const QString &password)
{
    stop();
    m_log.clear();
    m_errorText.clear();
    // The transfer log names files by their real path.
    m_root = QFileInfo(rootDir).canonicalFilePath();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELORIN_FTP_STALL_AFTER"), QString::number(m_stallAfter));
    m_process->setProcessEnvironment(environment);
    // Port 0: the system picks a free port, which the server announces in its first lines.
    m_process->start(kPython, {QStringLiteral("-c"), kServerScript, QStringLiteral("-i"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QStringLiteral("0"),
                               QStringLiteral("-d"), rootDir, QStringLiteral("-u"), user, QStringLiteral("-P"),
                               password});
    if (!m_process->waitForStarted(15000)) {
        m_errorText = QStringLiteral("pyftpdlib did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    static const QRegularExpression announced(QStringLiteral("starting FTP server on 127\\.0\\.0\\.1:(\\d+)"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        takeOutput();
        const QRegularExpressionMatch match = announced.match(m_log);
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_errorText = QStringLiteral("pyftpdlib did not announce its port: ") + m_log;
    stop();
    return false;
}

void TestFtpServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    takeOutput();
    m_process.reset();
    m_port = 0;
}

void TestFtpServer::takeOutput()
{
    if (!m_process)
        return;
    // Takes in what waits in the pipe also when no event loop has run since.
    if (m_process->state() == QProcess::Running)
        m_process->waitForReadyRead(0);
    m_log += QString::fromUtf8(m_process->readAll());
}

QStringList TestFtpServer::retrievedPaths()
{
    takeOutput();
    // A finished transfer: "... RETR <root>/COMMON/file.zip completed=1 bytes=123 seconds=0.001".
    static const QRegularExpression transfer(QStringLiteral("RETR (\\S+) completed=1"));
    QStringList paths;
    auto it = transfer.globalMatch(m_log);
    while (it.hasNext()) {
        QString path = it.next().captured(1);
        if (!m_root.isEmpty() && path.startsWith(m_root + QLatin1Char('/')))
            path = path.mid(m_root.size());
        paths.append(path);
    }
    return paths;
}
