#include "shell/tqcupdatecheck.h"

#include "agent/tqcglobal.h"
#include "service/blowfishstate.h"
#include "service/fieldcodec.h"
#include "service/recordrestore.h"
#include "shell/tqcelevatedstart.h"
#include "shell/tqcupdatedlg.h"
#include "shell/tqcupdateitem.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
const QString kCommonChannel = QStringLiteral("COMMON");
const QString kVersionKey = QStringLiteral("Update/Version");
const QString kSourceKey = QStringLiteral("Update/Source");
const QString kMissingUpdaterText = QStringLiteral("Unable to find tqbupdater\nPlease contact Tormel support");
constexpr int kExitDelayMs = 100;

// The update database's connection as the settings and the credential store describe it; not opened.
QSqlDatabase addUpdateConnection(const TqcGlobal &global)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), TqcUpdateCheck::connectionName());
    db.setHostName(TqcGlobal::settingsValue(QStringLiteral("updatedb/server")).toString());
    db.setPort(TqcGlobal::settingsValue(QStringLiteral("updatedb/port"), TqcGlobal::kDefaultDatabasePort).toInt());
    db.setDatabaseName(TqcGlobal::settingsValue(QStringLiteral("updatedb/database")).toString());
    db.setUserName(TqcGlobal::settingsValue(QStringLiteral("updatedb/user")).toString());
    // Kept in the credential store, never in the settings file.
    db.setPassword(global.updateDatabasePassword());
    return db;
}

bool updateDatabaseConfigured()
{
    return !TqcGlobal::settingsValue(QStringLiteral("updatedb/server")).toString().isEmpty();
}

// The newest archive of the update database, as the rows come (the last row counts), with the file server's
// parameters. False when the query fails or offers nothing.
bool findCandidate(QSqlDatabase &db, const TqcGlobal &global, TqcUpdateItem &candidate)
{
    const QString sChannel = TqcUpdateCheck::updateChannel(global);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT File, Checksum FROM Updates WHERE App = ? AND OS = ? AND "
                                 "(MajorVersion > ? OR (MajorVersion = ? AND MinorVersion > ?)) AND "
                                 "(Sid = ? OR Sid = ?)"));
    query.addBindValue(global.connectionName());
    query.addBindValue(global.osCode());
    query.addBindValue(global.majorVersion());
    query.addBindValue(global.majorVersion());
    query.addBindValue(global.minorVersion());
    query.addBindValue(kCommonChannel);
    query.addBindValue(sChannel);
    if (!query.exec())
        return false;
    bool bRows = false;
    while (query.next()) {
        bRows = true;
        candidate.setFile(query.value(0).toString());
        candidate.setChecksum(query.value(1).toString());
        candidate.setFolder(sChannel);
    }
    if (!bRows)
        return false;

    QSqlQuery servers(db);
    if (servers.exec(QStringLiteral("select Host, Port, Data from ConnectConfig"))) {
        while (servers.next()) {
            candidate.setHost(servers.value(0).toString());
            candidate.setPort(servers.value(1).toUInt());
            QString sUser;
            QString sPassword;
            if (TqcUpdateCheck::decodeCredentials(servers.value(2).toString().toLatin1(), global.unpackParam(),
                                                  global.recordKey(), sUser, sPassword)) {
                candidate.setUser(sUser);
                candidate.setPassword(sPassword);
            }
        }
    }
    return true;
}

} // namespace

TqcUpdateCheck::TqcUpdateCheck(QWidget *window) : QObject(window), m_window(window)
{
}

QString TqcUpdateCheck::connectionName()
{
    return QStringLiteral("ZORLEX");
}

quint32 TqcUpdateCheck::versionNumber(int nMajor, int nMinor)
{
    return (QString::number(nMajor) + QString::number(nMinor)).toUInt();
}

