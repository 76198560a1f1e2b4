/*
 * Checks that records compressed and altered by RecordWriter can be brought back, and that bad
 * input is refused. A sample record goes through storedHex under a key and a mode, is decoded from
 * hex, restored by restoreAndUncompress and deciphered with the same key. The other tests feed
 * modes outside the range, damaged data and oversized data. An empty result is the sign of failure
 * in all of them.
 */
#include "service/blowfishstate.h"
#include "service/recordrestore.h"
#include "tests/support/recordwriter.h"

#include <QtTest>

class TestRecordRestore : public QObject
{
    Q_OBJECT

private slots:
    void storedRecords_data();
    void storedRecords();
    void modesOutsideTheTable_data();
    void modesOutsideTheTable();
    void damagedData_data();
    void damagedData();
    void sizeBound();
};

namespace {

// A fixed seed and wrapping unsigned arithmetic give the same bytes on each run. They hardly
// compress, so the compressed stream grows with the length asked for.
QByteArray sampleRecord(int nLength)
{
    QByteArray ba;
    ba.reserve(nLength);
    quint32 n = 12345;
    for (int i = 0; i < nLength; ++i) {
        n = n * 1103515245u + 12345u;
        ba.append(char(n >> 16));
    }
    return ba;
}

} // namespace

void TestRecordRestore::storedRecords_data()
{
    QTest::addColumn<int>("nLength");
    QTest::addColumn<int>("nMode");

    // Mode 3 is the device records' mode. Records above 255 or 65535 bytes lose non-zero size bytes to the
    // trim, so the restored size understates the record.
    for (int nMode : {0, 1, 2, 3, 4}) {
        // The sizes need one, two or three non-zero bytes: 200 is 0xc8, 300 is 0x012c and 70000 is
        // 0x011170.
        for (int nLength : {1, 200, 300, 70000}) {
            QTest::addRow("mode %d, %d bytes", nMode, nLength) << nLength << nMode;
        }
    }
}

void TestRecordRestore::storedRecords()
{
    QFETCH(int, nLength);
    QFETCH(int, nMode);

    const QByteArray baKey("record key of the server");
    const QByteArray baPlain = sampleRecord(nLength);
    const QByteArray baColumn = RecordWriter::storedHex(baPlain, baKey, nMode);

    const QByteArray baRestored = restoreAndUncompress(QByteArray::fromHex(baColumn), nMode);
    // Checked before deciphering, so that a failed restore shows up as such and not as a mismatch
    // of the plain bytes.
    QVERIFY(!baRestored.isEmpty());
    BlowfishState cipher(baKey);
    QCOMPARE(cipher.decrypt(baRestored), baPlain);
}

void TestRecordRestore::modesOutsideTheTable_data()
{
    QTest::addColumn<int>("nMode");
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
    QTest::newRow("13") << 13;
    // A range check that first adds to or subtracts from the mode could overflow int at these two
    // values.
    QTest::newRow("int min") << std::numeric_limits<int>::min();
    QTest::newRow("int max") << std::numeric_limits<int>::max();
}

void TestRecordRestore::modesOutsideTheTable()
{
    QFETCH(int, nMode);
    // Packed for mode 0, which storedRecords restores without trouble, so the refusal must come
    // from the mode and not from the data.
    const QByteArray baStored = RecordWriter::compressTrimmed("some record", 0);
    QVERIFY(restoreAndUncompress(baStored, nMode).isEmpty());
}

void TestRecordRestore::damagedData_data()
{
    QTest::addColumn<QByteArray>("baData");

    const QByteArray baGood = qCompress(sampleRecord(500));
    QByteArray baFlipped = baGood;
    // The middle byte lies well inside the compressed data. A change there may still inflate to
    // the full length, and then only the checksum at the end of the zlib stream gives it away.
    baFlipped[baFlipped.size() / 2] = char(baFlipped.at(baFlipped.size() / 2) ^ 0x5A);
    QByteArray baBadHeader = baGood;
    // Bytes 0 to 3 are the size word, so byte 4 is the first of the zlib stream. Its low four bits
    // name the method, which must be 8 for deflate; here they are 2.
    baBadHeader[4] = char(0x12);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("size word only") << baGood.left(4);
    // Takes away the four checksum bytes and six bytes of compressed data before them.
    QTest::newRow("cut short") << baGood.left(baGood.size() - 10);
    QTest::newRow("flipped byte") << baFlipped;
    QTest::newRow("not a zlib stream") << baBadHeader;
    QTest::newRow("plain bytes") << QByteArray("this is not compressed at all");
}

void TestRecordRestore::damagedData()
{
    QFETCH(QByteArray, baData);
    QVERIFY(uncompressBounded(baData).isEmpty());
    QVERIFY(restoreAndUncompress(baData, 0).isEmpty());
}

void TestRecordRestore::sizeBound()
{
    // The limit itself is accepted, one byte more is not, whatever the size word claims.
    const QByteArray baAtLimit(1000, 'x');
    QCOMPARE(uncompressBounded(qCompress(baAtLimit), 1000), baAtLimit);
    QVERIFY(uncompressBounded(qCompress(baAtLimit + 'x'), 1000).isEmpty());
    QByteArray baUnderstated = qCompress(baAtLimit + 'x');
    // The size word now claims 0 while the stream holds 1001 bytes, so the limit has to be applied
    // to what is really inflated.
    baUnderstated[0] = baUnderstated[1] = baUnderstated[2] = baUnderstated[3] = 0;
    QVERIFY(uncompressBounded(baUnderstated, 1000).isEmpty());

    // A size word above the bound is refused before anything is allocated.
    QByteArray baClaimsTooMuch = qCompress(QByteArray("small"));
    // One above the largest size, written high byte first as qCompress does. The call below names
    // no limit, so the default one applies.
    const quint32 nClaim = quint32(kServiceMaxDataSize) + 1;
    baClaimsTooMuch[0] = char(nClaim >> 24);
    baClaimsTooMuch[1] = char(nClaim >> 16);
    baClaimsTooMuch[2] = char(nClaim >> 8);
    baClaimsTooMuch[3] = char(nClaim);
    QVERIFY(uncompressBounded(baClaimsTooMuch).isEmpty());

    // A restored record that would inflate beyond the bound stops there.
    const QByteArray baBomb = RecordWriter::compressTrimmed(QByteArray(kServiceMaxDataSize + 1, '\0'), 3);
    // A long run of zeros compresses to a small fraction of its size, so the length of the stored
    // data gives no warning of what it inflates to.
    QVERIFY(restoreAndUncompress(baBomb, 3).isEmpty());
}

QTEST_APPLESS_MAIN(TestRecordRestore)
#include "tst_recordrestore.moc"
