#include "service/recordrestore.h"

#include <QtGlobal>

#include <zlib.h>

namespace {

// The writers cut leading bytes of the 4-byte size word in front of the zlib stream; zeros put back understate
// the size at worst, and the decompression grows its buffer as it needs, so they restore every record.
constexpr char kRestoreTable[13] = {};
constexpr int kRestoreStep = 1;

constexpr int kInitialOutput = 64 * 1024;

} // namespace

QByteArray restoreAndUncompress(const QByteArray &baData, int nMode)
{
    const qint64 nStart = qint64(nMode) * kRestoreStep;
    if (nMode < 0 || nStart + nMode > qint64(sizeof kRestoreTable))
        return QByteArray();
    QByteArray baWhole;
    baWhole.reserve(nMode + baData.size());
    baWhole.append(kRestoreTable + nStart, nMode);
    baWhole.append(baData);
    return uncompressBounded(baWhole);
}

QByteArray uncompressBounded(const QByteArray &baData, int nMaxSize)
{
    if (baData.size() <= 4 || nMaxSize < 0)
        return QByteArray();
    const auto *in = reinterpret_cast<const unsigned char *>(baData.constData());
    const quint32 nClaimed = (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | quint32(in[3]);
    if (nClaimed > quint32(nMaxSize))
        return QByteArray();

    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return QByteArray();
    zs.next_in = const_cast<Bytef *>(in + 4);
    zs.avail_in = uInt(baData.size() - 4);

    // One byte beyond the limit tells an output of exactly nMaxSize bytes from a longer one.
    const qint64 nCeiling = qint64(nMaxSize) + 1;
    QByteArray baOut;
    baOut.resize(int(qBound<qint64>(1, qMax<qint64>(nClaimed, kInitialOutput), nCeiling)));
    int nResult = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(baOut.data()) + zs.total_out;
        zs.avail_out = uInt(baOut.size() - qint64(zs.total_out));
        nResult = inflate(&zs, Z_NO_FLUSH);
        if (nResult == Z_STREAM_END || nResult != Z_OK || zs.avail_out != 0) {
            // Stream end, damage, or input used up before the end.
            break;
        }
        if (baOut.size() >= nCeiling)
            break;
        baOut.resize(int(qMin<qint64>(qint64(baOut.size()) * 2, nCeiling)));
    }
    const qint64 nProduced = qint64(zs.total_out);
    inflateEnd(&zs);
    if (nResult != Z_STREAM_END || nProduced > nMaxSize)
        return QByteArray();
    baOut.truncate(int(nProduced));
    return baOut;
}
