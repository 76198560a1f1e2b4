#include <QtTest>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

const QByteArray Key("record key");
const QString Conn = QStringLiteral("replay-units");

// Unit 801: stored binary erasure and test records; unit 802: JSON records; the units of lots 21
// (owner with an error table of its own) and 22 (the common table) carry defect codes.
constexpr quint32 BinaryUnit = 801;
constexpr quint32 JsonUnit = 802;

// Operators alternate, one of them with a quote in the user name.
QString operatorOf(int device)
{
    return device % 2 ? QStringLiteral("o'neil") : QStringLiteral("ann");
}

QByteArray erasureHex(const QString &serial, quint32 storageType, const QString &user)
{
    ErasureRecordFields fields;
    fields.methodCode = 34;
    fields.storageType = storageType;
    fields.serial = serial;
    fields.time = QStringLiteral("2024-05-01 10:00:00");
    fields.user = user;
    return UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(fields), Key);
}

QByteArray wipeJson(const QString &serial, const QString &user)
{
    const QJsonObject wipe{{"kwrSSerial", serial}, {"kwrWMethod", "NIST 800-88 Purge"}, {"kwrWResult", "Erased"},
                           {"kwrUUser", user}};
    const QByteArray json =
        QJsonDocument(QJsonObject{{"vers", 1}, {"type", 2}, {"wipe", wipe}}).toJson(QJsonDocument::Compact);
    return UnitRecordWriter::jsonRecordBase64(json, Key);
}

bool fillBinaryUnit(const TestDatabase &db)
{
    bool ok = db.insert("Units", {{"UnitID", BinaryUnit}, {"LotID", 20}, {"Manufacturer", "Contoso"},
                                  {"Model", "Book 14"}});
    // Hard disks in erasure records of their own, then NVMe drives in containers with a test record.
    for (int didx = 0; ok && didx < 6; ++didx)
        ok = UnitRecordWriter::insertDevice(db, BinaryUnit, didx, 5,
                                            erasureHex(QStringLiteral("HDD-%1").arg(didx), 1, operatorOf(didx)),
                                            {{"Erased", 3}});
    for (int didx = 6; ok && didx < 12; ++didx) {
        ErasureRecordFields fields;
        fields.version = 2;
        fields.methodText = QStringLiteral("Gutmann");
        fields.storageType = 3;
        fields.serial = QStringLiteral("NVME-%1").arg(didx);
        fields.time = QStringLiteral("2024-05-02 09:30:00");
        fields.user = operatorOf(didx);
        ok = UnitRecordWriter::insertDevice(
            db, BinaryUnit, didx, 7,
            UnitRecordWriter::containerHex(3, UnitRecordWriter::testRecord({}), UnitRecordWriter::erasureRecord(fields),
                                           Key),
            {{"Erased", 8}});
    }
    for (int didx = 20; ok && didx < 25; ++didx) {
        TestRecordFields fields;
        fields.category = 1;
        fields.resultText = didx % 2 ? QStringLiteral("Fail") : QStringLiteral("Pass");
        fields.user = QStringLiteral("tom");
        ok = UnitRecordWriter::insertDevice(
            db, BinaryUnit, didx, 6, UnitRecordWriter::storedRecordHex(UnitRecordWriter::testRecord(fields), Key),
            {{"Tested", didx % 2 ? 3 : 2}, {"Category", QStringLiteral("Battery %1").arg(didx)}});
    }
    // Not tested and without a record: listed because of PrintNotTested.
    return ok && UnitRecordWriter::insertDevice(db, BinaryUnit, 25, 5, "", {{"Tested", 1}, {"Category", "Speaker"}});
}

bool fillJsonUnit(const TestDatabase &db)
{
    bool ok = db.insert("Units", {{"UnitID", JsonUnit}, {"LotID", 20}, {"Manufacturer", "Contoso"}, {"Model", "X1"}});
    for (int didx = 1; ok && didx <= 8; ++didx)
        ok = UnitRecordWriter::insertDevice(db, JsonUnit, didx, 9,
                                            wipeJson(QStringLiteral("WIPE-%1").arg(didx), operatorOf(didx)),
                                            {{"Erased", 3}});
    for (int didx = 11; ok && didx <= 16; ++didx) {
        const QJsonObject test{{"ktrDSerial", QStringLiteral("PART-%1").arg(didx)},
                               {"ktrTResult", didx % 2 ? "Worn" : ""},
                               {"ktrUUser", "tom"}};
        const QByteArray json =
            QJsonDocument(QJsonObject{{"vers", 1}, {"type", 1}, {"test", test}}).toJson(QJsonDocument::Compact);
        ok = UnitRecordWriter::insertDevice(db, JsonUnit, didx, 9, UnitRecordWriter::jsonRecordBase64(json, Key),
                                            {{"Tested", didx % 2 ? 3 : 2}, {"Category", "Battery"}});
    }
    return ok;
}

