// The updater download dialog against a real FTP server on loopback, with real zip archives.
#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "shell/tqcupdatedlg.h"
#include "shell/tqcupdateitem.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include "tests/support/testfiles.h"
#include "tests/support/testftpserver.h"
#include "tests/support/ziparchivewriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

using Entries = QList<ZipArchiveWriter::Entry>;
using Files = QMap<QString, QByteArray>;
// The macro takes a single argument, so a type with a comma in it, like the map of names to
// contents, can only go in through its alias.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Files)

namespace {

// The one account the loopback server is started with. A row that gives another password still
// reaches the server and is turned away at login.
const QString kUser = QStringLiteral("upd");
const QString kPassword = QStringLiteral("pw-4711");

// A candidate on the loopback FTP server.
void offer(TqcUpdateItem &item, quint16 port, const QString &folder, const QString &file, const QString &password,
           const QString &checksum)
{
    item.setHost(QStringLiteral("127.0.0.1"));
    item.setPort(port);
    item.setUser(kUser);
    item.setPassword(password);
    item.setFolder(folder);
    // The name is not checked here, so a row can offer "../tqbupd_2283.zip" and see what the
    // dialog makes of it.
    item.setFile(file);
    item.setChecksum(checksum);
}

} // namespace

// Runs the dialog as its caller would: an item names host, account, file and checksum, exec() runs
// to its end, and the outcome is read from success(), errorText(), the status label, the settings
// and the disk. The server, its log and the temporary folder are shared by the tests, so each
// download row first notes what is there and judges only what it added.
class TstTqcUpdateDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadRun_data();
    void downloadRun();
    void unpacksWhatWasVerified();
    void escapeRejects();

private:
    // Declared first and so destroyed last: the served files, the temporary folder and the
    // settings file lie in it while the other members are still there.
    QTemporaryDir m_root;
    QString m_served;
    QString m_temp;
    std::unique_ptr<TqcGlobal> m_global;
    TestFtpServer m_ftp;
};

// The order counts: the settings path and TMPDIR are redirected first, then the program object is
// made, and the server starts once the folder it serves exists.
void TstTqcUpdateDlg::initTestCase()
{
    qRegisterMetaType<Entries>();
    qRegisterMetaType<Files>();
    QVERIFY(m_root.isValid());
    // Where native settings are files, this moves the user's settings under the test's own folder,
    // so that clearing them in init() does not touch real ones. It has to come before a settings
    // object is made, as objects that exist keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_served = m_root.filePath(QStringLiteral("served"));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    QVERIFY(QDir().mkpath(m_temp));
    // The program's temporary folder is read from TMPDIR when its object is made.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-updatedlg-none"));
    // The folder comes back with a separator at its end. The checks further down rely on it when
    // they append a file name directly.
    QCOMPARE(m_global->files().tempDir(), QDir::toNativeSeparators(m_temp + QLatin1Char('/')));
    // Without FTP support the set-up still passes, as escapeRejects() needs no server.
    if (TestFtpServer::available())
        QVERIFY2(m_ftp.start(m_served, kUser, kPassword), qPrintable(m_ftp.errorText()));
}

// Called before each test function and also before each data row. A bound set by one row, or an
// "Update/" key recorded by a successful one, would otherwise decide the next.
void TstTqcUpdateDlg::init()
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    settings.clear();
    settings.sync();
}

void TstTqcUpdateDlg::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
}

