#ifndef PELORIN_SERVICE_CNSVFRAMEREADER_H
#define PELORIN_SERVICE_CNSVFRAMEREADER_H

#include "service/cnsvframe.h"

#include <QByteArray>

// Gathers the bytes of the service link, however they are cut or merged, into whole frame bodies.
class CNSVFrameReader
{
public:
    enum class Status {
        NeedMore,      // no complete frame yet
        Body,          // one complete body was taken
        ProtocolError, // a negative or oversized length: the stream cannot be trusted, the reader was cleared
    };

    explicit CNSVFrameReader(qint64 nMaxBodyLength = CNSVFrame::kMaxBodyLength);

    void append(const QByteArray &baBytes);
    // Takes the next complete body; frames of length 0 carry no body and are passed over.
    Status next(QByteArray &baBody);
    void clear();

    // Body bytes still expected for the frame being gathered; 0 while a length is expected.
    qint64 pendingLength() const;
    // Bytes held that belong to no complete frame yet.
    int bufferedSize() const;

private:
    void compact();

    QByteArray m_baBuffer;
    int m_nPos = 0;
    qint64 m_nBodyLength = 0;
    qint64 m_nMaxBodyLength;
};

#endif