bool errorRow(const TestDatabase &db, const QString &table, const QString &area, const QString &type,
              const QString &description, double value)
{
    return db.insert(table, {{"Clients", "PCA"}, {"Area", area}, {"Type", type}, {"Grade", 1},
                             {"Description", description}, {"Value", value}});
}

bool fillDefectCodes(const TestDatabase &db)
{
    const QString own = QStringLiteral("Clients_Errors_") + TestDatabase::errorTableOwner();
    bool ok = db.insert("Lots", {{"LotID", 21}, {"Number", "L-21"}, {"Owner", TestDatabase::errorTableOwner()}})
              && db.insert("Lots", {{"LotID", 22}, {"Number", "L-22"}, {"Owner", "Other"}})
              && errorRow(db, own, "10", "A", "Scratch.", 1.5) && errorRow(db, own, "20", "B", "Dent.", 2)
              && errorRow(db, QStringLiteral("Clients_Errors"), "10", "A", "Common scratch.", 0.5)
              && errorRow(db, QStringLiteral("Clients_Errors"), "20", "B", "Common dent.", 1);
    for (quint32 unit = 901; ok && unit <= 918; ++unit)
        ok = db.insert("Units", {{"UnitID", unit}, {"LotID", unit % 2 ? 21 : 22},
                                 {"ObservCodes", unit % 3 ? "10A1 20B1" : "20B1"}});
    return ok;
}

} // namespace

class TestUnitSourceReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void replayPrintsWhatTwoReadsPrint_data();
    void replayPrintsWhatTwoReadsPrint();
    void rowWrittenBetweenThePasses_data();
    void rowWrittenBetweenThePasses();

private:
    UnitReportRun print(const QString &definition, quint32 unit, int replayLimit,
                        const std::function<void()> &beforeSecondPass = {});

    QTemporaryDir m_dir;
    TestDatabase *m_db = nullptr;
    int m_runs = 0;
};

void TestUnitSourceReplay::initTestCase()
{
    UnitDataSourceFactory::install();
    QVERIFY(m_dir.isValid());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = new TestDatabase;
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->insert("Users", {{"Username", "ann"}, {"Name", "Ann Example"}}));
    QVERIFY(m_db->insert("Users", {{"Username", "o'neil"}, {"Name", "Pat O'Neil"}}));
    QVERIFY(m_db->insert("Users", {{"Username", "tom"}, {"Name", "Tom Tester"}}));
    QVERIFY(fillBinaryUnit(*m_db));
    QVERIFY(fillJsonUnit(*m_db));
    QVERIFY(fillDefectCodes(*m_db));
    // The report's statements are counted on this connection's session.
    QVERIFY(m_db->connection(Conn).isOpen());
}

void TestUnitSourceReplay::cleanupTestCase()
{
    delete m_db;
    m_db = nullptr;
}

// The report to PDF with the row replay kept to the limit (0: every statement read from the
// database each time; -1: the report's own), its statements counted.
UnitReportRun TestUnitSourceReplay::print(const QString &definition, quint32 unit, int replayLimit,
                                          const std::function<void()> &beforeSecondPass)
{
    UnitReportOptions options;
    options.parameters = {{"LotID", 21}, {"OtherLotID", 22}};
    options.rowReplayLimit = replayLimit;
    options.countStatements = true;
    options.beforeSecondPass = beforeSecondPass;
    const QString file = m_dir.filePath(QStringLiteral("run-%1.pdf").arg(++m_runs));
    return runUnitReport(TestFiles::fixtureText(QStringLiteral("reports/") + definition), Conn, Key, unit, file,
                         QStringLiteral("SRV1"), options);
}

