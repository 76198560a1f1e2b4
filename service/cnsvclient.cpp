/*
 * Runs one TCP link to the server and translates between its enciphered frames and Qt signals.
 * Outgoing payloads are compressed, enciphered and framed in sendPacket(). Incoming bytes go from
 * the socket through the frame reader in readFrame(), are deciphered, and are then sorted by two
 * leading numbers, a class and a code. Receivers of the signals may reconnect, disconnect or
 * delete the client from inside a signal, so the frame loop checks for this after a payload is
 * dispatched. The hello is sent as soon as a connection stands, and the server's accept answer
 * fills the values that the getters return.
 */
#include "service/cnsvclient.h"

#include "service/cnsvkeyprovider.h"
#include "service/cnsvpacket.h"
#include "service/fieldcodec.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

CNSVClient::CNSVClient(quint32 nClientType, const CNSVKeyProvider &keys, QObject *parent)
    : QObject(parent)
    , m_nClientType(nClientType)
    , m_sendCipher(keys.sendKey())
    , m_receiveCipher(keys.receiveKey())
{
    // The channel keys are fixed for the client's life: schedule each once, not per frame.
    m_sendCipher.init();
    // The two directions have separate keys, hence two ciphers.
    m_receiveCipher.init();
    m_pSocket = new QTcpSocket(this);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CNSVClient::OnSocketReadba);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CNSVClient::OnSocketDisconnected);
    connect(m_pSocket, &QTcpSocket::errorOccurred, this, &CNSVClient::OnSocketErrors);
}

CNSVClient::~CNSVClient()
{
    // Nobody is to hear of a link that dies with its client.
    m_pSocket->disconnect(this);
    m_pSocket->abort();
    m_pSocket->close();
}

// Takes effect with the next connectToServer(); a link that already stands is left alone.
void CNSVClient::setPort(quint16 nPort)
{
    m_nPort = nPort;
}

quint16 CNSVClient::port() const
{
    return m_nPort;
}

// Blocks the calling thread until the socket is connected, has failed or the wait has run out.
// Resetting the reader first keeps bytes of an old link from being joined to the new stream and
// stops a frame loop that this call was made from. If a link still stood, aborting it raises
// OnDisconnected before the new attempt starts.
void CNSVClient::connectToServer(const QString &sHost, const QString &sLocalId, const QString &sStamp)
{
    m_sHost = sHost;
    m_sLocalId = sLocalId;
    m_sTimeStamp = sStamp;
    resetReader();
    if (m_pSocket->state() != QAbstractSocket::UnconnectedState)
        m_pSocket->abort();

    // Cleared just before the attempt, so that after the wait the flag tells whether
    // OnSocketErrors() has already reported this failure.
    m_bErrorSignalled = false;
    m_pSocket->connectToHost(sHost, m_nPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!m_pSocket->waitForConnected(kConnectTimeoutMs)) {
        // A refusal or an unknown host was signalled by the socket; a wait that merely ran out was not.
        if (!m_bErrorSignalled) {
            // Gives up the pending attempt, so that it cannot still succeed after the timeout has
            // been reported.
            m_pSocket->abort();
            emit OnError(ErrorTimeout);
        }
        return;
    }
    // From here on the address the socket really uses replaces the caller's id. It goes into the
    // hello and is what presence probes are compared with.
    m_sLocalId = m_pSocket->localAddress().toString();
    sendHello();
}

// Closes at once: abort() discards what is still waiting to be written, unlike the graceful close
// of sendPacket(). The socket's signals stay connected, so dropping a standing link still raises
// OnDisconnected.
void CNSVClient::disconnectFromServer()
{
    resetReader();
    m_pSocket->disconnectFromHost();
    m_pSocket->abort();
    m_pSocket->close();
}

bool CNSVClient::sendAcknowledge(const QString &sTarget, quint32 nUnitId)
{
    return sendPacket(CNSVPacket::acknowledgePayload(m_sLocalId, m_sServerId, sTarget, nUnitId), false);
}

