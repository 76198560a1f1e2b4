#include "service/cnsvframe.h"

#include "service/blowfishstate.h"
#include "service/recordrestore.h"

#include <zlib.h>

namespace CNSVFrame {

namespace {

// Up to this size a payload is compressed with zlib's smallest tables.
constexpr int kSmallPayload = 16 * 1024;

// Qt's compressed-data form: the payload's length big-endian, then a zlib stream. qCompress prepares some
// 256 KiB of tables for every call, which costs some 30 times more than compressing a unit packet; any zlib
// reader takes the stream made with smaller tables.
QByteArray compressPayload(const QByteArray &baPayload)
{
    if (baPayload.size() > kSmallPayload)
        return qCompress(baPayload);
    // A window just large enough for the whole payload (zlib looks ahead 262 bytes): the same stream, in a
    // fraction of the memory.
    int nWindowBits = 9;
    while (nWindowBits < MAX_WBITS && (1 << nWindowBits) < baPayload.size() + 262)
        ++nWindowBits;
    z_stream zs = {};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, nWindowBits, 1, Z_DEFAULT_STRATEGY) != Z_OK)
        return qCompress(baPayload);
    const uLong nBound = deflateBound(&zs, uLong(baPayload.size()));
    QByteArray baOut(int(4 + nBound), Qt::Uninitialized);
    const quint32 nSize = quint32(baPayload.size());
    for (int i = 0; i < 4; ++i)
        baOut[i] = char(nSize >> (24 - 8 * i));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(baPayload.constData()));
    zs.avail_in = uInt(baPayload.size());
    zs.next_out = reinterpret_cast<Bytef *>(baOut.data() + 4);
    zs.avail_out = uInt(nBound);
    const int nResult = deflate(&zs, Z_FINISH);
    const uLong nWritten = zs.total_out;
    deflateEnd(&zs);
    if (nResult != Z_STREAM_END)
        return qCompress(baPayload);
    baOut.resize(int(4 + nWritten));
    return baOut;
}

} // namespace

QByteArray encodeBody(const QByteArray &baPayload, BlowfishState &sendCipher)
{
    if (baPayload.isEmpty())
        return QByteArray();
    return sendCipher.encrypt(compressPayload(baPayload));
}

QByteArray decodeBody(const QByteArray &baBody, BlowfishState &receiveCipher)
{
    const QByteArray baCompressed = receiveCipher.decrypt(baBody);
    if (baCompressed.isEmpty())
        return QByteArray();
    return uncompressBounded(baCompressed, kServiceMaxDataSize);
}

QByteArray encodeBody(const QByteArray &baPayload, const QByteArray &baSendKey)
{
    BlowfishState cipher(baSendKey);
    return encodeBody(baPayload, cipher);
}

QByteArray decodeBody(const QByteArray &baBody, const QByteArray &baReceiveKey)
{
    BlowfishState cipher(baReceiveKey);
    return decodeBody(baBody, cipher);
}

QByteArray lengthField(qint64 nLength)
{
    QByteArray ba(kLengthSize, Qt::Uninitialized);
    const quint64 n = quint64(nLength);
    for (int i = 0; i < kLengthSize; ++i)
        ba[i] = char(n >> (8 * i));
    return ba;
}

QByteArray frame(const QByteArray &baBody)
{
    return lengthField(baBody.size()) + baBody;
}

} // namespace CNSVFrame
