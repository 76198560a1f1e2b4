#include "tests/support/testtcpproxy.h"

#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The relay itself, living on the proxy's thread.
class TestTcpRelay : public QObject
{
public:
    TestTcpRelay(const QString &targetHost, quint16 targetPort) : m_targetHost(targetHost), m_targetPort(targetPort)
    {
    }

    quint16 up(quint16 port)
    {
        if (!m_server) {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::newConnection, this, &TestTcpRelay::onNewConnection);
        }
        if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server->serverPort();
    }

    void down()
    {
        if (m_server)
            m_server->close();
        const QList<QTcpSocket *> sockets = m_peers.keys();
        for (QTcpSocket *socket : sockets)
            cut(socket);
    }

    std::atomic<int> accepted{0};

private:
    void onNewConnection()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            ++accepted;
            auto *server = new QTcpSocket(this);
            client->setParent(this);
            m_peers.insert(client, server);
            m_peers.insert(server, client);
            // Bytes written while it still connects are sent once it is connected.
            connect(client, &QTcpSocket::readyRead, this, [this, client, server] { relay(client, server); });
            connect(server, &QTcpSocket::readyRead, this, [this, server, client] { relay(server, client); });
            connect(client, &QTcpSocket::disconnected, this, [this, client] { close(client); });
            connect(server, &QTcpSocket::disconnected, this, [this, server] { close(server); });
            connect(server, &QTcpSocket::errorOccurred, this, [this, server] { close(server); });
            server->connectToHost(m_targetHost, m_targetPort);
            relay(client, server);
        }
    }

    static void relay(QTcpSocket *from, QTcpSocket *to)
    {
        if (from->bytesAvailable() > 0)
            to->write(from->readAll());
    }

    // One side ended: what it said last still reaches the other (a server's refusal of a login), which is then
    // closed too.
    void close(QTcpSocket *socket)
    {
        const QPointer<QTcpSocket> peer = m_peers.value(socket);
        if (peer && peer->state() == QAbstractSocket::ConnectedState) {
            relay(socket, peer);
            peer->flush();
            peer->disconnectFromHost();
        }
        cut(socket);
    }

    // Both ends go at once (one closing gently once its last bytes are out).
    void cut(QTcpSocket *socket)
    {
        const QPointer<QTcpSocket> peer = m_peers.take(socket);
        if (peer)
            m_peers.remove(peer);
        for (QTcpSocket *end : {socket, peer.data()}) {
            if (!end)
                continue;
            end->disconnect(this);
            if (end->state() == QAbstractSocket::ClosingState) {
                connect(end, &QTcpSocket::disconnected, end, &QObject::deleteLater);
                continue;
            }
            end->abort();
            end->deleteLater();
        }
    }

    QString m_targetHost;
    quint16 m_targetPort;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QPointer<QTcpSocket>> m_peers;
};

TestTcpProxy::TestTcpProxy(const QString &targetHost, quint16 targetPort)
    : m_relay(new TestTcpRelay(targetHost, targetPort))
{
    m_relay->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_relay, &QObject::deleteLater);
    m_thread.start();
}

TestTcpProxy::~TestTcpProxy()
{
    down();
    m_thread.quit();
    m_thread.wait();
}

bool TestTcpProxy::up()
{
    quint16 port = 0;
    QMetaObject::invokeMethod(m_relay, [this, &port] { port = m_relay->up(m_port); }, Qt::BlockingQueuedConnection);
    if (port == 0)
        return false;
    m_port = port;
    return true;
}

void TestTcpProxy::down()
{
    QMetaObject::invokeMethod(m_relay, [this] { m_relay->down(); }, Qt::BlockingQueuedConnection);
}

int TestTcpProxy::connectionCount() const
{
    return m_relay->accepted.load();
}
