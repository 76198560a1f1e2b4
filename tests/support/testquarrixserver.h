#ifndef PELORIN_TESTS_TESTQUARRIXSERVER_H
#define PELORIN_TESTS_TESTQUARRIXSERVER_H

#include "service/cnsvframereader.h"
#include "service/cnsvkeyprovider.h"
#include "service/cnsvpacket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A loopback stand-in for the Quarrix server, run in the test's own thread. It plays the server's side of the
// link (accept answers, presence probes, unit packets, or any raw bytes, to cut and merge frames or send lengths
// and bodies no real server sends) towards the latest connection, and records and decodes what the agent sends.
class TestQuarrixServer : public QObject
{
    Q_OBJECT

public:
    // The agent's channel keys as a provider for CNSVClient; the server uses them the other way round.
    class AgentKeys : public CNSVKeyProvider
    {
    public:
        AgentKeys(const QByteArray &baSendKey, const QByteArray &baReceiveKey);
        QByteArray sendKey() const override;
        QByteArray receiveKey() const override;

    private:
        QByteArray m_baSendKey;
        QByteArray m_baReceiveKey;
    };

    // A listening port on 127.0.0.1 whose accept queue is full: a connection attempt to it gets no answer at
    // all and runs into its time-out, without leaving loopback.
    class UnansweredPort
    {
    public:
        UnansweredPort();
        ~UnansweredPort();
        UnansweredPort(const UnansweredPort &) = delete;
        UnansweredPort &operator=(const UnansweredPort &) = delete;
        bool open();
        quint16 port() const;

    private:
        int m_nListener = -1;
        int m_nFiller = -1;
        quint16 m_nPort = 0;
    };

    // One payload the agent sent, split into its class, its code and the fields after them.
    struct Packet
    {
        quint32 nClass = 0;
        quint32 nCode = 0;
        QByteArray baFields;
    };

    struct Hello
    {
        QString sLocalId;
        QString sStamp;
        quint32 nClientType = 0;
    };

    struct Acknowledge
    {
        QString sLocalId;
        QString sServerId;
        QString sTarget;
        quint32 nUnitId = 0;
    };

    static QByteArray defaultAgentSendKey();
    static QByteArray defaultAgentReceiveKey();

    explicit TestQuarrixServer(QObject *parent = nullptr);
    TestQuarrixServer(const QByteArray &baAgentSendKey, const QByteArray &baAgentReceiveKey,
                      QObject *parent = nullptr);
    ~TestQuarrixServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    const CNSVKeyProvider &agentKeys() const;

    // Waits until more connections have arrived than nSeen (by default: one more than now).
    bool waitForConnection(int nTimeoutMs = 5000, int nSeen = -1);
    int connectionCount() const;
    QTcpSocket *connection() const;
    void closeConnection();
    void abortConnection();
    // Stops listening, so that a new attempt on this port is refused.
    void stopListening();

    // Towards the latest connection. False when there is none or it does not take the bytes.
    bool sendRaw(const QByteArray &baBytes);
    bool sendPayload(const QByteArray &baPayload);
    bool sendAcceptAnswer(const CNSVPacket::AcceptAnswer &answer);
    bool sendPresenceProbe(const QString &sId, quint32 nClientType);
    bool sendUnitPacket(quint32 nCode, const CNSVPacket::UnitPacket &unit);
    bool sendMdmPacket(const CNSVPacket::MdmPacket &unit);

    // The whole frame that sendPayload sends, for cutting and merging.
    QByteArray frameFor(const QByteArray &baPayload) const;
    static QByteArray frameUnderKey(const QByteArray &baPayload, const QByteArray &baKey);

    static QByteArray packetPayload(quint32 nClass, quint32 nCode, const QByteArray &baFields = QByteArray());
    static QByteArray bytes32(const QByteArray &baBlock);
    static QByteArray acceptAnswerPayload(const CNSVPacket::AcceptAnswer &answer);
    static QByteArray presenceProbePayload(const QString &sId, quint32 nClientType);
    static QByteArray unitPayload(quint32 nCode, const CNSVPacket::UnitPacket &unit);
    static QByteArray mdmPayload(const CNSVPacket::MdmPacket &unit);

    // What the agent sent over all connections, in order of arrival.
    QByteArray receivedBytes() const;
    QList<QByteArray> receivedPayloads() const;
    QList<Packet> receivedPackets() const;
    // The acknowledgements among them, in order, and the unit ids they carry.
    QList<Acknowledge> receivedAcknowledgements() const;
    QList<quint32> acknowledgedUnitIds() const;
    int undecodableFrames() const;
    bool waitForPayloads(int nCount, int nTimeoutMs = 5000);
    void clearReceived();

    static bool parseHello(const Packet &packet, Hello &hello);
    static bool parseAcknowledge(const Packet &packet, Acknowledge &ack);

signals:
    void payloadReceived(const QByteArray &baPayload);

private slots:
    void onNewConnection();
    void onReadyRead();

private:
    QByteArray m_baAgentSendKey;
    QByteArray m_baAgentReceiveKey;
    AgentKeys m_agentKeys;
    QTcpServer *m_pServer = nullptr;
    QPointer<QTcpSocket> m_pConnection;
    QHash<QTcpSocket *, CNSVFrameReader> m_readers;
    int m_nConnections = 0;
    QByteArray m_baReceived;
    QList<QByteArray> m_lstPayloads;
    int m_nUndecodable = 0;
};

#endif
