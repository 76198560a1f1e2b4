#ifndef PELORIN_SERVICE_CNSVPACKET_H
#define PELORIN_SERVICE_CNSVPACKET_H

#include <QByteArray>
#include <QString>

// The payloads of the Quarrix server's protocol: a packet class and a packet code (unsigned 32-bit numbers),
// then the packet's fields in the field codec's forms.
namespace CNSVPacket {

enum Class : quint32 {
    ClassControl = 0xA000,
    ClassStatus = 0xA200,
    ClassNotify = 0xD000,
    ClassItem = 0xE000,
};

enum Code : quint32 {
    // Sent by the agent.
    CodeHello = 0xA001,
    CodePresenceReply = 0xA002,
    CodeAcknowledge = 0xE004,
    // Sent by the server.
    CodeAcceptAnswer = 0xA101,
    CodePresenceProbe = 0xA102,
    CodeUSTAT = 0xA211,
    CodeUFUNC = 0xA222,
    CodeNotifyIgnored = 0xD101,
    CodeNOTIF = 0xD103,
    CodeLUDEL = 0xD104,
    CodePRNCL = 0xE101,
    CodePRTDX = 0xE103,
    CodePRMDM = 0xE105,
};

// The print agent's client type.
constexpr quint32 kPrintAgentType = 7;

struct AcceptAnswer
{
    QString sText1;
    quint32 nStatus = 0;
    quint32 nCount = 0;
    QString sServerId;
    QString sText3;
    QByteArray baRecordKey;
    QByteArray baServiceBlock;
    quint32 nNumber3 = 0;
    quint32 nMinVersion = 0;
    quint32 nNumber5 = 0;
};

struct PresenceProbe
{
    QString sId;
    quint32 nClientType = 0;
};

// PRNCL and PRTDX share one layout.
struct UnitPacket
{
    QString sTarget;
    QString sServerId;
    QString sHwId;
    QString sUser;
    quint32 nLotId = 0;
    quint32 nUnitId = 0;
    quint32 nAuditNumber = 0;
    quint32 nOverwrite = 0;
    quint32 nAuditStatus = 0;
    quint32 nAuditType = 0;
};

struct MdmPacket
{
    QString sServerId;
    quint32 nUnitId = 0;
    quint32 nFlag = 0;
};

// The class and code that open a payload.
QByteArray header(quint32 nClass, quint32 nCode);

// Whole payloads of the packets the agent sends.
QByteArray helloPayload(const QString &sLocalId, const QString &sStamp, quint32 nClientType);
QByteArray presenceReplyPayload(const QString &sLocalId, quint32 nClientType);
QByteArray acknowledgePayload(const QString &sLocalId, const QString &sServerId, const QString &sTarget,
                              quint32 nUnitId);

// Parsers of the fields after the code. False when a field was cut short: such a packet is to be dropped,
// so that a truncated packet never passes for one with zeros in it. Bytes after the last field are ignored.
bool parseAcceptAnswer(QByteArray baFields, AcceptAnswer &answer);
bool parsePresenceProbe(QByteArray baFields, PresenceProbe &probe);
bool parseUnitPacket(QByteArray baFields, UnitPacket &unit);
bool parseMdmPacket(QByteArray baFields, MdmPacket &unit);

} // namespace CNSVPacket

#endif
