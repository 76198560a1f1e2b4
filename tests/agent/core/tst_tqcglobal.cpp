// The process-wide configuration and its pieces: session names, the version, files, settings, the instance, and
// the operator's texts for a failed open.
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsessionnames.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcversion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// Checks the configuration pieces one at a time, many through static functions fed from data rows,
// and builds a TqcGlobal only where an object is needed. Qt Test calls initTestCase once and init
// before each test function and each data row, so a test starts from empty settings kept in a
// temporary folder instead of the user's own. The tests share that folder and the process-wide
// instance: a TqcGlobal left alive by one test would fail those that begin by requiring that there
// is none.
class TstTqcGlobal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sessionLetters_data();
    void sessionLetters();
    void versionText_data();
    void versionText();
    void setMacAddressDropsColons();
    void fixedValues();
    void tempDirWhenTmpdirNamesNoFolder();

    void fileSha256Hex_data();
    void fileSha256Hex();
    void removeDirRecursiveKeepsLinkTargets();
    void removeDirRecursiveOfLinkRemovesOnlyLink_data();
    void removeDirRecursiveOfLinkRemovesOnlyLink();
    void removeDirRecursiveOfMissingOrEmptyPath();

    void settingsVisibleAcrossThreads();
    void databasePortHasOneDefault();
    void probeServersFromSettings();
    void instanceIsClearedByDestructor();

    void openErrorText_data();
    void openErrorText();

private:
    // Holds the redirected settings files, so it has to live as long as the test object and is
    // deleted with it.
    QTemporaryDir m_settingsDir;
};

void TstTqcGlobal::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Must come before the first QSettings is built, because setPath does not move objects that
    // already exist. The constructor that takes an organization and an application uses
    // NativeFormat.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void TstTqcGlobal::init()
{
    // The temporary object writes the clearing out when it is destroyed at the end of this
    // statement, so the test that follows finds no value left by an earlier one.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
}

void TstTqcGlobal::sessionLetters_data()
{
    // The names count without a zero digit: 26 single letters, then 26 * 26 = 676 pairs, so index
    // 26 + 676 - 1 = 701 is ZZ and 702 is AAA. The 17576 triples end at 702 + 17576 - 1 = 18277.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("letters");
    QTest::newRow("first") << 0 << "A";
    QTest::newRow("last single") << 25 << "Z";
    QTest::newRow("first double") << 26 << "AA";
    QTest::newRow("second double") << 27 << "AB";
    QTest::newRow("last session") << 51 << "AZ";
    QTest::newRow("last double") << 701 << "ZZ";
    QTest::newRow("first triple") << 702 << "AAA";
    QTest::newRow("last triple") << 18277 << "ZZZ";
    QTest::newRow("first quadruple") << 18278 << "AAAA";
    // An index below zero has no name and gives an empty text.
    QTest::newRow("negative") << -1 << "";
}

void TstTqcGlobal::sessionLetters()
{
    QFETCH(int, index);
    QFETCH(QString, letters);
    QCOMPARE(TqcSessionNames::sessionLetters(index), letters);
}

void TstTqcGlobal::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("text");
    QTest::newRow("program") << 228 << 2 << "2.2.8.2";
    QTest::newRow("one digit") << 5 << 0 << "5.0";
    QTest::newRow("zero inside") << 301 << 12 << "3.0.1.12";
}

void TstTqcGlobal::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, text);
    QCOMPARE(TqcVersion::versionText(major, minor), text);
}

void TstTqcGlobal::setMacAddressDropsColons()
{
    TqcGlobal global;
    global.localAddress().setMacAddress(QStringLiteral("00:1A:2B:3C:4D:5E"));
    QCOMPARE(global.localAddress().macAddress(), QStringLiteral("001A2B3C4D5E"));
    // An empty address replaces the earlier one; the setter does not keep the old value.
    global.localAddress().setMacAddress(QString());
    QCOMPARE(global.localAddress().macAddress(), QString());
}

void TstTqcGlobal::fixedValues()
{
    TqcGlobal global;
    QCOMPARE(global.version().versionText(), QStringLiteral("2.2.8.2"));
    QCOMPARE(global.database().connectionName(), QStringLiteral("TPX"));
    QCOMPARE(global.version().unpackParam(), 3);
    // Folders end in the separator so that a file name can be appended, and name real folders.
    for (const QString &dir : {global.files().appDir(), global.files().tempDir()}) {
        QVERIFY2(dir.endsWith(QDir::separator()), qPrintable(dir));
        QVERIFY2(QFileInfo(QDir::fromNativeSeparators(dir)).isDir(), qPrintable(dir));
    }
    // Compared as absolute paths, because tempDir ends in a separator and may use native ones,
    // while Qt's own path does neither.
    QCOMPARE(QDir(QDir::fromNativeSeparators(global.files().tempDir())).absolutePath(),
             QDir(QDir::tempPath()).absolutePath());
}

