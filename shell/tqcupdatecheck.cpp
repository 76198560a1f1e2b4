/*
 * Carries an update check from the request to the start of the external updater. The entry points
 * set m_bRunning and go through askUpdateDatabase to updateDatabaseAnswered, from where offer asks
 * the operator, runs the download dialog and calls launchUpdater. The dialog and this class also
 * meet in the settings: the dialog records its folders and the version then running, launchUpdater
 * reads the updater's folder, and a later checkForUpdates compares the recorded version with the
 * running one. Once m_bRunning is set, a path has to reach endCheck, or later checks would be
 * turned away.
 */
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
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace {

const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
const QString kMissingUpdaterText = QStringLiteral("Unable to find tqbupdater\nPlease contact Tormel support");
const QString kNotStartedText = QStringLiteral("Unable to start tqbupdater");
const QString kNoAddressText =
    QStringLiteral("The update check cannot run: this computer's network address could not be determined.");
const QString kCannotRunText = QStringLiteral("The update check cannot run: %1");
// A word joiner after the slash: however the box wraps the line, it never breaks inside the setting's name.
const QString kNoServerText = QStringLiteral("no update server is set (the setting updatedb/\u2060server).");
constexpr int kExitDelayMs = 100;

// An absent setting reads as an empty text too, so both count as no server.
bool updateDatabaseConfigured()
{
    return !TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbServer).toString().isEmpty();
}

