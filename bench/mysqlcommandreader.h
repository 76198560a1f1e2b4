#ifndef PELORIN_BENCH_MYSQLCOMMANDREADER_H
#define PELORIN_BENCH_MYSQLCOMMANDREADER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// Reads the MySQL client/server protocol of one connection as it passes, both ways, in pieces of any size. Every
// client command starts a packet with sequence id 0 once the handshake is done; the reader counts those, and the
// client's packets of the handshake before them apart, and names each command: its kind and the statement it
// carries (a prepared statement's text by its id, which the server's answer to the preparation gives).
class MysqlCommandReader
{
public:
    struct Command
    {
        // False for the commands the server does not answer: they cost no round trip.
        bool answered = true;
        // "QUERY SELECT ...", "PREPARE ...", "EXECUTE ...", "PING", "QUIT", ...: blanks run together, the
        // statement cut after the first characters.
        QString text;
    };

    // The characters of a statement a command's name keeps.
    static constexpr int kStatementChars = 160;

    // The client's bytes; the commands they begin, in order.
    QVector<Command> fromClient(const QByteArray &bytes);
    void fromServer(const QByteArray &bytes);

    int handshakePackets() const { return m_handshakePackets; }
    // False once the connection turned to TLS or to compressed packets, which the reader cannot follow: what it
    // counted of the connection stops there.
    bool readable() const { return m_readable; }

private:
    // Cuts one direction's bytes into packets; each packet is handed over once, with the first bytes of its
    // payload, as soon as it has those or is complete.
    class Framer
    {
    public:
        template<typename OnPacket>
        void read(const QByteArray &bytes, OnPacket onPacket);

    private:
        QByteArray m_header;
        QByteArray m_start;
        qint64 m_left = 0;
        bool m_handed = false;
    };

    void clientPacket(int sequence, const QByteArray &start, QVector<Command> *commands);
    void serverPacket(int sequence, const QByteArray &start);
    QString statementName(const QByteArray &start) const;

    Framer m_fromClient;
    Framer m_fromServer;
    bool m_commandsBegun = false;
    bool m_readable = true;
    int m_handshakePackets = 0;
    // The commands waiting for the server's answer, with the sequence id the answer starts with and, for a
    // preparation, its statement.
    struct Awaited
    {
        int sequence = 1;
        QString preparedText;
        bool preparation = false;
    };
    QList<Awaited> m_awaited;
    QHash<quint32, QString> m_prepared;
};

#endif
