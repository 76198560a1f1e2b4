// Stored report formats: decoding of the Data and Params blobs, and listing and loading from the database.
#include "agent/core/tqcreportformats.h"

#include "tests/support/reportformatwriter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QSqlDatabase>
#include <QtTest>

using W = ReportFormatWriter;

// Checks how stored report formats are turned into a definition text and a transform number, and
// how they are listed and fetched by name. The decoding tests work on byte arrays alone, built by
// the writer helper in the different blob versions, including damaged ones. The database tests
// insert rows through the same helper, open the connection named TPX and then call the static
// functions, which take no connection argument. Several tests preset the output variables, to tell
// a value that was written from one that was left alone.
class TstTqcReportFormats : public QObject
{
    Q_OBJECT

private slots:
    void decodeFormat_data();
    void decodeFormat();
    void fromHexColumn();

    void offeredFormatsList();
    void loadByNameLastRowWins();
    void failedQueriesLeaveValues();
};

void TstTqcReportFormats::decodeFormat_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("definition");
    QTest::addColumn<int>("transform");
    // Matches the text that decodeFormat() puts into its output variable beforehand, so a row
    // expecting it says that the definition must not be written.
    const QString untouched = QStringLiteral("caller's text");

    QTest::newRow("version 0") << W::dataV0("<PXReport version=\"2.0\"/>") << W::params(1, 12)
                               << "<PXReport version=\"2.0\"/>" << 12;
    // The three blocks are joined with nothing between them.
    QTest::newRow("version 1, blocks joined")
        << W::dataV1({"<PXReport ", "version=\"2.0\">", "</PXReport>"}) << W::params(1, 3)
        << "<PXReport version=\"2.0\"></PXReport>" << 3;
    // The bytes C3 and A9 form one letter only together. Decoding block by block would yield
    // replacement characters, so the blocks must be joined before the UTF-8 conversion.
    QTest::newRow("version 1, one UTF-8 letter split over blocks")
        << W::dataV1({"<a>\xc3", "\xa9</a>"}) << W::params(0, 0) << QString::fromUtf8("<a>\xc3\xa9</a>") << 0;
    QTest::newRow("version 1, n = 0") << W::dataV1({}) << W::params(1, 5) << "" << 5;
    // The count claims 4294967295 blocks but only one follows. Reading must end with the data and
    // keep the block it got, not trust the count.
    QTest::newRow("version 1, count beyond the blob")
        << (W::uint32(1) + W::bytes16("l") + W::uint32(0) + W::uint32(0xFFFFFFFFu) + W::bytes16("<x/>"))
        << W::params(1, 1) << "<x/>" << 1;
    // 70000 bytes is more than a 16-bit length can express (65535), so this row fails if the
    // length is cut to 16 bits.
    QTest::newRow("version 3") << W::dataV3(QByteArray(70000, 'r')) << W::params(1, 4) << QString(70000, 'r') << 4;
    // The explicit length of 20 keeps the zero byte in the input: 11 bytes of text, the zero and 8
    // bytes after it. The definition ends at the zero.
    QTest::newRow("version 3, zero byte inside")
        << W::dataV3(QByteArray("<PXReport/>\0trailing", 20)) << W::params(1, 7) << "<PXReport/>" << 7;
    // An unknown data version leaves the definition as it was, yet the params are still decoded
    // and the call still succeeds.
    QTest::newRow("unknown version") << W::dataOtherVersion(2, "<PXReport/>") << W::params(1, 8) << untouched << 8;
    // Empty blobs count as decoded: the definition is cleared and the transform becomes 0, so
    // neither preset value survives.
    QTest::newRow("empty blobs") << QByteArray() << QByteArray() << "" << 0;
    // Two 32-bit values are too short to hold the transform number, which then reads as 0.
    QTest::newRow("short params") << W::dataV0("<x/>") << W::uint32(1) + W::uint32(1) << "<x/>" << 0;
    // The cut leaves 4 + 7 + 4 + 2 + 5 = 22 bytes, the last five being the start of the text. What
    // is there is returned instead of an error.
    QTest::newRow("version 0 cut short") << W::dataV0("<PXReport/>").left(4 + 7 + 4 + 2 + 5) << W::params(1, 2)
                                         << "<PXRe" << 2;
}

void TstTqcReportFormats::decodeFormat()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, params);
    QFETCH(QString, definition);
    QFETCH(int, transform);
    QString def = QStringLiteral("caller's text");
    // No row expects -1, so a transform that was not written shows up as a mismatch.
    int transformId = -1;
    QVERIFY(TqcReportFormats::decodeFormat(data, params, def, transformId));
    QCOMPARE(def, definition);
    QCOMPARE(transformId, transform);
}