// -1, 0 or 1 as (major, minor) a is older than, the same as or newer than b.
int compareVersions(quint32 nMajorA, quint32 nMinorA, quint32 nMajorB, quint32 nMinorB)
{
    // The minor versions count only between equal major ones: 228.10 against 229.2 gives -1, while
    // 228.10 against 228.2 gives 1, since 10 and 2 compare as numbers and not as text.
    if (nMajorA != nMajorB)
        return nMajorA < nMajorB ? -1 : 1;
    if (nMinorA != nMinorB)
        return nMinorA < nMinorB ? -1 : 1;
    return 0;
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

TqcUpdateCheck::~TqcUpdateCheck()
{
    // The pointer is set only from the thread's creation until its finished handler has run. That
    // handler is not delivered once this object is gone, so the thread object is deleted here, and
    // only after the wait, because a QThread must not be destroyed while it runs.
    if (m_pDatabaseThread) {
        m_pDatabaseThread->wait();
        delete m_pDatabaseThread;
    }
}

QString TqcUpdateCheck::connectionName()
{
    return TqcUpdateDatabase::connectionName();
}

void TqcUpdateCheck::setRunningVersion(int nMajor, int nMinor)
{
    m_nRunningMajor = nMajor;
    m_nRunningMinor = nMinor;
}

int TqcUpdateCheck::runningMajor() const
{
    // A negative value means not set, so 0 can be set as a version. Major and minor fall back to
    // TqcGlobal separately, and to 0 without one.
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
    // A joined text beyond 32 bits gives 0, because toUInt returns 0 when it fails: 42949 and
    // 67296 would join to 4294967296, one more than fits.
    return (QString::number(nMajor) + QString::number(nMinor)).toUInt();
}

QString TqcUpdateCheck::updateChannel(const TqcGlobal &global)
{
    // The update query accepts rows for "COMMON" as well as for this channel, so a program on its
    // server's channel still sees the common updates.
    return global.version().commonUpdateChannel() == 1 ? QStringLiteral("COMMON") : global.serverAccept().serverId();
}

bool TqcUpdateCheck::decodeCredentials(const QByteArray &baHexData, int nMode, const QByteArray &baKey,
                                       QString &sUser, QString &sPassword)
{
    // The steps undo the storage from the outside in: hexadecimal text, then compression, then the
    // cipher. The early return comes before either output is assigned.
    const QByteArray baEnciphered = restoreAndUncompress(QByteArray::fromHex(baHexData), nMode);
    if (baEnciphered.isEmpty())
        return false;
    BlowfishState cipher(baKey);
    QByteArray baPlain = cipher.decrypt(baEnciphered);
    // Both calls work on the same buffer in turn, so their order has to match the record: user
    // name first, then password.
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
    // The key's presence decides, not its content: an UpdateFolder recorded as empty is returned
    // as empty and does not fall back to UpdateSource.
    if (TqcSettings::settingsContains(TqxSettingsKeys::UpdateFolder))
        return TqcSettings::settingsValue(TqxSettingsKeys::UpdateFolder).toString();
    return TqcSettings::settingsValue(TqxSettingsKeys::UpdateSource, QString()).toString();
}

bool TqcUpdateCheck::checkForUpdates(bool bManual)
{
    // A reconnection may ask again while the update database, the question or the download of this check is
    // still on.
    if (m_bRunning)
        return true;
    TqcGlobal *global = TqcGlobal::instance();
    if (!global)
        return false;
    // Set before any message box opens: a box runs an event loop of its own, in which another
    // request for a check can arrive.
    m_bRunning = true;
    // The operator is told the first reason that applies: without an update server there is nothing to ask,
    // whatever the network address.
    if (bManual && !updateDatabaseConfigured()) {
        QMessageBox::warning(m_window.data(), kBoxTitle, kCannotRunText.arg(kNoServerText));
        endCheck();
        return true;
    }
    if (!global->localAddress().detectLocalAddress()) {
        // The operator asked: the check says why it cannot run. The service link's check stays silent.
        if (bManual)
            QMessageBox::warning(m_window.data(), kBoxTitle, kNoAddressText);
        endCheck();
        return false;
    }
    // Remembered for updateDatabaseAnswered, which runs later and tells only an operator who asked
    // that there is nothing newer or that the database gave no answer.
    m_bManualCheck = bManual;

    // Without a recorded download there is nothing to settle, so the installed version is not
    // reported and only the query runs.
    if (!TqcSettings::settingsContains(TqxSettingsKeys::UpdateVersion)) {
        askUpdateDatabase(false, true);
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
        // The record holds the version that was running when the update was downloaded, so a later
        // one now means that the updater did its work. Recorded 228.2 and running 228.10 is
        // installed; recorded 228.2 and still running 228.2 is not.
        bInstalled = compareVersions(nStoredMajor, nStoredMinor, nMajor, nMinor) < 0;
    } else {
        // Recorded by an older program, which kept only the joined number: the one thing left to compare.
        bool bReadable = false;
        quint32 nStored = TqcSettings::settingsValue(TqxSettingsKeys::UpdateVersion).toUInt(&bReadable);
        // An unreadable number counts as 0, so with a running version above 0 the update is taken
        // as installed. A readable 2282 against a running 228.3, joined to 2283, is installed as
        // well.
        if (!bReadable)
            nStored = 0;
        bInstalled = nStored < versionNumber(int(nMajor), int(nMinor));
    }
    // Taken before the settings group is removed below, as the clean-up still needs the folder's
    // name afterwards.
    const QString sFolder = recordedUnpackFolder();
    {
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        // Done whether or not the update was installed. Removing a group also removes the keys
        // below it, and sync writes the change out before the check goes on.
        settings.remove(TqxSettingsKeys::UpdateGroup);
        settings.sync();
    }

    if (bInstalled) {
        // The downloaded updater has replaced the program: its folder has served.
        if (!sFolder.isEmpty())
            removeUpdateFolder(sFolder, global->files().tempDir());
        // The operator asked whether there is an update: the update database answers that too.
        askUpdateDatabase(true, bManual);
    } else {
        // The running version is not later than the recorded one, so there is no new version to
        // report; the query may offer the update again.
        askUpdateDatabase(false, true);
    }
    return true;
}

void TqcUpdateCheck::checkUpdates()
{
    if (m_bRunning || !TqcGlobal::instance())
        return;
    m_bRunning = true;
    askUpdateDatabase(false, true);
}

bool TqcUpdateCheck::reportInstalledVersion()
{
    if (m_bRunning || !TqcGlobal::instance())
        return true;
    m_bRunning = true;
    // With bQuery false, updateDatabaseAnswered ends the check without a box, whatever came of the
    // report.
    askUpdateDatabase(true, false);
    return true;
}

void TqcUpdateCheck::askUpdateDatabase(bool bReport, bool bQuery)
{
    const TqcGlobal *global = TqcGlobal::instance();
    if (!global || !updateDatabaseConfigured()) {
        // The offer keeps its default, NotAsked, so this takes the same path as a database that
        // could not be opened. It all happens inside this call: checkEnded is emitted before the
        // caller gets control back.
        TqcUpdateDatabase::Answer answer;
        answer.whyNot = kNoServerText;
        updateDatabaseAnswered(answer, bQuery);
        return;
    }
    TqcUpdateDatabase::Request request;
    request.connection.host = TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbServer).toString();
    request.connection.port =
        TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbPort, TqcSettings::kDefaultDatabasePort).toInt();
    request.connection.database = TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbDatabase).toString();
    request.connection.user = TqcSettings::settingsValue(TqxSettingsKeys::UpdateDbUser).toString();
    // Kept in the credential store, never in the settings file.
    request.connection.password = global->secrets().updateDatabasePassword();
    request.report = bReport;
    request.query = bQuery;
    request.app = global->database().connectionName();
    request.osCode = global->version().osCode();
    // The version set by setRunningVersion, if there is one, goes into both the report and the
    // query.
    request.major = runningMajor();
    request.minor = runningMinor();
    // Also comes back as the answer's folder, which the download dialog hands to the downloader.
    request.channel = updateChannel(*global);
    request.serverId = global->serverAccept().serverId();
    request.localIp = global->localAddress().localIp();
    request.macAddress = global->localAddress().macAddress();
    request.recordKey = global->serverAccept().recordKey();
    request.unpackMode = global->version().unpackParam();

    // Shared by the two lambdas below. The thread writes it before it finishes and the handler
    // reads it only after wait, so the two never touch it at once and no lock is needed.
    auto answer = std::make_shared<TqcUpdateDatabase::Answer>();
    m_pDatabaseThread = QThread::create([request, answer]() { *answer = TqcUpdateDatabase::run(request); });
    m_pDatabaseThread->setObjectName(QStringLiteral("update check"));
    connect(m_pDatabaseThread, &QThread::finished, this, [this, answer, bQuery]() {
        // finished is emitted by the thread shortly before it really ends; the wait covers that
        // rest, so that the delete does not meet a running thread.
        m_pDatabaseThread->wait();
        delete m_pDatabaseThread;
        // Cleared before the check goes on, because the boxes and the dialog that follow run event
        // loops: were this object destroyed there, its destructor would wait on a deleted thread.
        m_pDatabaseThread = nullptr;
        updateDatabaseAnswered(*answer, bQuery);
    });
    m_pDatabaseThread->start();
}