// The rows follow a run from one end to the other: login, fetch, checksum, unpacking and the two
// size bounds. Each states the error text, the status line and the number of transfers, which
// together show at which step the run ended and whether it tried again.
void TstTqcUpdateDlg::downloadRun_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("served");      // empty: no such file on the server
    QTest::addColumn<QString>("checksum");       // "right": the served file's
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");          // empty: success
    QTest::addColumn<QString>("status");         // the status line at the end
    QTest::addColumn<int>("transfers");          // -1: one or none, as the abort meets the transfer
    QTest::addColumn<QString>("updaterFolder");  // on success: where the updater lies in the unpack folder
    QTest::addColumn<qint64>("maxDownload");     // the settings' bounds; 0: none
    QTest::addColumn<qint64>("maxUnpacked");

    using W = ZipArchiveWriter;
    QTemporaryDir scratch;
    // Writes an archive, reads it back and returns its bytes. Calls share one path, each replacing
    // the last archive, which works because the rows keep bytes and not paths; the scratch folder
    // is gone before a row runs.
    const auto zipped = [&scratch](const Entries &entries) {
        const QString path = scratch.filePath(QStringLiteral("a.zip"));
        ZipArchiveWriter::write(path, entries);
        return TestFiles::read(path);
    };
    // The contents come to 10 + 7 = 17 bytes: "MZ-updater" and "read me". The folder entry adds
    // nothing. The rows on the unpacked size count on this sum.
    const QByteArray updater = zipped({W::folder("tqbupd_228/"), W::file("tqbupd_228/tqbupdater.exe", "MZ-updater"),
                                       W::file("tqbupd_228/readme.txt", "read me")});
    const QString right = QStringLiteral("right");
    const QString inner = QStringLiteral("tqbupd_228");

    // The archive brings its updater in a folder named as the archive less its last five characters:
    // "tqbupd_2283.zip" holds "tqbupd_228/".
    QTest::newRow("verified and unpacked") << "tqbupd_2283.zip" << updater << right << kPassword << QString()
                                           << "Uncompressed" << 1 << inner << qint64(0) << qint64(0);
    QTest::newRow("upper-case checksum is the same checksum")
        << "tqbupd_2283.zip" << updater << TestFiles::sha256Hex(updater).toUpper() << kPassword << QString() << "Uncompressed"
        << 1 << inner << qint64(0) << qint64(0);
    // It has the length of a SHA-256 in hex but the wrong value. A mismatch makes the dialog fetch
    // again, up to three times, hence 3 transfers and the attempt number in the status.
    QTest::newRow("checksum that differs") << "tqbupd_2283.zip" << updater << QString(64, QLatin1Char('a'))
                                           << kPassword << "Download" << "Failed: Attemp 3 to download updater" << 3
                                           << QString() << qint64(0) << qint64(0);
    // An empty checksum does not mean "unchecked": it is handled as a mismatch and costs the same
    // three transfers.
    QTest::newRow("empty checksum") << "tqbupd_2283.zip" << updater << QString() << kPassword << "Download"
                                    << "Failed: Attemp 3 to download updater" << 3 << QString() << qint64(0) << qint64(0);
    QTest::newRow("refused login") << "tqbupd_2283.zip" << updater << right << "wrong" << "Network" << "Network" << 0
                                   << QString() << qint64(0) << qint64(0);
    // No bytes, so downloadRun() puts no file on the server. The folder is there, the fetch fails,
    // and the log shows no transfer.
    QTest::newRow("not on the server") << "tqbupd_2283.zip" << QByteArray() << right << kPassword << "Network"
                                       << "Network" << 0 << QString() << qint64(0) << qint64(0);
    // The checksum fits these bytes, so the run gets past the check and fails in unpacking. One
    // transfer shows that only a checksum mismatch leads to another attempt.
    QTest::newRow("not an archive") << "tqbupd_2283.zip" << QByteArray("no zip") << right << kPassword
                                    << "Uncompress" << "Error uncompressing updater" << 1 << QString() << qint64(0) << qint64(0);
    QTest::newRow("archive climbing out") << "tqbupd_2283.zip" << zipped({W::file("../evil.txt", "x")}) << right
                                          << kPassword << "Uncompress" << "Error uncompressing updater" << 1
                                          << QString() << qint64(0) << qint64(0);
    // The entry names a path in the test's own root folder. Were it ever written, it would land
    // where the last check of downloadRun() looks for it.
    QTest::newRow("archive with an absolute entry")
        << "tqbupd_2283.zip" << zipped({W::file(m_root.filePath(QStringLiteral("evil.txt")), "x")}) << right
        << kPassword << "Uncompress" << "Error uncompressing updater" << 1 << QString() << qint64(0) << qint64(0);
    // Five characters leave no folder name: the unpack folder itself holds what the archive brings, and the
    // temporary folder is never what is recorded.
    QTest::newRow("name of five characters") << "a.zip" << updater << right << kPassword << QString()
                                             << "Uncompressed" << 1 << QString() << qint64(0) << qint64(0);
    // Refused for its name before anything is fetched, hence 0 transfers, although the checksum
    // and the password are right.
    QTest::newRow("name with a folder part") << "../tqbupd_2283.zip" << updater << right << kPassword
                                             << "Unable to open file" << "Unable to open file" << 0 << QString() << qint64(0) << qint64(0);
    // The bounds of the settings: the download, and what the archive brings unpacked (17 bytes here).
    QTest::newRow("download larger than it may be")
        << "tqbupd_2283.zip" << updater << right << kPassword << "Download too large" << "Download too large" << -1
        << QString() << qint64(updater.size() - 1) << qint64(0);
    QTest::newRow("download just as large as it may be")
        << "tqbupd_2283.zip" << updater << right << kPassword << QString() << "Uncompressed" << 1 << inner
        << qint64(updater.size()) << qint64(0);
    // The bound of 16 is one byte below the 17 the archive brings. The archive itself is fetched
    // and verified first, so one transfer is logged; the next row allows exactly 17 and passes.
    QTest::newRow("unpacked larger than it may be")
        << "tqbupd_2283.zip" << updater << right << kPassword << "Uncompressed updater too large"
        << "Uncompressed updater too large" << 1 << QString() << qint64(0) << qint64(16);
    QTest::newRow("unpacked just as large as it may be")
        << "tqbupd_2283.zip" << updater << right << kPassword << QString() << "Uncompressed" << 1 << inner << qint64(0)
        << qint64(17);
}

