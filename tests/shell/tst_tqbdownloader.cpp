// The updater's FTP downloader against a real FTP server on loopback.
#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "shell/tqbdownloader.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include "tests/support/testfiles.h"
#include "tests/support/testftpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kUser = QStringLiteral("upd");
// The ':', '/' and '@' in the password are characters that separate the parts of a URL, so a login
// succeeds only if the password goes into the URL as a component of its own and is escaped there.
// unknownTotalReportsNothing() checks that it comes back unchanged.
const QString kPassword = QStringLiteral("s3cr3t:/@pw");

} // namespace

// Tests of TqbDownloader that share one fixture. Two of them need a running FTP server; the name
// and progress tests touch no server, so they run even where none is available.
class TstTqbDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadsIntoItsFolderOnly_data();
    void downloadsIntoItsFolderOnly();
    void failures_data();
    void failures();
    void nameThatIsNotAPlainFile_data();
    void nameThatIsNotAPlainFile();
    void unknownTotalReportsNothing();
    void progressTexts_data();
    void progressTexts();

private:
    // A folder of our own below the temporary folder, as the download dialog makes for a download.
    QString newTarget() const;

    // Declared first and therefore destroyed last: the folder tree is deleted only after the
    // server and the global object that work below it are gone. It also collects whatever a test
    // leaves behind when a failed check returns early.
    QTemporaryDir m_root;
    QString m_served;    // the FTP server's folder
    QString m_temp;      // the program's temporary folder
    std::unique_ptr<TqcGlobal> m_global;
    TestFtpServer m_ftp;
    // Set only after the server has started. It stays false where no FTP server is available, and
    // initTestCase() still passes then.
    bool m_ftpReady = false;
};

// The order matters: the settings path is redirected before settings are used, and TMPDIR is set
// before the global object is made. A failed check here makes Qt Test skip all the test functions.
void TstTqbDownloader::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Sends the user's settings below the temporary root, so that the clear() in init() does not
    // wipe the real ones. QSettings objects that already exist keep their old path, so this has to
    // come early.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_served = m_root.filePath(QStringLiteral("served"));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    QVERIFY(QDir().mkpath(m_temp));
    // The program's temporary folder is read from TMPDIR when its object is made.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-downloader-none"));
    QCOMPARE(m_global->files().tempDir(), QDir::toNativeSeparators(m_temp + QLatin1Char('/')));
    // QDir::tempPath() must lead to the same folder, because downloadsIntoItsFolderOnly() plants
    // its link there and then watches m_temp. Canonical paths are compared so that a symbolic link
    // on the way to the folder makes no difference.
    QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_temp).canonicalPath());

    QString why;
    if (TestFtpServer::available(&why)) {
        QVERIFY2(m_ftp.start(m_served, kUser, kPassword), qPrintable(m_ftp.errorText()));
        m_ftpReady = true;
    }
}

// Runs before every data row, not just once per function. The size limit and the timeout that
// failures() stores would otherwise carry over into the next row.
void TstTqbDownloader::init()
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    settings.clear();
    settings.sync();
}

void TstTqbDownloader::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
}

// Each call adds an entry below the temporary folder, so a test lists that folder only after
// calling this. The caller removes the target at its end.
QString TstTqbDownloader::newTarget() const
{
    return TqcUpdateFiles::createUnpackFolder(m_global->files().tempDir());
}

void TstTqbDownloader::downloadsIntoItsFolderOnly_data()
{
    QTest::addColumn<int>("size");

    QTest::newRow("empty file") << 0;
    QTest::newRow("one byte") << 1;
    // 716800 bytes, enough to arrive in several pieces rather than in one.
    QTest::newRow("many chunks") << 700 * 1024;
}

