#ifndef PELORIN_TESTS_RECORDWRITER_H
#define PELORIN_TESTS_RECORDWRITER_H

#include <QByteArray>

// The writer side of stored records, as the Quarrix system's other programs store them: the plain record is
// enciphered with the record key, compressed in Qt's format, cut by its first bytes and kept as hexadecimal text.
// The agent only reads such records; tests write their fixtures with this.
class RecordWriter
{
public:
    static QByteArray encipher(const QByteArray &baPlain, const QByteArray &baKey);
    // Compressed, without its first nTrim bytes (the leading bytes of the size word).
    static QByteArray compressTrimmed(const QByteArray &baData, int nTrim);
    static QByteArray hex(const QByteArray &baBytes);

    // All steps: enciphered, compressed and trimmed; the bytes a stored record column holds after hex decoding.
    static QByteArray storedBytes(const QByteArray &baPlain, const QByteArray &baKey, int nTrim = 3);
    // The same as hexadecimal text, as the database column holds it.
    static QByteArray storedHex(const QByteArray &baPlain, const QByteArray &baKey, int nTrim = 3);
};

#endif
