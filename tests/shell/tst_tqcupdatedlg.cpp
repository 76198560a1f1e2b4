// The updater download dialog against a real FTP server on loopback, with real zip archives.
#include "agent/tqcglobal.h"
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

#include <memory>

using Entries = QList<ZipArchiveWriter::Entry>;
using Files = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Files)

namespace {

const QString kUser = QStringLiteral("upd");
const QString kPassword = QStringLiteral("pw-4711");

} // namespace

class TstTqcUpdateDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadRun_data();
    void downloadRun();
    void escapeRejects();

private:
    QTemporaryDir m_root;
    QString m_served;
    QString m_temp;
    std::unique_ptr<TqcGlobal> m_global;
    TestFtpServer m_ftp;
};

void TstTqcUpdateDlg::initTestCase()
{
    qRegisterMetaType<Entries>();
    qRegisterMetaType<Files>();
    QVERIFY(m_root.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_served = m_root.filePath(QStringLiteral("served"));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    QVERIFY(QDir().mkpath(m_temp));
    // The program's temporary folder is read from TMPDIR when its object is made.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-updatedlg-none"));
    QCOMPARE(m_global->tempDir(), QDir::toNativeSeparators(m_temp + QLatin1Char('/')));
    if (TestFtpServer::available())
        QVERIFY2(m_ftp.start(m_served, kUser, kPassword), qPrintable(m_ftp.errorText()));
}

void TstTqcUpdateDlg::init()
{
    QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
    settings.clear();
    settings.sync();
}

void TstTqcUpdateDlg::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
}