// Serves the row's file, runs the dialog once and compares what it reports with what is on disk
// and in the settings. Both outcomes are checked for leftovers: success leaves one new folder and
// its record, failure leaves neither.
void TstTqcUpdateDlg::downloadRun()
{
    PELORIN_REQUIRE_FTP();
    QFETCH(QString, fileName);
    QFETCH(QByteArray, served);
    QFETCH(QString, checksum);
    QFETCH(QString, password);
    QFETCH(QString, error);
    QFETCH(QString, status);
    QFETCH(int, transfers);
    QFETCH(QString, updaterFolder);
    QFETCH(qint64, maxDownload);
    QFETCH(qint64, maxUnpacked);
    // A download past its bound is given up while it runs.
    if (error == QLatin1String("Download too large") && TestFtpServer::givenUpConnectionsLeak())
        QSKIP("Qt's FTP keeps part of a connection given up for good, which this build's leak checker reports");
    // Written only for rows that set a bound. With 0 the key stays absent, as init() has cleared
    // it, and the dialog runs on its own default.
    if (maxDownload > 0)
        TqcSettings::setSettingsValue(QStringLiteral("updatedb/maxdownloadbytes"), maxDownload);
    if (maxUnpacked > 0)
        TqcSettings::setSettingsValue(QStringLiteral("updatedb/maxunpackedbytes"), maxUnpacked);

    // Each row serves under a folder of its own, so that the transfer log counts only its own fetches.
    const QString folder = QStringLiteral("row%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(QDir(m_served).mkpath(folder));
    // A name with a folder part is not written: "../tqbupd_2283.zip" would land beside the row's
    // folder instead of in it.
    if (!served.isEmpty() && !fileName.contains(QLatin1Char('/')))
        QVERIFY(TestFiles::write(m_served + QLatin1Char('/') + folder + QLatin1Char('/') + fileName, served));
    // The server keeps one log for the whole program. Its length now marks where this row's
    // entries begin.
    const QStringList before = m_ftp.retrievedPaths();
    const QStringList tempBefore = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    TqcUpdateItem item;
    // "right" is replaced by the digest of the served bytes, which is why the table can leave it
    // open. Other values go through unchanged, the empty one included.
    offer(item, m_ftp.port(), folder, fileName, password,
          checksum == QLatin1String("right") ? TestFiles::sha256Hex(served) : checksum);

    TqcUpdateDlg dialog(&item);
    // The dialog ends itself; this only keeps a broken run from hanging the test.
    QTimer::singleShot(60000, &dialog, &QDialog::reject);
    // Failed runs are accepted too: the result says only that the dialog came to its own end, and
    // success() says how. The timer above rejects, so a run that hangs fails here.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QCOMPARE(dialog.success(), error.isEmpty());
    QCOMPARE(dialog.errorText(), error);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbl_Status"))->text(), status);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("btn_Accept"))->isEnabled());
    // Counts this row's path, such as "/row17/tqbupd_2283.zip", among the log entries added since
    // the mark.
    const auto fetched = [&]() {
        return m_ftp.retrievedPaths().mid(before.size()).count(QLatin1Char('/') + folder + QLatin1Char('/') + fileName);
    };
    // Polled, as the log may still be filling when the dialog has ended. Where the abort races the
    // transfer no exact number can be asked for, only that there was no second fetch.
    if (transfers >= 0)
        QTRY_COMPARE(fetched(), transfers);
    else
        QVERIFY(fetched() <= 1);

    // What the run left in the temporary folder beside what was there.
    QStringList added = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : tempBefore)
        added.removeAll(name);
    if (error.isEmpty()) {
        // The archive, and a new folder of its own that holds what the archive brought.
        const QString unpackFolder = TqcSettings::settingsValue(QStringLiteral("Update/Folder")).toString();
        QVERIFY(TqcUpdateFiles::isFolderStrictlyUnder(unpackFolder, m_global->files().tempDir()));
        // Strictly under would also allow a deeper folder; this asks for the temporary folder as
        // its direct parent.
        QCOMPARE(QFileInfo(unpackFolder).absolutePath(), QFileInfo(m_temp).absoluteFilePath());
        // Ours alone.
        QCOMPARE(QFile::permissions(unpackFolder) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                      | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::Permissions());
        QCOMPARE(added, QStringList{QFileInfo(unpackFolder).fileName()});
        // What the archive brought, and nothing else: the archive itself is gone.
        QCOMPARE(TestFiles::below(unpackFolder), Files({{"tqbupd_228/tqbupdater.exe", "MZ-updater"},
                                                        {"tqbupd_228/readme.txt", "read me"}}));
        // The recorded source is the folder named after the archive. For "a.zip" that name is
        // empty, and the source is the unpack folder itself.
        const QString source = updaterFolder.isEmpty() ? unpackFolder : unpackFolder + QLatin1Char('/') + updaterFolder;
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/Source")).toString(), source);
        // The version is 2282 although the archive is called "tqbupd_2283.zip", and the "a.zip"
        // row gets the same: these three values do not come from the file name.
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2282u);
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/MajorVersion")).toUInt(), 228u);
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("Update/MinorVersion")).toUInt(), 2u);
        const Files brought{{"tqbupdater.exe", "MZ-updater"}, {"readme.txt", "read me"}};
        // With "a.zip" the updater lies one level below the source, in "tqbupd_228/", and not in
        // it. The run still succeeds, but the updater's checksum stays empty.
        if (updaterFolder.isEmpty()) {
            QCOMPARE(dialog.updaterChecksum(), QString());
        } else {
            QCOMPARE(TestFiles::below(source), brought);
            QCOMPARE(dialog.updaterChecksum(), TestFiles::sha256Hex("MZ-updater"));
        }
        QVERIFY(!QFileInfo::exists(m_global->files().tempDir() + fileName));
        // A successful run leaves its folder in place, so the test has to take it away.
        TqcFiles::removeDirRecursive(unpackFolder);
    } else {
        // init() emptied the settings before this row, so a key found here could only come from
        // the failed run.
        QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Source")));
        QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Folder")));
        QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
        QCOMPARE(dialog.updaterChecksum(), QString());
        // A failed run takes its folder, and the archive in it, along.
        QCOMPARE(added, QStringList());
    }
    if (error == QLatin1String("Network"))
        QVERIFY(!QFile::exists(m_global->files().tempDir() + fileName));
    // Seen from the temporary folder, "../tqbupd_2283.zip" would be this path.
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("tqbupd_2283.zip"))));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("evil.txt"))));
}

