/*
 * Encodes and decodes big-endian fields, the readers consuming their array from the front.
 * Length-prefixed readers share takeBlock; the text ones pass its result through decodeText, so
 * even a cut text yields its remaining part.
 */
#include "service/fieldcodec.h"

namespace {

void setOk(bool *ok, bool bValue)
{
    if (ok)
        *ok = bValue;
}

quint32 peekBigEndian(const QByteArray &ba, int nWidth)
{
    quint32 n = 0;
    // Without quint8, a byte such as 0xFF would sign-extend over the higher bits where char is
    // signed.
    for (int i = 0; i < nWidth; ++i)
        n = (n << 8) | quint8(ba.at(i));
    return n;
}

// Takes a block with an nWidth-byte length in front; a 32-bit length with its top bit set is negative.
QByteArray takeBlock(QByteArray &ba, int nWidth, bool *ok)
{
    if (ba.size() < nWidth) {
        ba.clear();
        setOk(ok, false);
        return QByteArray();
    }
    const quint32 nRaw = peekBigEndian(ba, nWidth);
    ba.remove(0, nWidth);
    // A 2-byte length has no sign: 0x8000 there means 32768.
    if (nWidth == 4 && (nRaw & 0x80000000u)) {
        setOk(ok, false);
        return QByteArray();
    }
    // With length 5 and only "ab" left, "ab" is returned, the array ends empty and ok is false.
    if (nRaw > quint32(ba.size())) {
        QByteArray baRest;
        baRest.swap(ba);
        setOk(ok, false);
        return baRest;
    }
    const int nLength = int(nRaw);
    QByteArray baField = ba.left(nLength);
    ba.remove(0, nLength);
    setOk(ok, true);
    return baField;
}

QString decodeText(const QByteArray &baField)
{
    // Text stops at the first zero byte, though takeBlock has consumed the whole block.
    const int nZero = baField.indexOf('\0');
    return QString::fromUtf8(baField.constData(), nZero < 0 ? baField.size() : nZero);
}

} // namespace

quint32 readUInt32(QByteArray &ba, bool *ok)
{
    if (ba.size() < 4) {
        ba.clear();
        setOk(ok, false);
        return 0;
    }
    const quint32 n = peekBigEndian(ba, 4);
    ba.remove(0, 4);
    setOk(ok, true);
    return n;
}

QString readString32(QByteArray &ba, bool *ok)
{
    return decodeText(takeBlock(ba, 4, ok));
}

QByteArray readBytes32(QByteArray &ba, bool *ok)
{
    return takeBlock(ba, 4, ok);
}

QString readString16(QByteArray &ba, bool *ok)
{
    return decodeText(takeBlock(ba, 2, ok));
}

QByteArray readBytes16(QByteArray &ba, bool *ok)
{
    return takeBlock(ba, 2, ok);
}

QByteArray writeUInt32(quint32 n)
{
    QByteArray ba(4, Qt::Uninitialized);
    ba[0] = char(n >> 24);
    ba[1] = char(n >> 16);
    ba[2] = char(n >> 8);
    ba[3] = char(n);
    return ba;
}

QByteArray writeString32(const QString &s)
{
    // The length counts UTF-8 bytes, not characters: "é" becomes 00 00 00 02 C3 A9.
    const QByteArray baText = s.toUtf8();
    return writeUInt32(quint32(baText.size())) + baText;
}
