#include "shell/tqbdownloader.h"

#include "agent/core/tqcsettings.h"
#include "shell/tqxsettingskeys.h"
#include "shell/updatefiles/tqcupdatefiles.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>

#include <limits>

const QString TqbDownloader::kNetworkError = QStringLiteral("Network");
const QString TqbDownloader::kOpenError = QStringLiteral("Unable to open file");
const QString TqbDownloader::kTimeoutError = QStringLiteral("Network timeout");
const QString TqbDownloader::kTooLargeError = QStringLiteral("Download too large");

namespace {

// A positive whole number from the settings, or the default.
qint64 positiveSetting(const QString &sKey, qint64 nDefault)
{
    bool bNumber = false;
    const qint64 nValue = TqcSettings::settingsValue(sKey).toLongLong(&bNumber);
    return bNumber && nValue > 0 ? nValue : nDefault;
}

} // namespace

TqbDownloader::TqbDownloader(const QString &sFolder, const QString &sHost, const QString &sPort, const QString &sUser,
                             const QString &sPassword, QObject *parent)
    : QObject(parent), m_sFolder(sFolder)
{
    m_url = QUrl(QStringLiteral("ftp://") + sHost, QUrl::TolerantMode);
    bool bNumber = false;
    const int nPort = sPort.toInt(&bNumber, 10);
    m_url.setPort(bNumber ? nPort : kDefaultPort);
    m_url.setUserName(sUser, QUrl::DecodedMode);
    m_url.setPassword(sPassword, QUrl::DecodedMode);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this]() { fail(kTimeoutError); });
}

TqbDownloader::~TqbDownloader()
{
    // A download that did not finish, or that nobody took, leaves no file behind.
    const bool bUnfinished = m_reply;
    dropReply();
    dropFile(bUnfinished);
    if (m_done)
        m_done->remove();
}

qint64 TqbDownloader::maxDownloadBytes()
{
    return positiveSetting(TqxSettingsKeys::UpdateMaxDownloadBytes, kDefaultMaxDownloadBytes);
}

int TqbDownloader::transferTimeoutMs()
{
    return int(qMin<qint64>(positiveSetting(TqxSettingsKeys::UpdateTransferTimeoutMs, kDefaultTransferTimeoutMs),
                            std::numeric_limits<int>::max()));
}

std::unique_ptr<QFile> TqbDownloader::takeDownloadedFile()
{
    return std::move(m_done);
}

bool TqbDownloader::startDownload(const QString &sFileName)
{
    // One download at a time: a new one replaces what still runs.
    const bool bUnfinished = m_reply;
    dropReply();
    dropFile(bUnfinished);
    if (m_done)
        m_done->remove();
    m_done.reset();
    m_nRedirections = 0;
    m_nMaxBytes = maxDownloadBytes();
    m_nTimeoutMs = transferTimeoutMs();

    m_url.setPath(QStringLiteral("/%1/%2").arg(m_sFolder, sFileName), QUrl::DecodedMode);
    m_sCurrentFileName = sFileName;

    // The name comes from the update database; it must not lead the file out of the target folder. The file is
    // a new one: whatever holds the name already (a file, a link) is left alone and the download fails.
    if (!m_sTargetFolder.isEmpty() && TqcUpdateFiles::isBareFileName(sFileName)) {
        m_file = std::make_unique<QFile>(QDir(m_sTargetFolder).filePath(sFileName));
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::NewOnly))
            m_file.reset();
    }
    if (!m_file) {
        m_sCurrentFileName.clear();
        emit OnDownloadError(kOpenError);
        return false;
    }
    startRequest();
    return true;
}

void TqbDownloader::startRequest()
{
    m_elapsed.restart();
    m_stall.start(m_nTimeoutMs);
    QNetworkReply *reply = m_manager.get(QNetworkRequest(m_url));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &TqbDownloader::OnDownloadFinished);
    connect(reply, &QIODevice::readyRead, this, &TqbDownloader::OnDownloadReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &TqbDownloader::OnDownloadProgress);
}

void TqbDownloader::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    m_stall.stop();
}

// Qt 5.15's FTP keeps a few kilobytes of a connection given up while it runs; a download that fails this way is
// rare enough (a stalled or oversized updater) to let it.
void TqbDownloader::fail(const QString &sError)
{
    dropReply();
    dropFile(true);
    m_sCurrentFileName.clear();
    emit OnDownloadError(sError);
}