QString TqcUpdateCheck::updateChannel(const TqcGlobal &global)
{
    return global.commonUpdateChannel() == 1 ? kCommonChannel : global.serverId();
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

bool TqcUpdateCheck::checkForUpdates(bool bManual)
{
    TqcGlobal *global = TqcGlobal::instance();
    if (!global || !global->detectLocalAddress())
        return false;
    m_bManualCheck = bManual;

    if (!TqcGlobal::settingsContains(kVersionKey)) {
        checkUpdates();
        return true;
    }

    const quint32 nRunning = versionNumber(global->majorVersion(), global->minorVersion());
    bool bReadable = false;
    quint32 nStored = TqcGlobal::settingsValue(kVersionKey).toUInt(&bReadable);
    if (!bReadable)
        nStored = 0;
    const QString sSource = TqcGlobal::settingsValue(kSourceKey, QString()).toString();
    {
        QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
        settings.remove(QStringLiteral("Update"));
        settings.sync();
    }

    if (nStored < nRunning) {
        // The downloaded updater has replaced the program: its folder has served.
        if (!sSource.isEmpty())
            TqcGlobal::removeDirRecursive(sSource);
        reportInstalledVersion();
    } else {
        checkUpdates();
    }
    return true;
}

void TqcUpdateCheck::checkUpdates()
{
    TqcGlobal *global = TqcGlobal::instance();
    if (!global)
        return;

    QPointer<TqcUpdateItem> candidate = new TqcUpdateItem(m_window.data());
    bool bFound = false;
    if (updateDatabaseConfigured()) {
        {
            QSqlDatabase db = addUpdateConnection(*global);
            if (db.open())
                bFound = findCandidate(db, *global, *candidate);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName());
    }

    if (!bFound) {
        delete candidate.data();
        if (m_bManualCheck) {
            QMessageBox::information(m_window.data(), kBoxTitle,
                                     QStringLiteral("You are already using the latest version."));
            m_bManualCheck = false;
        }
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
        dialog->setModal(true);
        const int nResult = dialog->exec();
        if (dialog && nResult == QDialog::Accepted) {
            bSuccess = dialog->success();
            sError = dialog->errorText();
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
            insert.addBindValue(global->serverId());
            insert.addBindValue(global->localIp());
            insert.addBindValue(global->connectionName());
            insert.addBindValue(global->osCode());
            insert.addBindValue(global->majorVersion());
            insert.addBindValue(global->macAddress());
            insert.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
    return true;
}

bool TqcUpdateCheck::launchUpdater()
{
    const QString sFolder = TqcGlobal::settingsValue(kSourceKey, QString()).toString();
    // Without a folder the paths below would name the file system's root.
    if (sFolder.isEmpty()) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kMissingUpdaterText);
        return false;
    }

    {
        QSettings conf(sFolder + QStringLiteral("/tqbapp.conf"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("tqbu/apath"), QCoreApplication::applicationDirPath());
        const TqcGlobal *global = TqcGlobal::instance();
        conf.setValue(QStringLiteral("tqbu/rpath"), global ? global->appDir() : QString());
        conf.sync();
    }

    const QString sUpdater = QStringLiteral("%1/tqbupdater.exe").arg(sFolder);
    if (!QFile::exists(sUpdater)) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kMissingUpdaterText);
        TqcGlobal::removeDirRecursive(sFolder);
        return false;
    }

    QString sWhy;
    if (TqcElevatedStart::start(sUpdater, &sWhy)) {
        QTimer::singleShot(kExitDelayMs, this, [this]() { emit exitRequested(); });
        return true;
    }
    QString sText = QStringLiteral("Unable to start tqbupdater");
    if (!TqcElevatedStart::isSupported())
        sText += QLatin1Char('\n') + sWhy;
    QMessageBox::critical(m_window.data(), kBoxTitle, sText);
    return false;
}

void TqcUpdateCheck::checkForOldVersion()
{
    const TqcGlobal *global = TqcGlobal::instance();
    if (!global)
        return;
    const quint32 nMinimum = quint32(global->minVersion());
    if (nMinimum != 0 && nMinimum > quint32(global->majorVersion())) {
        QMessageBox::information(
            m_window.data(), kBoxTitle,
            QStringLiteral("You are using an old version of the program. Please contact Tormel support."));
    }
}
