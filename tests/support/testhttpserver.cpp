#include "tests/support/testhttpserver.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr qint64 EndlessChunk = 64 * 1024;
constexpr qint64 EndlessLimit = 64 * 1024 * 1024;
const char *const EndlessSentProperty = "endlessSent";

// Hands out TLS sockets instead of plain ones when it has a certificate.
class Listener : public QTcpServer
{
public:
    explicit Listener(QObject *parent) : QTcpServer(parent) {}

    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen(const QString &certificateFile, const QString &keyFile)
{
    auto *listener = new Listener(this);
    m_server = listener;
    if (!certificateFile.isEmpty()) {
        if (!QSslSocket::supportsSsl())
            return false;
        QFile cert(certificateFile);
        QFile key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        listener->certificate = QSslCertificate(&cert, QSsl::Pem);
        listener->key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
        if (listener->certificate.isNull() || listener->key.isNull())
            return false;
        m_tls = true;
    }
    connect(listener, &QTcpServer::newConnection, this, [this, listener] {
        while (listener->hasPendingConnections())
            acceptSocket(listener->nextPendingConnection());
    });
    return listener->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString TestHttpServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

void TestHttpServer::serve(const QString &path, const QByteArray &body, const QByteArray &contentType, int status)
{
    Answer a;
    a.status = status;
    a.headers.append({"Content-Type", contentType});
    a.body = body;
    m_answers.insert(path, a);
}

void TestHttpServer::redirect(const QString &path, const QByteArray &location, int status)
{
    Answer a;
    a.status = status;
    a.headers.append({"Location", location});
    a.body = "moved";
    m_answers.insert(path, a);
}

void TestHttpServer::requireAuthentication(const QString &path, const QString &realm)
{
    Answer a;
    a.status = 401;
    a.headers.append({"WWW-Authenticate", "Basic realm=\"" + realm.toUtf8() + "\""});
    a.body = "who are you";
    m_answers.insert(path, a);
}

void TestHttpServer::holdAnswer(const QString &path)
{
    Answer a;
    a.kind = Kind::Hold;
    m_answers.insert(path, a);
}

void TestHttpServer::streamEndless(const QString &path)
{
    Answer a;
    a.kind = Kind::Endless;
    m_answers.insert(path, a);
}

void TestHttpServer::acceptSocket(QTcpSocket *socket)
{
    m_buffers.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void TestHttpServer::readRequest(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it->append(socket->readAll());
    const int headerEnd = it->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray requestLine = it->left(it->indexOf("\r\n"));
    // Later bytes of this connection are not read: one request per connection.
    m_buffers.erase(it);

    const QList<QByteArray> parts = requestLine.split(' ');
    const QString path = parts.size() >= 2 ? QString::fromLatin1(parts.at(1)) : QString();
    m_requests.append(path);

    const QString pathOnly = path.left(path.indexOf(QLatin1Char('?')));
    auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd())
        found = m_answers.constFind(pathOnly);
    if (found != m_answers.constEnd()) {
        answer(socket, *found);
        return;
    }
    Answer missing;
    missing.status = 404;
    missing.body = "no such thing";
    answer(socket, missing);
}

void TestHttpServer::answer(QTcpSocket *socket, const Answer &a)
{
    switch (a.kind) {
    case Kind::Hold:
        return;
    case Kind::Endless: {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        socket->setProperty(EndlessSentProperty, qint64(0));
        auto more = [socket] {
            const qint64 sent = socket->property(EndlessSentProperty).toLongLong();
            if (sent >= EndlessLimit || socket->bytesToWrite() > 4 * EndlessChunk)
                return;
            socket->write(QByteArray(EndlessChunk, 'x'));
            socket->setProperty(EndlessSentProperty, sent + EndlessChunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    case Kind::Body:
        break;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    for (const auto &header : a.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + a.body);
    socket->disconnectFromHost();
}
