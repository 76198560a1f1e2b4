#ifndef PELORIN_BENCH_LATENCYPROXY_H
#define PELORIN_BENCH_LATENCYPROXY_H

#include "tests/support/testtcpproxy.h"

#include <QString>
#include <QVector>

#include <cstdio>
#include <memory>

// A database across a network, for the benchmarks: a proxy on 127.0.0.1 in front of the MySQL server that
// delays each direction of every connection by half a chosen round trip (a connection's first bytes from the
// server, its greeting, by a whole round trip more: the TCP handshake before it), keeping each connection's
// bytes in order, and counts the client's commands: the round trips the program waits for.
//
//     LatencyProxy proxy(host, port, 1.0);       // a round trip of 1 ms
//     proxy.up();                                // the program connects to 127.0.0.1:proxy.port()
//     const LatencyProxy::Counts before = proxy.counts();
//     ...                                        // one unit
//     const LatencyProxy::Counts unit = proxy.counts() - before;
//
// The delay is a timer queue on the proxy's own thread: no connection waits for another's. The timer is set as
// much ahead as the thread has lately woken late after it (at most kMostAheadNs, and an eighth of the round trip),
// so that a piece goes out on time on average rather than always a little after.
class LatencyProxy
{
public:
    static constexpr qint64 kMostAheadNs = 200000;

    struct Counts
    {
        // The client's commands the server answers, each a round trip.
        qint64 roundTrips = 0;
        // Commands it does not answer (a statement closed, a connection quit): no round trip.
        qint64 unanswered = 0;
        // Connections opened, each with its handshake.
        qint64 connections = 0;
        // The client's packets in those handshakes (the login, answers to an authentication switch).
        qint64 handshakePackets = 0;
        // Connections whose packets could not be read (TLS, compression): their commands are not counted.
        qint64 unreadable = 0;

        Counts operator-(const Counts &other) const;
        Counts &operator+=(const Counts &other);
    };

    // A command as it passed, with the connection it went on (numbered from 1 in the order they were opened).
    struct Command
    {
        int connection = 0;
        bool answered = true;
        QString text;
    };

    // When the pieces of one connection are due at the other end, in nanoseconds of a steady clock: half the
    // round trip after each was read, the server's first piece a whole round trip later still; never before the
    // piece read before it in the same direction.
    class Schedule
    {
    public:
        using Direction = TestTcpTap::Direction;
        explicit Schedule(qint64 roundTripNs) : m_roundTripNs(roundTripNs) {}
        qint64 due(Direction direction, qint64 readAtNs);

    private:
        qint64 m_roundTripNs;
        qint64 m_lastDue[2] = {0, 0};
        bool m_greeted = false;
    };

    // The command line's --rtt-ms N (or --rtt-ms=N: a round trip of N milliseconds, N may have decimals) and
    // --rtt-log (the commands of a unit listed), taken out of argv.
    struct Options
    {
        double roundTripMs = -1;
        bool log = false;
        bool enabled() const { return roundTripMs >= 0; }
    };
    // False, with the reason, for a value that is no number of milliseconds.
    static bool takeOptions(int &argc, char **argv, Options *options, QString *error);

    // What one round trip costs on a connection, through the proxy or not: the milliseconds of the statement
    // "SELECT 1", the median of count runs; -1 when it fails.
    static double msPerRoundTrip(const QString &connectionName, int count);

    // Lists commands by connection and, within each, grouped by their statement with the numbers in it left out,
    // in the order of their first command: how many, and how many of them asked the very same again.
    static void printCommands(std::FILE *out, const QVector<Command> &commands, const char *indent);

    LatencyProxy(const QString &targetHost, quint16 targetPort, double roundTripMs, bool recordCommands = false);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy &) = delete;
    LatencyProxy &operator=(const LatencyProxy &) = delete;

    bool up();
    quint16 port() const;
    double roundTripMs() const { return m_roundTripMs; }

    Counts counts() const;
    Counts counts(int connection) const;
    // The commands that passed since the last call, when the proxy records them.
    QVector<Command> takeCommands();

private:
    class Tap;
    double m_roundTripMs;
    Tap *m_tap;
    std::unique_ptr<TestTcpProxy> m_proxy;
};

#endif
