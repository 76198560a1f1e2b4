/*
 * Downloads, checks and unpacks one update in a dialog that runs without a click. The constructor
 * builds the form and sets a timer; from then on timers and the downloader's signals lead from
 * OnStartDownload to OnDownloadDone, and back again when the checksum does not match, until the
 * attempts are used up. Both endings leave their result in m_bSuccess and m_sErrorText and close
 * through OnAccept, so the caller reads them after exec. The unpack folder belongs to the dialog
 * until it is recorded in the settings; from then on the destructor leaves it alone.
 */
#include "shell/tqcupdatedlg.h"

#include "agent/core/tqcfiles.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "shell/tqbdownloader.h"
#include "shell/tqcupdatecheck.h"
#include "shell/tqcupdateitem.h"
#include "shell/tqxsettingskeys.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kStartDelayMs = 500;
// How long a status text stays readable before the next attempt or before the dialog closes.
constexpr int kStepDelayMs = 1000;

QString temporaryFolder()
{
    if (const TqcGlobal *global = TqcGlobal::instance())
        return global->files().tempDir();
    // The system's temporary folder, with a separator added at its end.
    return QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'));
}

} // namespace

const QString TqcUpdateDlg::kUnpackedTooLargeError = QStringLiteral("Uncompressed updater too large");
#ifdef PELORIN_TEST_SEAMS
std::function<void(const QString &)> TqcUpdateDlg::s_verifiedForTest;
#endif

qint64 TqcUpdateDlg::maxUnpackedBytes()
{
    bool bNumber = false;
    const qint64 nValue = TqcSettings::settingsValue(TqxSettingsKeys::UpdateMaxUnpackedBytes).toLongLong(&bNumber);
    // An absent, unreadable, zero or negative setting gives the default, so a bad entry can
    // neither lift the limit nor refuse every archive.
    return bNumber && nValue > 0 ? nValue : TqcUpdateFiles::kDefaultMaxUnpackedBytes;
}

TqcUpdateDlg::TqcUpdateDlg(TqcUpdateItem *pItem, QWidget *parent) : QDialog(parent), m_item(pItem)
{
    // Has to come first: the lines below and startDownloader use the widgets it creates.
    buildForm();
    setWindowTitle(QStringLiteral("Software download"));
    m_lblStatus->clear();
    m_prgProgress->setValue(0);
    connect(m_btnAccept, &QPushButton::clicked, this, [this](bool) { OnAccept(); });
    m_btnAccept->setEnabled(false);
    startDownloader();
}

TqcUpdateDlg::~TqcUpdateDlg()
{
    if (m_downloader) {
        // Cut off first, so that no late signal reaches a dialog being destroyed. The downloader
        // does not have the dialog as its parent and is released here, through deleteLater, as it
        // may still be at work in a call of its own.
        disconnect(m_downloader, nullptr, this, nullptr);
        m_downloader->deleteLater();
        m_downloader = nullptr;
    }
    // Abandoned or failed: what the download brought goes with the dialog.
    if (!m_bRecorded)
        removeUnpackFolder();
}

void TqcUpdateDlg::removeUnpackFolder()
{
    if (!m_sUnpackFolder.isEmpty())
        TqcFiles::removeDirRecursive(m_sUnpackFolder);
    // An empty name marks the folder as gone: the destructor then has nothing to remove after
    // endWithFailure.
    m_sUnpackFolder.clear();
}

void TqcUpdateDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqcUpdateDlg"));
    setFixedSize(400, 180);

    m_frmMain = new QFrame(this);
    m_frmMain->setObjectName(QStringLiteral("frm_Main"));
    // The frame leaves 4 pixels on every side of the fixed size: 4 + 392 + 4 = 400 and 4 + 172 + 4
    // = 180. Change the two together.
    m_frmMain->setGeometry(4, 4, 392, 172);
    m_frmMain->setFrameShape(QFrame::StyledPanel);
    m_frmMain->setFrameShadow(QFrame::Raised);

    m_lblStatus = new QLabel(m_frmMain);
    m_lblStatus->setObjectName(QStringLiteral("lbl_Status"));
    m_lblStatus->setGeometry(24, 44, 340, 20);
    m_lblStatus->setAlignment(Qt::AlignCenter);

    m_prgProgress = new QProgressBar(m_frmMain);
    m_prgProgress->setObjectName(QStringLiteral("prg_Progress"));
    m_prgProgress->setGeometry(24, 76, 340, 23);
    m_prgProgress->setValue(0);

    m_btnAccept = new QPushButton(m_frmMain);
    m_btnAccept->setObjectName(QStringLiteral("btn_Accept"));
    m_btnAccept->setGeometry(146, 120, 100, 25);
    m_btnAccept->setText(tr("Ok"));
}

