#ifndef PELORIN_TESTS_SMALLFILESYSTEM_H
#define PELORIN_TESTS_SMALLFILESYSTEM_H

// Header only: a small file system of the test's own (tmpfs) on a folder, which the test fills up or makes
// read-only under a program that writes there. Mounting needs root; available() says whether it can be had.
//
//     SmallFileSystem fs;
//     QVERIFY2(fs.mount(folder, 2 * 1024 * 1024), qPrintable(fs.error()));
//     QVERIFY(fs.fill());            // ... fs.release() frees the room again
//     QVERIFY(fs.setReadOnly(true)); // ... and false to write again
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

class SmallFileSystem
{
public:
    SmallFileSystem() = default;
    ~SmallFileSystem()
    {
        if (!m_folder.isEmpty())
            run({QStringLiteral("-l"), m_folder}, QStringLiteral("umount"));
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    static bool available() { return ::geteuid() == 0; }

    bool mount(const QString &folder, qint64 bytes)
    {
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot make %1").arg(folder));
        if (!run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=%1,mode=0755").arg(bytes), QStringLiteral("tmpfs"), folder}))
            return false;
        m_folder = folder;
        return true;
    }

    // Writes a file that takes the room that is left.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(filler.errorString());
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }
    bool release() { return !QFile::exists(fillerPath()) || QFile::remove(fillerPath()); }

    bool setReadOnly(bool readOnly)
    {
        return run({QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                    m_folder});
    }

    QString error() const { return m_error; }

private:
    QString fillerPath() const { return QDir(m_folder).filePath(QStringLiteral(".filler")); }
    bool run(const QStringList &arguments, const QString &program = QStringLiteral("mount"))
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return fail(QStringLiteral("%1 %2: %3")
                            .arg(program, arguments.join(QLatin1Char(' ')),
                                 QString::fromLocal8Bit(process.readAll()).trimmed()));
        return true;
    }
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    QString m_folder;
    QString m_error;
};

#endif // PELORIN_TESTS_SMALLFILESYSTEM_H
