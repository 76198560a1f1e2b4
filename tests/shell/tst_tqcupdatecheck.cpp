// The update check against a real update database (MariaDB), the real keyring for its password and a real FTP
// server on loopback for the archive; message boxes are answered through their buttons.
#include "agent/tqccredentialstore.h"
#include "agent/tqcglobal.h"
#include "shell/tqcelevatedstart.h"
#include "shell/tqcupdatecheck.h"

#include "tests/support/recordwriter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testftpserver.h"
#include "tests/support/testservices.h"
#include "tests/support/ziparchivewriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kServerId = QStringLiteral("SRV-7");
const QByteArray kRecordKey = QByteArrayLiteral("record-key-of-the-accept-answer");
const QString kFtpUser = QStringLiteral("updater");
const QString kFtpPassword = QStringLiteral("ftp-p\u00e4ss");
const QString kLatestText = QStringLiteral("You are already using the latest version.");
const QString kQuestionText = QStringLiteral("A new version of Pelorin is available.\nDo you want to update now ?");

// The field codec's 16-bit text: a big-endian length, then the UTF-8 bytes.
QByteArray string16(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray field;
    field.append(char((utf8.size() >> 8) & 0xff));
    field.append(char(utf8.size() & 0xff));
    return field + utf8;
}

// A ConnectConfig Data value as the Quarrix system stores it.
QString storedCredentials(const QString &user, const QString &password, const QByteArray &key)
{
    return QString::fromLatin1(RecordWriter::storedHex(string16(user) + string16(password), key, 3));
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Answers every message box that comes up, through its buttons, and keeps what each one said.
class BoxAnswerer : public QObject
{
public:
    enum Answer { Yes, No, Close };

    explicit BoxAnswerer(Answer answer) : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start(10);
    }

    // "title|text" of each box, in order.
    QStringList boxes;
    QList<QMessageBox::Icon> icons;

private:
    void poll()
    {
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_last)
            return;
        m_last = box;
        boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
        icons.append(box->icon());
        if (box->button(QMessageBox::Yes)) {
            if (m_answer == Close)
                box->close();
            else
                QTest::mouseClick(box->button(m_answer == Yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        } else {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }

    Answer m_answer;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

QString box(const QString &text)
{
    return QStringLiteral("Tormel Quarrix|") + text;
}

} // namespace

class TstTqcUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void settlement_data();
    void settlement();
    void offers_data();
    void offers();
    void downloadAndHandOff_data();
    void downloadAndHandOff();
    void credentialsThatDoNotDecipher();
    void localAddressNotDetected();
    void oldVersionWarning_data();
    void oldVersionWarning();
    void credentials_data();
    void credentials();

private:
    bool servicesReady() const { return m_db && m_global; }
    // One Updates row from "App|OS|Major|Minor|Sid|File|Checksum" (File and Checksum optional).
    bool insertUpdate(const QString &spec, QString *error = nullptr) const;
    void setUpdateServer(const QString &mode);   // "configured", "none", "unreachable"

    QTemporaryDir m_root;
    QString m_temp;
    QString m_served;
    QString m_service;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TqcGlobal> m_global;
    QTcpServer m_probe;
    TestFtpServer m_ftp;
    std::unique_ptr<QWidget> m_window;
    TqcUpdateCheck *m_check = nullptr;
};

void TstTqcUpdateCheck::initTestCase()
{
    QVERIFY(m_root.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath(QStringLiteral("settings")));
    m_temp = m_root.filePath(QStringLiteral("temp"));
    m_served = m_root.filePath(QStringLiteral("served"));
    QVERIFY(QDir().mkpath(m_temp));
    QVERIFY(QDir().mkpath(m_served + QStringLiteral("/COMMON")));
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    // The local-address probe reaches a listener of the test's own instead of a public name server.
    QVERIFY(m_probe.listen(QHostAddress::LocalHost));

    if (!TestServices::available("mariadb") || !TestServices::available("keyring"))
        return;
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("updatedb.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    m_service = QStringLiteral("TormelTPX-test-update-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QRandomGenerator::global()->bounded(100000));
    QString error;
    QVERIFY2(TqcCredentialStore(m_service).write(TqcCredentialStore::updateDbPasswordKey(), m_db->password().toUtf8(),
                                                 &error),
             qPrintable(error));
    m_global = std::make_unique<TqcGlobal>(m_service);
    QVERIFY(m_global->hasSecret(TqcCredentialStore::updateDbPasswordKey()));
    m_global->setRecordKey(kRecordKey);
    m_global->setServerId(kServerId);
    m_global->setLocalIp(QStringLiteral("192.0.2.10"));
    m_global->setMacAddress(QStringLiteral("00:1A:2B:3C:4D:5E"));
    m_global->setProbeServers({QStringLiteral("127.0.0.1")});
    m_global->setProbePort(m_probe.serverPort());

    if (TestFtpServer::available())
        QVERIFY2(m_ftp.start(m_served, kFtpUser, kFtpPassword), qPrintable(m_ftp.errorText()));
}

void TstTqcUpdateCheck::init()
{
    {
        QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
        settings.clear();
        settings.sync();
    }
    m_window = std::make_unique<QWidget>();
    m_check = new TqcUpdateCheck(m_window.get());
    if (m_db) {
        setUpdateServer(QStringLiteral("configured"));
        for (const char *table : {"Updates", "ConnectConfig", "UpdatesVersions"})
            QVERIFY(m_db->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
    }
}

void TstTqcUpdateCheck::cleanup()
{
    m_window.reset();
    m_check = nullptr;
    QVERIFY(!QSqlDatabase::contains(TqcUpdateCheck::connectionName()));
}

void TstTqcUpdateCheck::cleanupTestCase()
{
    m_ftp.stop();
    m_global.reset();
    if (!m_service.isEmpty())
        TqcCredentialStore(m_service).remove(TqcCredentialStore::updateDbPasswordKey());
    m_db.reset();
}

void TstTqcUpdateCheck::setUpdateServer(const QString &mode)
{
    TqcGlobal::setSettingsValue(QStringLiteral("updatedb/server"),
                                mode == QLatin1String("none") ? QString() : m_db->host());
    int port = m_db->port();
    if (mode == QLatin1String("unreachable")) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    TqcGlobal::setSettingsValue(QStringLiteral("updatedb/port"), port);
    TqcGlobal::setSettingsValue(QStringLiteral("updatedb/database"), m_db->databaseName());
    TqcGlobal::setSettingsValue(QStringLiteral("updatedb/user"), m_db->user());
}

bool TstTqcUpdateCheck::insertUpdate(const QString &spec, QString *error) const
{
    const QStringList f = spec.split(QLatin1Char('|'));
    return m_db->insert(QStringLiteral("Updates"),
                        {{"App", f.value(0)},
                         {"OS", f.value(1).toInt()},
                         {"MajorVersion", f.value(2).toInt()},
                         {"MinorVersion", f.value(3).toInt()},
                         {"Sid", f.value(4)},
                         {"File", f.value(5, QStringLiteral("tqbupd_2291.zip"))},
                         {"Checksum", f.value(6, QString(64, QLatin1Char('0')))}},
                        error);
}

void TstTqcUpdateCheck::settlement_data()
{
    QTest::addColumn<QVariant>("stored");   // "Update/Version"; invalid: not stored
    QTest::addColumn<bool>("settled");

    // The running program is 228.2, version number 2282.
    QTest::newRow("nothing stored: the query runs") << QVariant() << false;
    QTest::newRow("same version: not installed, asked again") << QVariant(2282u) << false;
    QTest::newRow("newer than running") << QVariant(2283u) << false;
    QTest::newRow("older: installed") << QVariant(2281u) << true;
    QTest::newRow("older by number though longer as text") << QVariant(QStringLiteral("999")) << true;
    QTest::newRow("unreadable counts as 0") << QVariant(QStringLiteral("v2")) << true;
}

void TstTqcUpdateCheck::settlement()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QVariant, stored);
    QFETCH(bool, settled);
    const QString source = m_global->tempDir() + QStringLiteral("tqbupd_228");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(writeFile(source + QStringLiteral("/tqbupdater.exe"), "MZ"));
    if (stored.isValid()) {
        TqcGlobal::setSettingsValue(QStringLiteral("Update/Version"), stored);
        TqcGlobal::setSettingsValue(QStringLiteral("Update/Source"), source);
    }

    BoxAnswerer answers(BoxAnswerer::No);
    QVERIFY(m_check->checkForUpdates(true));

    // Whatever was stored is gone; the next check queries.
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Source")));
    QCOMPARE(QFileInfo::exists(source), !settled);
    // A query that finds nothing says so on a manual check; a settlement asks nothing.
    QCOMPARE(answers.boxes, settled ? QStringList() : QStringList{box(kLatestText)});
    const QList<QVariantList> rows =
        m_db->select(QStringLiteral("SELECT Sid, Cip, App, OS, Version, Rid, DATE(Date) = CURDATE() FROM UpdatesVersions"));
    if (settled) {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0), (QVariantList{kServerId, QStringLiteral("192.0.2.10"), QStringLiteral("TPX"), 2u, 228u,
                                           QStringLiteral("001A2B3C4D5E"), 1}));
    } else {
        QCOMPARE(rows.size(), 0);
        QVERIFY(!m_check->manualCheck());
    }
    TqcGlobal::removeDirRecursive(source);
}

