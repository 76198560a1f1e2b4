#ifndef PELORIN_SERVICE_RECORDRESTORE_H
#define PELORIN_SERVICE_RECORDRESTORE_H

#include "service/servicelimits.h"

#include <QByteArray>

// Puts back the leading piece that the Quarrix system's writers cut from a stored compressed stream (the mode
// selects it), then decompresses the whole (Qt's compressed-data format: a 4-byte big-endian size, then a zlib
// stream). Empty when the mode selects no piece of the table or the data does not decompress.
QByteArray restoreAndUncompress(const QByteArray &baData, int nMode);

// Decompresses Qt's compressed-data format. Empty when the data is damaged, or when the claimed or the actual
// size exceeds nMaxSize. The claimed size is only a hint: a restored record may understate it.
QByteArray uncompressBounded(const QByteArray &baData, int nMaxSize = kServiceMaxDataSize);

#endif