bool CNSVClient::sendPacket(const QByteArray &baPayload, bool bDisconnectAfter)
{
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    // An empty body means that the payload or the key was empty; nothing is written then.
    const QByteArray baBody = encodePayload(baPayload);
    if (baBody.isEmpty())
        return false;
    const QByteArray baFrame = CNSVFrame::frame(baBody);
    if (m_pSocket->write(baFrame) != baFrame.size())
        return false;
    // Hands what the kernel takes at once; the rest is written by the event loop.
    m_pSocket->flush();
    if (bDisconnectAfter) {
        // A graceful close writes the queued frame before the socket closes.
        m_pSocket->disconnectFromHost();
    }
    // True says that the frame was queued, not that the server has received it.
    return true;
}

// Uses the id and stamp stored by connectToServer(), which calls this itself once connected.
bool CNSVClient::sendHello()
{
    return sendPacket(CNSVPacket::helloPayload(m_sLocalId, m_sTimeStamp, m_nClientType), false);
}

QString CNSVClient::serverId() const
{
    return m_sServerId;
}

QString CNSVClient::serviceText() const
{
    return m_sText3;
}

QByteArray CNSVClient::recordKey() const
{
    return m_baRecordKey;
}

QByteArray CNSVClient::serviceBlob() const
{
    return m_baServiceBlock;
}

quint32 CNSVClient::minVersion() const
{
    return m_nMinVersion;
}

QString CNSVClient::host() const
{
    return m_sHost;
}

QString CNSVClient::localId() const
{
    return m_sLocalId;
}

// False also while a connection is being set up or closed.
bool CNSVClient::isConnected() const
{
    return m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CNSVClient::OnSocketReadba()
{
    readFrame();
}

// Maps the socket's error to a number of ErrorNumber; errors without a number of their own become
// ErrorOther. The flag is set before the signal, so that connectToServer() does not report the
// same failure again as a timeout.
void CNSVClient::OnSocketErrors(QAbstractSocket::SocketError socketError)
{
    int nError = ErrorOther;
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        nError = ErrorRefused;
        break;
    case QAbstractSocket::SocketTimeoutError:
        nError = ErrorTimeout;
        break;
    case QAbstractSocket::NetworkError:
        nError = ErrorNetwork;
        break;
    case QAbstractSocket::RemoteHostClosedError:
        nError = ErrorClosedByPeer;
        break;
    case QAbstractSocket::HostNotFoundError:
        nError = ErrorHostNotFound;
        break;
    default:
        break;
    }
    m_bErrorSignalled = true;
    emit OnError(nError);
}

void CNSVClient::OnSocketDisconnected()
{
    emit OnDisconnected();
}

// Takes in what the socket holds and handles the complete frames in turn; an incomplete one stays
// in the reader until more bytes come. The guard pointer and the generation number are locals, so
// they can still be compared after a receiver has deleted the client or reset the reader.
void CNSVClient::readFrame()
{
    m_reader.append(m_pSocket->readAll());
    const QPointer<CNSVClient> self(this);
    const quint64 nGeneration = m_nReaderGeneration;
    QByteArray baBody;
    for (;;) {
        const CNSVFrameReader::Status status = m_reader.next(baBody);
        if (status == CNSVFrameReader::Status::NeedMore) {
            // Bytes taken in while a receiver ran an event loop of its own (a question box) raise no second
            // readyRead: left in the socket, they would wait for the server's next frame.
            if (m_pSocket->bytesAvailable() <= 0)
                return;
            m_reader.append(m_pSocket->readAll());
            continue;
        }
        if (status == CNSVFrameReader::Status::ProtocolError) {
            // A length that no frame of this protocol has: what follows cannot be framed any more.
            resetReader();
            // Aborting raises OnDisconnected, whose receiver may delete the client; hence the
            // check before the error is sent.
            m_pSocket->abort();
            if (self)
                emit OnError(ErrorOther);
            return;
        }
        // A body that cannot be deciphered or decompressed is skipped and the link goes on, since
        // the length field has already shown where the next frame starts.
        const QByteArray baPayload = decodePayload(baBody);
        if (!baPayload.isEmpty())
            dispatchPayload(baPayload);
        // A receiver may have dropped the link, connected anew or deleted the client.
        if (!self || nGeneration != m_nReaderGeneration)
            return;
    }
}

