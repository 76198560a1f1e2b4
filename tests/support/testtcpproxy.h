#ifndef PELORIN_TESTS_TESTTCPPROXY_H
#define PELORIN_TESTS_TESTTCPPROXY_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

class TestTcpRelay;

// What a proxy does with the bytes of its connections. This one passes every piece on at once; a tap of its
// own may look at them and hold them back. It lives on the proxy's thread, where every call comes.
class TestTcpTap : public QObject
{
public:
    enum Direction { ToServer, ToClient };

    // A connection taken; connections are numbered from 1 in the order they were taken.
    virtual void opened(int link);
    // A piece read from one end, for the other: pass it on with forward(), now or later, in order.
    virtual void received(int link, Direction direction, const QByteArray &bytes);
    // The end the direction comes from has closed after its last piece: pass that on with forwardEnd(), after
    // what is still held of that direction.
    virtual void ended(int link, Direction direction);

protected:
    // Both do nothing for a connection the proxy no longer carries.
    void forward(int link, Direction direction, const QByteArray &bytes);
    // The other end closes once the bytes written to it are out; the connection is gone.
    void forwardEnd(int link, Direction direction);

private:
    friend class TestTcpRelay;
    TestTcpRelay *m_relay = nullptr;
};

// A TCP relay on 127.0.0.1 in front of a server (the test MariaDB), on a thread of its own (so that the test's
// thread may wait on a connection through it): while it is up it passes every connection through; taken down,
// it cuts the connections it carries and refuses new ones, as a server that went away; put up again, it
// listens on the same port. The connections of the code under test point at port(), so that the database goes
// away for them alone.
class TestTcpProxy
{
public:
    // The proxy takes the tap, if any, and moves it to its thread.
    TestTcpProxy(const QString &targetHost, quint16 targetPort, TestTcpTap *tap = nullptr);
    ~TestTcpProxy();
    TestTcpProxy(const TestTcpProxy &) = delete;
    TestTcpProxy &operator=(const TestTcpProxy &) = delete;

    // Listens on a free port (the first time) and passes connections through.
    bool up();
    void down();
    quint16 port() const { return m_port; }
    // Connections taken since the start.
    int connectionCount() const;

private:
    QThread m_thread;
    TestTcpRelay *m_relay = nullptr;
    quint16 m_port = 0;
};

#endif
