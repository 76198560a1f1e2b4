/*
 * Checks how the reader splits a byte stream into bodies, and how a body is encoded. Frames built
 * with CNSVFrame go into a CNSVFrameReader by append, and next is called until it stops giving
 * bodies; the tests then look at the bodies, the last status and what is still buffered. The last
 * two tests leave the reader out: one pins the bytes of the length field and the refusals of
 * encodeBody and decodeBody, the other takes an encoded body apart with BlowfishState and
 * qUncompress.
 */
#include "service/blowfishstate.h"
#include "service/cnsvframe.h"
#include "service/cnsvframereader.h"

#include <QtTest>

class TestCNSVFrameReader : public QObject
{
    Q_OBJECT

private slots:
    void cutAnywhere();
    void lengths_data();
    void lengths();
    void frameRoundTrip();
    void bodyReadByQtsOwnReader_data();
    void bodyReadByQtsOwnReader();
};

namespace {

// Counts up from the seed, so bodyOf(9, 'a') is "abcdefghi": no byte repeats within a test body,
// and a lost, doubled or swapped one shows in the comparison.
QByteArray bodyOf(int nLength, char cSeed)
{
    QByteArray ba;
    for (int i = 0; i < nLength; ++i)
        ba.append(char(cSeed + i));
    return ba;
}

// Feeds the pieces in turn and collects every body the reader gives.
QList<QByteArray> readAll(CNSVFrameReader &reader, const QList<QByteArray> &lstPieces, bool *pError = nullptr)
{
    QList<QByteArray> lstBodies;
    for (const QByteArray &baPiece : lstPieces) {
        reader.append(baPiece);
        QByteArray baBody;
        CNSVFrameReader::Status status;
        // One append can complete several frames or none, so next is asked until it answers
        // something other than Body. An error does not end the outer loop: later pieces are still
        // fed. The flag is only ever set here, so the caller must start it at false.
        while ((status = reader.next(baBody)) == CNSVFrameReader::Status::Body)
            lstBodies.append(baBody);
        if (status == CNSVFrameReader::Status::ProtocolError && pError)
            *pError = true;
    }
    return lstBodies;
}

} // namespace

void TestCNSVFrameReader::cutAnywhere()
{
    // Two frames with an empty one between them, cut into three pieces at every pair of boundaries.
    const QList<QByteArray> lstExpected{bodyOf(9, 'a'), bodyOf(17, 'A')};
    // The length field takes 8 bytes, so the stream is 8 + 9, then 8, then 8 + 17, 50 bytes in
    // all. The middle frame has no entry in lstExpected: the reader has to skip it without giving
    // an empty body.
    const QByteArray baStream =
        CNSVFrame::frame(lstExpected[0]) + CNSVFrame::lengthField(0) + CNSVFrame::frame(lstExpected[1]);
    for (int i = 0; i <= baStream.size(); ++i) {
        // j starts at i, so empty pieces are covered too: i == j gives an empty middle piece and i
        // == 0 an empty first one.
        for (int j = i; j <= baStream.size(); ++j) {
            CNSVFrameReader reader;
            const QList<QByteArray> lstBodies =
                readAll(reader, {baStream.left(i), baStream.mid(i, j - i), baStream.mid(j)});
            if (lstBodies != lstExpected)
                QFAIL(qPrintable(QString("cut at %1 and %2").arg(i).arg(j)));
            // Nothing may stay behind, not even the length field of the empty frame.
            QCOMPARE(reader.bufferedSize(), 0);
        }
    }
}

void TestCNSVFrameReader::lengths_data()
{
    QTest::addColumn<qint64>("nLength");
    QTest::addColumn<bool>("bProtocolError");

    QTest::newRow("at the bound") << qint64(100) << false;
    QTest::newRow("one above the bound") << qint64(101) << true;
    QTest::newRow("minus one") << qint64(-1) << true;
    // With the two extremes, a check that first adds to or subtracts from the length could
    // overflow qint64 and let the value through.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << true;
    QTest::newRow("most positive") << std::numeric_limits<qint64>::max() << true;
}

