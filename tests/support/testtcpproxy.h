#ifndef PELORIN_TESTS_TESTTCPPROXY_H
#define PELORIN_TESTS_TESTTCPPROXY_H

#include <QString>
#include <QThread>

#include <atomic>

class TestTcpRelay;

// A TCP relay on 127.0.0.1 in front of a server (the test MariaDB), on a thread of its own (so that the test's
// thread may wait on a connection through it): while it is up it passes every connection through; taken down,
// it cuts the connections it carries and refuses new ones, as a server that went away; put up again, it
// listens on the same port. The connections of the code under test point at port(), so that the database goes
// away for them alone.
class TestTcpProxy
{
public:
    TestTcpProxy(const QString &targetHost, quint16 targetPort);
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
