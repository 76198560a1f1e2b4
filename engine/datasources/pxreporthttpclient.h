#ifndef PXREPORTHTTPCLIENT_H
#define PXREPORTHTTPCLIENT_H

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkReply;
class QTimer;

// Fetches the content of one URL for a report, blocking: download() issues a GET, follows
// redirections and returns when the request has ended, processing the events of the calling
// thread meanwhile. Every failure leaves empty data. Use one fetcher per download, on the thread
// that runs the report:
//
//     PXReportHttpClient client;
//     client.download(url);
//     const QByteArray bytes = client.data();
//     client.clearData();
class PXReportHttpClient : public QObject
{
    Q_OBJECT

public:
    enum ErrorCode { NoError = 0, DownloadFailed = -1, Canceled = -2, AuthenticationRequired = -3, SslErrors = -4 };

    // Limits that keep a report from waiting or growing without end; a download stopped by one
    // ends like a failed one.
    static constexpr int DefaultTimeout = 30000;                 // ms, for the whole download
    static constexpr int DefaultMaxRedirections = 10;
    static constexpr qint64 DefaultMaxSize = 256 * 1024 * 1024;  // bytes

    explicit PXReportHttpClient(QObject *parent = nullptr);
    ~PXReportHttpClient() override;

    void download(const QString &url);
    QByteArray data() const { return m_data; }
    void clearData();
    void startRequest(const QUrl &url);

    QUrl url() const { return m_url; }
    bool isFinished() const { return m_finished; }
    bool isAborted() const { return m_aborted; }
    QString errorText() const { return m_errorText; }
    int errorCode() const { return m_errorCode; }

    int timeout() const { return m_timeout; }
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    int maxRedirections() const { return m_maxRedirections; }
    void setMaxRedirections(int count) { m_maxRedirections = count; }
    qint64 maxSize() const { return m_maxSize; }
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }

signals:
    void readBytes(qlonglong bytesRead, qlonglong totalBytes);
    void finished();

public slots:
    void cancelDownload();
    void httpFinished();
    void httpReadyRead();
    void updateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void sslErrors(QNetworkReply *reply, QList<QSslError> errors);

private:
    // Ends the current request as a failure of the download (a limit was reached).
    void fail(const QString &reason);
    void dropReply();

    QUrl m_url;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_data;
    bool m_aborted = false;
    bool m_finished = true;
    QString m_errorText;
    int m_errorCode = NoError;
    int m_timeout = DefaultTimeout;
    int m_maxRedirections = DefaultMaxRedirections;
    qint64 m_maxSize = DefaultMaxSize;
    int m_redirections = 0;
    QTimer *m_deadline = nullptr;
};

#endif // PXREPORTHTTPCLIENT_H