void TestCNSVFrameReader::lengths()
{
    QFETCH(qint64, nLength);
    QFETCH(bool, bProtocolError);

    CNSVFrameReader reader(100);
    // Only 40 bytes follow the field, fewer than any length in the table that is above zero. The
    // refusal of 101 must therefore come from the field alone, before the body is complete.
    reader.append(CNSVFrame::lengthField(nLength) + QByteArray(40, 'x'));
    QByteArray baBody;
    if (bProtocolError) {
        QCOMPARE(reader.next(baBody), CNSVFrameReader::Status::ProtocolError);
        // The error drops the 40 bytes behind the field as well, since without a valid length
        // there is no telling where the next frame starts.
        QCOMPARE(reader.bufferedSize(), 0);
        QCOMPARE(reader.pendingLength(), qint64(0));
        // Cleared, it reads a fresh stream.
        const QList<QByteArray> lstBodies = readAll(reader, {CNSVFrame::frame("next")});
        QCOMPARE(lstBodies, QList<QByteArray>{"next"});
    } else {
        QCOMPARE(reader.next(baBody), CNSVFrameReader::Status::NeedMore);
        // pendingLength is what the body still lacks, not its whole length: 100 - 40 = 60.
        QCOMPARE(reader.pendingLength(), nLength - 40);
        reader.append(QByteArray(int(nLength) - 40, 'y'));
        QCOMPARE(reader.next(baBody), CNSVFrameReader::Status::Body);
        QCOMPARE(baBody.size(), int(nLength));
    }
}

void TestCNSVFrameReader::frameRoundTrip()
{
    const QByteArray baPayload = QByteArray::fromHex("0000e0000000e101") + " unit";
    const QByteArray baBody = CNSVFrame::encodeBody(baPayload, "send key");
    // The length field is little-endian and counts the body only.
    const QByteArray baFrame = CNSVFrame::frame(baBody);
    QCOMPARE(baFrame.left(8).toHex(), (CNSVFrame::lengthField(baBody.size())).toHex());
    // Comparing a single byte works only while the body is shorter than 256 bytes, which the
    // 13-byte payload ensures. A longer payload would also break the check for seven zero bytes
    // below.
    QCOMPARE(quint8(baFrame.at(0)), quint8(baBody.size()));
    QCOMPARE(baFrame.mid(1, 7), QByteArray(7, '\0'));
    // In two's complement -2 is all ones but for the lowest bit, and the low byte goes first: fe,
    // then seven times ff.
    QCOMPARE(CNSVFrame::lengthField(-2).toHex(), QByteArray("feffffffffffffff"));

    QCOMPARE(CNSVFrame::decodeBody(baBody, "send key"), baPayload);
    // A wrong key has to give an empty result, not garbled bytes, because empty is how a caller
    // learns of the failure. encodeBody reports an empty payload or an empty key in the same way.
    QVERIFY(CNSVFrame::decodeBody(baBody, "other key").isEmpty());
    QVERIFY(CNSVFrame::encodeBody(QByteArray(), "send key").isEmpty());
    QVERIFY(CNSVFrame::encodeBody(baPayload, QByteArray()).isEmpty());
}

void TestCNSVFrameReader::bodyReadByQtsOwnReader_data()
{
    QTest::addColumn<int>("nSize");
    // Around the size where the compressor changes its tables.
    for (int nSize : {1, 100, 16 * 1024, 16 * 1024 + 1, 200 * 1024})
        QTest::addRow("%d bytes", nSize) << nSize;
}

// A peer takes the body apart with Qt's own qUncompress after deciphering it.
void TestCNSVFrameReader::bodyReadByQtsOwnReader()
{
    QFETCH(int, nSize);
    QByteArray baPayload(nSize, Qt::Uninitialized);
    quint32 nState = 12345;
    for (int i = 0; i < nSize; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so each run gets the same bytes. The byte is
        // taken from bit 16 up because the low bits of such a generator repeat after short
        // periods.
        nState = nState * 1103515245u + 12345u;
        // Half random bytes, half a repeated text, so that both paths of the compressor work.
        baPayload[i] = i % 2 ? char(nState >> 16) : "unit serial "[i / 2 % 12];
    }
    BlowfishState cipher("send key");
    const QByteArray baCompressed = cipher.decrypt(CNSVFrame::encodeBody(baPayload, "send key"));
    // qUncompress expects a four-byte big-endian size before the zlib stream, so this also pins
    // that the body carries one.
    QCOMPARE(qUncompress(baCompressed), baPayload);
}

QTEST_APPLESS_MAIN(TestCNSVFrameReader)
#include "tst_cnsvframereader.moc"