void TqcUpdateCheck::updateDatabaseAnswered(const TqcUpdateDatabase::Answer &answer, bool bQueried)
{
    using Offer = TqcUpdateDatabase::Offer;
    if (!bQueried) {
        endCheck();
        return;
    }
    // Shown for a silent check too: there is an update on offer, and the operator would otherwise
    // not learn why it is not used.
    if (answer.offer == Offer::UnusableName) {
        m_bManualCheck = false;
        QMessageBox::warning(m_window.data(), kBoxTitle,
                             QStringLiteral("The update on offer names its archive \"%1\", which is not a plain file "
                                            "name. The update is not used.\nPlease contact Tormel support")
                                 .arg(answer.file));
        endCheck();
        return;
    }
    if (answer.offer != Offer::Found) {
        // Only an update database that answered says there is nothing newer.
        if (m_bManualCheck && answer.offer == Offer::NotAsked)
            QMessageBox::warning(m_window.data(), kBoxTitle, kCannotRunText.arg(answer.whyNot));
        else if (m_bManualCheck)
            QMessageBox::information(m_window.data(), kBoxTitle,
                                     QStringLiteral("You are already using the latest version."));
        m_bManualCheck = false;
        endCheck();
        return;
    }

    // The window is the item's parent and may delete it while the question or the dialog is open.
    // The QPointer then turns null, and the delete below does nothing.
    QPointer<TqcUpdateItem> candidate = new TqcUpdateItem(m_window.data());
    candidate->setFile(answer.file);
    candidate->setChecksum(answer.checksum);
    candidate->setFolder(answer.folder);
    candidate->setHost(answer.host);
    candidate->setPort(answer.port);
    candidate->setUser(answer.user);
    candidate->setPassword(answer.password);
    offer(candidate.data());
    delete candidate.data();
    endCheck();
}