void TestUnitSourceReplay::replayPrintsWhatTwoReadsPrint_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<int>("statements");

    // Per source: the unit query, the device rows, and one operator look-up per operator (not per
    // device); the refurbishment cycle once for the run, and a unit query the sources share once.
    QTest::newRow("erasure and test records") << "tqb_certificate_pages.xml" << BinaryUnit << 3
                                              << QStringList{"HDD-5", "NVME-11", "Pat O'Neil", "Battery 24",
                                                             "Speaker", "Tom Tester"}
                                              << 1 + (2 + 2) + (2 + 1);
    QTest::newRow("JSON records") << "json_certificate_pages.xml" << JsonUnit << 2
                                  << QStringList{"WIPE-8", "Pat O'Neil", "PART-16", "Worn", "Tom Tester"}
                                  << 1 + 1 + (1 + 2) + (1 + 1);
    // The cycle, the unit query, one owner look-up per lot; per owner the table list and its codes
    // (read once by the source itself).
    // The lots are parameters of their own.
    QTest::newRow("defect codes") << "defect_codes_pages.xml" << 0u << 3
                                  << QStringList{"918", "Scratch. Dent.", "Common dent.", "1.50 2.00 3.5"}
                                  << 2 + 2 + 2 * 2;
}

// A double-pass report prints the same text whether its second pass reads again or replays what
// the first read, and the replay sends each statement once.
void TestUnitSourceReplay::replayPrintsWhatTwoReadsPrint()
{
    QFETCH(QString, definition);
    QFETCH(quint32, unit);
    QFETCH(int, pages);
    QFETCH(QStringList, printed);
    QFETCH(int, statements);

    const UnitReportRun read = print(definition, unit, 0);
    QVERIFY2(read.ok, qPrintable(read.error));
    const UnitReportRun replayed = print(definition, unit, -1);
    QVERIFY2(replayed.ok, qPrintable(replayed.error));

    QCOMPARE(replayed.pageTexts.size(), pages);
    QCOMPARE(replayed.pageTexts, read.pageTexts);
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(replayed.pageTexts.at(page - 1).contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)),
                 qPrintable(replayed.pageTexts.at(page - 1)));
    const QString text = replayed.lines.join(QLatin1Char('\n'));
    for (const QString &part : printed)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));

    // Read twice, the statements run again in the second pass, and a look-up for every device or unit.
    qInfo("SELECT statements: %d read twice, %d replayed", read.statements, replayed.statements);
    QCOMPARE(replayed.statements, statements);
    QVERIFY2(read.statements >= 2 * statements, qPrintable(QString::number(read.statements)));
}

void TestUnitSourceReplay::rowWrittenBetweenThePasses_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("limit");

    const QByteArray erasure = erasureHex(QStringLiteral("HDD-LATE"), 1, QStringLiteral("ann"));
    const QByteArray wipe = wipeJson(QStringLiteral("WIPE-LATE"), QStringLiteral("ann"));
    QTest::newRow("erasure record, replayed")
        << "tqb_certificate_pages.xml" << BinaryUnit << "HDD-LATE" << 5 << erasure << -1;
    // Without the replay the second pass prints the drive that the first pass never counted.
    QTest::newRow("erasure record, read twice")
        << "tqb_certificate_pages.xml" << BinaryUnit << "HDD-LATE" << 5 << erasure << 0;
    QTest::newRow("JSON record, replayed") << "json_certificate_pages.xml" << JsonUnit << "WIPE-LATE" << 9 << wipe
                                           << -1;
    QTest::newRow("JSON record, read twice")
        << "json_certificate_pages.xml" << JsonUnit << "WIPE-LATE" << 9 << wipe << 0;
}

// A drive recorded while the certificate prints, after the counting pass: the pages must still agree
// with the page count and with each other.
void TestUnitSourceReplay::rowWrittenBetweenThePasses()
{
    QFETCH(QString, definition);
    QFETCH(quint32, unit);
    QFETCH(QString, serial);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(int, limit);

    const UnitReportRun before = print(definition, unit, limit);
    QVERIFY2(before.ok, qPrintable(before.error));

    QString error;
    bool written = false;
    const UnitReportRun during = print(definition, unit, limit, [&] {
        written = UnitRecordWriter::insertDevice(*m_db, unit, 30, type, data, {{"Erased", 3}}, &error);
    });
    const bool removed =
        m_db->exec(QStringLiteral("DELETE FROM Units_Devices WHERE UnitID = %1 AND Didx = 30").arg(unit), &error);
    QVERIFY2(written && removed, qPrintable(error));
    QVERIFY2(during.ok, qPrintable(during.error));

    const QString text = during.pageTexts.join(QLatin1Char('\n'));
    if (limit != 0) {
        // Both passes read the drives once, before the new one came.
        QCOMPARE(during.pageTexts, before.pageTexts);
        QVERIFY(!text.contains(serial));
    } else {
        // The fault the replay mends: the second pass alone prints it.
        QVERIFY(text.contains(serial));
        QVERIFY(during.pageTexts != before.pageTexts);
    }
}

QTEST_MAIN(TestUnitSourceReplay)
#include "tst_unitsourcereplay.moc"
