#ifndef PELORIN_TESTS_WDCONTAINERWRITER_H
#define PELORIN_TESTS_WDCONTAINERWRITER_H

#include <QByteArray>
#include <QString>

// The writer side of the container in which the Quarrix system stores an outside erasure tool's
// report with a drive (device records of Type 8): a version, the drive's serial among a few fields
// the agent skips, and the report text, in the field codec's big-endian form.
class WdContainerWriter
{
public:
    // The plain container. The texts the agent skips get recognisable fillers.
    static QByteArray container(const QString &deviceSerial, const QByteArray &report, quint32 version = 1);
    // As the Data column holds it: enciphered with the record key, compressed, trimmed, hex text.
    static QByteArray storedHex(const QByteArray &container, const QByteArray &key);

    // A 16-bit length-prefixed field (the codec has no writer for the stored-data forms).
    static QByteArray string16(const QByteArray &utf8);
};

#endif