void TqcUpdateDlg::startDownloader()
{
    const TqcUpdateItem *item = m_item.data();
    // Without an item the downloader gets empty texts and port 0, and OnDownloadDone refuses
    // whatever arrives, as there is no checksum to hold it against.
    m_downloader = new TqbDownloader(item ? item->folder() : QString(), item ? item->host() : QString(),
                                     QString::number(item ? item->port() : 0), item ? item->user() : QString(),
                                     item ? item->password() : QString());
    connect(m_downloader, &TqbDownloader::OnDownloadError, this, &TqcUpdateDlg::OnDownloadError);
    connect(m_downloader, &TqbDownloader::OnDownloadStatus, this, &TqcUpdateDlg::OnDownloadStatus);
    connect(m_downloader, &TqbDownloader::OnDownloadDone, this, &TqcUpdateDlg::OnDownloadDone);
    m_lblStatus->setText(QStringLiteral("About to download updater..."));
    m_prgProgress->setValue(0);
    // The timer needs a running event loop, normally that of exec, so the caller can still call
    // setRunningVersion after the constructor.
    QTimer::singleShot(kStartDelayMs, this, &TqcUpdateDlg::OnStartDownload);
}

void TqcUpdateDlg::OnStartDownload()
{
    // Only attempts that OnDownloadDone refused are counted; an error from the downloader ends the
    // dialog at once, without another try.
    if (m_nAttempts >= kMaxAttempts) {
        endWithFailure(QStringLiteral("Download"));
        return;
    }
    m_lblStatus->clear();
    // A new folder of our own holds the archive and what it brings: never a name in the shared temporary folder
    // that another program could have taken first.
    if (m_sUnpackFolder.isEmpty())
        m_sUnpackFolder = TqcUpdateFiles::createUnpackFolder(temporaryFolder());
    // Further attempts use the same folder; its name is cleared only on failure or when the dialog
    // goes.
    m_downloader->setTargetFolder(m_sUnpackFolder);
    m_downloader->startDownload(m_item ? m_item->file() : QString());
}

void TqcUpdateDlg::OnDownloadStatus(QString sCurrentDlFn, int nProgress, QString sStatus)
{
    Q_UNUSED(sCurrentDlFn)
    m_prgProgress->setValue(nProgress);
    m_lblStatus->setText(sStatus);
}

void TqcUpdateDlg::OnDownloadError(QString sError)
{
    m_lblStatus->setText(sError);
    endWithFailure(sError);
}