void TstTqcReportFormats::fromHexColumn()
{
    // Characters that are not hex digits are skipped, here a space, a colon, a line break and the
    // letters zz, and both letter cases are read. The length of 4 is given because the first
    // expected byte is zero.
    QCOMPARE(TqcReportFormats::fromHexColumn("00 0a:FF\r\nzz7f"), QByteArray("\x00\x0a\xff\x7f", 4));
    QCOMPARE(TqcReportFormats::fromHexColumn(""), QByteArray());
}

void TstTqcReportFormats::offeredFormatsList()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QString error;
    const QByteArray data = W::dataV3("<PXReport/>");
    // B goes in before A, so the expected order can only come from sorting. C, D and E differ from
    // them in the params and F in the type number; none of the four may be offered.
    QVERIFY2(W::insert(db, 1, QStringLiteral("B"), W::params(1, 0), data, &error), qPrintable(error));
    QVERIFY2(W::insert(db, 1, QStringLiteral("A"), W::params(1, 0), data, &error), qPrintable(error));
    QVERIFY2(W::insert(db, 1, QStringLiteral("C"), W::params(0, 0), data, &error), qPrintable(error));
    QVERIFY2(W::insert(db, 1, QStringLiteral("D"), W::params(2, 0), data, &error), qPrintable(error));
    QVERIFY2(W::insert(db, 1, QStringLiteral("E"), QByteArray(), data, &error), qPrintable(error));
    QVERIFY2(W::insert(db, 2, QStringLiteral("F"), W::params(1, 0), data, &error), qPrintable(error));
    QVERIFY(db.connection(QStringLiteral("TPX")).isOpen());

    // The list opens with an empty entry, ahead of the names.
    QCOMPARE(TqcReportFormats::offeredFormats(), (QStringList{QString(), "A", "B"}));
}

void TstTqcReportFormats::loadByNameLastRowWins()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QString error;
    QVERIFY2(W::insert(db, 1, QStringLiteral("Dup"), W::params(1, 5), W::dataV0("<first/>"), &error), qPrintable(error));
    QVERIFY2(W::insert(db, 2, QStringLiteral("Dup"), W::params(1, 6), W::dataV0("<other type/>"), &error), qPrintable(error));
    // The last row for this name is also stored in blocks, so the expected "<second/>" proves both
    // that the later row wins and that loading goes through the decoder.
    QVERIFY2(W::insert(db, 1, QStringLiteral("Dup"), W::params(1, 9), W::dataV1({"<sec", "ond/>"}), &error),
             qPrintable(error));
    // Not offered, still loaded by name; the name is a bound value.
    QVERIFY2(W::insert(db, 1, QStringLiteral("O'Brien \"x\""), W::params(2, 4), W::dataV3("<ob/>"), &error),
             qPrintable(error));
    QVERIFY(db.connection(QStringLiteral("TPX")).isOpen());

    QString def;
    int transform = 0;
    QVERIFY(TqcReportFormats::loadByName(QStringLiteral("Dup"), def, transform));
    QCOMPARE(def, QStringLiteral("<second/>"));
    QCOMPARE(transform, 9);

    // Reset between the loads so that a result left from the previous one cannot satisfy the
    // comparison.
    def.clear();
    transform = 0;
    QVERIFY(TqcReportFormats::loadByName(QStringLiteral("O'Brien \"x\""), def, transform));
    QCOMPARE(def, QStringLiteral("<ob/>"));
    QCOMPARE(transform, 4);

    def.clear();
    transform = 0;
    // An unknown name returns false and writes neither output.
    QVERIFY(!TqcReportFormats::loadByName(QStringLiteral("Deleted"), def, transform));
    QCOMPARE(def, QString());
    QCOMPARE(transform, 0);
}

void TstTqcReportFormats::failedQueriesLeaveValues()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db{QStringList()};   // no schema: the table is missing
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(QStringLiteral("TPX")).isOpen());

    // The connection is open but the query fails; the list still holds its empty entry, so a
    // caller gets one element and not an empty list.
    QCOMPARE(TqcReportFormats::offeredFormats(), QStringList{QString()});
    QString def = QStringLiteral("kept");
    int transform = 3;
    // A failed query looks to the caller like a missing name: false, with the outputs untouched.
    QVERIFY(!TqcReportFormats::loadByName(QStringLiteral("Any"), def, transform));
    QCOMPARE(def, QStringLiteral("kept"));
    QCOMPARE(transform, 3);
}

QTEST_GUILESS_MAIN(TstTqcReportFormats)
#include "tst_tqcreportformats.moc"
