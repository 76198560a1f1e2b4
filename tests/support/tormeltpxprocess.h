#ifndef PELORIN_TESTS_TORMELTPXPROCESS_H
#define PELORIN_TESTS_TORMELTPXPROCESS_H

// Header only, for the tests that run the program itself as a process: they define PELORIN_TORMELTPX, the path
// of the program built with the test seams.
#include "tests/support/agentrig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <sys/types.h>

// A running start of the program: not ended, and not a process that took over the number since.
bool isRunning(qint64 pid, const QString &program = QStringLiteral(PELORIN_TORMELTPX))
{
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe != QFileInfo(program).canonicalFilePath())
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": a zombie has ended.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// One start of the program, with its settings, its temporary folder (which also keeps its single-instance mark
// apart from any other Pelorin on the machine) and its trace.
class TormelTpxProcess
{
public:
    struct Line
    {
        QString kind;
        QString text;
    };

    // `temporary` holds the single-instance mark's key files; it outlives the starts of one test case, as the
    // system's does (a killed start leaves its mark there for the next one to clear).
    TormelTpxProcess(const QString &folder, const QString &temporary, const AgentRig &rig,
                     const QString &traceName = QStringLiteral("trace.txt"),
                     const QString &executable = QStringLiteral(PELORIN_TORMELTPX))
        : m_trace(QDir(folder).filePath(traceName)),
          m_journal(QDir(folder).filePath(QStringLiteral("data/Tormel/TormelTPX/unitjournal.db"))),
          m_executable(executable)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
        // The unit journal lives in the program's data folder.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(folder).filePath(QStringLiteral("data")));
        // A missing folder would leave the program an empty temporary path, which every such start on the
        // machine shares: its instance mark would then collide with another test's.
        QDir().mkpath(temporary);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("TORMELTPX_TEST_TRACE"), m_trace);
        environment.insert(QStringLiteral("TORMELTPX_TEST_DATABASE"), rig.db().databaseName());
        environment.insert(QStringLiteral("TORMELTPX_TEST_DATABASE_USER"), rig.user());
        environment.insert(QStringLiteral("TORMELTPX_TEST_PROBE_PORT"), QString::number(rig.closedPort()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // PDF sessions only: no print server is asked (a PDF output looks for one all the same, and the test
        // print server is not this test's).
        environment.insert(QStringLiteral("CUPS_SERVER"), QDir(folder).filePath(QStringLiteral("no-cups.sock")));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // Also the starts of this one's own restarts, which are not its children: by their ids, until none is left
    // (one that restarts itself may start another meanwhile).
    ~TormelTpxProcess()
    {
        stop();
        QElapsedTimer clock;
        clock.start();
        for (QList<qint64> left = starts(); !left.isEmpty() && clock.elapsed() < 20000; left = starts()) {
            for (qint64 id : left)
                ::kill(pid_t(id), SIGKILL);
            QThread::msleep(20);
        }
    }

    // Before start(): one more variable of its environment.
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    bool start(const QStringList &arguments)
    {
        m_process.start(m_executable, arguments);
        return m_process.waitForStarted(20000);
    }
    // The running processes of this start and of its restarts, known by the trace path in their environment.
    QList<qint64> starts() const
    {
        QList<qint64> found;
        const QByteArray mark = "TORMELTPX_TEST_TRACE=" + m_trace.toLocal8Bit() + '\0';
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 id = entry.toLongLong(&number);
            if (!number || !isRunning(id, m_executable))
                continue;
            QFile environment(QStringLiteral("/proc/%1/environ").arg(id));
            if (environment.open(QIODevice::ReadOnly) && environment.readAll().contains(mark))
                found << id;
        }
        return found;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(20000);
    }
    QProcess &process() { return m_process; }

    QList<Line> lines() const
    {
        QList<Line> result;
        QFile trace(m_trace);
        if (!trace.open(QIODevice::ReadOnly))
            return result;
        const QList<QByteArray> raw = trace.readAll().split('\n');
        for (const QByteArray &line : raw) {
            const int tab = line.indexOf('\t');
            if (tab > 0)
                result.append({QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1))});
        }
        return result;
    }
    QStringList texts(const QString &kind) const
    {
        QStringList result;
        for (const Line &line : lines()) {
            if (line.kind == kind)
                result << line.text;
        }
        return result;
    }
    bool waitFor(const QString &kind, const QString &text, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return texts(kind).contains(text); }, timeoutMs);
    }
    // The whole trace, for a failure message.
    QByteArray dump() const
    {
        QFile trace(m_trace);
        return trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray("<no trace>");
    }

    QString tracePath() const { return m_trace; }
    // The program's unit journal, in its data folder.
    QString journalPath() const { return m_journal; }

private:
    QString m_trace;
    QString m_journal;
    QString m_executable;
    QProcess m_process;
};

#endif // PELORIN_TESTS_TORMELTPXPROCESS_H