void TstTqcGlobal::tempDirWhenTmpdirNamesNoFolder()
{
    // A null result means the variable was not set, which differs from set but empty; the
    // restoring below tells the two apart.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray("/nonexistent/pelorin-tmp"));
    TqcGlobal global;
    // Restored before the first check, since a failing QVERIFY returns at once and would leave the
    // bad folder to later tests, whose QTemporaryDir objects depend on TMPDIR.
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    const QString dir = QDir::fromNativeSeparators(global.files().tempDir());
    QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    // The root folder would pass the check before this one, so it is ruled out separately.
    QVERIFY2(QDir(dir).absolutePath() != QDir::rootPath(), qPrintable(dir));
}

void TstTqcGlobal::fileSha256Hex_data()
{
    QTest::addColumn<QByteArray>("content");   // null: no file
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("missing file") << QByteArray() << QByteArray();
    // An empty but non-null array, so the test creates a file of zero bytes; the row above passes
    // a null array and creates none. The first has a digest, the second must give an empty result.
    QTest::newRow("empty file") << QByteArray("")
                                << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 3145745 bytes: the extra 17 make a reader that works in larger power-of-two blocks finish on
    // a partly filled one. The expected digest is computed in one go from memory.
    QByteArray large(3 * 1024 * 1024 + 17, 'x');
    QTest::newRow("larger than one read") << large
                                          << QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex();
}

void TstTqcGlobal::fileSha256Hex()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, digest);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.tpx"));
    if (!content.isNull()) {
        // The file object ends with this block, which closes and flushes it before the digest is
        // read from the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    QCOMPARE(TqcFiles::fileSha256Hex(path), digest);
}

namespace {

// Gives true only if the file opened and took all the bytes. The folder must exist already,
// because opening a file does not create it; an existing file is overwritten.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

void TstTqcGlobal::removeDirRecursiveKeepsLinkTargets()
{
    QTemporaryDir base;
    const QString outside = base.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/deep")));
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(writeFile(outside + QStringLiteral("/deep/keep2.txt"), "keep"));

    const QString tree = base.filePath(QStringLiteral("updater"));
    // Qt's folder listings leave out dot names unless asked for them, so the hidden folder and
    // file catch a walk that misses them and then cannot remove their parent.
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/.hidden")));
    QVERIFY(writeFile(tree + QStringLiteral("/a.dll"), "a"));
    QVERIFY(writeFile(tree + QStringLiteral("/.conf"), "c"));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/.hidden/b"), "b"));
    // A walk that follows this link would empty the outside folder, including its subfolder; the
    // two files checked at the end would then be gone.
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/folderlink")));
    QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), tree + QStringLiteral("/filelink")));
    // The target does not exist, so QFileInfo::exists is false for this link although it takes up
    // an entry in the folder. It still has to be deleted before the folder can go.
    QVERIFY(QFile::link(base.filePath(QStringLiteral("gone")), tree + QStringLiteral("/dangling")));

    QVERIFY(TqcFiles::removeDirRecursive(tree));
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(QFileInfo(outside + QStringLiteral("/keep.txt")).isFile());
    QVERIFY(QFileInfo(outside + QStringLiteral("/deep/keep2.txt")).isFile());
}

void TstTqcGlobal::removeDirRecursiveOfLinkRemovesOnlyLink_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("link") << "";
    // With a separator after it, the path resolves to the target: still only the link may go.
    QTest::newRow("link with a trailing separator") << "/";
    QTest::newRow("link with two trailing separators") << "//";
}

void TstTqcGlobal::removeDirRecursiveOfLinkRemovesOnlyLink()
{
    QFETCH(QString, suffix);
    QTemporaryDir base;
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(writeFile(target + QStringLiteral("/keep.txt"), "keep"));
    const QString link = base.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));

    QVERIFY(TqcFiles::removeDirRecursive(link + suffix));
    // isSymLink looks at the link itself, so it would still report a link whose target had been
    // removed.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(target + QStringLiteral("/keep.txt")).isFile());
}

void TstTqcGlobal::removeDirRecursiveOfMissingOrEmptyPath()
{
    QTemporaryDir base;
    // A folder that is not there counts as removed, so the answer is true.
    QVERIFY(TqcFiles::removeDirRecursive(base.filePath(QStringLiteral("never-made"))));

    // An empty path names no folder, least of all the working folder.
    QVERIFY(writeFile(base.filePath(QStringLiteral("work.txt")), "work"));
    const QString before = QDir::currentPath();
    // The working folder is moved into the temporary one, so that if the empty path were taken as
    // the current folder, the loss would hit work.txt and show.
    QVERIFY(QDir::setCurrent(base.path()));
    // The result is kept and checked only after the working folder is back, as a failing check
    // here would leave the process in a folder about to be deleted.
    const bool removed = TqcFiles::removeDirRecursive(QString());
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(removed);
    QVERIFY(QFileInfo(base.filePath(QStringLiteral("work.txt"))).isFile());
}