void TstTqcUpdateCheck::offers_data()
{
    QTest::addColumn<QString>("row");       // App|OS|Major|Minor|Sid
    QTest::addColumn<QString>("server");    // the update database: configured, none, unreachable
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");

    const QStringList offered{box(kQuestionText)};
    const QStringList latest{box(kLatestText)};
    const QString on = QStringLiteral("configured");
    QTest::newRow("newer minor version") << "TPX|2|228|3|COMMON" << on << true << int(BoxAnswerer::No) << offered;
    QTest::newRow("newer major version") << "TPX|2|229|0|COMMON" << on << true << int(BoxAnswerer::No) << offered;
    QTest::newRow("same version") << "TPX|2|228|2|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("older version") << "TPX|2|227|9|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("older major with a larger minor") << "TPX|2|227|5|COMMON" << on << true << int(BoxAnswerer::No)
                                                     << latest;
    QTest::newRow("another program") << "TQM|2|229|0|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("another system") << "TPX|1|229|0|COMMON" << on << true << int(BoxAnswerer::No) << latest;
    // The channel is the common one: the server's own id is not looked at.
    QTest::newRow("the server's own id") << "TPX|2|229|0|SRV-7" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("another channel") << "TPX|2|229|0|OTHER" << on << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("nothing new on an automatic check is silent")
        << "TPX|2|228|2|COMMON" << on << false << int(BoxAnswerer::No) << QStringList();
    QTest::newRow("no update database") << "TPX|2|229|0|COMMON" << "none" << true << int(BoxAnswerer::No) << latest;
    QTest::newRow("update database unreachable") << "TPX|2|229|0|COMMON" << "unreachable" << true
                                                 << int(BoxAnswerer::No) << latest;
    QTest::newRow("question box closed") << "TPX|2|229|0|COMMON" << on << false << int(BoxAnswerer::Close)
                                         << offered;
}

