// The service link's frame reader with the decoding and the packet parsers behind it.
// Input: byte 0 picks the layer the bodies enter (0 enciphered frames, 1 compressed payloads, 2 plain payloads),
// byte 1 the size of the pieces the rest arrives in; the rest is the stream.
#include "service/blowfishstate.h"
#include "service/cnsvframe.h"
#include "service/cnsvframereader.h"
#include "service/cnsvpacket.h"
#include "service/fieldcodec.h"
#include "service/recordrestore.h"

#include <cstddef>
#include <cstdint>

namespace {

// The key the seeds in corpus/framereader/ were enciphered with.
const char kFuzzKey[] = "fuzz channel key";

void readAllFields(QByteArray ba)
{
    // Every reader over the same bytes, in a fixed order, until nothing is left.
    for (int nRound = 0; !ba.isEmpty() && nRound < 64; ++nRound) {
        bool bOk = false;
        switch (nRound % 5) {
        case 0:
            readUInt32(ba, &bOk);
            break;
        case 1:
            readString32(ba, &bOk);
            break;
        case 2:
            readBytes32(ba, &bOk);
            break;
        case 3:
            readString16(ba, &bOk);
            break;
        default:
            readBytes16(ba, &bOk);
            break;
        }
    }
}

void handlePayload(QByteArray baPayload)
{
    if (baPayload.isEmpty())
        return;
    readAllFields(baPayload);
    bool bOk = false;
    const quint32 nClass = readUInt32(baPayload, &bOk);
    const quint32 nCode = readUInt32(baPayload, &bOk);
    if (!bOk)
        return;
    CNSVPacket::AcceptAnswer answer;
    CNSVPacket::PresenceProbe probe;
    CNSVPacket::UnitPacket unit;
    CNSVPacket::MdmPacket mdm;
    switch (nCode) {
    case CNSVPacket::CodeAcceptAnswer:
        if (CNSVPacket::parseAcceptAnswer(baPayload, answer)) {
            // The record key deciphers stored records.
            BlowfishState cipher(answer.baRecordKey);
            cipher.decrypt(restoreAndUncompress(answer.baServiceBlock, 3));
        }
        break;
    case CNSVPacket::CodePresenceProbe:
        if (CNSVPacket::parsePresenceProbe(baPayload, probe))
            CNSVPacket::presenceReplyPayload(probe.sId, probe.nClientType);
        break;
    case CNSVPacket::CodePRNCL:
    case CNSVPacket::CodePRTDX:
        if (CNSVPacket::parseUnitPacket(baPayload, unit))
            CNSVPacket::acknowledgePayload(QString(), unit.sServerId, unit.sTarget, unit.nUnitId);
        break;
    case CNSVPacket::CodePRMDM:
        CNSVPacket::parseMdmPacket(baPayload, mdm);
        break;
    default:
        break;
    }
    (void)nClass;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const int nLayer = data[0] % 3;
    const int nPiece = 1 + data[1];
    const QByteArray baStream(reinterpret_cast<const char *>(data + 2), int(size - 2));

    CNSVFrameReader reader;
    QByteArray baBody;
    for (int nPos = 0; nPos < baStream.size(); nPos += nPiece) {
        reader.append(baStream.mid(nPos, nPiece));
        CNSVFrameReader::Status status;
        while ((status = reader.next(baBody)) == CNSVFrameReader::Status::Body) {
            if (nLayer == 0)
                handlePayload(CNSVFrame::decodeBody(baBody, QByteArray(kFuzzKey)));
            else if (nLayer == 1)
                handlePayload(uncompressBounded(baBody));
            else
                handlePayload(baBody);
        }
        (void)status;
    }
    return 0;
}
