// The updater download dialog against a real FTP server on loopback, and its unpacking of real zip archives.
#include "agent/tqcglobal.h"
#include "shell/tqcupdatedlg.h"
#include "shell/tqcupdateitem.h"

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

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Every file below the folder, by its path relative to it.
Files filesBelow(const QString &folder)
{
    Files files;
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            const Files inner = filesBelow(entry.absoluteFilePath());
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                files.insert(entry.fileName() + QLatin1Char('/') + it.key(), it.value());
        } else if (!entry.isSymLink()) {
            files.insert(entry.fileName(), readFile(entry.absoluteFilePath()));
        }
    }
    return files;
}

} // namespace

class TstTqcUpdateDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void extractArchive_data();
    void extractArchive();
    void extractRefusesLinksOut_data();
    void extractRefusesLinksOut();
    void extractOtherInput();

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

void TstTqcUpdateDlg::extractArchive_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("unpacked");
    QTest::addColumn<Files>("files");   // what the target folder holds afterwards

    using W = ZipArchiveWriter;
    const QByteArray big = randomBytes(70000);
    QTest::newRow("folders and files, large and empty, UTF-8 names")
        << Entries{W::folder("upd/"), W::folder("upd/sub/"), W::file("upd/a.txt", "alpha"),
                   W::file("upd/sub/big.bin", big), W::file("upd/empty.txt", QByteArray()),
                   W::folder(QStringLiteral("upd/caf\u00e9/")), W::file(QStringLiteral("upd/caf\u00e9/\u00fc.txt"), "u")}
        << true
        << Files{{"upd/a.txt", "alpha"}, {"upd/sub/big.bin", big}, {"upd/empty.txt", QByteArray()},
                 {QStringLiteral("upd/caf\u00e9/\u00fc.txt"), "u"}};
    QTest::newRow("dot components that stay inside")
        << Entries{W::folder("upd/"), W::file("upd/./gone/../a.txt", "alpha")} << true
        << Files{{"upd/a.txt", "alpha"}};
    QTest::newRow("parent of the target") << Entries{W::file("../evil.txt", "x")} << false << Files{};
    QTest::newRow("climbs out from a folder")
        << Entries{W::folder("upd/"), W::file("upd/../../evil.txt", "x")} << false << Files{};
    QTest::newRow("backslash climbs out") << Entries{W::file("..\\evil.txt", "x")} << false << Files{};
    QTest::newRow("absolute name") << Entries{W::file("/evil.txt", "x")} << false << Files{};
    QTest::newRow("drive prefix") << Entries{W::file("C:evil.txt", "x")} << false << Files{};
    QTest::newRow("folder that climbs out") << Entries{W::folder("../evilfolder/")} << false << Files{};
    QTest::newRow("file without its folder entry") << Entries{W::file("upd/a.txt", "alpha")} << false << Files{};
    QTest::newRow("refusal after entries already written")
        << Entries{W::folder("upd/"), W::file("upd/a.txt", "alpha"), W::file("upd/../../evil.txt", "x"),
                   W::file("upd/b.txt", "beta")}
        << false << Files{{"upd/a.txt", "alpha"}};
}

void TstTqcUpdateDlg::extractArchive()
{
    QFETCH(Entries, entries);
    QFETCH(bool, unpacked);
    QFETCH(Files, files);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    const QString archive = base.filePath(QStringLiteral("upd.zip"));
    QString error;
    QVERIFY2(ZipArchiveWriter::write(archive, entries, &error), qPrintable(error));

    QCOMPARE(TqcUpdateDlg::extractZipArchive(target, archive), unpacked);
    QCOMPARE(filesBelow(target), files);
    // Nothing lands beside the target folder.
    QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("target"), QStringLiteral("upd.zip")}));
}

void TstTqcUpdateDlg::extractRefusesLinksOut_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("linkTarget");   // relative to the test's base folder
    QTest::addColumn<Entries>("entries");

    using W = ZipArchiveWriter;
    QTest::newRow("file through a folder link") << QStringLiteral("link") << QStringLiteral("outside")
                                                << Entries{W::file("link/x.txt", "x")};
    QTest::newRow("folder through a folder link") << QStringLiteral("link") << QStringLiteral("outside")
                                                  << Entries{W::folder("link/sub/")};
    QTest::newRow("file over a dangling link") << QStringLiteral("dangling.txt") << QStringLiteral("outside/new.txt")
                                               << Entries{W::file("dangling.txt", "x")};
}

