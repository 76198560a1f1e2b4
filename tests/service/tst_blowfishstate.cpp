/*
 * Checks the block cipher against known vectors, round trips, padding rules, refused input, the
 * 72-byte key limit and the schedule it keeps per thread. Each slot ending in _data fills a table,
 * and the slot of the same name runs once per row. encipherRaw produces ciphertext without
 * padding, so a test can hand decrypt a padding of its own choice. Tests build their own cipher
 * objects; what can pass from one object to the next is the schedule kept by the thread.
 */
#include "service/blowfishstate.h"

#include <QThread>
#include <QtTest>

class TestBlowfishState : public QObject
{
    Q_OBJECT

private slots:
    void publishedVectors_data();
    void publishedVectors();
    void wholeBuffers_data();
    void wholeBuffers();
    void strictPadding_data();
    void strictPadding();
    void refusals();
    void keyBeyond72BytesIsUnused();
    void wrongKeyIsRefused();
    void keysTakenInTurnOnOneThread();
#ifdef PELORIN_TEST_SEAMS
    void forgottenScheduleIsScheduledAgain();
#endif
};

namespace {

// Enciphers whole blocks as they stand, with no padding added: a stand-in for what a peer could send.
QByteArray encipherRaw(const QByteArray &baKey, QByteArray baBlocks)
{
    BlowfishState cipher(baKey);
    // Only whole blocks are touched: with 12 bytes the loop enciphers bytes 0 to 7 and stops, as 8
    // + 8 exceeds 12. The array came in by value, so the caller's copy keeps its plain text.
    for (int i = 0; i + 8 <= baBlocks.size(); i += 8)
        cipher.encryptBlock(baBlocks.data() + i);
    return baBlocks;
}

} // namespace