void TqcUpdateDlg::OnDownloadDone(QString sFileName)
{
    m_lblStatus->setText(QStringLiteral("Verifying..."));
    // The very file the download wrote: checked and unpacked through one open, so that what is unpacked is what
    // was checked.
    const std::unique_ptr<QFile> archive = m_downloader->takeDownloadedFile();
    const QString sDigest = archive ? TqcUpdateFiles::sha256Hex(*archive) : QString();
    // Hexadecimal digits in either case name the same checksum.
    if (!m_item || sDigest.isEmpty() || sDigest.compare(m_item->checksum().trimmed(), Qt::CaseInsensitive) != 0) {
        if (archive)
            archive->remove();
        // A missing file or digest costs an attempt just as a wrong checksum does. The limit is
        // tested in OnStartDownload, after this text has been shown for a second.
        ++m_nAttempts;
        m_lblStatus->setText(QStringLiteral("Failed: Attemp %1 to download updater").arg(m_nAttempts));
        QTimer::singleShot(kStepDelayMs, this, &TqcUpdateDlg::OnStartDownload);
        return;
    }

    m_lblStatus->setText(QStringLiteral("Uncompressing...."));
#ifdef PELORIN_TEST_SEAMS
    if (s_verifiedForTest)
        s_verifiedForTest(archive->fileName());
#endif
    // The archive's name goes now, its open file stays readable: no entry of the archive can meet it, and
    // nothing of it is left afterwards.
    QFile::remove(archive->fileName());
    const TqcUpdateFiles::Unpacked unpacked =
        TqcUpdateFiles::extractZipArchive(m_sUnpackFolder, *archive, maxUnpackedBytes());
    // Closed before the result is looked at, so that the file is no longer open when
    // endWithFailure removes the folder.
    archive->close();
    if (unpacked != TqcUpdateFiles::Unpacked::Done) {
        if (unpacked == TqcUpdateFiles::Unpacked::TooLarge) {
            m_lblStatus->setText(kUnpackedTooLargeError);
            endWithFailure(kUnpackedTooLargeError);
        } else {
            m_lblStatus->setText(QStringLiteral("Error uncompressing updater"));
            // The word ends up in the caller's box, here as "Update Error: Uncompress".
            endWithFailure(QStringLiteral("Uncompress"));
        }
        return;
    }
    // The archives bring their updater in a folder named as the archive less its last five characters.
    QString sUpdaterFolder = m_sUnpackFolder;
    // When the name is empty or there is no such folder, the updater is looked for at the top of
    // the unpack folder.
    const QString sInner = TqcUpdateFiles::updaterFolderName(sFileName);
    if (!sInner.isEmpty() && TqcUpdateFiles::isFolderStrictlyUnder(m_sUnpackFolder + QDir::separator() + sInner,
                                                                  m_sUnpackFolder))
        sUpdaterFolder = m_sUnpackFolder + QDir::separator() + sInner;
    // Taken right after unpacking; TqcUpdateCheck compares it with the file's digest just before
    // the start. A missing updater does not stop the dialog here, launchUpdater reports it.
    m_sUpdaterChecksum =
        QString::fromLatin1(TqcFiles::fileSha256Hex(sUpdaterFolder + QStringLiteral("/tqbupdater.exe")));
    m_lblStatus->setText(QStringLiteral("Uncompressed"));
    recordDownloadedUpdate(m_sUnpackFolder, sUpdaterFolder);
    // From here on the folder has to outlive the dialog, because the updater is started from it
    // after the dialog is deleted.
    m_bRecorded = true;
    endWithSuccess();
}

void TqcUpdateDlg::setRunningVersion(int nMajor, int nMinor)
{
    m_nRunningMajor = nMajor;
    m_nRunningMinor = nMinor;
}

void TqcUpdateDlg::recordDownloadedUpdate(const QString &sUnpackFolder, const QString &sUpdaterFolder)
{
    int nMajor = m_nRunningMajor;
    int nMinor = m_nRunningMinor;
    // If either number is unset, both come from TqcGlobal, so the record never mixes two sources.
    if (nMajor < 0 || nMinor < 0) {
        const TqcGlobal *global = TqcGlobal::instance();
        nMajor = global ? global->version().majorVersion() : 0;
        nMinor = global ? global->version().minorVersion() : 0;
    }
    TqcSettings::setSettingsValue(TqxSettingsKeys::UpdateSource, sUpdaterFolder);
    TqcSettings::setSettingsValue(TqxSettingsKeys::UpdateFolder, sUnpackFolder);
    // This is the version doing the download, not the one on offer: the next check sees the update
    // as installed once the running version is later than this.
    TqcSettings::setSettingsValue(TqxSettingsKeys::UpdateMajorVersion, quint32(nMajor));
    TqcSettings::setSettingsValue(TqxSettingsKeys::UpdateMinorVersion, quint32(nMinor));
    // checkForUpdates takes this key as the sign that there is a record, so it is written after
    // the others. 228 and 2 are kept here as 2282.
    TqcSettings::setSettingsValue(TqxSettingsKeys::UpdateVersion, TqcUpdateCheck::versionNumber(nMajor, nMinor));
}

void TqcUpdateDlg::endWithFailure(const QString &sWord)
{
    removeUnpackFolder();
    m_bSuccess = false;
    m_sErrorText = sWord;
    m_btnAccept->setEnabled(true);
    // Closes the dialog without a click; Ok, enabled above, only does it sooner. The timer is
    // dropped when the dialog is deleted first.
    QTimer::singleShot(kStepDelayMs, this, &TqcUpdateDlg::OnAccept);
}

void TqcUpdateDlg::endWithSuccess()
{
    m_bSuccess = true;
    m_sErrorText.clear();
    m_btnAccept->setEnabled(true);
    QTimer::singleShot(kStepDelayMs, this, &TqcUpdateDlg::OnAccept);
}

void TqcUpdateDlg::OnAccept()
{
    // A failure ends as Accepted too: the result code only tells a finished run from a dialog that
    // was closed early, and success() tells the rest.
    done(QDialog::Accepted);
}