// The file is made new in the folder given, and handed over open; the shared temporary folder is never written,
// not even through a link planted there under the file's name.
void TstTqbDownloader::downloadsIntoItsFolderOnly()
{
    PELORIN_REQUIRE_FTP();
    QFETCH(int, size);
    // The size makes the name unique to its row, for example tqbupd_716800.zip, so the retrieval
    // count below cannot include another row's transfer.
    const QString name = QStringLiteral("tqbupd_%1.zip").arg(size);
    const QByteArray content = TestFiles::randomBytes(size);
    QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/") + name, content));
    // The bait: a file outside the target, reached through a link in the temporary folder that
    // bears the download's name. Any write to that path would follow the link and change the
    // victim's text.
    const QString victim = m_root.filePath(QStringLiteral("victim-%1").arg(size));
    QVERIFY(TestFiles::write(victim, "not to be touched"));
    const QString planted = QDir(QDir::tempPath()).filePath(name);
    QFile::remove(planted);
    QVERIFY(QFile::link(victim, planted));
    const QString target = newTarget();
    QVERIFY(!target.isEmpty());
    // Taken after the target and the link were made, so both belong to the expected listing and
    // any further entry fails the comparison at the end. QDir::System makes dangling links show up
    // too.
    const QStringList tempBefore = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QString::number(m_ftp.port()),
                             kUser, kPassword);
    downloader.setTargetFolder(target);
    QSignalSpy done(&downloader, &TqbDownloader::OnDownloadDone);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QSignalSpy status(&downloader, &TqbDownloader::OnDownloadStatus);
    // True only means that the download has begun. The outcome comes by signal while the waiting
    // macro below runs the event loop, so the spies have to be connected before this call.
    QVERIFY(downloader.startDownload(name));
    QCOMPARE(downloader.url().path(), QStringLiteral("/COMMON/") + name);

    // Waits for either ending, so a failure shows at once in the next check instead of using up
    // the 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count(), 1, 30000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.at(0).at(0).toString(), name);
    // Ownership moves to the caller, which is why a second call further down must return null.
    const std::unique_ptr<QFile> file = downloader.takeDownloadedFile();
    QVERIFY(file);
    QVERIFY(file->isOpen());
    // The handle is still positioned where the download left it, so it is rewound before its
    // content is read.
    QVERIFY(file->seek(0));
    QCOMPARE(file->readAll(), content);
    QCOMPARE(QFileInfo(file->fileName()).absolutePath(), QFileInfo(target).absoluteFilePath());
    QVERIFY(!downloader.takeDownloadedFile());
    // Reads again by path, which proves that the content is under the expected name in the target
    // and not only behind the open handle.
    QCOMPARE(TestFiles::read(target + QLatin1Char('/') + name), content);

    // The link must still be a link to the same victim: replacing it with a regular file would
    // leave the victim intact and yet be a write to the shared folder.
    QVERIFY(QFileInfo(planted).isSymLink());
    QCOMPARE(QFileInfo(planted).symLinkTarget(), QFileInfo(victim).absoluteFilePath());
    QCOMPARE(TestFiles::read(victim), QByteArray("not to be touched"));
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), tempBefore);
    if (size > 0) {
        // An empty file needs no transfer.
        QTRY_COMPARE(m_ftp.retrievedPaths().count(QStringLiteral("/COMMON/") + name), 1);
        QVERIFY(!status.isEmpty());
        const QList<QVariant> last = status.last();
        QCOMPARE(last.at(0).toString(), name);
        QCOMPARE(last.at(1).toInt(), 100);
        QVERIFY2(last.at(2).toString().startsWith(QStringLiteral("Downloading: 00:00:00 at ")),
                 qPrintable(last.at(2).toString()));
    }
    file->close();
    // Removes the link itself, not the file it points to.
    QVERIFY(QFile::remove(planted));
    TqcFiles::removeDirRecursive(target);
}

