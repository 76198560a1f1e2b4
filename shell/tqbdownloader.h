#ifndef PELORIN_SHELL_TQBDOWNLOADER_H
#define PELORIN_SHELL_TQBDOWNLOADER_H

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkReply;

// Fetches one file at a time from the update file server by FTP into the temporary folder, reporting progress,
// the end or a failure by signal. Runs on the thread that made it, inside its event loop.
class TqbDownloader : public QObject
{
    Q_OBJECT

public:
    // `sPort` is the port as decimal text; anything else means 2121.
    TqbDownloader(const QString &sFolder, const QString &sHost, const QString &sPort, const QString &sUser,
                  const QString &sPassword, QObject *parent = nullptr);
    ~TqbDownloader() override;

    // Starts the download of the remote folder's file into TqcGlobal::tempDir. False (after OnDownloadError) when
    // the local file cannot be made: also for a name that is not a plain file name of its own.
    bool startDownload(const QString &sFileName);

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

    QString m_sFolder;
    QString m_sCurrentFileName;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    std::unique_ptr<QFile> m_file;
    QElapsedTimer m_elapsed;
    int m_nRedirections = 0;
};

#endif
