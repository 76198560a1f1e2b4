#ifndef PELORIN_TESTS_SCALEDRUN_H
#define PELORIN_TESTS_SCALEDRUN_H

// Header only: runs test functions of the running test executable once more, in a process of its own with the
// desktop scaled (QT_SCALE_FACTOR), the way a scaled desktop starts the program: Qt scales widgets, pixel fonts
// and the screen alike, and it reads the factor only when the application starts.
//
//     ScaledRun run("1.5", {"textsReadWhole"});
//     QVERIFY2(run.passed(), qPrintable(run.failures()));
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ScaledRun
{
public:
    ScaledRun(const QByteArray &factor, const QStringList &functions, int timeoutMs = 120000)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
        env.insert(QLatin1String(kMark), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), functions);
        const bool finished = child.waitForFinished(timeoutMs);
        if (!finished)
            child.kill();
        m_passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        // What failed, without the warnings around it.
        QStringList lines{QStringLiteral("at QT_SCALE_FACTOR=%1:").arg(QString::fromLatin1(factor))};
        if (!finished)
            lines << QStringLiteral("did not finish");
        bool inFailure = false;
        const QStringList output = QString::fromLocal8Bit(child.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : output) {
            if (line.startsWith(QLatin1String("FAIL!")))
                inFailure = true;
            else if (!line.startsWith(QLatin1Char(' ')))
                inFailure = false;
            if (inFailure)
                lines << line;
        }
        m_failures = lines.join(QLatin1Char('\n'));
    }

    bool passed() const { return m_passed; }
    QString failures() const { return m_failures; }

    // Whether this process is such a run.
    static bool inside() { return !qEnvironmentVariableIsEmpty(kMark); }

private:
    static constexpr const char *kMark = "PELORIN_SCALED_RUN";

    bool m_passed = false;
    QString m_failures;
};

#endif