void TstTqcUpdateCheck::offers()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QFETCH(QString, row);
    QFETCH(QString, server);
    QFETCH(bool, manual);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QString error;
    QVERIFY2(insertUpdate(row, &error), qPrintable(error));
    setUpdateServer(server);
    const int transfersBefore = m_ftp.retrievedPaths().size();

    BoxAnswerer answers{BoxAnswerer::Answer(answer)};
    QVERIFY(m_check->checkForUpdates(manual));
    QCOMPARE(answers.boxes, boxes);
    if (!boxes.isEmpty())
        QCOMPARE(answers.icons.at(0), boxes.at(0) == box(kQuestionText) ? QMessageBox::Question
                                                                         : QMessageBox::Information);
    // A refused offer downloads nothing.
    QCOMPARE(m_ftp.retrievedPaths().size(), transfersBefore);
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
}

void TstTqcUpdateCheck::downloadAndHandOff_data()
{
    QTest::addColumn<bool>("withUpdater");
    QTest::newRow("updater in the archive") << true;
    QTest::newRow("archive without the updater") << false;
}

void TstTqcUpdateCheck::downloadAndHandOff()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    PELORIN_REQUIRE_FTP();
    QVERIFY(servicesReady());
    QFETCH(bool, withUpdater);

    using W = ZipArchiveWriter;
    QList<W::Entry> entries{W::folder("tqbupd_229/"), W::file("tqbupd_229/readme.txt", "read me")};
    if (withUpdater)
        entries.append(W::file("tqbupd_229/tqbupdater.exe", "MZ-updater"));
    const QString archive = m_served + QStringLiteral("/COMMON/tqbupd_2291.zip");
    QVERIFY(W::write(archive, entries));
    const QString checksum = QString::fromLatin1(TqcGlobal::fileSha256Hex(archive));
    QVERIFY(writeFile(m_served + QStringLiteral("/COMMON/tqbold_2290.zip"), "older archive"));

    // Two archives on offer: the row the server returns last is the one fetched.
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON|tqbold_2290.zip|") +
                              QString::fromLatin1(QCryptographicHash::hash("older archive", QCryptographicHash::Sha256).toHex()),
                          &error),
             qPrintable(error));
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|tqbupd_2291.zip|") + checksum, &error), qPrintable(error));
    // Two file servers: a later row overwrites an earlier one.
    QVERIFY(m_db->insert(QStringLiteral("ConnectConfig"),
                         {{"Host", QStringLiteral("nonexistent..invalid")}, {"Port", 1},
                          {"Data", storedCredentials(QStringLiteral("nobody"), QStringLiteral("none"), kRecordKey)}}));
    QVERIFY(m_db->insert(QStringLiteral("ConnectConfig"),
                         {{"Host", QStringLiteral("127.0.0.1")}, {"Port", m_ftp.port()},
                          {"Data", storedCredentials(kFtpUser, kFtpPassword, kRecordKey)}}));
    const QStringList transfersBefore = m_ftp.retrievedPaths();

    QSignalSpy exits(m_check, &TqcUpdateCheck::exitRequested);
    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(m_check->checkForUpdates(false));

    QTRY_COMPARE(m_ftp.retrievedPaths().mid(transfersBefore.size()), QStringList{"/COMMON/tqbupd_2291.zip"});
    const QString folder = m_global->tempDir() + QStringLiteral("tqbupd_229");
    QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Source")).toString(), folder);
    QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2282u);
    if (withUpdater) {
        // The updater's configuration, then the start, which only Windows can do.
        QSettings conf(folder + QStringLiteral("/tqbapp.conf"), QSettings::IniFormat);
        QCOMPARE(conf.value(QStringLiteral("tqbu/apath")).toString(), QCoreApplication::applicationDirPath());
        QCOMPARE(conf.value(QStringLiteral("tqbu/rpath")).toString(), m_global->appDir());
        QCOMPARE(answers.boxes, (QStringList{box(kQuestionText),
                                             box(QStringLiteral("Unable to start tqbupdater\n") +
                                                 TqcElevatedStart::unsupportedText())}));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/tqbupdater.exe")));
    } else {
        QCOMPARE(answers.boxes, (QStringList{box(kQuestionText),
                                             box(QStringLiteral("Unable to find tqbupdater\nPlease contact Tormel support"))}));
        QVERIFY(!QFileInfo::exists(folder));
    }
    QCOMPARE(answers.icons.last(), QMessageBox::Critical);
    QCOMPARE(exits.count(), 0);
    TqcGlobal::removeDirRecursive(folder);
}

