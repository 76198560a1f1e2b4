#include "shell/tqcupdatecheck.h"

#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "service/blowfishstate.h"
#include "service/fieldcodec.h"
#include "service/recordrestore.h"
#include "shell/tqcelevatedstart.h"
#include "shell/tqcupdatedlg.h"
#include "shell/tqcupdateitem.h"
#include "shell/tqxsettingskeys.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <QWidget>


namespace {

const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
const QString kCommonChannel = QStringLiteral("COMMON");
const QString kMissingUpdaterText = QStringLiteral("Unable to find tqbupdater\nPlease contact Tormel support");
const QString kNotStartedText = QStringLiteral("Unable to start tqbupdater");
const QString kNoAddressText =
    QStringLiteral("The update check cannot run: this computer's network address could not be determined.");
const QString kCannotRunText = QStringLiteral("The update check cannot run: %1");
// A word joiner after the slash: however the box wraps the line, it never breaks inside the setting's name.
const QString kNoServerText = QStringLiteral("no update server is set (the setting updatedb/\u2060server).");
constexpr int kExitDelayMs = 100;

// The update database's connection as the settings and the credential store describe it; not opened.
QSqlDatabase addUpdateConnection(const TqcGlobal &global)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), TqcUpdateCheck::connectionName());
    db.setHostName(TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbServer).toString());
    db.setPort(TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbPort, TqcSettings::kDefaultDatabasePort).toInt());
    db.setDatabaseName(TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbDatabase).toString());
    db.setUserName(TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbUser).toString());
    // Kept in the credential store, never in the settings file.
    db.setPassword(global.secrets().updateDatabasePassword());
    return db;
}

bool updateDatabaseConfigured()
{
    return !TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbServer).toString().isEmpty();
}

// -1, 0 or 1 as (major, minor) a is older than, the same as or newer than b.
int compareVersions(quint32 nMajorA, quint32 nMinorA, quint32 nMajorB, quint32 nMinorB)
{
    if (nMajorA != nMajorB)
        return nMajorA < nMajorB ? -1 : 1;
    if (nMinorA != nMinorB)
        return nMinorA < nMinorB ? -1 : 1;
    return 0;
}

enum class Offer { None, Found, UnusableName, NotAsked };

// The newest archive of the update database for this program, with the file server's parameters. NotAsked, with
// the reason, when the query failed.
Offer findCandidate(QSqlDatabase &db, const TqcGlobal &global, int nMajor, int nMinor, TqcUpdateItem &candidate,
                    QString &sWhyNot)
{
    const QString sChannel = TqcUpdateCheck::updateChannel(global);
    QSqlQuery query(db);
    // Versions compare as numbers, the newest first.
    query.prepare(QStringLiteral("SELECT File, Checksum FROM Updates WHERE App = ? AND OS = ? AND "
                                 "(MajorVersion > ? OR (MajorVersion = ? AND MinorVersion > ?)) AND "
                                 "(Sid = ? OR Sid = ?) ORDER BY MajorVersion DESC, MinorVersion DESC"));
    query.addBindValue(global.database().connectionName());
    query.addBindValue(global.version().osCode());
    query.addBindValue(nMajor);
    query.addBindValue(nMajor);
    query.addBindValue(nMinor);
    query.addBindValue(kCommonChannel);
    query.addBindValue(sChannel);
    if (!query.exec()) {
        sWhyNot = QStringLiteral("the update database did not answer: %1").arg(query.lastError().text());
        return Offer::NotAsked;
    }
    if (!query.next())
        return Offer::None;
    candidate.setFile(query.value(0).toString());
    candidate.setChecksum(query.value(1).toString());
    candidate.setFolder(sChannel);
    // The name becomes a path in the temporary folder and on the file server.
    if (!TqcUpdateFiles::isBareFileName(candidate.file()))
        return Offer::UnusableName;

    QSqlQuery servers(db);
    if (servers.exec(QStringLiteral("select Host, Port, Data from ConnectConfig"))) {
        while (servers.next()) {
            candidate.setHost(servers.value(0).toString());
            candidate.setPort(servers.value(1).toUInt());
            QString sUser;
            QString sPassword;
            if (TqcUpdateCheck::decodeCredentials(servers.value(2).toString().toLatin1(),
                                                  global.version().unpackParam(), global.serverAccept().recordKey(),
                                                  sUser, sPassword)) {
                candidate.setUser(sUser);
                candidate.setPassword(sPassword);
            }
        }
    }
    return Offer::Found;
}