// The archive is checked and unpacked through the one file the download wrote: a file put under its name after
// the check is never what is unpacked.
void TstTqcUpdateDlg::unpacksWhatWasVerified()
{
#ifndef PELORIN_TEST_SEAMS
    // The hook used below exists only in builds with the seams, so the body is left out of the
    // others altogether.
    QSKIP("needs the test seams (PELORIN_TEST_SEAMS)");
#else
    PELORIN_REQUIRE_FTP();
    using W = ZipArchiveWriter;
    const QString folder = QStringLiteral("swap%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(QDir(m_served).mkpath(folder));
    const QString name = QStringLiteral("tqbupd_2283.zip");
    const QString served = m_served + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    QVERIFY(W::write(served, {W::folder("tqbupd_228/"), W::file("tqbupd_228/tqbupdater.exe", "MZ-updater")}));
    const QString other = m_root.filePath(QStringLiteral("other.zip"));
    // The second archive differs twice, in the updater's content and by one more file, so
    // unpacking it would show in either comparison at the end.
    QVERIFY(W::write(other, {W::folder("tqbupd_228/"), W::file("tqbupd_228/tqbupdater.exe", "MZ-other"),
                             W::file("tqbupd_228/more.exe", "MZ-more")}));

    QString swappedAt;
    // The hook is static and captures locals by reference, so it must not outlive this function.
    // It is called between the check and the unpacking, and puts the other archive in place at
    // just that moment.
    TqcUpdateDlg::s_verifiedForTest = [&](const QString &path) {
        swappedAt = path;
        // Another file under the archive's name, as a rename over it puts one there.
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    };
    TqcUpdateItem item;
    offer(item, m_ftp.port(), folder, name, kPassword, TestFiles::sha256Hex(TestFiles::read(served)));
    TqcUpdateDlg dialog(&item);
    QTimer::singleShot(60000, &dialog, &QDialog::reject);
    // The result is kept and not compared at once: a failing comparison returns from the function,
    // and the hook would stay set with references to locals that are gone.
    const int result = dialog.exec();
    TqcUpdateDlg::s_verifiedForTest = nullptr;

    QCOMPARE(result, int(QDialog::Accepted));
    // Without this, a dialog that never called the hook would pass the checks below with nothing
    // swapped.
    QVERIFY(!swappedAt.isEmpty());
    QVERIFY2(dialog.success(), qPrintable(dialog.errorText()));
    const QString unpackFolder = TqcSettings::settingsValue(QStringLiteral("Update/Folder")).toString();
    // The archive lay directly in the unpack folder when the hook ran, the same folder that is
    // recorded afterwards.
    QCOMPARE(QFileInfo(swappedAt).absolutePath(), QFileInfo(unpackFolder).absoluteFilePath());
    QCOMPARE(TestFiles::below(unpackFolder), Files({{"tqbupd_228/tqbupdater.exe", "MZ-updater"}}));
    QCOMPARE(dialog.updaterChecksum(), TestFiles::sha256Hex("MZ-updater"));
    TqcFiles::removeDirRecursive(unpackFolder);
#endif
}

// Needs no server. The values before exec() are the dialog's starting state; afterwards the Escape
// key has to end it as rejected, with nothing recorded.
void TstTqcUpdateDlg::escapeRejects()
{
    TqcUpdateItem item;
    item.setHost(QStringLiteral("127.0.0.1"));
    item.setPort(9);
    item.setFolder(QStringLiteral("COMMON"));
    item.setFile(QStringLiteral("never.zip"));

    TqcUpdateDlg dialog(&item);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Software download"));
    QCOMPARE(dialog.size(), QSize(400, 180));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbl_Status"))->text(),
             QStringLiteral("About to download updater..."));
    QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("prg_Progress"))->value(), 0);
    QPushButton *accept = dialog.findChild<QPushButton *>(QStringLiteral("btn_Accept"));
    QCOMPARE(accept->text(), QStringLiteral("Ok"));
    // The button is enabled only later: downloadRun() finds it enabled at the end of good and
    // failed runs alike.
    QVERIFY(!accept->isEnabled());

    // The key is sent by a timer because exec() blocks: it fires inside the dialog's own event
    // loop, when the dialog is up and can take it.
    QTimer::singleShot(50, &dialog, [&dialog]() { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // success() is still true after a cancel, as no error was noted. A caller has to look at the
    // result of exec() as well before it uses the download.
    QVERIFY(dialog.success());
    QCOMPARE(dialog.errorText(), QString());
    QVERIFY(!TqcSettings::settingsContains(QStringLiteral("Update/Version")));
}

// The dialog has widgets, so the generated main() must make a full QApplication. The moc include
// after it is needed because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(TstTqcUpdateDlg)
#include "tst_tqcupdatedlg.moc"
