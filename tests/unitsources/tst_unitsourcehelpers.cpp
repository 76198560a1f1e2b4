/*
 * Checks the free functions that the unit sources share: taking options out of a query,
 * deciphering stored records and picking one kind out of them, parsing JSON strictly, and reading
 * the cycle, units and operators from the database. The text and record functions are driven by
 * tables and need no service. The database functions take a connection by name, so each of those
 * tests opens a named connection of its TestDatabase first. Failure shows as an empty result or as
 * false, and much of the checking is about what the output arguments hold afterwards.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportrowreplay.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/recordwriter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "unitsources/unitsourcehelpers.h"

// Lets the enum travel through the QVariant-based test table as the type of the "kind" column.
Q_DECLARE_METATYPE(StoredRecordKind)

namespace {

const QByteArray Key("record key");
// One plain record of each kind. They serve both as input for the writers and as the expected
// result after reading.
const QByteArray ErasurePlain = UnitRecordWriter::erasureRecord({});
const QByteArray TestPlain = UnitRecordWriter::testRecord({});

// The writer produces hex text, while extractDeviceRecord works on the decoded bytes.
QByteArray hexDecoded(const QByteArray &hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class TestUnitSourceHelpers : public QObject
{
    Q_OBJECT

private slots:
    void stripSpecOptions_data();
    void stripSpecOptions();
    void decipherStoredRecord_data();
    void decipherStoredRecord();
    void extractDeviceRecord_data();
    void extractDeviceRecord();
    void parseJsonObject_data();
    void parseJsonObject();
    void refurbCycle();
    void operatorLookup();
    void operatorLookupTakesTheLastMatch();
    void statementsThroughTheSourcesRunner();
    void queryValuesEnterAsData_data();
    void queryValuesEnterAsData();
    void unitQueryOnlyReads();
};

// Without transform, AuditNum and PrintNotTested are options and PrintNotTested gives the number.
// With transform, Transform gives the number, AuditNum is still removed and PrintNotTested is
// ordinary text. The number is 0 when no option supplies one.
void TestUnitSourceHelpers::stripSpecOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("transform");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("number");

    // Line breaks, tabs and double blanks shrink to one blank, and blanks around the equals sign
    // are accepted. Both options go, and the 1 comes from PrintNotTested.
    QTest::newRow("options at the end") << "SELECT *\nFROM Units\n\tWHERE UnitID=5  AuditNum=1 PrintNotTested = 1\n"
                                        << false << "SELECT * FROM Units WHERE UnitID=5" << 1;
    QTest::newRow("AuditNum 2 stays") << "SELECT 1 AuditNum = 2" << false << "SELECT 1 AuditNum = 2" << 0;
    // The value must end after its digit. Matching only "PrintNotTested=1" would leave a stray 0
    // in the query.
    QTest::newRow("PrintNotTested=10 is no option") << "SELECT 1 PrintNotTested=10" << false
                                                    << "SELECT 1 PrintNotTested=10" << 0;
    // The option's name must start a word, so a longer name that ends in it is left alone.
    QTest::newRow("XPrintNotTested=1 is no option") << "SELECT 1 XPrintNotTested=1" << false
                                                    << "SELECT 1 XPrintNotTested=1" << 0;
    // Both options are removed, but the first one decides, so the number is 0 and not 1.
    QTest::newRow("first option gives the number") << "A PrintNotTested=0 B PrintNotTested=1" << false << "A B" << 0;
    QTest::newRow("Transform=10") << "SELECT 1 Transform=10" << true << "SELECT 1" << 10;
    QTest::newRow("Transform = 7") << "SELECT 1 Transform = 7 AuditNum=1" << true << "SELECT 1" << 7;
    // Transform takes 10 but not 11, and a value it does not take leaves the whole text in the
    // query.
    QTest::newRow("Transform=11 is no option") << "SELECT 1 Transform=11" << true << "SELECT 1 Transform=11" << 0;
    QTest::newRow("PrintNotTested stays in the transform form") << "SELECT 1 PrintNotTested=1" << true
                                                                << "SELECT 1 PrintNotTested=1" << 0;
    QTest::newRow("no option") << "  SELECT 2  " << true << "SELECT 2" << 0;
    // AuditNum=1 does not supply the number; the 0 comes from PrintNotTested. The remaining query
    // is empty.
    QTest::newRow("only options") << "AuditNum=1\nPrintNotTested=0" << false << "" << 0;
}

void TestUnitSourceHelpers::stripSpecOptions()
{
    QFETCH(QString, text);
    QFETCH(bool, transform);
    QFETCH(QString, expected);
    QFETCH(int, number);
    // Starts at a value that no row expects, so an expected 0 has to be written by the call.
    int found = -1;
    // The leading :: is needed here, because the bare name would find this slot and not the
    // function under test.
    QCOMPARE(::stripSpecOptions(text, found, transform), expected);
    QCOMPARE(found, number);
}

// With restore the deciphered bytes are also decompressed; without it they are returned as
// deciphered. Whatever goes wrong on the way, the result is empty.
void TestUnitSourceHelpers::decipherStoredRecord_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("stored record") << Key << RecordWriter::storedBytes(ErasurePlain, Key) << true << ErasurePlain;
    QTest::newRow("enciphered only") << Key << RecordWriter::encipher(TestPlain, Key) << false << TestPlain;
    QTest::newRow("empty key") << QByteArray() << RecordWriter::storedBytes(ErasurePlain, Key) << true << QByteArray();
    // The bytes decipher correctly but are not a compressed stream. The result is empty and not
    // the deciphered text.
    QTest::newRow("not compressed") << Key << RecordWriter::encipher(TestPlain, Key) << true << QByteArray();
    // A stream cut to 10 bytes gives nothing, not the part that could still be restored.
    QTest::newRow("truncated stream") << Key << RecordWriter::storedBytes(ErasurePlain, Key).left(10) << true
                                      << QByteArray();
    // The cipher works on whole blocks, so 5 bytes are refused even when nothing is to be
    // decompressed.
    QTest::newRow("not whole blocks") << Key << QByteArray("abcde") << false << QByteArray();
    QTest::newRow("empty") << Key << QByteArray() << true << QByteArray();
}

void TestUnitSourceHelpers::decipherStoredRecord()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(bool, restore);
    QFETCH(QByteArray, expected);
    QCOMPARE(::decipherStoredRecord(key, data, restore), expected);
}

// The caller names the kind it wants, and a record of the other kind has to come back as empty
// bytes. Type 5 holds an erasure, type 6 a test, type 7 both, and type 9 an envelope whose otpe
// value tells which it offers.
void TestUnitSourceHelpers::extractDeviceRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<StoredRecordKind>("kind");
    QTest::addColumn<QByteArray>("expected");

    const auto E = StoredRecordKind::Erasure;
    const auto T = StoredRecordKind::Test;
    const QByteArray stored5 = hexDecoded(UnitRecordWriter::storedRecordHex(ErasurePlain, Key));
    const QByteArray stored6 = hexDecoded(UnitRecordWriter::storedRecordHex(TestPlain, Key));
    QTest::newRow("Type 5, erasure") << 5 << stored5 << E << ErasurePlain;
    QTest::newRow("Type 5 met by the test source") << 5 << stored5 << T << QByteArray();
    QTest::newRow("Type 6, test") << 6 << stored6 << T << TestPlain;
    QTest::newRow("Type 6 met by the erasure source") << 6 << stored6 << E << QByteArray();

    // Whatever the container's version, each kind must find its own block and not the other one.
    for (quint32 version : {3u, 1u, 0u}) {
        const QByteArray container = hexDecoded(UnitRecordWriter::containerHex(version, TestPlain, ErasurePlain, Key));
        QTest::addRow("Type 7 version %u, erasure block", version) << 7 << container << E << ErasurePlain;
        QTest::addRow("Type 7 version %u, test block", version) << 7 << container << T << TestPlain;
    }
    const QByteArray longBlocks = hexDecoded(UnitRecordWriter::containerHex(3, TestPlain, ErasurePlain, Key));
    // A container cut to 40 bytes gives nothing rather than part of a block.
    QTest::newRow("Type 7 cut short") << 7 << longBlocks.left(40) << E << QByteArray();

    // Both records are handed to the writer each time. What can be read back depends on otpe: 1
    // gives the test, 2 the erasure and 3 either one.
    const auto envelope = [](int vers, int otpe) {
        return QByteArray::fromBase64(UnitRecordWriter::jsonRecordBase64(
            UnitRecordWriter::envelopeJson(vers, otpe, ErasurePlain, TestPlain), Key));
    };
    QTest::newRow("Type 9 otpe 2, erasure") << 9 << envelope(1, 2) << E << ErasurePlain;
    QTest::newRow("Type 9 otpe 3, erasure") << 9 << envelope(1, 3) << E << ErasurePlain;
    QTest::newRow("Type 9 otpe 3, test") << 9 << envelope(1, 3) << T << TestPlain;
    QTest::newRow("Type 9 otpe 1, erasure") << 9 << envelope(1, 1) << E << QByteArray();
    QTest::newRow("Type 9 otpe 1, test") << 9 << envelope(1, 1) << T << TestPlain;
    QTest::newRow("Type 9 otpe 2, test") << 9 << envelope(1, 2) << T << QByteArray();
    // otpe 3 would offer an erasure, but an envelope of vers 2 is not accepted.
    QTest::newRow("Type 9 vers 2") << 9 << envelope(2, 3) << E << QByteArray();
    // The bytes decipher well, but the text inside ends too early to be JSON. The array in the
    // next row is valid JSON but no object, and both give empty bytes.
    QTest::newRow("Type 9 not JSON") << 9 << RecordWriter::encipher("{\"vers\":1,", Key) << E << QByteArray();
    QTest::newRow("Type 9 JSON array") << 9 << RecordWriter::encipher("[1,2]", Key) << T << QByteArray();
    // These are the bytes that type 5 reads without trouble; the type alone rules them out.
    QTest::newRow("Type 8") << 8 << stored5 << E << QByteArray();
    QTest::newRow("empty bytes") << 5 << QByteArray() << E << QByteArray();
}

void TestUnitSourceHelpers::extractDeviceRecord()
{
    QFETCH(int, type);
    QFETCH(QByteArray, decoded);
    QFETCH(StoredRecordKind, kind);
    QFETCH(QByteArray, expected);
    QCOMPARE(::extractDeviceRecord(type, decoded, kind, Key), expected);
    // Without the key nothing is read.
    QCOMPARE(::extractDeviceRecord(type, decoded, kind, QByteArray()), QByteArray());
}

// An object is refused as a whole when a key occurs twice in it or in an object nested inside it,
// and refusal shows as an object without keys. keys() returns its names sorted, so the expected
// lists are sorted too and do not follow the order of the text.
void TestUnitSourceHelpers::parseJsonObject_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys"); // empty: refused

    QTest::newRow("object") << QByteArray(R"({"vers":1,"otpe":"a","x":{"vers":2}})") << QStringList{"otpe", "vers", "x"};
    // The key k occurs in four separate objects but only once in each, so nothing is repeated.
    QTest::newRow("same key in other objects") << QByteArray(R"({"a":{"k":1},"b":[{"k":1},{"k":2}],"k":3})")
                                               << QStringList{"a", "b", "k"};
    // A string that equals a key but stands as a value must not count as a second key.
    QTest::newRow("keys as values") << QByteArray(R"({"a":"a","b":"a", "c" : ["a","a"]})")
                                    << QStringList{"a", "b", "c"};
    // The first key is a"} with an escaped quote. A scan that ended the string at that quote would
    // take the brace for the end of the object.
    QTest::newRow("quote and brace in a key") << QByteArray(R"({"a\"}":1,"a":2})") << QStringList{"a", "a\"}"};
    // The two values differ, so accepting the text would leave it to the parser which one counts.
    QTest::newRow("repeated key") << QByteArray(R"({"oers":{"x":1},"oers":"AAAA"})") << QStringList();
    QTest::newRow("repeated nested key") << QByteArray(R"({"a":[{"k":[1],"k":[2]}]})") << QStringList();
    QTest::newRow("repeated key written escaped") << QByteArray(R"({"vers":[1],"\u0076ers":1})") << QStringList();
    // Qt's parser takes keys of one length that agree up to a zero byte for one.
    const auto withZeros = [](const char *text) { return QByteArray(text).replace('@', '\0'); };
    QTest::newRow("keys alike up to a zero byte") << withZeros(R"({"a@b":{"x":1},"a@c":{"y":2}})") << QStringList();
    QTest::newRow("zero byte in a nested key") << withZeros(R"({"wipe":{"k":1},"test@@@":{"k":2},"test@kt":0})")
                                               << QStringList();
    // One raw zero byte in a key is enough for a refusal, even without a second key that resembles
    // it.
    QTest::newRow("lone key with a zero byte") << withZeros(R"({"vers":1,"a@":[1]})") << QStringList();
    // Written as escapes, the zero characters are allowed, and the two keys stay distinct by what
    // follows them.
    QTest::newRow("zero bytes escaped in keys") << QByteArray(R"({"a\u0000b":{"x":1},"a\u0000c":{"y":2}})")
                                                << QStringList{QStringLiteral("a") + QChar(0) + "b",
                                                               QStringLiteral("a") + QChar(0) + "c"};
    // The ban on raw zero bytes concerns keys only; in a value the byte is accepted.
    QTest::newRow("zero byte in a value") << withZeros(R"({"vers":1,"s":"a@b"})") << QStringList{"s", "vers"};
    QTest::newRow("array") << QByteArray("[1,2]") << QStringList();
    QTest::newRow("not JSON") << QByteArray(R"({"vers":1,)") << QStringList();
    QTest::newRow("unterminated string") << QByteArray(R"({"vers)") << QStringList();
}

void TestUnitSourceHelpers::parseJsonObject()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    QCOMPARE(::parseJsonObject(text).keys(), keys);
}

// The cycle follows the variable @pRefurb, and MariaDB keeps such variables per connection. The
// SET therefore has to run on the same connection that queryRefurbCycle is given by name.
void TestUnitSourceHelpers::refurbCycle()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QSqlDatabase connection = db.connection(QStringLiteral("cycle"));
    QVERIFY(connection.isOpen());

    // Starts at -1 so that the 0 for an unset variable is seen to come from the call.
    int cycle = -1;
    QVERIFY(queryRefurbCycle(QStringLiteral("cycle"), cycle));
    QCOMPARE(cycle, 0);
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 2")));
    QVERIFY(queryRefurbCycle(QStringLiteral("cycle"), cycle));
    QCOMPARE(cycle, 2);

    // Without the function the statement fails. The call then returns false and puts the cycle
    // back to 0, so the 2 read before does not linger.
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("DROP FUNCTION fRefurb")));
    QVERIFY(!queryRefurbCycle(QStringLiteral("cycle"), cycle));
    QCOMPARE(cycle, 0);
    QVERIFY(!queryRefurbCycle(QStringLiteral("no such connection"), cycle));
    QCOMPARE(cycle, 0);
}

void TestUnitSourceHelpers::operatorLookup()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann Example"}, {"Email", "ann@example.org"}}));
    QVERIFY(db.insert("Users", {{"Username", "o'neil"}, {"Name", "Pat O'Neil"}, {"Email", QVariant()}}));
    QVERIFY(db.insert("Users", {{"Username", "QRX\\pat"}, {"Name", "Pat Domain"}}));
    QVERIFY(db.connection(QStringLiteral("users")).isOpen());
    const QString conn = QStringLiteral("users");

    QString name = QStringLiteral("kept");
    QString email = QStringLiteral("kept");
    // An empty user name returns false at once and leaves both outputs as they were. The other
    // failure, at the end of this test, clears the name.
    QVERIFY(!lookupUserNameEmail(conn, QString(), name, email));
    QCOMPARE(name, QStringLiteral("kept"));
    QCOMPARE(email, QStringLiteral("kept"));

    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("ann"), name, email));
    QCOMPARE(name, QStringLiteral("Ann Example"));
    QCOMPARE(email, QStringLiteral("ann@example.org"));

    // The user name enters as data, never as part of the statement.
    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("o'neil"), name, email));
    QCOMPARE(name, QStringLiteral("Pat O'Neil"));
    // The email was stored as NULL and reads as empty text.
    QVERIFY(email.isEmpty());
    // Pasted into the statement, this text would match each user. As data it matches nobody, which
    // counts as success with an empty name.
    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("x' OR '1'='1"), name, email));
    QVERIFY(name.isEmpty());
    // The text holds a backslash before the quote. Escaping only the quote would let the backslash
    // cancel that escape and end the literal early.
    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("x\\' OR 1=1 -- "), name, email));
    QVERIFY(name.isEmpty());
    // A backslash inside a real user name must reach the database unchanged, or this row would not
    // be found.
    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("QRX\\pat"), name, email));
    QCOMPARE(name, QStringLiteral("Pat Domain"));

    // A user who is not found gives true, but values left from an earlier look-up have to be
    // cleared.
    name = QStringLiteral("stale");
    QVERIFY(lookupUserNameEmail(conn, QStringLiteral("nobody"), name, email));
    QVERIFY(name.isEmpty());
    QVERIFY(email.isEmpty());

    name = QStringLiteral("stale");
    QVERIFY(!lookupUserNameEmail(QStringLiteral("no such connection"), QStringLiteral("ann"), name, email));
    QVERIFY(name.isEmpty());
}

void TestUnitSourceHelpers::operatorLookupTakesTheLastMatch()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    // Other installations carry no key on the user name.
    QVERIFY(db.exec(QStringLiteral("ALTER TABLE Users DROP PRIMARY KEY")));
    QVERIFY(db.insert("Users", {{"Username", "bob"}, {"Name", "Bob First"}, {"Email", "first@example.org"}}));
    QVERIFY(db.insert("Users", {{"Username", "bob"}, {"Name", "Bob Second"}, {"Email", "second@example.org"}}));
    QVERIFY(db.connection(QStringLiteral("users")).isOpen());
    // No ORDER BY is given, so the order of the two rows is up to the server. The test reads that
    // order and does not assume that the row inserted last comes last.
    const QList<QVariantList> order = db.select(QStringLiteral("SELECT Name FROM Users WHERE Username = 'bob'"));
    QCOMPARE(order.size(), 2);

    QString name;
    QString email;
    QVERIFY(lookupUserNameEmail(QStringLiteral("users"), QStringLiteral("bob"), name, email));
    QCOMPARE(name, order.last().first().toString());
}

// With a source that has a report run's statement runner, the cycle, the unit query and the operator
// look-up read what the run read before, even when the rows changed since; without a source they
// read the database.
void TestUnitSourceHelpers::statementsThroughTheSourcesRunner()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 1}}));
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann Example"}, {"Email", "ann@example.org"}}));
    const QString conn = QStringLiteral("runner");
    QSqlDatabase connection = db.connection(conn);
    QVERIFY(connection.isOpen());
    // Set on the connection that the functions use, since another one would not see the variable.
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 1")));

    // The source keeps a pointer to the runner. Declared first, the runner is destroyed last and
    // outlives it.
    PXReportRowReplay replay;
    MemoryDataSource source(QStringLiteral("units"), {}, {});
    source.setStatementRunner(&replay);
    const QString unitQuery = QStringLiteral("SELECT UnitID FROM Units ORDER BY UnitID");
    // Puts the results of the three functions into one list: the cycle, the unit ids, the ok flag
    // as 1 or 0, and the name joined to the email. Passing null for the source sends the
    // statements straight to the database.
    const auto read = [&](const PXReportDataSource *through) {
        int cycle = -1;
        QString name;
        QString email;
        bool ok = false;
        QStringList seen;
        seen << QString::number(queryRefurbCycle(conn, cycle, through) ? cycle : -1);
        for (const QSqlRecord &record : selectUnitRecords(conn, unitQuery, &ok, through))
            seen << QString::number(recordUInt(record, QStringLiteral("UnitID")));
        seen << QString::number(ok);
        seen << (lookupUserNameEmail(conn, QStringLiteral("ann"), name, email, through) ? name + email : "failed");
        return seen;
    };

    const QStringList first{"1", "1", "1", "Ann Exampleann@example.org"};
    QCOMPARE(read(&source), first);
    // One statement each for the cycle, the units and the operator.
    QCOMPARE(replay.statementsRun(), 3);
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 0")));
    QVERIFY(db.insert("Units", {{"UnitID", 2}}));
    QVERIFY(db.exec(QStringLiteral("UPDATE Users SET Name = 'Ann Changed'")));
    // The cycle, the units and the operator's name have all changed by now, yet the same list
    // comes back and the count below stays at 3.
    QCOMPARE(read(&source), first);
    QCOMPARE(replay.statementsRun(), 3);
    // Read directly, the changes show: cycle 0, units 1 and 2, ok, and the new name.
    QCOMPARE(read(nullptr), (QStringList{"0", "1", "2", "1", "Ann Changedann@example.org"}));

    // What fails is not kept: it fails again, with no rows, and goes to the database each time.
    bool ok = true;
    QVERIFY(selectUnitRecords(conn, QStringLiteral("SELECT NoSuchColumn FROM Units"), &ok, &source).isEmpty());
    QVERIFY(!ok);
    QVERIFY(selectUnitRecords(conn, QStringLiteral("SELECT NoSuchColumn FROM Units"), &ok, &source).isEmpty());
    QVERIFY(!ok);
    // The three statements from before and one for each failed attempt.
    QCOMPARE(replay.statementsRun(), 5);
}

// The values enter once as a bare number and once inside quotes. Those that try to change the
// statement must match nothing, while a genuine value with a quote in it must still find its unit.
void TestUnitSourceHelpers::queryValuesEnterAsData_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<quint32>>("units");

    QTest::newRow("number") << "SELECT UnitID FROM Units WHERE UnitID = $P{Value} ORDER BY UnitID" << "2"
                            << QList<quint32>{2};
    // Pasted in as it stands, the condition would hold for all three units.
    QTest::newRow("condition as a number") << "SELECT UnitID FROM Units WHERE UnitID = $P{Value}" << "0 OR 1=1"
                                           << QList<quint32>{};
    // The quote has to be escaped and not dropped, or unit 3 would not be found.
    QTest::newRow("quote in a literal") << "SELECT UnitID FROM Units WHERE User = '$P{Value}'" << "o'neil"
                                        << QList<quint32>{3};
    QTest::newRow("quote breaking out") << "SELECT UnitID FROM Units WHERE User = '$P{Value}'"
                                        << "x' OR '1'='1" << QList<quint32>{};
    QTest::newRow("backslash breaking out") << "SELECT UnitID FROM Units WHERE User = '$P{Value}'"
                                            << "x\\' OR 1=1 -- " << QList<quint32>{};
    QTest::newRow("statement appended") << "SELECT UnitID FROM Units WHERE UnitID = $P{Value}"
                                        << "0; DELETE FROM Units" << QList<quint32>{};
}

void TestUnitSourceHelpers::queryValuesEnterAsData()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QFETCH(QString, query);
    QFETCH(QString, value);
    QFETCH(QList<quint32>, units);
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 1}, {"User", "ann"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 2}, {"User", "bob"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 3}, {"User", "o'neil"}}));
    QVERIFY(db.connection(QStringLiteral("units")).isOpen());

    PXReportDef def;
    def.addParameter(QStringLiteral("Value"), value);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QString text = query;
    evaluateQueryReferences(&evaluator, text, PXReportEvaluator::ParameterReference, QStringLiteral("units"));
    // With a reference left in the text, the query could fail and return no rows, which the cases
    // expecting none would mistake for success.
    QVERIFY(!text.contains(QLatin1String("$P{")));

    QList<quint32> found;
    for (const QSqlRecord &record : selectUnitRecords(QStringLiteral("units"), text))
        found << recordUInt(record, QStringLiteral("UnitID"));
    QCOMPARE(found, units);
    // Counted through the test database itself: three units must remain, even after the case that
    // appends a DELETE.
    QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM Units")).value(0).value(0).toInt(), 3);
}

void TestUnitSourceHelpers::unitQueryOnlyReads()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 1}, {"SerialNumber", "S1"}}));
    QVERIFY(db.connection(QStringLiteral("units")).isOpen());
    const QString conn = QStringLiteral("units");

    bool ok = false;
    // The query returns UnitID only, although the row also has a serial number. The two reads
    // below rely on that.
    const QList<QSqlRecord> records = selectUnitRecords(conn, QStringLiteral("SELECT UnitID FROM Units"), &ok);
    QVERIFY(ok);
    QCOMPARE(records.size(), 1);
    // Columns the query does not return read as 0 or empty text.
    QCOMPARE(recordUInt(records.first(), QStringLiteral("LotID")), 0u);
    QCOMPARE(recordText(records.first(), QStringLiteral("SerialNumber")), QString());

    // Anything but a plain read is turned down: the flag becomes false and no records come back.
    // The count at the end confirms that the row and the table are still there.
    QVERIFY(selectUnitRecords(conn, QStringLiteral("DELETE FROM Units"), &ok).isEmpty());
    QVERIFY(!ok);
    // The text begins with a harmless SELECT, so looking at its first word alone would not be
    // enough.
    QVERIFY(selectUnitRecords(conn, QStringLiteral("SELECT 1; DROP TABLE Units"), &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(selectUnitRecords(conn, QStringLiteral("SELECT NoSuchColumn FROM Units"), &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM Units")).value(0).value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestUnitSourceHelpers)
#include "tst_unitsourcehelpers.moc"
