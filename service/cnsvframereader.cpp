/*
 * Cuts a byte stream into frame bodies: append() adds bytes as they arrive in pieces of whatever
 * size, and next() is called repeatedly until it reports that more are needed, while a read
 * position marks what has been consumed.
 */
#include "service/cnsvframereader.h"

CNSVFrameReader::CNSVFrameReader(qint64 nMaxBodyLength)
    : m_nMaxBodyLength(nMaxBodyLength)
{
}

void CNSVFrameReader::append(const QByteArray &baBytes)
{
    compact();
    m_baBuffer.append(baBytes);
}

CNSVFrameReader::Status CNSVFrameReader::next(QByteArray &baBody)
{
    for (;;) {
        const int nAvailable = m_baBuffer.size() - m_nPos;
        // Zero means that no length has been read yet, so a frame with an empty body is passed
        // over without being reported.
        if (m_nBodyLength == 0) {
            if (nAvailable < CNSVFrame::kLengthSize)
                return Status::NeedMore;
            quint64 nRaw = 0;
            // Little-endian, so the last byte is taken first: 2C 01 followed by six zero bytes
            // gives 300.
            for (int i = CNSVFrame::kLengthSize - 1; i >= 0; --i)
                nRaw = (nRaw << 8) | quint8(m_baBuffer.at(m_nPos + i));
            m_nPos += CNSVFrame::kLengthSize;
            const qint64 nLength = qint64(nRaw);
            if (nLength < 0 || nLength > m_nMaxBodyLength) {
                clear();
                return Status::ProtocolError;
            }
            m_nBodyLength = nLength;
            continue;
        }
        if (nAvailable < m_nBodyLength)
            return Status::NeedMore;
        baBody = m_baBuffer.mid(m_nPos, int(m_nBodyLength));
        m_nPos += int(m_nBodyLength);
        m_nBodyLength = 0;
        return Status::Body;
    }
}

void CNSVFrameReader::clear()
{
    m_baBuffer.clear();
    m_nPos = 0;
    m_nBodyLength = 0;
}

qint64 CNSVFrameReader::pendingLength() const
{
    if (m_nBodyLength == 0)
        return 0;
    return m_nBodyLength - (m_baBuffer.size() - m_nPos);
}

int CNSVFrameReader::bufferedSize() const
{
    return m_baBuffer.size() - m_nPos;
}

void CNSVFrameReader::compact()
{
    if (m_nPos == 0)
        return;
    if (m_nPos >= m_baBuffer.size())
        m_baBuffer.clear();
    else
        m_baBuffer.remove(0, m_nPos);
    m_nPos = 0;
}
