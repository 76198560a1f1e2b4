#ifndef PELORIN_TESTS_TESTHTTPSERVER_H
#define PELORIN_TESTS_TESTHTTPSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the tests of everything that downloads, run in the thread
// that creates it (a fetcher on the same thread gets its answers from the fetcher's own waiting loop;
// one on a worker thread needs this thread's loop running, e.g. in QTRY_VERIFY or QSignalSpy::wait).
// Every path answers as it was set up; any other path answers 404. One request per connection.
//
//     TestHttpServer server;
//     QVERIFY(server.listen());
//     server.serve("/data.txt", "a,b\n1,2\n");
//     client.download(server.url("/data.txt"));
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on a free port of 127.0.0.1. With a certificate and key (PEM files) it speaks TLS.
    bool listen(const QString &certificateFile = QString(), const QString &keyFile = QString());
    quint16 port() const;
    // "http://127.0.0.1:<port>" (or https) followed by the path.
    QString url(const QString &path) const;

    void serve(const QString &path, const QByteArray &body, const QByteArray &contentType = "text/plain",
               int status = 200);
    // An answer with the given status and a Location header, sent as it stands (it may be relative).
    void redirect(const QString &path, const QByteArray &location, int status = 302);
    // 401 with a Basic challenge for the realm.
    void requireAuthentication(const QString &path, const QString &realm);
    // The request is read and never answered; the connection stays open.
    void holdAnswer(const QString &path);
    // A 200 answer without length whose body never ends (until the client goes away, or 64 MiB).
    void streamEndless(const QString &path);

    // The paths (with their query) of every request received, in order of arrival.
    QStringList requestedPaths() const { return m_requests; }

private:
    enum class Kind { Body, Hold, Endless };
    struct Answer
    {
        Kind kind = Kind::Body;
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    void acceptSocket(QTcpSocket *socket);
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Answer &answer);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
};

#endif // PELORIN_TESTS_TESTHTTPSERVER_H