void TqbDownloader::dropFile(bool bRemoveFromDisk)
{
    if (!m_file)
        return;
    m_file->close();
    if (bRemoveFromDisk)
        m_file->remove();
    m_file.reset();
}

void TqbDownloader::OnDownloadReadyRead()
{
    if (!m_file || !m_reply)
        return;
    m_stall.start(m_nTimeoutMs);
    const QByteArray baData = m_reply->readAll();
    if (m_file->size() + baData.size() > m_nMaxBytes) {
        fail(kTooLargeError);
        return;
    }
    if (m_file->write(baData) != baData.size())
        fail(kOpenError);
}

void TqbDownloader::OnDownloadFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply) {
        // A reply that was replaced meanwhile.
        if (reply)
            reply->deleteLater();
        return;
    }

    m_stall.stop();
    QString sError = reply->error() != QNetworkReply::NoError ? kNetworkError : QString();
    if (m_file && sError.isEmpty()) {
        const QByteArray baRest = reply->readAll();
        if (m_file->size() + baRest.size() > m_nMaxBytes)
            sError = kTooLargeError;
        else if (m_file->write(baRest) != baRest.size() || !m_file->flush())
            sError = kOpenError;
    }
    const QUrl redirection = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();

    // The state is settled before the signals go out: their receivers may start the next download.
    m_reply = nullptr;
    reply->deleteLater();

    if (!sError.isEmpty()) {
        fail(sError);
        return;
    }

    if (redirection.isValid() && !redirection.isEmpty()) {
        const QUrl target = m_url.resolved(redirection);
        // Only another place of the file server: never a local file or a web page. The same file starts again.
        if (target.scheme() != QLatin1String("ftp") || ++m_nRedirections > kMaxRedirections || !m_file
            || !m_file->resize(0) || !m_file->seek(0)) {
            fail(kNetworkError);
            return;
        }
        m_url = target;
        startRequest();
        return;
    }

    const QString sFileName = m_sCurrentFileName;
    m_sCurrentFileName.clear();
    // The file stays, open, for the caller.
    m_done = std::move(m_file);
    emit OnDownloadDone(sFileName);
}

void TqbDownloader::OnDownloadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    if (m_reply) {
        m_stall.start(m_nTimeoutMs);
        // A file the server announces larger than a download may be is not fetched at all.
        if (totalBytes > m_nMaxBytes) {
            fail(kTooLargeError);
            return;
        }
    }
    if (totalBytes == -1)
        return;
    emit OnDownloadStatus(m_sCurrentFileName, progressPercent(bytesRead, totalBytes),
                          progressText(bytesRead, totalBytes, m_elapsed.isValid() ? m_elapsed.elapsed() : 0));
}

int TqbDownloader::progressPercent(qint64 nBytesRead, qint64 nTotalBytes)
{
    if (nTotalBytes <= 0)
        return 100;
    if (nBytesRead <= 0)
        return 0;
    if (nBytesRead >= nTotalBytes)
        return 100;
    return int(double(nBytesRead) / double(nTotalBytes) * 100.0);
}

QString TqbDownloader::rateText(double dBytesPerSecond)
{
    double dValue = dBytesPerSecond;
    QString sUnit;
    if (dBytesPerSecond < 1024.0) {
        sUnit = QStringLiteral("b/sec");
    } else if (dBytesPerSecond < 1048576.0) {
        dValue /= 1024.0;
        sUnit = QStringLiteral("Kb/s");
    } else {
        dValue /= 1048576.0;
        sUnit = QStringLiteral("Mb/s");
    }
    return QStringLiteral("%1 ").arg(dValue, 3, 'f', 1) + sUnit;
}

QString TqbDownloader::progressText(qint64 nBytesRead, qint64 nTotalBytes, qint64 nElapsedMs)
{
    if (nTotalBytes == -1)
        return QString();
    // Before the first millisecond has passed the rate counts over one millisecond.
    const double dRate = double(qMax<qint64>(nBytesRead, 0)) * 1000.0 / double(qMax<qint64>(nElapsedMs, 1));
    const QString sRate = rateText(dRate);
    const qint64 nLeft = nTotalBytes - nBytesRead;
    if (nLeft < 0 || dRate <= 0.0)
        return sRate;
    const double dSeconds = double(nLeft) / dRate;
    // A time of day counted from midnight: whole days fall away.
    const int nSeconds = int(qMin<double>(dSeconds, 86400.0 * 365.0));
    const QTime left = QTime(0, 0).addSecs(nSeconds % 86400);
    return QStringLiteral("Downloading: ") + left.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" at ")
           + sRate;
}
