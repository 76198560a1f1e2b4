#ifndef PELORIN_SERVICE_CNSVCLIENT_H
#define PELORIN_SERVICE_CNSVCLIENT_H

#include "service/blowfishstate.h"
#include "service/cnsvframereader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

class CNSVKeyProvider;
class QTcpSocket;

// The agent's end of the Quarrix server's link: connects, says hello, reads and deciphers frames, answers
// presence probes, keeps the values of the server's accept answer and turns every other understood packet into
// a signal. Socket failures are reported as numbers; reconnecting is left to the owner.
class CNSVClient : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 47007;
    static constexpr int kConnectTimeoutMs = 3000;

    // Error numbers of OnError.
    enum ErrorNumber {
        ErrorRefused = 1,
        ErrorTimeout = 2,
        ErrorNetwork = 3,
        ErrorClosedByPeer = 4,
        ErrorHostNotFound = 5,
        ErrorOther = 6,
    };

    // The channel keys are copied from the provider here.
    CNSVClient(quint32 nClientType, const CNSVKeyProvider &keys, QObject *parent = nullptr);
    ~CNSVClient() override;

    void setPort(quint16 nPort);
    quint16 port() const;

    // One connection attempt, waiting up to 3 s. Every failure ends in OnError.
    void connectToServer(const QString &sHost, const QString &sLocalId, const QString &sStamp);
    void disconnectFromServer();

    bool sendAcknowledge(const QString &sTarget, quint32 nUnitId);
    // False when the link is not connected or the frame cannot be queued for writing. The bytes are handed to
    // the socket and written by the event loop.
    bool sendPacket(const QByteArray &baPayload, bool bDisconnectAfter);
    bool sendHello();

    QString serverId() const;
    QString serviceText() const;
    QByteArray recordKey() const;
    QByteArray serviceBlob() const;
    quint32 minVersion() const;

    QString host() const;
    QString localId() const;
    bool isConnected() const;

signals:
    void OnError(int nError);
    void OnConns(uint nType, uint nCount, QString sSid);
    void OnDisconnected();
    void OnPacketUSTAT(QByteArray baData);
    void OnPacketUFUNC(QByteArray baData);
    void OnPacketLUDEL(QByteArray baData);
    void OnPacketNOTIF(QByteArray baData);
    void OnPacketPRNOK(QByteArray baData);
    void OnPacketPRNCL(QByteArray baData);
    void OnPacketPRTDX(QByteArray baData);
    void OnPacketPRMDM(QByteArray baData);

public slots:
    void OnSocketReadba();
    void OnSocketErrors(QAbstractSocket::SocketError socketError);
    void OnSocketDisconnected();

private:
    void readFrame();
    QByteArray decodePayload(const QByteArray &baBody);
    QByteArray encodePayload(const QByteArray &baPayload);
    void dispatchPayload(QByteArray baPayload);
    void handleControlPacket(QByteArray baPacket);
    void dispatchStatusPacket(QByteArray baPacket);
    void dispatchItemPacket(QByteArray baPacket);
    void resetReader();

    QTcpSocket *m_pSocket = nullptr;
    CNSVFrameReader m_reader;
    QString m_sHost;
    QString m_sLocalId;
    QString m_sTimeStamp;
    quint32 m_nClientType;
    BlowfishState m_sendCipher;
    BlowfishState m_receiveCipher;
    quint16 m_nPort = kDefaultPort;

    // Values of the last accept answer, kept across disconnections.
    QString m_sText1;
    QString m_sServerId;
    QString m_sText3;
    quint32 m_nNumber3 = 0;
    QByteArray m_baRecordKey;
    QByteArray m_baServiceBlock;
    quint32 m_nMinVersion = 0;
    quint32 m_nNumber5 = 0;

    // Bumped whenever the reader is reset, so that a frame loop notices a receiver that reconnected or dropped
    // the link.
    quint64 m_nReaderGeneration = 0;
    bool m_bErrorSignalled = false;
};

#endif