void TstTqcGlobal::settingsVisibleAcrossThreads()
{
    // No TqcGlobal object at all: the settings functions stand on their own.
    QVERIFY(!TqcGlobal::instance());
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);

    QVariant seenInWorker;
    bool containsInWorker = false;
    // The worker only records what it sees; the comparisons are made on the test's own thread
    // after it has ended.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        seenInWorker = TqcSettings::settingsValue(QStringLiteral("logging/postaction"), false);
        containsInWorker = TqcSettings::settingsContains(QStringLiteral("logging/postaction"));
        TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/startDelay"), 1.5);
    }));
    worker->start();
    // Waiting for the end also makes the two plain variables readable here without a lock.
    QVERIFY(worker->wait(10000));

    QCOMPARE(seenInWorker.toBool(), true);
    QVERIFY(containsInWorker);
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("SessionOpts/startDelay"), 0).toDouble(), 1.5);
    // A key that was never written is reported as absent, and reading it gives the caller's
    // default without storing it.
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("logging/datareceive")));
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("logging/datareceive"), false).toBool(), false);

    // The write is on disk when the call returns.
    QSettings direct(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    QVERIFY(QFileInfo::exists(direct.fileName()));
    QSettings fromFile(direct.fileName(), QSettings::IniFormat);
    QCOMPARE(fromFile.value(QStringLiteral("SessionOpts/startDelay")).toDouble(), 1.5);
}

void TstTqcGlobal::databasePortHasOneDefault()
{
    // init has cleared the settings, so this is the value used when no port is stored.
    QCOMPARE(TqcSettings::databasePortSetting(), 3306);
    // The connection-options dialog stores the port as text.
    TqcSettings::setSettingsValue(QStringLiteral("dbserver/port"), QStringLiteral("3310"));
    QCOMPARE(TqcSettings::databasePortSetting(), 3310);
}

void TstTqcGlobal::probeServersFromSettings()
{
    {
        TqcGlobal global;
        // With nothing stored, the built-in list of four servers applies.
        QCOMPARE(global.localAddress().probeServers().size(), 4);
        QCOMPARE(global.localAddress().probePort(), quint16(53));
    }
    // The temporary QSettings writes the list out as this statement ends, and only then is the
    // next TqcGlobal built.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication())
        .setValue(QStringLiteral("network/probeservers"), QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")});
    TqcGlobal global;
    QCOMPARE(global.localAddress().probeServers(),
             (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));
}

void TstTqcGlobal::instanceIsClearedByDestructor()
{
    QVERIFY(!TqcGlobal::instance());
    auto first = std::make_unique<TqcGlobal>();
    QCOMPARE(TqcGlobal::instance(), first.get());
    // The newest object becomes the instance even while an older one is alive.
    auto second = std::make_unique<TqcGlobal>();
    QCOMPARE(TqcGlobal::instance(), second.get());
    first.reset();   // not the instance: leaves it alone
    QCOMPARE(TqcGlobal::instance(), second.get());
    // Destroying the current instance leaves none.
    second.reset();
    QVERIFY(!TqcGlobal::instance());
    // What runs after shutdown still reads and writes settings.
    TqcSettings::setSettingsValue(QStringLiteral("tqxmainwin/width"), 800);
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("tqxmainwin/width")).toInt(), 800);
}

void TstTqcGlobal::openErrorText_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("nativeCode");
    QTest::addColumn<QString>("expected");
    const QString denied = QStringLiteral("ERROR: 1000\nPlease contact Tormel support");
    const QString address = QStringLiteral("Incorrect MySQL Server IP Address and/or Port");
    // Lower case on purpose: the server writes "Access denied", so the match must not depend on
    // case.
    QTest::newRow("denied, lower case") << "access denied for user 'u'@'h' (using password: yes)" << "1045" << denied;
    QTest::newRow("MySQL library wording") << "Can't connect to MySQL server on '10.0.0.9' (111) QMYSQL: Unable to connect"
                                           << "2003" << address;
    // Another wording and another code, 2002 instead of 2003, must lead to the same text for the
    // operator.
    QTest::newRow("MariaDB library wording") << "Can't connect to server on '127.0.0.1' (115) QMYSQL: Unable to connect"
                                             << "2002" << address;
    // No server was reached, so there is no native code to report.
    QTest::newRow("no driver") << "Driver not loaded Driver not loaded" << "" << "Unable to load MySQL driver";
    // Any failure not recognised above falls to this text, which carries the native code it was
    // given, here 1049.
    QTest::newRow("other") << "Unknown database 'nope' QMYSQL: Unable to connect" << "1049"
                           << "ERROR: 1001, MySQL error code: 1049\nPlease contact Tormel support";
}

void TstTqcGlobal::openErrorText()
{
    QFETCH(QString, driverText);
    QFETCH(QString, nativeCode);
    QFETCH(QString, expected);
    QCOMPARE(TqcDatabaseConnections::openErrorText(driverText, nativeCode), expected);
}

QTEST_GUILESS_MAIN(TstTqcGlobal)
#include "tst_tqcglobal.moc"