void TstTqcUpdateDlg::extractRefusesLinksOut()
{
    QFETCH(QString, linkName);
    QFETCH(QString, linkTarget);
    QFETCH(Entries, entries);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("outside"))));
    QVERIFY(QFile::link(base.filePath(linkTarget), target + QLatin1Char('/') + linkName));
    const QString archive = base.filePath(QStringLiteral("upd.zip"));
    QString error;
    QVERIFY2(ZipArchiveWriter::write(archive, entries, &error), qPrintable(error));

    QVERIFY(!TqcUpdateDlg::extractZipArchive(target, archive));
    QCOMPARE(QDir(base.filePath(QStringLiteral("outside"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TstTqcUpdateDlg::extractOtherInput()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    const QString notZip = base.filePath(QStringLiteral("plain.zip"));
    QVERIFY(writeFile(notZip, "this is no archive at all"));
    QVERIFY(!TqcUpdateDlg::extractZipArchive(target, notZip));
    QVERIFY(!TqcUpdateDlg::extractZipArchive(target, base.filePath(QStringLiteral("missing.zip"))));
    // A cut archive: the central directory is gone.
    const QString whole = base.filePath(QStringLiteral("whole.zip"));
    QVERIFY(ZipArchiveWriter::write(whole, {ZipArchiveWriter::file("a.bin", randomBytes(5000))}));
    const QString cut = base.filePath(QStringLiteral("cut.zip"));
    QVERIFY(writeFile(cut, readFile(whole).left(3000)));
    QVERIFY(!TqcUpdateDlg::extractZipArchive(target, cut));
    QCOMPARE(filesBelow(target), Files());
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

    using W = ZipArchiveWriter;
    QTemporaryDir scratch;
    const auto zipped = [&scratch](const Entries &entries) {
        const QString path = scratch.filePath(QStringLiteral("a.zip"));
        ZipArchiveWriter::write(path, entries);
        return readFile(path);
    };
    const QByteArray updater = zipped({W::folder("tqbupd_228/"), W::file("tqbupd_228/tqbupdater.exe", "MZ-updater"),
                                       W::file("tqbupd_228/readme.txt", "read me")});
    const QString right = QStringLiteral("right");

    // The unpack folder is the name less its last five characters: "tqbupd_2283.zip" unpacks to "tqbupd_228".
    QTest::newRow("verified and unpacked") << "tqbupd_2283.zip" << updater << right << kPassword << QString()
                                           << "Uncompressed" << 1;
    QTest::newRow("upper-case checksum never matches")
        << "tqbupd_2283.zip" << updater << sha256Hex(updater).toUpper() << kPassword << "Download"
        << "Failed: Attemp 3 to download updater" << 3;
    QTest::newRow("refused login") << "tqbupd_2283.zip" << updater << right << "wrong" << "Network" << "Network" << 0;
    QTest::newRow("not on the server") << "tqbupd_2283.zip" << QByteArray() << right << kPassword << "Network"
                                       << "Network" << 0;
    QTest::newRow("not an archive") << "tqbupd_2283.zip" << QByteArray("no zip") << right << kPassword
                                    << "Uncompress" << "Error uncompressing updater" << 1;
    QTest::newRow("archive climbing out") << "tqbupd_2283.zip" << zipped({W::file("../evil.txt", "x")}) << right
                                          << kPassword << "Uncompress" << "Error uncompressing updater" << 1;
    // Five characters or fewer leave no folder of the archive's own: the temporary folder itself would be
    // recorded, and later removed.
    QTest::newRow("name leaves no unpack folder") << "a.zip" << updater << right << kPassword << "Uncompress"
                                                  << "Error uncompressing updater" << 1;
    QTest::newRow("name with a folder part") << "../tqbupd_2283.zip" << updater << right << kPassword
                                             << "Unable to open file" << "Unable to open file" << 0;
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

    // Each row serves under a folder of its own, so that the transfer log counts only its own fetches.
    const QString folder = QStringLiteral("row%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(QDir(m_served).mkpath(folder));
    if (!served.isEmpty() && !fileName.contains(QLatin1Char('/')))
        QVERIFY(writeFile(m_served + QLatin1Char('/') + folder + QLatin1Char('/') + fileName, served));
    const QStringList before = m_ftp.retrievedPaths();

    TqcUpdateItem item;
    item.setHost(QStringLiteral("127.0.0.1"));
    item.setPort(m_ftp.port());
    item.setUser(kUser);
    item.setPassword(password);
    item.setFolder(folder);
    item.setFile(fileName);
    item.setChecksum(checksum == QLatin1String("right") ? sha256Hex(served) : checksum);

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

    const QString unpackFolder = m_global->tempDir() + QStringLiteral("tqbupd_228");
    if (error.isEmpty()) {
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Source")).toString(), unpackFolder);
        QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2282u);
        QCOMPARE(filesBelow(unpackFolder),
                 Files({{"tqbupdater.exe", "MZ-updater"}, {"readme.txt", "read me"}}));
        // The archive stays beside its folder.
        QCOMPARE(readFile(m_global->tempDir() + fileName), served);
    } else {
        QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Source")));
        QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
    }
    if (error == QLatin1String("Network"))
        QVERIFY(!QFile::exists(m_global->tempDir() + fileName));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("tqbupd_2283.zip"))));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("evil.txt"))));
    TqcGlobal::removeDirRecursive(unpackFolder);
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