QString temporaryFolder()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->files().tempDir() : QString();
}

} // namespace

TqcUpdateCheck::TqcUpdateCheck(QWidget *window) : QObject(window), m_window(window)
{
    m_pActCheck = new QAction(QStringLiteral("Check for updates"), this);
    connect(m_pActCheck, &QAction::triggered, this, [this]() { checkForUpdates(true); });
}

QString TqcUpdateCheck::connectionName()
{
    return QStringLiteral("ZORLEX");
}

void TqcUpdateCheck::setRunningVersion(int nMajor, int nMinor)
{
    m_nRunningMajor = nMajor;
    m_nRunningMinor = nMinor;
}

int TqcUpdateCheck::runningMajor() const
{
    if (m_nRunningMajor >= 0)
        return m_nRunningMajor;
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->version().majorVersion() : 0;
}

int TqcUpdateCheck::runningMinor() const
{
    if (m_nRunningMinor >= 0)
        return m_nRunningMinor;
    const TqcGlobal *global = TqcGlobal::instance();
    return global ? global->version().minorVersion() : 0;
}

quint32 TqcUpdateCheck::versionNumber(int nMajor, int nMinor)
{
    return (QString::number(nMajor) + QString::number(nMinor)).toUInt();
}

QString TqcUpdateCheck::updateChannel(const TqcGlobal &global)
{
    return global.version().commonUpdateChannel() == 1 ? kCommonChannel : global.serverAccept().serverId();
}

bool TqcUpdateCheck::decodeCredentials(const QByteArray &baHexData, int nMode, const QByteArray &baKey,
                                       QString &sUser, QString &sPassword)
{
    const QByteArray baEnciphered = restoreAndUncompress(QByteArray::fromHex(baHexData), nMode);
    if (baEnciphered.isEmpty())
        return false;
    BlowfishState cipher(baKey);
    QByteArray baPlain = cipher.decrypt(baEnciphered);
    sUser = readString16(baPlain);
    sPassword = readString16(baPlain);
    return true;
}

bool TqcUpdateCheck::removeUpdateFolder(const QString &sFolder, const QString &sTempDir)
{
    // The settings can be edited by hand: never a folder elsewhere, never the temporary folder itself.
    if (!TqcUpdateFiles::isFolderStrictlyUnder(sFolder, sTempDir))
        return false;
    return TqcFiles::removeDirRecursive(sFolder);
}

QString TqcUpdateCheck::recordedUnpackFolder()
{
    if (TqcSettings::settingsContains(TqxSettingsKeys::UpdateFolder))
        return TqcSettings::settingsValue(TqxSettingsKeys::UpdateFolder).toString();
    return TqcSettings::settingsValue(TqxSettingsKeys::UpdateSource, QString()).toString();
}