QByteArray CNSVClient::decodePayload(const QByteArray &baBody)
{
    return CNSVFrame::decodeBody(baBody, m_receiveCipher);
}

QByteArray CNSVClient::encodePayload(const QByteArray &baPayload)
{
    return CNSVFrame::encodeBody(baPayload, m_sendCipher);
}

// Reads the first number, the class, and leaves the code that follows it to the handler. Payloads
// too short for the number and unknown classes are dropped silently.
void CNSVClient::dispatchPayload(QByteArray baPayload)
{
    bool bOk = false;
    const quint32 nClass = readUInt32(baPayload, &bOk);
    if (!bOk)
        return;
    switch (nClass) {
    case CNSVPacket::ClassControl:
        handleControlPacket(baPayload);
        break;
    case CNSVPacket::ClassStatus:
        dispatchStatusPacket(baPayload);
        break;
    case CNSVPacket::ClassNotify:
    case CNSVPacket::ClassItem:
        dispatchItemPacket(baPayload);
        break;
    default:
        break;
    }
}

void CNSVClient::handleControlPacket(QByteArray baPacket)
{
    bool bOk = false;
    const quint32 nCode = readUInt32(baPacket, &bOk);
    if (!bOk)
        return;
    if (nCode == CNSVPacket::CodeAcceptAnswer) {
        // Parsed into a local first, so a malformed answer leaves the values of the previous one
        // untouched.
        CNSVPacket::AcceptAnswer answer;
        if (!CNSVPacket::parseAcceptAnswer(baPacket, answer))
            return;
        m_sText1 = answer.sText1;
        m_sServerId = answer.sServerId;
        m_sText3 = answer.sText3;
        m_nNumber3 = answer.nNumber3;
        m_baRecordKey = answer.baRecordKey;
        m_baServiceBlock = answer.baServiceBlock;
        m_nMinVersion = answer.nMinVersion;
        m_nNumber5 = answer.nNumber5;
        // Sent after the values are stored, so that a receiver can already call recordKey() or
        // serviceBlob().
        emit OnConns(answer.nStatus, answer.nCount, answer.sServerId);
    } else if (nCode == CNSVPacket::CodePresenceProbe) {
        CNSVPacket::PresenceProbe probe;
        if (!CNSVPacket::parsePresenceProbe(baPacket, probe))
            return;
        // Answered only when both the id and the client type are this client's; other probes are
        // ignored.
        if (probe.sId == m_sLocalId && probe.nClientType == m_nClientType)
            sendPacket(CNSVPacket::presenceReplyPayload(m_sLocalId, m_nClientType), false);
    }
}

void CNSVClient::dispatchStatusPacket(QByteArray baPacket)
{
    bool bOk = false;
    const quint32 nCode = readUInt32(baPacket, &bOk);
    if (!bOk)
        return;
    if (nCode == CNSVPacket::CodeUSTAT)
        emit OnPacketUSTAT(baPacket);
    else if (nCode == CNSVPacket::CodeUFUNC)
        emit OnPacketUFUNC(baPacket);
}

void CNSVClient::dispatchItemPacket(QByteArray baPacket)
{
    bool bOk = false;
    const quint32 nCode = readUInt32(baPacket, &bOk);
    if (!bOk)
        return;
    switch (nCode) {
    case CNSVPacket::CodeNOTIF:
        emit OnPacketNOTIF(baPacket);
        break;
    case CNSVPacket::CodeLUDEL:
        emit OnPacketLUDEL(baPacket);
        break;
    case CNSVPacket::CodePRNCL:
        emit OnPacketPRNCL(baPacket);
        break;
    case CNSVPacket::CodePRTDX:
        emit OnPacketPRTDX(baPacket);
        break;
    case CNSVPacket::CodePRMDM:
        emit OnPacketPRMDM(baPacket);
        break;
    default:
        // 0xD101 and unknown codes carry nothing for the agent.
        break;
    }
}

// The two steps belong together: without the new generation number, a running frame loop would not
// notice that its buffer was emptied.
void CNSVClient::resetReader()
{
    m_reader.clear();
    ++m_nReaderGeneration;
}
