#include "shell/tqcupdatedlg.h"

#include "agent/tqcglobal.h"
#include "shell/tqbdownloader.h"
#include "shell/tqcupdatecheck.h"
#include "shell/tqcupdateitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <zip.h>

namespace {

constexpr int kStartDelayMs = 500;
constexpr int kStepDelayMs = 1000;
constexpr zip_uint64_t kChunkSize = 512;

QString temporaryFolder()
{
    if (const TqcGlobal *global = TqcGlobal::instance())
        return global->tempDir();
    return QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'));
}

QByteArray archivePathBytes(const QString &sPath)
{
#ifdef Q_OS_WIN
    // libzip reads its path argument as UTF-8 on Windows.
    return sPath.toUtf8();
#else
    return QFile::encodeName(sPath);
#endif
}

Qt::CaseSensitivity pathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// The components of an entry name below the target folder, with "." and ".." resolved; false for a name that
// is absolute, carries a drive or root prefix, or climbs above the target folder.
bool relativeComponents(const QString &sName, QStringList &parts)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    parts.clear();
    if (sName.startsWith(QLatin1Char('/')) || sName.startsWith(QLatin1Char('\\')) || drive.match(sName).hasMatch())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList pieces = sName.split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts.append(piece);
    }
    return true;
}

bool isWithin(const QString &sCanonicalPath, const QString &sCanonicalTarget)
{
    if (sCanonicalPath.compare(sCanonicalTarget, pathCase()) == 0)
        return true;
    const QString prefix =
        sCanonicalTarget.endsWith(QLatin1Char('/')) ? sCanonicalTarget : sCanonicalTarget + QLatin1Char('/');
    return sCanonicalPath.startsWith(prefix, pathCase());
}

// Where the path really lands, judged by its nearest existing folder: a link in the target folder must not carry
// a write elsewhere.
bool landsWithin(const QString &sPath, const QString &sCanonicalTarget)
{
    QString probe = sPath;
    for (;;) {
        const QFileInfo info(probe);
        if (info.isSymLink() && !info.exists())
            return false;   // a dangling link: a write would create its target
        if (info.exists())
            return isWithin(info.canonicalFilePath(), sCanonicalTarget);
        const QString parent = info.absolutePath();
        if (parent == probe)
            return false;
        probe = parent;
    }
}

bool writeEntry(zip_t *archive, zip_uint64_t nIndex, zip_uint64_t nSize, const QString &sPath)
{
    zip_file_t *entry = zip_fopen_index(archive, nIndex, 0);
    if (!entry)
        return false;
    QFile out(sPath);
    bool bOk = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    char chunk[kChunkSize];
    zip_uint64_t nLeft = nSize;
    while (bOk && nLeft > 0) {
        const zip_int64_t nRead = zip_fread(entry, chunk, qMin(nLeft, kChunkSize));
        // A read that yields nothing before the entry's size ends the copy as a failure, never a spin.
        if (nRead <= 0) {
            bOk = false;
            break;
        }
        if (out.write(chunk, nRead) != nRead) {
            bOk = false;
            break;
        }
        nLeft -= zip_uint64_t(nRead);
    }
    if (bOk)
        bOk = out.flush();
    out.close();
    zip_fclose(entry);
    return bOk;
}

} // namespace

TqcUpdateDlg::TqcUpdateDlg(TqcUpdateItem *pItem, QWidget *parent) : QDialog(parent), m_item(pItem)
{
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
        disconnect(m_downloader, nullptr, this, nullptr);
        m_downloader->deleteLater();
        m_downloader = nullptr;
    }
}

void TqcUpdateDlg::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TqcUpdateDlg"));
    setFixedSize(400, 180);

    m_frmMain = new QFrame(this);
    m_frmMain->setObjectName(QStringLiteral("frm_Main"));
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
    m_downloader = new TqbDownloader(item ? item->folder() : QString(), item ? item->host() : QString(),
                                     QString::number(item ? item->port() : 0), item ? item->user() : QString(),
                                     item ? item->password() : QString());
    connect(m_downloader, &TqbDownloader::OnDownloadError, this, &TqcUpdateDlg::OnDownloadError);
    connect(m_downloader, &TqbDownloader::OnDownloadStatus, this, &TqcUpdateDlg::OnDownloadStatus);
    connect(m_downloader, &TqbDownloader::OnDownloadDone, this, &TqcUpdateDlg::OnDownloadDone);
    m_lblStatus->setText(QStringLiteral("About to download updater..."));
    m_prgProgress->setValue(0);
    QTimer::singleShot(kStartDelayMs, this, &TqcUpdateDlg::OnStartDownload);
}