bool TqcUpdateCheck::checkForUpdates(bool bManual)
{
    // A reconnection may ask again while the question or the download of this check is open.
    if (m_bRunning)
        return true;
    QScopedValueRollback<bool> running(m_bRunning, true);

    TqcGlobal *global = TqcGlobal::instance();
    if (!global)
        return false;
    // The operator is told the first reason that applies: without an update server there is nothing to ask,
    // whatever the network address.
    if (bManual && !updateDatabaseConfigured()) {
        QMessageBox::warning(m_window.data(), kBoxTitle, kCannotRunText.arg(kNoServerText));
        return true;
    }
    if (!global->localAddress().detectLocalAddress()) {
        // The operator asked: the check says why it cannot run. The service link's check stays silent.
        if (bManual)
            QMessageBox::warning(m_window.data(), kBoxTitle, kNoAddressText);
        return false;
    }
    m_bManualCheck = bManual;

    if (!TqcSettings::settingsContains(TqxSettingsKeys::UpdateVersion)) {
        runCheck();
        return true;
    }

    const quint32 nMajor = quint32(runningMajor());
    const quint32 nMinor = quint32(runningMinor());
    bool bMajor = false;
    bool bMinor = false;
    const quint32 nStoredMajor = TqcSettings::settingsValue(TqxSettingsKeys::UpdateMajorVersion).toUInt(&bMajor);
    const quint32 nStoredMinor = TqcSettings::settingsValue(TqxSettingsKeys::UpdateMinorVersion).toUInt(&bMinor);
    bool bInstalled;
    if (bMajor && bMinor) {
        bInstalled = compareVersions(nStoredMajor, nStoredMinor, nMajor, nMinor) < 0;
    } else {
        // Recorded by an older program, which kept only the joined number: the one thing left to compare.
        bool bReadable = false;
        quint32 nStored = TqcSettings::settingsValue(TqxSettingsKeys::UpdateVersion).toUInt(&bReadable);
        if (!bReadable)
            nStored = 0;
        bInstalled = nStored < versionNumber(int(nMajor), int(nMinor));
    }
    const QString sFolder = recordedUnpackFolder();
    {
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        settings.remove(TqxSettingsKeys::UpdateGroup);
        settings.sync();
    }

    if (bInstalled) {
        // The downloaded updater has replaced the program: its folder has served.
        if (!sFolder.isEmpty())
            removeUpdateFolder(sFolder, global->files().tempDir());
        reportInstalledVersion();
        // The operator asked whether there is an update: the update database answers that.
        if (bManual)
            runCheck();
    } else {
        runCheck();
    }
    return true;
}

void TqcUpdateCheck::checkUpdates()
{
    if (m_bRunning)
        return;
    QScopedValueRollback<bool> running(m_bRunning, true);
    runCheck();
}

void TqcUpdateCheck::runCheck()
{
    TqcGlobal *global = TqcGlobal::instance();
    if (!global)
        return;

    QPointer<TqcUpdateItem> candidate = new TqcUpdateItem(m_window.data());
    Offer offer = Offer::NotAsked;
    QString sWhyNot = kNoServerText;
    if (updateDatabaseConfigured()) {
        {
            QSqlDatabase db = addUpdateConnection(*global);
            if (db.open()) {
                offer = findCandidate(db, *global, runningMajor(), runningMinor(), *candidate, sWhyNot);
            } else {
                sWhyNot = QStringLiteral("the update database on %1 port %2 cannot be opened: %3")
                              .arg(db.hostName())
                              .arg(db.port())
                              .arg(db.lastError().text());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName());
    }

    if (offer == Offer::UnusableName) {
        const QString sName = candidate->file();
        delete candidate.data();
        m_bManualCheck = false;
        QMessageBox::warning(m_window.data(), kBoxTitle,
                             QStringLiteral("The update on offer names its archive \"%1\", which is not a plain file "
                                            "name. The update is not used.\nPlease contact Tormel support")
                                 .arg(sName));
        return;
    }
    if (offer == Offer::None || offer == Offer::NotAsked) {
        delete candidate.data();
        // Only an update database that answered says there is nothing newer.
        if (m_bManualCheck && offer == Offer::NotAsked)
            QMessageBox::warning(m_window.data(), kBoxTitle, kCannotRunText.arg(sWhyNot));
        else if (m_bManualCheck)
            QMessageBox::information(m_window.data(), kBoxTitle,
                                     QStringLiteral("You are already using the latest version."));
        m_bManualCheck = false;
        return;
    }

    QMessageBox question(QMessageBox::Question, kBoxTitle,
                         QStringLiteral("A new version of %1 is available.\nDo you want to update now ?")
                             .arg(QStringLiteral("Pelorin")),
                         QMessageBox::Yes | QMessageBox::No, m_window.data());
    question.setDefaultButton(QMessageBox::Yes);
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) {
        delete candidate.data();
        return;
    }

    bool bSuccess = false;
    QString sError;
    {
        QPointer<TqcUpdateDlg> dialog = new TqcUpdateDlg(candidate.data(), m_window.data());
        dialog->setRunningVersion(runningMajor(), runningMinor());
        dialog->setModal(true);
        const int nResult = dialog->exec();
        if (dialog && nResult == QDialog::Accepted) {
            bSuccess = dialog->success();
            sError = dialog->errorText();
            m_sUpdaterChecksum = bSuccess ? dialog->updaterChecksum() : QString();
        }
        delete dialog.data();
    }
    delete candidate.data();

    if (bSuccess) {
        launchUpdater();
    } else if (!sError.isEmpty()) {
        QMessageBox::critical(m_window.data(), kBoxTitle,
                              QStringLiteral("Update Error: %1\nPlease contact Tormel support").arg(sError));
    }
}