void TstTqcUpdateCheck::credentialsThatDoNotDecipher()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    PELORIN_REQUIRE_FTP();
    QVERIFY(servicesReady());
    const QString archive = m_served + QStringLiteral("/COMMON/tqbupd_2291.zip");
    QVERIFY(ZipArchiveWriter::write(archive, {ZipArchiveWriter::folder("tqbupd_229/")}));
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|1|COMMON|tqbupd_2291.zip|") +
                              QString::fromLatin1(TqcGlobal::fileSha256Hex(archive)),
                          &error),
             qPrintable(error));
    // Enciphered under another key: no user name and password, and the server refuses an anonymous login.
    QVERIFY(m_db->insert(QStringLiteral("ConnectConfig"),
                         {{"Host", QStringLiteral("127.0.0.1")}, {"Port", m_ftp.port()},
                          {"Data", storedCredentials(kFtpUser, kFtpPassword, "another key")}}));

    BoxAnswerer answers(BoxAnswerer::Yes);
    QVERIFY(m_check->checkForUpdates(false));
    QCOMPARE(answers.boxes, (QStringList{box(kQuestionText),
                                         box(QStringLiteral("Update Error: Network\nPlease contact Tormel support"))}));
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("Update/Version")));
}

void TstTqcUpdateCheck::localAddressNotDetected()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(servicesReady());
    QString error;
    QVERIFY2(insertUpdate(QStringLiteral("TPX|2|229|0|COMMON"), &error), qPrintable(error));
    TqcGlobal::setSettingsValue(QStringLiteral("Update/Version"), 2281u);
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    m_global->setProbePort(closedPort);

    BoxAnswerer answers(BoxAnswerer::No);
    const bool checked = m_check->checkForUpdates(true);
    m_global->setProbePort(m_probe.serverPort());
    QVERIFY(!checked);
    // Neither the settlement nor the query ran.
    QCOMPARE(TqcGlobal::settingsValue(QStringLiteral("Update/Version")).toUInt(), 2281u);
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM UpdatesVersions")).value(0).value(0).toInt(), 0);
    QCOMPARE(answers.boxes, QStringList());
    QVERIFY(!m_check->manualCheck());
}