void TstTqcUpdateDlg::downloadRun_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("served");      // empty: no such file on the server
    QTest::addColumn<QString>("checksum");       // "right": the served file's
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");          // empty: success
    QTest::addColumn<QString>("status");         // the status line at the end
    QTest::addColumn<int>("transfers");
    QTest::addColumn<QString>("updaterFolder");  // on success: where the updater lies in the unpack folder

    using W = ZipArchiveWriter;
    QTemporaryDir scratch;
    const auto zipped = [&scratch](const Entries &entries) {
        const QString path = scratch.filePath(QStringLiteral("a.zip"));
        ZipArchiveWriter::write(path, entries);
        return TestFiles::read(path);
    };
    const QByteArray updater = zipped({W::folder("tqbupd_228/"), W::file("tqbupd_228/tqbupdater.exe", "MZ-updater"),
                                       W::file("tqbupd_228/readme.txt", "read me")});
    const QString right = QStringLiteral("right");
    const QString inner = QStringLiteral("tqbupd_228");

    // The archive brings its updater in a folder named as the archive less its last five characters:
    // "tqbupd_2283.zip" holds "tqbupd_228/".
    QTest::newRow("verified and unpacked") << "tqbupd_2283.zip" << updater << right << kPassword << QString()
                                           << "Uncompressed" << 1 << inner;
    QTest::newRow("upper-case checksum is the same checksum")
        << "tqbupd_2283.zip" << updater << TestFiles::sha256Hex(updater).toUpper() << kPassword << QString() << "Uncompressed"
        << 1 << inner;
    QTest::newRow("checksum that differs") << "tqbupd_2283.zip" << updater << QString(64, QLatin1Char('a'))
                                           << kPassword << "Download" << "Failed: Attemp 3 to download updater" << 3
                                           << QString();
    QTest::newRow("empty checksum") << "tqbupd_2283.zip" << updater << QString() << kPassword << "Download"
                                    << "Failed: Attemp 3 to download updater" << 3 << QString();
    QTest::newRow("refused login") << "tqbupd_2283.zip" << updater << right << "wrong" << "Network" << "Network" << 0
                                   << QString();
    QTest::newRow("not on the server") << "tqbupd_2283.zip" << QByteArray() << right << kPassword << "Network"
                                       << "Network" << 0 << QString();
    QTest::newRow("not an archive") << "tqbupd_2283.zip" << QByteArray("no zip") << right << kPassword
                                    << "Uncompress" << "Error uncompressing updater" << 1 << QString();
    QTest::newRow("archive climbing out") << "tqbupd_2283.zip" << zipped({W::file("../evil.txt", "x")}) << right
                                          << kPassword << "Uncompress" << "Error uncompressing updater" << 1
                                          << QString();
    QTest::newRow("archive with an absolute entry")
        << "tqbupd_2283.zip" << zipped({W::file(m_root.filePath(QStringLiteral("evil.txt")), "x")}) << right
        << kPassword << "Uncompress" << "Error uncompressing updater" << 1 << QString();
    // Five characters leave no folder name: the unpack folder itself holds what the archive brings, and the
    // temporary folder is never what is recorded.
    QTest::newRow("name of five characters") << "a.zip" << updater << right << kPassword << QString()
                                             << "Uncompressed" << 1 << QString();
    QTest::newRow("name with a folder part") << "../tqbupd_2283.zip" << updater << right << kPassword
                                             << "Unable to open file" << "Unable to open file" << 0 << QString();
}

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

    // Each row serves under a folder of its own, so that the transfer log counts only its own fetches.
    const QString folder = QStringLiteral("row%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(QDir(m_served).mkpath(folder));
    if (!served.isEmpty() && !fileName.contains(QLatin1Char('/')))
        QVERIFY(TestFiles::write(m_served + QLatin1Char('/') + folder + QLatin1Char('/') + fileName, served));
    const QStringList before = m_ftp.retrievedPaths();
    const QStringList tempBefore = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    TqcUpdateItem item;
    item.setHost(QStringLiteral("127.0.0.1"));
    item.setPort(m_ftp.port());
    item.setUser(kUser);
    item.setPassword(password);
    item.setFolder(folder);
    item.setFile(fileName);
    item.setChecksum(checksum == QLatin1String("right") ? TestFiles::sha256Hex(served) : checksum);

    TqcUpdateDlg dialog(&item);
    // The dialog ends itself; this only keeps a broken run from hanging the test.
    QTimer::singleShot(60000, &dialog, &QDialog::reject);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QCOMPARE(dialog.success(), error.isEmpty());
    QCOMPARE(dialog.errorText(), error);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbl_Status"))->text(), status);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("btn_Accept"))->isEnabled());
    QTRY_COMPARE(m_ftp.retrievedPaths().mid(before.size()).count(QLatin1Char('/') + folder + QLatin1Char('/') + fileName),
                 transfers);

    // What the run left in the temporary folder beside what was there.
    QStringList added = QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : tempBefore)
        added.removeAll(name);
    if (error.isEmpty()) {
        // The archive, and a new folder of its own that holds what the archive brought.
        const QString unpackFolder = TqcGlobal::settingsValue(QStringLiteral("Update/Folder")).toString();
        QVERIFY(TqcUpdateFiles::isFolderStrictlyUnder(unpackFolder, m_global->tempDir()));
        QCOMPARE(QFileInfo(unpackFolder).absolutePath(), QFileInfo(m_temp).absoluteFilePath());
        added.removeAll(fileName);
        QCOMPARE(added, QStringList{QFileInfo(unpackFolder).fileName()});
        const QString source = updaterFolder.isEmpty() ? unpackFolder : unpackFolder + QLatin1Char('/') + updaterFolder;
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Source")).toString(), source);
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2282u);
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/MajorVersion")).toUInt(), 228u);
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/MinorVersion")).toUInt(), 2u);
        const Files brought{{"tqbupdater.exe", "MZ-updater"}, {"readme.txt", "read me"}};
        if (updaterFolder.isEmpty()) {
            QCOMPARE(TestFiles::below(unpackFolder), Files({{"tqbupd_228/tqbupdater.exe", "MZ-updater"},
                                                      {"tqbupd_228/readme.txt", "read me"}}));
            QCOMPARE(dialog.updaterChecksum(), QString());
        } else {
            QCOMPARE(TestFiles::below(source), brought);
            QCOMPARE(dialog.updaterChecksum(), TestFiles::sha256Hex("MZ-updater"));
        }
        // The archive stays beside its folder.
        QCOMPARE(TestFiles::read(m_global->tempDir() + fileName), served);
        TqcGlobal::removeDirRecursive(unpackFolder);
    } else {
        QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Source")));
        QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Folder")));
        QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
        QCOMPARE(dialog.updaterChecksum(), QString());
        // A failed unpacking takes its folder with it; only a downloaded archive may stay.
        added.removeAll(fileName);
        QCOMPARE(added, QStringList());
    }
    if (error == QLatin1String("Network"))
        QVERIFY(!QFile::exists(m_global->tempDir() + fileName));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("tqbupd_2283.zip"))));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("evil.txt"))));
}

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
    QVERIFY(!accept->isEnabled());

    QTimer::singleShot(50, &dialog, [&dialog]() { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(dialog.success());
    QCOMPARE(dialog.errorText(), QString());
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
}

QTEST_MAIN(TstTqcUpdateDlg)
#include "tst_tqcupdatedlg.moc"
