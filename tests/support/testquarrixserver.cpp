#include "tests/support/testquarrixserver.h"

#include "service/cnsvframe.h"
#include "service/fieldcodec.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestQuarrixServer::AgentKeys::AgentKeys(const QByteArray &baSendKey, const QByteArray &baReceiveKey)
    : m_baSendKey(baSendKey)
    , m_baReceiveKey(baReceiveKey)
{
}

QByteArray TestQuarrixServer::AgentKeys::sendKey() const
{
    return m_baSendKey;
}

QByteArray TestQuarrixServer::AgentKeys::receiveKey() const
{
    return m_baReceiveKey;
}

TestQuarrixServer::UnansweredPort::UnansweredPort() = default;

TestQuarrixServer::UnansweredPort::~UnansweredPort()
{
    if (m_nFiller >= 0)
        ::close(m_nFiller);
    if (m_nListener >= 0)
        ::close(m_nListener);
}

bool TestQuarrixServer::UnansweredPort::open()
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    m_nListener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_nListener < 0 || ::bind(m_nListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    // A backlog of 0 holds one finished handshake; nobody ever accepts it.
    if (::listen(m_nListener, 0) != 0)
        return false;
    socklen_t nLength = sizeof address;
    if (::getsockname(m_nListener, reinterpret_cast<sockaddr *>(&address), &nLength) != 0)
        return false;
    m_nPort = ntohs(address.sin_port);
    // On loopback the handshake completes within connect(): when it returns, the queue is full, and the kernel
    // drops every further SYN.
    m_nFiller = ::socket(AF_INET, SOCK_STREAM, 0);
    return m_nFiller >= 0 && ::connect(m_nFiller, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

quint16 TestQuarrixServer::UnansweredPort::port() const
{
    return m_nPort;
}

QByteArray TestQuarrixServer::defaultAgentSendKey()
{
    return QByteArrayLiteral("pelorin test link: agent to server");
}

QByteArray TestQuarrixServer::defaultAgentReceiveKey()
{
    return QByteArrayLiteral("pelorin test link: server to agent");
}

TestQuarrixServer::TestQuarrixServer(QObject *parent)
    : TestQuarrixServer(defaultAgentSendKey(), defaultAgentReceiveKey(), parent)
{
}

TestQuarrixServer::TestQuarrixServer(const QByteArray &baAgentSendKey, const QByteArray &baAgentReceiveKey,
                                     QObject *parent)
    : QObject(parent)
    , m_baAgentSendKey(baAgentSendKey)
    , m_baAgentReceiveKey(baAgentReceiveKey)
    , m_agentKeys(baAgentSendKey, baAgentReceiveKey)
    , m_pServer(new QTcpServer(this))
{
    connect(m_pServer, &QTcpServer::newConnection, this, &TestQuarrixServer::onNewConnection);
}

TestQuarrixServer::~TestQuarrixServer()
{
    const auto lstSockets = m_readers.keys();
    for (QTcpSocket *pSocket : lstSockets) {
        pSocket->disconnect(this);
        pSocket->abort();
    }
}

bool TestQuarrixServer::listen()
{
    return m_pServer->listen(QHostAddress::LocalHost, 0);
}

quint16 TestQuarrixServer::port() const
{
    return m_pServer->serverPort();
}

const CNSVKeyProvider &TestQuarrixServer::agentKeys() const
{
    return m_agentKeys;
}

bool TestQuarrixServer::waitForConnection(int nTimeoutMs, int nSeen)
{
    const int nBefore = nSeen < 0 ? m_nConnections : nSeen;
    return QTest::qWaitFor([&] { return m_nConnections > nBefore; }, nTimeoutMs);
}

int TestQuarrixServer::connectionCount() const
{
    return m_nConnections;
}

QTcpSocket *TestQuarrixServer::connection() const
{
    return m_pConnection;
}

void TestQuarrixServer::closeConnection()
{
    if (m_pConnection)
        m_pConnection->disconnectFromHost();
}

void TestQuarrixServer::abortConnection()
{
    if (m_pConnection)
        m_pConnection->abort();
}

void TestQuarrixServer::stopListening()
{
    m_pServer->close();
}

bool TestQuarrixServer::sendRaw(const QByteArray &baBytes)
{
    if (!m_pConnection || m_pConnection->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_pConnection->write(baBytes) != baBytes.size())
        return false;
    m_pConnection->flush();
    return true;
}

bool TestQuarrixServer::sendPayload(const QByteArray &baPayload)
{
    return sendRaw(frameFor(baPayload));
}

bool TestQuarrixServer::sendAcceptAnswer(const CNSVPacket::AcceptAnswer &answer)
{
    return sendPayload(acceptAnswerPayload(answer));
}

bool TestQuarrixServer::sendPresenceProbe(const QString &sId, quint32 nClientType)
{
    return sendPayload(presenceProbePayload(sId, nClientType));
}

bool TestQuarrixServer::sendUnitPacket(quint32 nCode, const CNSVPacket::UnitPacket &unit)
{
    return sendPayload(unitPayload(nCode, unit));
}

bool TestQuarrixServer::sendMdmPacket(const CNSVPacket::MdmPacket &unit)
{
    return sendPayload(mdmPayload(unit));
}

QByteArray TestQuarrixServer::frameFor(const QByteArray &baPayload) const
{
    return frameUnderKey(baPayload, m_baAgentReceiveKey);
}

QByteArray TestQuarrixServer::frameUnderKey(const QByteArray &baPayload, const QByteArray &baKey)
{
    return CNSVFrame::frame(CNSVFrame::encodeBody(baPayload, baKey));
}

QByteArray TestQuarrixServer::packetPayload(quint32 nClass, quint32 nCode, const QByteArray &baFields)
{
    return writeUInt32(nClass) + writeUInt32(nCode) + baFields;
}

QByteArray TestQuarrixServer::bytes32(const QByteArray &baBlock)
{
    return writeUInt32(quint32(baBlock.size())) + baBlock;
}

QByteArray TestQuarrixServer::acceptAnswerPayload(const CNSVPacket::AcceptAnswer &answer)
{
    return packetPayload(CNSVPacket::ClassControl, CNSVPacket::CodeAcceptAnswer,
                         writeString32(answer.sText1) + writeUInt32(answer.nStatus) + writeUInt32(answer.nCount)
                             + writeString32(answer.sServerId) + writeString32(answer.sText3)
                             + bytes32(answer.baRecordKey) + bytes32(answer.baServiceBlock)
                             + writeUInt32(answer.nNumber3) + writeUInt32(answer.nMinVersion)
                             + writeUInt32(answer.nNumber5));
}

QByteArray TestQuarrixServer::presenceProbePayload(const QString &sId, quint32 nClientType)
{
    return packetPayload(CNSVPacket::ClassControl, CNSVPacket::CodePresenceProbe,
                         writeString32(sId) + writeUInt32(nClientType));
}

QByteArray TestQuarrixServer::unitPayload(quint32 nCode, const CNSVPacket::UnitPacket &unit)
{
    return packetPayload(CNSVPacket::ClassItem, nCode,
                         writeString32(unit.sTarget) + writeString32(unit.sServerId) + writeString32(unit.sHwId)
                             + writeString32(unit.sUser) + writeUInt32(unit.nLotId) + writeUInt32(unit.nUnitId)
                             + writeUInt32(unit.nAuditNumber) + writeUInt32(unit.nOverwrite)
                             + writeUInt32(unit.nAuditStatus) + writeUInt32(unit.nAuditType));
}

QByteArray TestQuarrixServer::mdmPayload(const CNSVPacket::MdmPacket &unit)
{
    return packetPayload(CNSVPacket::ClassItem, CNSVPacket::CodePRMDM,
                         writeString32(unit.sServerId) + writeUInt32(unit.nUnitId) + writeUInt32(unit.nFlag));
}

QByteArray TestQuarrixServer::receivedBytes() const
{
    return m_baReceived;
}

QList<QByteArray> TestQuarrixServer::receivedPayloads() const
{
    return m_lstPayloads;
}

QList<TestQuarrixServer::Packet> TestQuarrixServer::receivedPackets() const
{
    QList<Packet> lstPackets;
    for (QByteArray baPayload : m_lstPayloads) {
        Packet packet;
        packet.nClass = readUInt32(baPayload);
        packet.nCode = readUInt32(baPayload);
        packet.baFields = baPayload;
        lstPackets.append(packet);
    }
    return lstPackets;
}

QList<TestQuarrixServer::Acknowledge> TestQuarrixServer::receivedAcknowledgements() const
{
    QList<Acknowledge> acks;
    const QList<Packet> packets = receivedPackets();
    for (const Packet &packet : packets) {
        Acknowledge ack;
        if (parseAcknowledge(packet, ack))
            acks.append(ack);
    }
    return acks;
}

QList<quint32> TestQuarrixServer::acknowledgedUnitIds() const
{
    QList<quint32> units;
    const QList<Acknowledge> acks = receivedAcknowledgements();
    for (const Acknowledge &ack : acks)
        units << ack.nUnitId;
    return units;
}

int TestQuarrixServer::undecodableFrames() const
{
    return m_nUndecodable;
}

bool TestQuarrixServer::waitForPayloads(int nCount, int nTimeoutMs)
{
    return QTest::qWaitFor([&] { return m_lstPayloads.size() >= nCount; }, nTimeoutMs);
}

void TestQuarrixServer::clearReceived()
{
    m_baReceived.clear();
    m_lstPayloads.clear();
    m_nUndecodable = 0;
}

bool TestQuarrixServer::parseHello(const Packet &packet, Hello &hello)
{
    if (packet.nClass != CNSVPacket::ClassControl || packet.nCode != CNSVPacket::CodeHello)
        return false;
    QByteArray ba = packet.baFields;
    bool bId = false, bStamp = false, bType = false;
    hello.sLocalId = readString32(ba, &bId);
    hello.sStamp = readString32(ba, &bStamp);
    hello.nClientType = readUInt32(ba, &bType);
    return bId && bStamp && bType && ba.isEmpty();
}

bool TestQuarrixServer::parseAcknowledge(const Packet &packet, Acknowledge &ack)
{
    if (packet.nClass != CNSVPacket::ClassItem || packet.nCode != CNSVPacket::CodeAcknowledge)
        return false;
    QByteArray ba = packet.baFields;
    bool bId = false, bServer = false, bTarget = false, bUnit = false;
    ack.sLocalId = readString32(ba, &bId);
    ack.sServerId = readString32(ba, &bServer);
    ack.sTarget = readString32(ba, &bTarget);
    ack.nUnitId = readUInt32(ba, &bUnit);
    return bId && bServer && bTarget && bUnit && ba.isEmpty();
}

void TestQuarrixServer::onNewConnection()
{
    while (QTcpSocket *pSocket = m_pServer->nextPendingConnection()) {
        m_readers.insert(pSocket, CNSVFrameReader());
        connect(pSocket, &QTcpSocket::readyRead, this, &TestQuarrixServer::onReadyRead);
        connect(pSocket, &QTcpSocket::disconnected, this, [this, pSocket] {
            m_readers.remove(pSocket);
            pSocket->deleteLater();
        });
        m_pConnection = pSocket;
        ++m_nConnections;
        // Bytes that arrived with the handshake are waiting already.
        if (pSocket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, "onReadyRead", Qt::QueuedConnection);
    }
}

void TestQuarrixServer::onReadyRead()
{
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    const QList<QTcpSocket *> lstSockets = pSocket ? QList<QTcpSocket *>{pSocket} : m_readers.keys();
    QList<QByteArray> lstNew;
    for (QTcpSocket *pFrom : lstSockets) {
        auto it = m_readers.find(pFrom);
        if (it == m_readers.end())
            continue;
        const QByteArray baBytes = pFrom->readAll();
        m_baReceived.append(baBytes);
        it->append(baBytes);
        QByteArray baBody;
        CNSVFrameReader::Status status;
        while ((status = it->next(baBody)) == CNSVFrameReader::Status::Body) {
            const QByteArray baPayload = CNSVFrame::decodeBody(baBody, m_baAgentSendKey);
            if (baPayload.isEmpty())
                ++m_nUndecodable;
            else
                lstNew.append(baPayload);
        }
        if (status == CNSVFrameReader::Status::ProtocolError)
            ++m_nUndecodable;
    }
    // Receivers may close connections: emit only once the readers are left alone.
    for (const QByteArray &baPayload : qAsConst(lstNew)) {
        m_lstPayloads.append(baPayload);
        emit payloadReceived(baPayload);
    }
}