void TstTqcUpdateCheck::oldVersionWarning_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no minimum") << 0 << false;
    QTest::newRow("the running major version") << 228 << false;
    QTest::newRow("older minimum") << 100 << false;
    QTest::newRow("newer minimum") << 229 << true;
    QTest::newRow("negative compares unsigned") << -1 << true;
}

void TstTqcUpdateCheck::oldVersionWarning()
{
    QFETCH(int, minimum);
    QFETCH(bool, warned);
    std::unique_ptr<TqcGlobal> own;
    TqcGlobal *global = m_global.get();
    if (!global) {
        own = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-update-none"));
        global = own.get();
    }
    global->setMinVersion(minimum);
    BoxAnswerer answers(BoxAnswerer::No);
    m_check->checkForOldVersion();
    global->setMinVersion(0);
    QCOMPARE(answers.boxes,
             warned ? QStringList{box(QStringLiteral(
                          "You are using an old version of the program. Please contact Tormel support."))}
                    : QStringList());
}

void TstTqcUpdateCheck::credentials_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("user and password") << storedCredentials(QStringLiteral("j\u00fcrgen"), kFtpPassword, kRecordKey)
                                       << true << QStringLiteral("j\u00fcrgen") << kFtpPassword;
    QTest::newRow("lower-case hexadecimal")
        << storedCredentials(kFtpUser, kFtpPassword, kRecordKey).toLower() << true << kFtpUser << kFtpPassword;
    QTest::newRow("enciphered under another key") << storedCredentials(kFtpUser, kFtpPassword, "other") << true
                                                  << QString() << QString();
    QTest::newRow("not a stored record") << QStringLiteral("0011223344556677") << false << "kept" << "kept";
    QTest::newRow("empty") << QString() << false << "kept" << "kept";
}

void TstTqcUpdateCheck::credentials()
{
    QFETCH(QString, data);
    QFETCH(bool, restored);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QString gotUser = QStringLiteral("kept");
    QString gotPassword = QStringLiteral("kept");
    QCOMPARE(TqcUpdateCheck::decodeCredentials(data.toLatin1(), 3, kRecordKey, gotUser, gotPassword), restored);
    QCOMPARE(gotUser, user);
    QCOMPARE(gotPassword, password);
}

QTEST_MAIN(TstTqcUpdateCheck)
#include "tst_tqcupdatecheck.moc"
