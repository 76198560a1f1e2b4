/*
 * Relays TCP connections from the loopback interface to a target server and lets a tap see, delay
 * or drop each piece on the way. TestTcpProxy stays with the caller and runs up() and down() on
 * the relay's thread by blocking calls. There the relay pairs each accepted client with a socket
 * of its own to the target, under one link number. What a socket reads goes to the tap's
 * received(), and its close to ended(); the tap answers through forward() and forwardEnd(), which
 * write to or close the opposite socket.
 */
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
    TestTcpRelay(const QString &targetHost, quint16 targetPort, TestTcpTap *tap)
        : m_targetHost(targetHost), m_targetPort(targetPort), m_tap(tap)
    {
        m_tap->m_relay = this;
    }

    // Returns the port listened on, or 0 when listening fails. Port 0 lets the system choose; a
    // call while already listening changes nothing and returns the current port.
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
        // A copy of the keys, because cut() removes entries from m_links during the loop.
        const QList<int> links = m_links.keys();
        for (int link : links)
            cut(link);
    }

    void forward(int link, TestTcpTap::Direction direction, const QByteArray &bytes)
    {
        QTcpSocket *to = end(link, direction);
        if (!to || !to->isOpen())
            return;
        // Bytes written while it still connects are sent once it is connected.
        to->write(bytes);
        if (to->state() == QAbstractSocket::ConnectedState)
            to->flush();
    }

    // One side ended: what it said last still reaches the other (a server's refusal of a login), which is then
    // closed too.
    void forwardEnd(int link, TestTcpTap::Direction direction)
    {
        QTcpSocket *to = end(link, direction);
        // The client may end before the target has answered. The end then waits for the
        // connection; if that fails, errorOccurred leads to ended() for the other direction, which
        // cuts the link instead.
        if (to && (to->state() == QAbstractSocket::HostLookupState || to->state() == QAbstractSocket::ConnectingState)) {
            // Once connected, it gets what was written to it before it closes.
            connect(to, &QTcpSocket::connected, this, [this, link, direction] { forwardEnd(link, direction); });
            return;
        }
        if (to && to->state() == QAbstractSocket::ConnectedState) {
            to->flush();
            // With bytes left to write the socket stays in ClosingState, which cut() respects.
            // With none left, disconnected may come at once and cut the link from inside this
            // call; the cut() below then finds nothing to do.
            to->disconnectFromHost();
        }
        cut(link);
    }

    // Also the source of link numbers. Atomic because connectionCount() reads it from another
    // thread without a blocking call.
    std::atomic<int> accepted{0};

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    void onNewConnection()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            const int link = ++accepted;
            auto *server = new QTcpSocket(this);
            client->setParent(this);
            // Small pieces go out at once, as the ends wrote them.
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_links.insert(link, Link{client, server});
            connect(client, &QTcpSocket::readyRead, this, [this, link] { pass(link, TestTcpTap::ToServer); });
            connect(server, &QTcpSocket::readyRead, this, [this, link] { pass(link, TestTcpTap::ToClient); });
            connect(server, &QTcpSocket::connected, server,
                    [server] { server->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
            connect(client, &QTcpSocket::disconnected, this, [this, link] { ended(link, TestTcpTap::ToServer); });
            connect(server, &QTcpSocket::disconnected, this, [this, link] { ended(link, TestTcpTap::ToClient); });
            // A connection attempt that fails gives an error but no disconnected signal; without
            // this the client would stay open.
            connect(server, &QTcpSocket::errorOccurred, this, [this, link] { ended(link, TestTcpTap::ToClient); });
            m_tap->opened(link);
            server->connectToHost(m_targetHost, m_targetPort);
            // Bytes that came before readyRead was connected raise no new signal by themselves, so
            // they are fetched here.
            pass(link, TestTcpTap::ToServer);
        }
    }

    // The socket that bytes of the direction come from, or go to.
    QTcpSocket *source(int link, TestTcpTap::Direction direction) const
    {
        // An unknown link yields an empty Link, so the result is null. For ToServer the source is
        // the client and end() gives the server socket.
        const Link ends = m_links.value(link);
        return direction == TestTcpTap::ToServer ? ends.client : ends.server;
    }
    QTcpSocket *end(int link, TestTcpTap::Direction direction) const
    {
        const Link ends = m_links.value(link);
        return direction == TestTcpTap::ToServer ? ends.server : ends.client;
    }

    void pass(int link, TestTcpTap::Direction direction)
    {
        QTcpSocket *from = source(link, direction);
        if (from && from->bytesAvailable() > 0)
            m_tap->received(link, direction, from->readAll());
    }

    void ended(int link, TestTcpTap::Direction direction)
    {
        QTcpSocket *from = source(link, direction);
        if (!from)
            return;
        // The last bytes must reach the tap before the end does.
        pass(link, direction);
        // Said once: the socket tells of its end both by an error and by its disconnection.
        from->disconnect(this);
        m_tap->ended(link, direction);
    }

    // Both ends go at once (one closing gently once its last bytes are out).
    void cut(int link)
    {
        // Removing the entry first makes later lookups of this link null and a second cut()
        // harmless.
        const Link ends = m_links.take(link);
        for (QTcpSocket *end : {ends.client.data(), ends.server.data()}) {
            if (!end)
                continue;
            // abort() emits disconnected, which would otherwise lead back into ended().
            end->disconnect(this);
            if (end->state() == QAbstractSocket::ClosingState) {
                connect(end, &QTcpSocket::disconnected, end, &QObject::deleteLater);
                continue;
            }
            end->abort();
            // Deferred, since cut() can run inside a signal of this very socket.
            end->deleteLater();
        }
    }

    QString m_targetHost;
    quint16 m_targetPort;
    TestTcpTap *m_tap;
    QTcpServer *m_server = nullptr;
    QHash<int, Link> m_links;
};

void TestTcpTap::opened(int)
{
}

void TestTcpTap::received(int link, Direction direction, const QByteArray &bytes)
{
    forward(link, direction, bytes);
}

void TestTcpTap::ended(int link, Direction direction)
{
    forwardEnd(link, direction);
}

void TestTcpTap::forward(int link, Direction direction, const QByteArray &bytes)
{
    m_relay->forward(link, direction, bytes);
}

void TestTcpTap::forwardEnd(int link, Direction direction)
{
    m_relay->forwardEnd(link, direction);
}

TestTcpProxy::TestTcpProxy(const QString &targetHost, quint16 targetPort, TestTcpTap *tap)
{
    if (!tap)
        tap = new TestTcpTap;
    m_relay = new TestTcpRelay(targetHost, targetPort, tap);
    // Comes before moveToThread(), which takes children along; the tap is then deleted with the
    // relay.
    tap->setParent(m_relay);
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
    // Blocking keeps the reference to the local port valid, and would deadlock if called on the
    // relay's own thread. m_port is 0 the first time; if 40123 was chosen then, down() leaves it
    // and the next up() asks for 40123 again.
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