// An empty error means that the download must succeed. The last two rows fix the limit as
// inclusive: 4096 bytes fail against a limit of 4095 and pass against 4096.
void TstTqbDownloader::failures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("remoteSize");      // 0: no such file
    QTest::addColumn<QString>("server");      // "ftp", "closed" port, "silent" (never greets), "stalling" FTP server
    QTest::addColumn<qint64>("maxBytes");     // the setting; 0: none
    QTest::addColumn<QString>("error");

    QTest::newRow("refused login") << QStringLiteral("wrong") << 4096 << "ftp" << qint64(0) << "Network";
    QTest::newRow("no such remote file") << kPassword << 0 << "ftp" << qint64(0) << "Network";
    QTest::newRow("no server on the port") << kPassword << 4096 << "closed" << qint64(0) << "Network";
    // Each stalls for good: only the transfer timeout (shortened for these) ends it.
    QTest::newRow("server that never answers") << kPassword << 4096 << "silent" << qint64(0) << "Network timeout";
    // 204800 bytes are more than the 65536 after which the stalling server stops, so the stall
    // falls in the middle of the transfer.
    QTest::newRow("transfer that stalls") << kPassword << 200 * 1024 << "stalling" << qint64(0) << "Network timeout";
    QTest::newRow("larger than a download may be")
        << kPassword << 4096 << "ftp" << qint64(4095) << "Download too large";
    QTest::newRow("just as large as a download may be")
        << kPassword << 4096 << "ftp" << qint64(4096) << QString();
}

void TstTqbDownloader::failures()
{
    PELORIN_REQUIRE_FTP();
    QFETCH(QString, password);
    QFETCH(int, remoteSize);
    QFETCH(QString, server);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, error);
    // These give up a running connection.
    if ((server == QLatin1String("silent") || server == QLatin1String("stalling") || maxBytes > 0) && !error.isEmpty()
        && TestFtpServer::givenUpConnectionsLeak())
        QSKIP("Qt's FTP keeps part of a connection given up for good, which this build's leak checker reports");
    // Built from the row's tag, for example failing_no_such_remote_file.zip, so the row without a
    // remote file cannot find one that another row has served.
    const QString name = QStringLiteral("failing_%1.zip").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '_');
    if (remoteSize > 0)
        QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/") + name, TestFiles::randomBytes(remoteSize)));
    if (maxBytes > 0)
        TqcSettings::setSettingsValue(QStringLiteral("updatedb/maxdownloadbytes"), maxBytes);
    // The stalling servers get a short transfer timeout; the others keep the default (a refused login is
    // answered only after a pause of the server's). The timer runs from the request on, so the one that stalls
    // after its first data leaves a loaded machine time to log in before.
    const int timeoutMs = server == QLatin1String("silent") ? 1000 : server == QLatin1String("stalling") ? 5000 : 0;
    // With 0 nothing is stored and the default timeout applies, since init() has emptied the
    // settings.
    if (timeoutMs > 0)
        TqcSettings::setSettingsValue(QStringLiteral("updatedb/transfertimeoutms"), timeoutMs);

    quint16 port = m_ftp.port();
    // Lives until the end of the function, so in the silent case the port stays open for the whole
    // download.
    QTcpServer listening;
    TestFtpServer stalling;
    if (server == QLatin1String("closed")) {
        // Listening without a port number lets the system pick a free one. Closing again leaves a
        // port where, in all likelihood, nobody answers and the connection is refused.
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        port = listening.serverPort();
        listening.close();
    } else if (server == QLatin1String("silent")) {
        // Takes the connection and says nothing, as a server that hangs.
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        port = listening.serverPort();
    } else if (server == QLatin1String("stalling")) {
        stalling.setStallAfter(64 * 1024);
        // Serves the same folder with the same login as m_ftp, so the stall is the only
        // difference.
        QVERIFY2(stalling.start(m_served, kUser, kPassword), qPrintable(stalling.errorText()));
        port = stalling.port();
    }
    const QString target = newTarget();
    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QString::number(port), kUser,
                             password);
    downloader.setTargetFolder(target);
    QSignalSpy done(&downloader, &TqbDownloader::OnDownloadDone);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QSignalSpy status(&downloader, &TqbDownloader::OnDownloadStatus);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(downloader.startDownload(name));
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count(), 1, 60000);
    // The file handed over is a temporary that is destroyed with its statement, so it is closed
    // before the target folder is removed.
    if (error.isEmpty()) {
        QCOMPARE(failed.count(), 0);
        QCOMPARE(downloader.takeDownloadedFile()->size(), qint64(remoteSize));
    } else {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), error);
        // The partial file goes with the failure, and nothing is handed over.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QVERIFY(!downloader.takeDownloadedFile());
    }
    if (server == QLatin1String("stalling")) {
        // The first chunk came; then nothing for longer than the timeout.
        QVERIFY(!status.isEmpty());
        // The bound lies well above the 5000 ms timeout, for slow machines, and below the 60
        // seconds that the wait above would allow.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }
    TqcFiles::removeDirRecursive(target);
}