void TqcUpdateDlg::OnStartDownload()
{
    if (m_nAttempts < kMaxAttempts) {
        m_lblStatus->clear();
        m_downloader->startDownload(m_item ? m_item->file() : QString());
        return;
    }
    endWithFailure(QStringLiteral("Download"));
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
    const QString sArchive = temporaryFolder() + sFileName;
    const QString sDigest = QString::fromLatin1(TqcGlobal::fileSha256Hex(sArchive));
    if (!m_item || sDigest != m_item->checksum()) {
        ++m_nAttempts;
        m_lblStatus->setText(QStringLiteral("Failed: Attemp %1 to download updater").arg(m_nAttempts));
        QTimer::singleShot(kStepDelayMs, this, &TqcUpdateDlg::OnStartDownload);
        return;
    }

    m_lblStatus->setText(QStringLiteral("Uncompressing...."));
    // The unpack folder is removed again later; a name that leaves none would make that the temporary folder.
    if (unpackFolderName(sFileName).isEmpty() || !extractZipArchive(temporaryFolder(), sArchive)) {
        m_lblStatus->setText(QStringLiteral("Error uncompressing updater"));
        endWithFailure(QStringLiteral("Uncompress"));
        return;
    }
    m_lblStatus->setText(QStringLiteral("Uncompressed"));
    recordDownloadedUpdate(sFileName);
    endWithSuccess();
}

void TqcUpdateDlg::recordDownloadedUpdate(const QString &sFileName)
{
    TqcGlobal::setSettingsValue(QStringLiteral("Update/Source"), temporaryFolder() + unpackFolderName(sFileName));
    quint32 nVersion = 0;
    if (const TqcGlobal *global = TqcGlobal::instance())
        nVersion = TqcUpdateCheck::versionNumber(global->majorVersion(), global->minorVersion());
    TqcGlobal::setSettingsValue(QStringLiteral("Update/Version"), nVersion);
}

void TqcUpdateDlg::endWithFailure(const QString &sWord)
{
    m_bSuccess = false;
    m_sErrorText = sWord;
    m_btnAccept->setEnabled(true);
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
    done(QDialog::Accepted);
}

QString TqcUpdateDlg::unpackFolderName(const QString &sFileName)
{
    const QString sStem = sFileName.left(qMax(0, sFileName.size() - 5));
    if (sStem.isEmpty() || sStem == QLatin1String(".") || sStem == QLatin1String(".."))
        return QString();
    return sStem;
}

bool TqcUpdateDlg::extractZipArchive(const QString &sTargetDir, const QString &sArchivePath)
{
    int nError = 0;
    zip_t *archive = zip_open(archivePathBytes(sArchivePath).constData(), 0, &nError);
    if (!archive)
        return false;

    const QString sTarget = QDir::cleanPath(QDir::fromNativeSeparators(sTargetDir));
    const QString sCanonicalTarget = QFileInfo(sTarget).canonicalFilePath();
    bool bOk = !sCanonicalTarget.isEmpty();

    const zip_int64_t nEntries = bOk ? zip_get_num_entries(archive, 0) : 0;
    for (zip_int64_t i = 0; bOk && i < nEntries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !stat.name)
            continue;
        const QString sName = QString::fromUtf8(stat.name);
        QStringList parts;
        if (!relativeComponents(sName, parts)) {
            bOk = false;
            break;
        }
        const QString sPath = QDir::cleanPath(sTarget + QLatin1Char('/') + parts.join(QLatin1Char('/')));
        if (!landsWithin(sPath, sCanonicalTarget)) {
            bOk = false;
            break;
        }
        if (sName.endsWith(QLatin1Char('/'))) {
            if (!QFileInfo::exists(sPath))
                QDir().mkpath(sPath);
            continue;
        }
        // A file entry: never the target folder itself, never through a link of the same name.
        if (parts.isEmpty() || QFileInfo(sPath).isSymLink() || !(stat.valid & ZIP_STAT_SIZE)
            || !writeEntry(archive, zip_uint64_t(i), stat.size, sPath)) {
            bOk = false;
            break;
        }
    }

    if (!bOk) {
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}
