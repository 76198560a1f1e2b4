#ifndef PELORIN_SHELL_TQBDOWNLOADER_H
#define PELORIN_SHELL_TQBDOWNLOADER_H

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkReply;

// Fetches one file at a time from the update file server by FTP into a folder of the caller's own, reporting
// progress, the end or a failure by signal. The file is made new there (never one that exists, never through a
// link) and handed over still open. A transfer that stalls, or that brings more than the download may hold, fails.
// Runs on the thread that made it, inside its event loop.
class TqbDownloader : public QObject
{
    Q_OBJECT

public:
    // `sPort` is the port as decimal text; anything else means 2121.
    TqbDownloader(const QString &sFolder, const QString &sHost, const QString &sPort, const QString &sUser,
                  const QString &sPassword, QObject *parent = nullptr);
    ~TqbDownloader() override;

    // The folder the next download is written into: one that only this program reaches (the download dialog's
    // fresh unpack folder). Without one nothing is written.
    void setTargetFolder(const QString &sFolder) { m_sTargetFolder = sFolder; }
    QString targetFolder() const { return m_sTargetFolder; }

    // Starts the download of the remote folder's file into the target folder. False (after OnDownloadError) when
    // the local file cannot be made: no target folder, a name that is not a plain file name of its own, or a file
    // of that name there already.
    bool startDownload(const QString &sFileName);

    // The file of the download that OnDownloadDone announced, still open for reading and writing: its reader
    // checks and unpacks this very file, never its name again. Null when there is none.
    std::unique_ptr<QFile> takeDownloadedFile();

    // The limits of a download: the settings "updatedb/maxdownloadbytes" and "updatedb/transfertimeoutms" when
    // they hold a positive number, else these.
    static qint64 maxDownloadBytes();
    static int transferTimeoutMs();
    static constexpr qint64 kDefaultMaxDownloadBytes = 512LL * 1024 * 1024;
    // No byte for this long, from the request on: the file server has stalled.
    static constexpr int kDefaultTransferTimeoutMs = 60000;

    // The failure words, as OnDownloadError gives them.
    static const QString kNetworkError;   // "Network"
    static const QString kOpenError;      // "Unable to open file"
    static const QString kTimeoutError;   // "Network timeout"
    static const QString kTooLargeError;  // "Download too large"

    QUrl url() const { return m_url; }

    // The status text of a progress report: "" when the total is unknown (-1), else the time left and the rate.
    static QString progressText(qint64 nBytesRead, qint64 nTotalBytes, qint64 nElapsedMs);
    // The rate as "%1 " (one decimal, at least 3 wide) and its unit: "b/sec", "Kb/s" or "Mb/s".
    static QString rateText(double dBytesPerSecond);
    // Percent read, cut to a whole number within 0..100; a total of 0 counts as complete.
    static int progressPercent(qint64 nBytesRead, qint64 nTotalBytes);

    static constexpr int kDefaultPort = 2121;
    // A file server cannot redirect an FTP request; a request that claims so more often than this is a failure.
    static constexpr int kMaxRedirections = 10;

signals:
    void OnDownloadError(QString sError);
    void OnDownloadStatus(QString sCurrentDlFn, int nProgress, QString sStatus);
    void OnDownloadDone(QString sFileName);

public slots:
    void OnDownloadFinished();
    void OnDownloadReadyRead();
    void OnDownloadProgress(qlonglong bytesRead, qlonglong totalBytes);

private:
    void startRequest();
    void dropReply();
    void dropFile(bool bRemoveFromDisk);
    void fail(const QString &sError);

    QString m_sFolder;
    QString m_sTargetFolder;
    QString m_sCurrentFileName;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QFile> m_done;
    QElapsedTimer m_elapsed;
    QTimer m_stall;
    qint64 m_nMaxBytes = kDefaultMaxDownloadBytes;
    int m_nTimeoutMs = kDefaultTransferTimeoutMs;
    int m_nRedirections = 0;
};

#endif
