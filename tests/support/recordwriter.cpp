/*
 * Builds a stored record by nesting the steps: storedBytes enciphers before it compresses, and
 * storedHex encodes what storedBytes returns.
 */
#include "tests/support/recordwriter.h"

#include "service/blowfishstate.h"

QByteArray RecordWriter::encipher(const QByteArray &baPlain, const QByteArray &baKey)
{
    BlowfishState cipher(baKey);
    return cipher.encrypt(baPlain);
}

QByteArray RecordWriter::compressTrimmed(const QByteArray &baData, int nTrim)
{
    // qCompress puts a four-byte big-endian length first: 300 bytes give 00 00 01 2C, and a trim
    // of 3 leaves 2C.
    return qCompress(baData).mid(nTrim);
}

QByteArray RecordWriter::hex(const QByteArray &baBytes)
{
    return baBytes.toHex().toUpper();
}

QByteArray RecordWriter::storedBytes(const QByteArray &baPlain, const QByteArray &baKey, int nTrim)
{
    return compressTrimmed(encipher(baPlain, baKey), nTrim);
}

QByteArray RecordWriter::storedHex(const QByteArray &baPlain, const QByteArray &baKey, int nTrim)
{
    return hex(storedBytes(baPlain, baKey, nTrim));
}