bool TqcUpdateCheck::reportInstalledVersion()
{
    TqcGlobal *global = TqcGlobal::instance();
    if (!global || !updateDatabaseConfigured())
        return true;
    {
        QSqlDatabase db = addUpdateConnection(*global);
        if (db.open()) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO UpdatesVersions (Sid, Cip, App, OS, Version, Rid, Date) "
                                          "VALUES (?, ?, ?, ?, ?, ?, now())"));
            insert.addBindValue(global->serverAccept().serverId());
            insert.addBindValue(global->localAddress().localIp());
            insert.addBindValue(global->database().connectionName());
            insert.addBindValue(global->version().osCode());
            insert.addBindValue(runningMajor());
            insert.addBindValue(global->localAddress().macAddress());
            insert.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
    return true;
}

bool TqcUpdateCheck::launchUpdater()
{
    const QString sFolder = TqcSettings::settingsValue(TqxSettingsKeys::UpdateSource, QString()).toString();
    // Without a folder the paths below would name the file system's root.
    if (sFolder.isEmpty()) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kMissingUpdaterText);
        return false;
    }

    {
        QSettings conf(sFolder + QStringLiteral("/tqbapp.conf"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("tqbu/apath"), QCoreApplication::applicationDirPath());
        const TqcGlobal *global = TqcGlobal::instance();
        conf.setValue(QStringLiteral("tqbu/rpath"), global ? global->files().appDir() : QString());
        conf.sync();
    }

    const QString sUpdater = QStringLiteral("%1/tqbupdater.exe").arg(sFolder);
    if (!QFile::exists(sUpdater)) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kMissingUpdaterText);
        removeUpdateFolder(recordedUnpackFolder(), temporaryFolder());
        return false;
    }

    // Only the very file that the verified archive brought is run: one put there since is not.
    const QString sNow = QString::fromLatin1(TqcFiles::fileSha256Hex(sUpdater));
    TqcElevatedStart &launcher = m_pLauncher ? *m_pLauncher : TqcElevatedStart::platform();
    if (sNow.isEmpty() || sNow.compare(m_sUpdaterChecksum, Qt::CaseInsensitive) != 0 || !launcher.start(sUpdater)) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kNotStartedText);
        return false;
    }
    QTimer::singleShot(kExitDelayMs, this, [this]() { emit exitRequested(); });
    return true;
}

void TqcUpdateCheck::checkForOldVersion()
{
    const quint32 nMinimum = TqcGlobal::instance() ? quint32(TqcGlobal::instance()->serverAccept().minVersion()) : 0;
    if (nMinimum != 0 && nMinimum > quint32(runningMajor())) {
        QMessageBox::information(
            m_window.data(), kBoxTitle,
            QStringLiteral("You are using an old version of the program. Please contact Tormel support."));
    }
}
