#include "service/cnsvframe.h"

#include "service/blowfishstate.h"
#include "service/recordrestore.h"

namespace CNSVFrame {

QByteArray encodeBody(const QByteArray &baPayload, const QByteArray &baSendKey)
{
    if (baPayload.isEmpty())
        return QByteArray();
    BlowfishState cipher(baSendKey);
    return cipher.encrypt(qCompress(baPayload));
}

QByteArray decodeBody(const QByteArray &baBody, const QByteArray &baReceiveKey)
{
    BlowfishState cipher(baReceiveKey);
    const QByteArray baCompressed = cipher.decrypt(baBody);
    if (baCompressed.isEmpty())
        return QByteArray();
    return uncompressBounded(baCompressed, kServiceMaxDataSize);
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
