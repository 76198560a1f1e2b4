// The updater's FTP downloader against a real FTP server on loopback.
#include "agent/tqcglobal.h"
#include "shell/tqbdownloader.h"

#include "tests/support/testfiles.h"
#include "tests/support/testftpserver.h"

#include <QDir>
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
const QString kPassword = QStringLiteral("s3cr3t:/@pw");

} // namespace

class TstTqbDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void downloadsIntoTemporaryFolder_data();
    void downloadsIntoTemporaryFolder();
    void failures_data();
    void failures();
    void nameThatIsNotAPlainFile_data();
    void nameThatIsNotAPlainFile();
    void unknownTotalReportsNothing();
    void progressTexts_data();
    void progressTexts();

private:
    QTemporaryDir m_root;
    QString m_served;    // the FTP server's folder
    QString m_temp;      // the program's temporary folder
    std::unique_ptr<TqcGlobal> m_global;
    TestFtpServer m_ftp;
    bool m_ftpReady = false;
};

void TstTqbDownloader::initTestCase()
{
    QVERIFY(m_root.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_served = m_root.filePath(QStringLiteral("served"));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    QVERIFY(QDir().mkpath(m_temp));
    // The program's temporary folder is read from TMPDIR when its object is made.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-downloader-none"));
    QCOMPARE(m_global->tempDir(), QDir::toNativeSeparators(m_temp + QLatin1Char('/')));

    QString why;
    if (TestFtpServer::available(&why)) {
        QVERIFY2(m_ftp.start(m_served, kUser, kPassword), qPrintable(m_ftp.errorText()));
        m_ftpReady = true;
    }
}

void TstTqbDownloader::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
}

void TstTqbDownloader::downloadsIntoTemporaryFolder_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("stale");   // what the local file held before

    QTest::newRow("empty file") << 0 << QByteArray();
    QTest::newRow("one byte") << 1 << QByteArray();
    QTest::newRow("many chunks over a longer stale file") << 700 * 1024 << QByteArray(900 * 1024, 'x');
}

void TstTqbDownloader::downloadsIntoTemporaryFolder()
{
    PELORIN_REQUIRE_FTP();
    QFETCH(int, size);
    QFETCH(QByteArray, stale);
    const QString name = QStringLiteral("tqbupd_%1.zip").arg(size);
    const QByteArray content = TestFiles::randomBytes(size);
    QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/") + name, content));
    if (!stale.isEmpty())
        QVERIFY(TestFiles::write(m_temp + QLatin1Char('/') + name, stale));

    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QString::number(m_ftp.port()),
                             kUser, kPassword);
    QSignalSpy done(&downloader, &TqbDownloader::OnDownloadDone);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QSignalSpy status(&downloader, &TqbDownloader::OnDownloadStatus);
    QVERIFY(downloader.startDownload(name));
    QCOMPARE(downloader.url().path(), QStringLiteral("/COMMON/") + name);

    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count(), 1, 30000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.at(0).at(0).toString(), name);
    QCOMPARE(TestFiles::read(m_temp + QLatin1Char('/') + name), content);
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
}

void TstTqbDownloader::failures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remoteExists");
    QTest::addColumn<bool>("serverUp");

    QTest::newRow("refused login") << QStringLiteral("wrong") << true << true;
    QTest::newRow("no such remote file") << kPassword << false << true;
    QTest::newRow("no server on the port") << kPassword << true << false;
}

void TstTqbDownloader::failures()
{
    PELORIN_REQUIRE_FTP();
    QFETCH(QString, password);
    QFETCH(bool, remoteExists);
    QFETCH(bool, serverUp);
    const QString name = QStringLiteral("failing_%1.zip").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '_');
    if (remoteExists)
        QVERIFY(TestFiles::write(m_served + QStringLiteral("/COMMON/") + name, TestFiles::randomBytes(4096)));

    quint16 port = m_ftp.port();
    if (!serverUp) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QString::number(port), kUser,
                             password);
    QSignalSpy done(&downloader, &TqbDownloader::OnDownloadDone);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QVERIFY(downloader.startDownload(name));
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count(), 1, 30000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Network"));
    // The partial file goes with the failure.
    QVERIFY(!QFile::exists(m_temp + QLatin1Char('/') + name));
}

void TstTqbDownloader::nameThatIsNotAPlainFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("climbs out") << QStringLiteral("../escaped.zip");
    QTest::newRow("folder part") << QStringLiteral("sub/escaped.zip");
    QTest::newRow("backslash folder part") << QStringLiteral("..\\escaped.zip");
    QTest::newRow("parent itself") << QStringLiteral("..");
    QTest::newRow("empty") << QString();
    QTest::newRow("a folder holds the name") << QStringLiteral("occupied.zip");
}

void TstTqbDownloader::nameThatIsNotAPlainFile()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_temp).mkpath(QStringLiteral("sub")));
    QVERIFY(QDir(m_temp).mkpath(QStringLiteral("occupied.zip")));

    TqbDownloader downloader(QStringLiteral("COMMON"), QStringLiteral("127.0.0.1"), QStringLiteral("21"), kUser,
                             kPassword);
    QSignalSpy failed(&downloader, &TqbDownloader::OnDownloadError);
    QVERIFY(!downloader.startDownload(name));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Unable to open file"));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("escaped.zip"))));
    QVERIFY(!QFile::exists(m_temp + QStringLiteral("/sub/escaped.zip")));
    QVERIFY(QFileInfo(m_temp + QStringLiteral("/occupied.zip")).isDir());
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
    downloader.OnDownloadProgress(4096, -1);
    QCOMPARE(status.count(), 0);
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

    QTest::newRow("just under a kilobyte per second") << qint64(2047) << qint64(2047) << qint64(2000) << 100
                                                      << QStringLiteral("Downloading: 00:00:00 at 1023.5 b/sec");
    QTest::newRow("one kilobyte per second, an hour and more left")
        << qint64(1024) << qint64(1024 + 1024 * 3661) << qint64(1000) << 0
        << QStringLiteral("Downloading: 01:01:01 at 1.0 Kb/s");
    QTest::newRow("one megabyte per second") << qint64(1048576) << qint64(3 * 1048576) << qint64(1000) << 33
                                             << QStringLiteral("Downloading: 00:00:02 at 1.0 Mb/s");
    QTest::newRow("half a megabyte per second") << qint64(524288) << qint64(1048576) << qint64(1000) << 50
                                                << QStringLiteral("Downloading: 00:00:01 at 512.0 Kb/s");
    QTest::newRow("percent is cut, not rounded") << qint64(199) << qint64(200) << qint64(1000) << 99
                                                 << QStringLiteral("Downloading: 00:00:00 at 199.0 b/sec");
    QTest::newRow("nothing read yet") << qint64(0) << qint64(500) << qint64(10) << 0 << QStringLiteral("0.0 b/sec");
    QTest::newRow("more read than announced") << qint64(600) << qint64(500) << qint64(1000) << 100
                                              << QStringLiteral("600.0 b/sec");
    QTest::newRow("no time elapsed yet") << qint64(10) << qint64(1010) << qint64(0) << 0
                                         << QStringLiteral("Downloading: 00:00:00 at 9.8 Kb/s");
    QTest::newRow("unknown total") << qint64(10) << qint64(-1) << qint64(1000) << 100 << QString();
}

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

QTEST_MAIN(TstTqbDownloader)
#include "tst_tqbdownloader.moc"
