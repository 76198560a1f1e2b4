#ifndef PELORIN_SERVICE_CNSVFRAME_H
#define PELORIN_SERVICE_CNSVFRAME_H

#include "service/servicelimits.h"

#include <QByteArray>

class BlowfishState;

// One frame of the service link: an 8-byte little-endian signed body length, then the body. The body is the
// payload compressed in Qt's compressed-data format, then enciphered with Blowfish.
namespace CNSVFrame {

constexpr int kLengthSize = 8;
constexpr qint64 kMaxBodyLength = kServiceMaxDataSize;

// Compressed, then enciphered with the send key; empty when the payload or the key is empty.
QByteArray encodeBody(const QByteArray &baPayload, const QByteArray &baSendKey);
// Deciphered with the receive key, then decompressed; empty on any failure.
QByteArray decodeBody(const QByteArray &baBody, const QByteArray &baReceiveKey);
// The same with a cipher whose key is already scheduled: a link keeps one per direction, since the key
// schedule costs far more than a frame.
QByteArray encodeBody(const QByteArray &baPayload, BlowfishState &sendCipher);
QByteArray decodeBody(const QByteArray &baBody, BlowfishState &receiveCipher);

QByteArray lengthField(qint64 nLength);
// The length field followed by the body.
QByteArray frame(const QByteArray &baBody);

} // namespace CNSVFrame

#endif
