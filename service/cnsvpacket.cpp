/*
 * Builds the agent's outgoing payloads and parses the fields of incoming ones, leaving the byte
 * work to the field codec. Builders put the class and code in front of the fields; parsers expect
 * both to be removed already. Each parser reads into a local struct through FieldReader and copies
 * it out only when no field was cut short, so a failed parse leaves the caller's struct unchanged.
 */
#include "service/cnsvpacket.h"

#include "service/fieldcodec.h"

namespace CNSVPacket {

namespace {

// Reads fields in order and remembers whether any of them was cut short.
class FieldReader
{
public:
    explicit FieldReader(QByteArray &ba)
        : m_ba(ba)
    {
    }
    quint32 number() { return check(readUInt32(m_ba, &m_bRead)); }
    QString text() { return check(readString32(m_ba, &m_bRead)); }
    QByteArray bytes() { return check(readBytes32(m_ba, &m_bRead)); }
    bool complete() const { return m_bComplete; }

private:
    // The argument is evaluated before the body runs, so m_bRead already holds the outcome of the
    // read being checked.
    template<typename T>
    T check(T value)
    {
        // Once false it stays false: a negative length consumes only its prefix, so later reads
        // can succeed and set m_bRead again.
        m_bComplete = m_bComplete && m_bRead;
        return value;
    }

    // The codec removes bytes through this reference; parsers bind it to their by-value parameter,
    // so their caller's array stays whole.
    QByteArray &m_ba;
    bool m_bRead = true;
    bool m_bComplete = true;
};

} // namespace

// ClassControl with CodeHello gives the bytes 00 00 A0 00 00 00 A0 01.
QByteArray header(quint32 nClass, quint32 nCode)
{
    return writeUInt32(nClass) + writeUInt32(nCode);
}

QByteArray helloPayload(const QString &sLocalId, const QString &sStamp, quint32 nClientType)
{
    return header(ClassControl, CodeHello) + writeString32(sLocalId) + writeString32(sStamp) + writeUInt32(nClientType);
}

QByteArray presenceReplyPayload(const QString &sLocalId, quint32 nClientType)
{
    return header(ClassControl, CodePresenceReply) + writeString32(sLocalId) + writeUInt32(nClientType);
}

QByteArray acknowledgePayload(const QString &sLocalId, const QString &sServerId, const QString &sTarget,
                              quint32 nUnitId)
{
    return header(ClassItem, CodeAcknowledge) + writeString32(sLocalId) + writeString32(sServerId)
           + writeString32(sTarget) + writeUInt32(nUnitId);
}

bool parseAcceptAnswer(QByteArray baFields, AcceptAnswer &answer)
{
    FieldReader in(baFields);
    AcceptAnswer read;
    // The order of these reads is the wire layout, as fields carry no tags.
    read.sText1 = in.text();
    read.nStatus = in.number();
    read.nCount = in.number();
    read.sServerId = in.text();
    read.sText3 = in.text();
    read.baRecordKey = in.bytes();
    read.baServiceBlock = in.bytes();
    read.nNumber3 = in.number();
    read.nMinVersion = in.number();
    read.nNumber5 = in.number();
    if (!in.complete())
        return false;
    answer = read;
    return true;
}

bool parsePresenceProbe(QByteArray baFields, PresenceProbe &probe)
{
    FieldReader in(baFields);
    PresenceProbe read;
    read.sId = in.text();
    read.nClientType = in.number();
    if (!in.complete())
        return false;
    probe = read;
    return true;
}

bool parseUnitPacket(QByteArray baFields, UnitPacket &unit)
{
    FieldReader in(baFields);
    UnitPacket read;
    read.sTarget = in.text();
    read.sServerId = in.text();
    read.sHwId = in.text();
    read.sUser = in.text();
    read.nLotId = in.number();
    read.nUnitId = in.number();
    read.nAuditNumber = in.number();
    read.nOverwrite = in.number();
    read.nAuditStatus = in.number();
    read.nAuditType = in.number();
    if (!in.complete())
        return false;
    unit = read;
    return true;
}

bool parseMdmPacket(QByteArray baFields, MdmPacket &unit)
{
    FieldReader in(baFields);
    MdmPacket read;
    read.sServerId = in.text();
    read.nUnitId = in.number();
    read.nFlag = in.number();
    if (!in.complete())
        return false;
    unit = read;
    return true;
}

} // namespace CNSVPacket