void TqcUpdateCheck::offer(TqcUpdateItem *candidate)
{
    QMessageBox question(QMessageBox::Question, kBoxTitle,
                         QStringLiteral("A new version of %1 is available.\nDo you want to update now ?")
                             .arg(QStringLiteral("Pelorin")),
                         QMessageBox::Yes | QMessageBox::No, m_window.data());
    question.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the box counts as No, while Return takes the default Yes.
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;

    bool bSuccess = false;
    QString sError;
    {
        QPointer<TqcUpdateDlg> dialog = new TqcUpdateDlg(candidate, m_window.data());
        dialog->setRunningVersion(runningMajor(), runningMinor());
        dialog->setModal(true);
        const int nResult = dialog->exec();
        // A dialog closed before its end gives another result: bSuccess stays false and sError
        // empty, so neither the updater nor an error box follows. The pointer is tested because
        // the window may have deleted the dialog during exec.
        if (dialog && nResult == QDialog::Accepted) {
            bSuccess = dialog->success();
            sError = dialog->errorText();
            // Read while the dialog still exists, since launchUpdater needs it after the delete. A
            // failed download clears the value of an earlier one.
            m_sUpdaterChecksum = bSuccess ? dialog->updaterChecksum() : QString();
        }
        delete dialog.data();
    }

    if (bSuccess) {
        launchUpdater();
    } else if (!sError.isEmpty()) {
        QMessageBox::critical(m_window.data(), kBoxTitle,
                              QStringLiteral("Update Error: %1\nPlease contact Tormel support").arg(sError));
    }
}

void TqcUpdateCheck::endCheck()
{
    // Cleared before the signal, so that a slot of checkEnded can start the next check at once.
    m_bRunning = false;
    emit checkEnded();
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
        // Brings the file to disk before the updater is started and could read it.
        conf.sync();
    }

    const QString sUpdater = QStringLiteral("%1/tqbupdater.exe").arg(sFolder);
    if (!QFile::exists(sUpdater)) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kMissingUpdaterText);
        // Removes the whole unpacked folder, while sFolder may be just the updater's folder inside
        // it.
        removeUpdateFolder(recordedUnpackFolder(), temporaryFolder());
        return false;
    }

    // Only the very file that the verified archive brought is run: one put there since is not.
    const QString sNow = QString::fromLatin1(TqcFiles::fileSha256Hex(sUpdater));
    TqcElevatedStart &launcher = m_pLauncher ? *m_pLauncher : TqcElevatedStart::platform();
    // An empty digest is refused before the comparison: m_sUpdaterChecksum is empty until a
    // download succeeds, and two empty texts would compare as equal. The start comes last, so it
    // is tried only when both tests pass.
    if (sNow.isEmpty() || sNow.compare(m_sUpdaterChecksum, Qt::CaseInsensitive) != 0 || !launcher.start(sUpdater)) {
        QMessageBox::critical(m_window.data(), kBoxTitle, kNotStartedText);
        return false;
    }
    // The delay lets offer return and endCheck emit checkEnded before the program is asked to end.
    // The timer is dropped if this object goes first.
    QTimer::singleShot(kExitDelayMs, this, [this]() { emit exitRequested(); });
    return true;
}

void TqcUpdateCheck::checkForOldVersion()
{
    const quint32 nMinimum = TqcGlobal::instance() ? quint32(TqcGlobal::instance()->serverAccept().minVersion()) : 0;
    // A minimum of 0 means none is known. Only major versions count: a minimum of 229 warns
    // 228.10, a minimum of 228 does not warn 228.0.
    if (nMinimum != 0 && nMinimum > quint32(runningMajor())) {
        QMessageBox::information(
            m_window.data(), kBoxTitle,
            QStringLiteral("You are using an old version of the program. Please contact Tormel support."));
    }
}