// Every row must be refused with the same error. The first five names are no plain file names, the
// next three are taken by entries that the test creates, and the last is a good name without a
// target folder, so only the missing folder can be the reason.
void TstTqbDownloader::nameThatIsNotAPlainFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withTarget");

    QTest::newRow("climbs out") << QStringLiteral("../escaped.zip") << true;
    QTest::newRow("folder part") << QStringLiteral("sub/escaped.zip") << true;
    QTest::newRow("backslash folder part") << QStringLiteral("..\\escaped.zip") << true;
    QTest::newRow("parent itself") << QStringLiteral("..") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("a folder holds the name") << QStringLiteral("occupied.zip") << true;
    QTest::newRow("a file holds the name") << QStringLiteral("kept.zip") << true;
    QTest::newRow("a link holds the name") << QStringLiteral("linked.zip") << true;
    QTest::newRow("no folder to write into") << QStringLiteral("plain.zip") << false;
}

// Needs no server: the refusal has to come from startDownload() itself, before any event loop
// runs.
void TstTqbDownloader::nameThatIsNotAPlainFile()
{
    QFETCH(QString, name);
    QFETCH(bool, withTarget);
    const QString target = newTarget();
    // The subfolder has to exist. Otherwise "sub/escaped.zip" would fail merely because its folder
    // is missing, and the row would prove nothing about the check of the name.
    QVERIFY(QDir(target).mkpath(QStringLiteral("sub")));
    QVERIFY(QDir(target).mkpath(QStringLiteral("occupied.zip")));
    QVERIFY(TestFiles::write(target + QStringLiteral("/kept.zip"), "kept"));
    const QString victim = m_root.filePath(QStringLiteral("linked-victim"));
    QVERIFY(TestFiles::write(victim, "victim"));
    QVERIFY(QFile::link(victim, target + QStringLiteral("/linked.zip")));
    const QStringList tempBefore = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QStringLiteral("21"), kUser,
                             kPassword);
    if (withTarget)
        downloader.setTargetFolder(target);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QVERIFY(!downloader.startDownload(name));
    // Counted without waiting, so the error signal must have been emitted during the call.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Unable to open file"));
    // These are places that a name with a folder part could reach: above the temporary folder,
    // inside it, and in the target's subfolder.
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("escaped.zip"))));
    QVERIFY(!QFile::exists(m_temp + QStringLiteral("/escaped.zip")));
    QVERIFY(!QFile::exists(target + QStringLiteral("/sub/escaped.zip")));
    // Entries that were there before must survive: the folder is still a folder, the file is not
    // truncated and the link is not written through.
    QVERIFY(QFileInfo(target + QStringLiteral("/occupied.zip")).isDir());
    QCOMPARE(TestFiles::read(target + QStringLiteral("/kept.zip")), QByteArray("kept"));
    QCOMPARE(TestFiles::read(victim), QByteArray("victim"));
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), tempBefore);
    TqcFiles::removeDirRecursive(target);
}

