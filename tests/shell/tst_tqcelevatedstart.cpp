// The platform's start of the updater. On this system there is no elevation: the updater runs as a detached
// process of the same user, with no parameters and the program's own working folder.
#include "shell/tqcelevatedstart.h"

#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts small shell scripts in the updater's place and hands their paths to the platform's start. A
// script that runs leaves a file behind, and since the process is detached, that file is how the
// test learns what happened in it. What cannot run must be refused by the return value. Every case
// works in its own temporary folder.
bool writeProgram(const QString &path, const QByteArray &script, bool executable)
{
    // setPermissions replaces the whole set, so the file ends as 0600, or 0700 when executable,
    // whatever mode it was created with.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    return TestFiles::write(path, script) && QFile::setPermissions(path, permissions);
}

} // namespace

class TstTqcElevatedStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsTheProgram_data();
    void startsTheProgram();
    void refusesWhatCannotRun_data();
    void refusesWhatCannotRun();
};

void TstTqcElevatedStart::initTestCase()
{
#ifdef Q_OS_WIN
    // A skip in initTestCase skips all the tests of the class.
    QSKIP("the Windows form asks the operator for elevation");
#endif
}

void TstTqcElevatedStart::startsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain folder") << QStringLiteral("tqbupd_229");
    // The blanks show that the path is not split into a program and parameters: the script would
    // otherwise not be found, or would count more than 0.
    QTest::newRow("folder with blanks and non-ASCII") << QStringLiteral("Temp Folder/\u00fcpdate 229");
}

void TstTqcElevatedStart::startsTheProgram()
{
    QFETCH(QString, folder);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString dir = base.filePath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString marker = base.filePath(QStringLiteral("marker"));
    // It writes how many parameters it got and where it runs, then says it is done.
    const QByteArray script = "#!/bin/sh\necho \"$#\" > '" + QFile::encodeName(marker) + ".tmp'\npwd >> '" +
                              QFile::encodeName(marker) + ".tmp'\nmv '" + QFile::encodeName(marker) + ".tmp' '" +
                              QFile::encodeName(marker) + "'\n";
    const QString program = dir + QStringLiteral("/tqbupdater.exe");
    QVERIFY(writeProgram(program, script, true));

    QVERIFY(TqcElevatedStart::platform().start(program));
    // The script renames its finished .tmp file to the marker, so once the marker exists both
    // lines are in it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
    const QList<QByteArray> lines = TestFiles::read(marker).split('\n');
    QCOMPARE(lines.value(0), QByteArray("0"));
    // Both sides are made canonical because pwd may name the same folder through a symbolic link.
    QCOMPARE(QDir(QString::fromLocal8Bit(lines.value(1))).canonicalPath(), QDir::current().canonicalPath());
}

void TstTqcElevatedStart::refusesWhatCannotRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no such file") << QStringLiteral("missing");
    QTest::newRow("not executable") << QStringLiteral("plain");
    // Folders normally carry the execute permission too, so that bit alone does not tell a program
    // from a folder.
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("no name") << QString();
}

void TstTqcElevatedStart::refusesWhatCannotRun()
{
    QFETCH(QString, kind);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Left as it is for "missing": the path is well formed but nothing was created there.
    QString program = base.filePath(QStringLiteral("tqbupdater.exe"));
    if (kind == QLatin1String("plain"))
        QVERIFY(writeProgram(program, "#!/bin/sh\ntouch '" + QFile::encodeName(base.filePath("ran")) + "'\n", false));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(program));
    else if (kind.isEmpty())
        program.clear();
    QVERIFY(!TqcElevatedStart::platform().start(program));
    QVERIFY(!QFile::exists(base.filePath(QStringLiteral("ran"))));
}

QTEST_MAIN(TstTqcElevatedStart)
#include "tst_tqcelevatedstart.moc"

