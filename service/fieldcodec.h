#ifndef PELORIN_SERVICE_FIELDCODEC_H
#define PELORIN_SERVICE_FIELDCODEC_H

#include <QByteArray>
#include <QString>

// Big-endian fields shared with the other programs of the Quarrix system.
// Readers take one field from the front of the array and remove the bytes they consumed; they never read past
// the end. A short prefix yields 0 or an empty field and empties the array; a declared length beyond the end
// yields what remains; a negative 32-bit length yields an empty field and consumes only the prefix. In each of
// these cases *ok (when given) is set to false, so that a caller can drop an incomplete record.
// Writers return the bytes of one field for the caller to append.

quint32 readUInt32(QByteArray &ba, bool *ok = nullptr);
QString readString32(QByteArray &ba, bool *ok = nullptr);
QByteArray readBytes32(QByteArray &ba, bool *ok = nullptr);
QString readString16(QByteArray &ba, bool *ok = nullptr);
QByteArray readBytes16(QByteArray &ba, bool *ok = nullptr);

QByteArray writeUInt32(quint32 n);
QByteArray writeString32(const QString &s);

#endif
