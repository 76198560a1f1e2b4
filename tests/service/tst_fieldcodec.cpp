/*
 * Table-driven checks of the functions that read and write big-endian numbers and length-prefixed
 * fields. A reader takes its field off the front of the array it is given, returns the value and
 * reports through a flag whether the field was complete, so each row names the value, the bytes
 * left over and the flag. The writers run while their table is being built, and the test function
 * only compares bytes.
 */
#include "service/fieldcodec.h"

#include <QtTest>

class TestFieldCodec : public QObject
{
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void writers_data();
    void writers();
};

void TestFieldCodec::readers_data()
{
    QTest::addColumn<QString>("sReader");
    QTest::addColumn<QByteArray>("baInput");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QByteArray>("baRest");
    QTest::addColumn<bool>("bOk");

    const auto hex = [](const char *s) { return QByteArray::fromHex(s); };

    // 00 00 01 02 is 1 * 256 + 2 = 258; the fifth byte belongs to the next field and must stay.
    QTest::newRow("uint32 big-endian") << "UInt32" << hex("00000102ff") << QVariant(258u) << hex("ff") << true;
    QTest::newRow("uint32 top bit") << "UInt32" << hex("ffffffff") << QVariant(0xFFFFFFFFu) << hex("") << true;
    // A number cut short gives 0, and the bytes that were there are consumed as well: nothing is
    // left to read again. The flag alone tells this 0 from a real one.
    QTest::newRow("uint32 short") << "UInt32" << hex("000001") << QVariant(0u) << hex("") << false;
    QTest::newRow("uint32 empty") << "UInt32" << hex("") << QVariant(0u) << hex("") << false;

    // The length 5 covers 61 62 00 63 64. The text ends at the zero, giving "ab", but all five
    // bytes are taken, so the next field starts at 01.
    QTest::newRow("string32 cut at zero, all consumed")
        << "String32" << hex("00000005616200636401") << QVariant(QString("ab")) << hex("01") << true;
    QTest::newRow("string32 length 0") << "String32" << hex("0000000041") << QVariant(QString()) << hex("41") << true;
    QTest::newRow("string32 utf-8") << "String32" << hex("00000002c3a9") << QVariant(QString::fromUtf8("\xc3\xa9"))
                                    << hex("") << true;
    // Ten bytes are announced and three are there: the reader hands over the three, leaves nothing
    // and clears the flag. The value looks usable, so a caller has to check the flag.
    QTest::newRow("string32 overlong") << "String32" << hex("0000000a616263") << QVariant(QString("abc")) << hex("")
                                       << false;
    // The 32-bit length is signed, so 80000000 is below zero. Only the prefix is consumed then,
    // and 41 42 stays, unlike the overlong case, which takes what remains.
    QTest::newRow("string32 negative") << "String32" << hex("800000004142") << QVariant(QString()) << hex("4142")
                                       << false;
    QTest::newRow("string32 short prefix") << "String32" << hex("000000") << QVariant(QString()) << hex("") << false;

    // Unlike the string readers, the byte readers do not stop at a zero: both 00 and 01 are
    // returned.
    QTest::newRow("bytes32 keeps zero bytes") << "Bytes32" << hex("0000000200010203") << QVariant(hex("0001"))
                                              << hex("0203") << true;
    QTest::newRow("bytes32 overlong") << "Bytes32" << hex("0000000a010203040506") << QVariant(hex("010203040506"))
                                      << hex("") << false;
    // As a signed length ffffffff is -1 and nothing after the prefix is taken. The 16-bit reader
    // treats its ffff differently, as a row below shows.
    QTest::newRow("bytes32 minus one") << "Bytes32" << hex("ffffffff01") << QVariant(QByteArray()) << hex("01")
                                       << false;
    QTest::newRow("bytes32 empty") << "Bytes32" << hex("") << QVariant(QByteArray()) << hex("") << false;

    // The two-byte length 3 covers 61 00 62; the text is cut to "a", and reading goes on at 02.
    QTest::newRow("string16") << "String16" << hex("000361006202") << QVariant(QString("a")) << hex("02") << true;
    QTest::newRow("string16 short prefix") << "String16" << hex("00") << QVariant(QString()) << hex("") << false;
    // 0xFFFF is 65535 bytes wanted, not -1: what remains is taken.
    QTest::newRow("bytes16 ffff is unsigned") << "Bytes16" << hex("ffff010203") << QVariant(hex("010203"))
                                              << hex("") << false;
    QTest::newRow("bytes16") << "Bytes16" << hex("0001ab00") << QVariant(hex("ab")) << hex("00") << true;
    QTest::newRow("bytes16 empty") << "Bytes16" << hex("") << QVariant(QByteArray()) << hex("") << false;
}

void TestFieldCodec::readers()
{
    QFETCH(QString, sReader);
    QFETCH(QByteArray, baInput);
    QFETCH(QVariant, expected);
    QFETCH(QByteArray, baRest);
    QFETCH(bool, bOk);

    // Starts as the opposite of what is expected, so a reader that never writes the flag fails the
    // last comparison.
    bool bReadOk = !bOk;
    QVariant result;
    if (sReader == "UInt32")
        result = readUInt32(baInput, &bReadOk);
    else if (sReader == "String32")
        result = readString32(baInput, &bReadOk);
    else if (sReader == "Bytes32")
        result = readBytes32(baInput, &bReadOk);
    else if (sReader == "String16")
        result = readString16(baInput, &bReadOk);
    else if (sReader == "Bytes16")
        result = readBytes16(baInput, &bReadOk);
    else
        QFAIL("unknown reader");

    QCOMPARE(result, expected);
    // baInput is this test's own copy, shortened by the reader, so it now holds what the reader
    // left.
    QCOMPARE(baInput.toHex(), baRest.toHex());
    QCOMPARE(bReadOk, bOk);
}

void TestFieldCodec::writers_data()
{
    QTest::addColumn<QByteArray>("baWritten");
    QTest::addColumn<QByteArray>("baExpected");

    QTest::newRow("uint32 0xE004") << writeUInt32(0xE004) << QByteArray::fromHex("0000e004");
    QTest::newRow("uint32 max") << writeUInt32(0xFFFFFFFF) << QByteArray::fromHex("ffffffff");
    QTest::newRow("string32 abc") << writeString32("abc") << QByteArray::fromHex("00000003616263");
    // One character, but two bytes in UTF-8: the prefix must be 2, or a reader would take too few
    // bytes and lose its place.
    QTest::newRow("string32 counts utf-8 bytes") << writeString32(QString::fromUtf8("\xc3\xa9"))
                                                 << QByteArray::fromHex("00000002c3a9");
    // A null string is written as a bare zero length, four bytes, so the fields after it keep
    // their places.
    QTest::newRow("string32 empty") << writeString32(QString()) << QByteArray::fromHex("00000000");
}

void TestFieldCodec::writers()
{
    QFETCH(QByteArray, baWritten);
    QFETCH(QByteArray, baExpected);
    QCOMPARE(baWritten.toHex(), baExpected.toHex());
}

QTEST_APPLESS_MAIN(TestFieldCodec)
#include "tst_fieldcodec.moc"