void TestBlowfishState::publishedVectors_data()
{
    QTest::addColumn<QByteArray>("baKey");
    QTest::addColumn<QByteArray>("baPlain");
    QTest::addColumn<QByteArray>("baCipher");

    // Each row is key, plain block and cipher block in hex, and the key's hex also names the row.
    // The keys run from one byte to 24 bytes, the blocks are 8 bytes.
    const char *const vectors[][3] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
        {"f0", "fedcba9876543210", "f9ad597c49db005e"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    for (const auto &v : vectors)
        QTest::newRow(v[0]) << QByteArray::fromHex(v[0]) << QByteArray::fromHex(v[1]) << QByteArray::fromHex(v[2]);
}

void TestBlowfishState::publishedVectors()
{
    QFETCH(QByteArray, baKey);
    QFETCH(QByteArray, baPlain);
    QFETCH(QByteArray, baCipher);

    BlowfishState cipher(baKey);
    // Both block calls work in place. Writing through the copy detaches it, so baPlain still holds
    // the original for the last comparison.
    QByteArray baBlock = baPlain;
    QVERIFY(cipher.encryptBlock(baBlock.data()));
    QCOMPARE(baBlock.toHex(), baCipher.toHex());
    QVERIFY(cipher.decryptBlock(baBlock.data()));
    QCOMPARE(baBlock.toHex(), baPlain.toHex());
}

void TestBlowfishState::wholeBuffers_data()
{
    QTest::addColumn<int>("nLength");
    QTest::addColumn<int>("nCipherLength");

    QTest::newRow("1 byte") << 1 << 8;
    QTest::newRow("7 bytes") << 7 << 8;
    // Padding is never left out: a full last block gets 8 more bytes, or decrypt could not tell
    // data from padding. 1001 is 125 blocks and one byte, so 7 bytes fill it up to 1008.
    QTest::newRow("8 bytes get a whole padding block") << 8 << 16;
    QTest::newRow("9 bytes") << 9 << 16;
    QTest::newRow("1001 bytes") << 1001 << 1008;
}

void TestBlowfishState::wholeBuffers()
{
    QFETCH(int, nLength);
    QFETCH(int, nCipherLength);

    const QByteArray baKey("record key");
    QByteArray baPlain;
    // The value wraps at 256, so the long row also contains zero bytes and would fail if the data
    // were handled as a C string.
    for (int i = 0; i < nLength; ++i)
        baPlain.append(char(i * 7 + 3));

    BlowfishState encipherer(baKey);
    const QByteArray baCipher = encipherer.encrypt(baPlain);
    QCOMPARE(baCipher.size(), nCipherLength);

    // ECB with the padding at the end: the same as enciphering the padded blocks one by one.
    const int nPad = nCipherLength - nLength;
    // The pad byte's value is the pad length: for 1001 bytes nPad is 7, and seven bytes of value 7
    // follow the data.
    QCOMPARE(baCipher.toHex(), encipherRaw(baKey, baPlain + QByteArray(nPad, char(nPad))).toHex());

    BlowfishState decipherer(baKey);
    QCOMPARE(decipherer.decrypt(baCipher).toHex(), baPlain.toHex());
}

void TestBlowfishState::strictPadding_data()
{
    QTest::addColumn<QByteArray>("baPlainBlocks");
    QTest::addColumn<bool>("bAccepted");
    QTest::addColumn<QByteArray>("baResult");

    // Thirteen bytes, so that three more complete the second block.
    const QByteArray baData("ABCDEFGHIJKLM");
    QTest::newRow("three bytes of 3") << baData + "\x03\x03\x03" << true << baData;
    QTest::newRow("whole block of 8") << QByteArray("ABCDEFGH") + QByteArray(8, '\x08') << true << QByteArray("ABCDEFGH");
    QTest::newRow("one byte of 1") << QByteArray("ABCDEFG\x01") << true << QByteArray("ABCDEFG");
    // The zero is appended by count, because a QByteArray made from a literal ends at the first
    // zero byte.
    QTest::newRow("last byte 0") << QByteArray("ABCDEFG") + QByteArray(1, '\0') << false << QByteArray();
    QTest::newRow("3 but only two of them") << baData + "\x07\x03\x03" << false << QByteArray();
    // Seven letters and nine bytes of 9 make two whole blocks. The padding agrees with itself and
    // is refused only because 9 is more than a block.
    QTest::newRow("9 bytes of 9") << QByteArray("ABCDEFG") + QByteArray(9, '\x09') << false << QByteArray();
    QTest::newRow("16 bytes of 16") << QByteArray(16, '\x10') << false << QByteArray();
    QTest::newRow("8 in a block that is not all 8") << QByteArray("ABCDEFG\x08") << false << QByteArray();
}

void TestBlowfishState::strictPadding()
{
    QFETCH(QByteArray, baPlainBlocks);
    QFETCH(bool, bAccepted);
    QFETCH(QByteArray, baResult);

    const QByteArray baKey("channel");
    BlowfishState cipher(baKey);
    const QByteArray baDeciphered = cipher.decrypt(encipherRaw(baKey, baPlainBlocks));
    // Empty output is the sign of refusal, so no accepted row may have an empty result.
    QCOMPARE(!baDeciphered.isEmpty(), bAccepted);
    QCOMPARE(baDeciphered, baResult);
}

void TestBlowfishState::refusals()
{
    BlowfishState cipher("k");
    QVERIFY(cipher.encrypt(QByteArray()).isEmpty());
    QVERIFY(cipher.decrypt(QByteArray()).isEmpty());
    // Eleven bytes are padded to 16, and the four extra make 20. Neither 20 nor the first 12 is a
    // multiple of 8.
    const QByteArray baTwelve = cipher.encrypt("12345678901") + "1234";
    QCOMPARE(baTwelve.size(), 16 + 4);
    QVERIFY(cipher.decrypt(baTwelve.left(12)).isEmpty());
    QVERIFY(cipher.decrypt(baTwelve).isEmpty());

    BlowfishState unkeyed{QByteArray()};
    QVERIFY(!unkeyed.init());
    QVERIFY(unkeyed.encrypt("data").isEmpty());
    QVERIFY(unkeyed.decrypt(QByteArray(8, 'x')).isEmpty());
    QByteArray baBlock("12345678");
    QVERIFY(!unkeyed.encryptBlock(baBlock.data()));
    // A refused block must stay as it was, not half enciphered.
    QCOMPARE(baBlock, QByteArray("12345678"));
    QVERIFY(cipher.init());
    QVERIFY(cipher.init());
}

void TestBlowfishState::keyBeyond72BytesIsUnused()
{
    QByteArray baKey;
    for (int i = 0; i < 72; ++i)
        baKey.append(char(i + 1));
    BlowfishState shortKey(baKey);
    BlowfishState longKey(baKey + "anything after the 72nd byte");
    QByteArray baChanged = baKey;
    // Index 71 is the last byte that counts. Changing it must change the output, which shows that
    // the limit is not below 72.
    baChanged[71] = 'x';
    BlowfishState changedKey(baChanged);

    const QByteArray baPlain("a plain text of some length");
    QCOMPARE(longKey.encrypt(baPlain).toHex(), shortKey.encrypt(baPlain).toHex());
    QVERIFY(changedKey.encrypt(baPlain) != shortKey.encrypt(baPlain));
}

void TestBlowfishState::wrongKeyIsRefused()
{
    BlowfishState sender("the right key");
    const QByteArray baCipher = sender.encrypt("a payload that matters");
    BlowfishState receiver("another key");
    // The ciphertext holds nothing but the padded blocks, so the refusal rests on the padding that
    // comes out under the other key. Fixed keys and text give the same outcome on each run.
    QVERIFY(receiver.decrypt(baCipher).isEmpty());
}

// States of different keys made one after another on one thread, each key again after another: each enciphers
// as the published vectors say (a schedule kept from an earlier state must be its own key's).
void TestBlowfishState::keysTakenInTurnOnOneThread()
{
    // The third key is the first without its last byte, and the fourth is the first with a zero
    // byte added. A kept schedule matched by a common prefix, without the length, would be taken
    // for the wrong key.
    const QByteArray keys[] = {QByteArray::fromHex("0123456789abcdef"), QByteArray::fromHex("fedcba9876543210"),
                               QByteArray::fromHex("0123456789abcd"), QByteArray::fromHex("0123456789abcdef00")};
    QByteArray expected[4];
    for (int i = 0; i < 4; ++i) {
        // Scheduled on a fresh thread: nothing kept from before.
        QThread *fresh = QThread::create([&, i] {
            BlowfishState cipher(keys[i]);
            expected[i] = cipher.encrypt(QByteArray("plain text of a stored record"));
        });
        fresh->start();
        // The wait must end before expected[i] is read here and before the thread object is
        // deleted, since Qt aborts when a running QThread is destroyed.
        QVERIFY(fresh->wait(10000));
        delete fresh;
        QVERIFY(!expected[i].isEmpty());
    }
    QCOMPARE(expected[0].mid(0, 8).size(), 8);
    QVERIFY(expected[0] != expected[2] && expected[0] != expected[3]);
    for (int round = 0; round < 3; ++round) {
        // The order covers a return to a key after another one (0, 1, 0), the similar keys side by
        // side (2, 3) and a key repeated at once (3, 3). The decipherer then takes the same key
        // again.
        for (int i : {0, 1, 0, 2, 3, 3, 1}) {
            BlowfishState cipher(keys[i]);
            QCOMPARE(cipher.encrypt(QByteArray("plain text of a stored record")).toHex(), expected[i].toHex());
            BlowfishState decipher(keys[i]);
            QCOMPARE(decipher.decrypt(expected[i]), QByteArray("plain text of a stored record"));
        }
    }
}

#ifdef PELORIN_TEST_SEAMS
// A thread that forgets its schedule keeps none, and the same key then enciphers as before.
void TestBlowfishState::forgottenScheduleIsScheduledAgain()
{
    const QByteArray key = QByteArray::fromHex("0123456789abcdef");
    const QByteArray before = BlowfishState(key).encrypt("stored record");
    // Checked before forgetting as well, or the next check would also pass if no schedule were
    // ever kept.
    QVERIFY(BlowfishState::hasThreadSchedule());
    BlowfishState::forgetThreadSchedule();
    QVERIFY(!BlowfishState::hasThreadSchedule());
    QCOMPARE(BlowfishState(key).encrypt("stored record"), before);
    QCOMPARE(BlowfishState(key).decrypt(before), QByteArray("stored record"));
}
#endif

QTEST_APPLESS_MAIN(TestBlowfishState)
#include "tst_blowfishstate.moc"