void TstTqbDownloader::unknownTotalReportsNothing()
{
    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QStringLiteral("x"), kUser,
                             kPassword);
    // A port text that is no whole number means the file server's usual port.
    QCOMPARE(downloader.url().port(), TqbDownloader::kDefaultPort);
    QCOMPARE(downloader.url().userName(), kUser);
    QCOMPARE(downloader.url().password(), kPassword);
    QSignalSpy status(&downloader, &TqbDownloader::OnDownloadStatus);
    // Calls the slot directly, with no download started. Qt passes -1 when the total size is
    // unknown, and no percentage can be worked out from that.
    downloader.OnDownloadProgress(4096, -1);
    QCOMPARE(status.count(), 0);
    // A total of zero is known, unlike -1, and counts as complete: 100 percent, with no division
    // by zero.
    downloader.OnDownloadProgress(0, 0);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(1).toInt(), 100);
}

void TstTqbDownloader::progressTexts_data()
{
    QTest::addColumn<qint64>("bytesRead");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");

    // 2047 bytes in 2 seconds give 1023.5 bytes per second, just below the 1024 at which the unit
    // changes.
    QTest::newRow("just under a kilobyte per second") << qint64(2047) << qint64(2047) << qint64(2000) << 100
                                                      << QStringLiteral("Downloading: 00:00:00 at 1023.5 b/sec");
    // 1024 * 3661 bytes remain at 1024 bytes per second, which takes 3661 seconds: one hour, one
    // minute and one second. One part in 3662 is cut to 0 percent.
    QTest::newRow("one kilobyte per second, an hour and more left")
        << qint64(1024) << qint64(1024 + 1024 * 3661) << qint64(1000) << 0
        << QStringLiteral("Downloading: 01:01:01 at 1.0 Kb/s");
    QTest::newRow("one megabyte per second") << qint64(1048576) << qint64(3 * 1048576) << qint64(1000) << 33
                                             << QStringLiteral("Downloading: 00:00:02 at 1.0 Mb/s");
    QTest::newRow("half a megabyte per second") << qint64(524288) << qint64(1048576) << qint64(1000) << 50
                                                << QStringLiteral("Downloading: 00:00:01 at 512.0 Kb/s");
    // 199 of 200 is 99.5 percent and must show as 99, so 100 does not appear while a byte is still
    // to come.
    QTest::newRow("percent is cut, not rounded") << qint64(199) << qint64(200) << qint64(1000) << 99
                                                 << QStringLiteral("Downloading: 00:00:00 at 199.0 b/sec");
    // At a rate of zero no remaining time can be computed, so the text is the bare rate.
    QTest::newRow("nothing read yet") << qint64(0) << qint64(500) << qint64(10) << 0 << QStringLiteral("0.0 b/sec");
    // 600 of 500 would be 120 percent and is capped at 100. The remainder would be negative, so
    // the time is left out.
    QTest::newRow("more read than announced") << qint64(600) << qint64(500) << qint64(1000) << 100
                                              << QStringLiteral("600.0 b/sec");
    // Zero milliseconds count as one: 10 bytes in 1 ms are 10000 bytes per second, or 9.8 Kb/s,
    // and the remaining 1000 bytes take a tenth of a second, shown as zero.
    QTest::newRow("no time elapsed yet") << qint64(10) << qint64(1010) << qint64(0) << 0
                                         << QStringLiteral("Downloading: 00:00:00 at 9.8 Kb/s");
    // An unknown total gives an empty text. The 100 in this row is not compared, because
    // progressTexts() checks the percentage only for totals of zero or more.
    QTest::newRow("unknown total") << qint64(10) << qint64(-1) << qint64(1000) << 100 << QString();
}

// Both functions are called without an object and get the elapsed time as an argument, so the
// expected texts do not depend on a real clock.
void TstTqbDownloader::progressTexts()
{
    QFETCH(qint64, bytesRead);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QCOMPARE(TqbDownloader::progressText(bytesRead, total, elapsedMs), text);
    if (total >= 0)
        QCOMPARE(TqbDownloader::progressPercent(bytesRead, total), percent);
}

// Supplies main() with an application object, which the network code and its timers need. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TstTqbDownloader)
#include "tst_tqbdownloader.moc"
