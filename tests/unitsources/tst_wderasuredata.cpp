/*
 * Checks the source behind WDErasureData from its smallest step up to a printed certificate. The
 * first tests call its static helpers for value texts, report parsing and container reading on
 * data built in memory; two more check the evaluated query and the column list. The database tests
 * store enciphered containers, then evaluate and open the source as the engine would, and check
 * rows, refurbishment cycles and error messages. The last one runs a whole report to PDF. The
 * builders at the top produce the report JSON and its stored form, and their fixed hardware and
 * operation values reappear in the expected texts.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/wdcontainerwriter.h"
#include "unitsources/tqcersdataddds.h"
#include "unitsources/unitdatasourcefactory.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

const QByteArray kKey("wd-record-key");
// The source finds its database by this name, so a test has to open the connection on its
// TestDatabase before it opens the source.
const QString kConnection = QStringLiteral("wd-worker");
// Expected both when a query yields no usable record and when the query itself fails; openFailures
// cannot tell those cases apart by the text.
const QString kErasureMessage = QString::fromLatin1(kUnitNoErasureMessage);

// A value that is not an array is written as an object, so a plain number or string would come out
// as "{}".
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The fixed members cover the value rule: Bytes prints as 5.00108e+11, false as "No", 1 as "1",
// and the null UUID as an empty text.
QJsonObject operation(const QString &serial, const QString &result, const QString &method)
{
    return QJsonObject{{"Serial", serial},   {"ActionResult", result},
                       {"Method", method},   {"Bytes", 500107862016.0},
                       {"IsSSD", false},     {"Passes", 1},
                       {"UUID", QJsonValue()}};
}

QJsonObject job(const QJsonArray &operations)
{
    return QJsonObject{{"Operations", operations}};
}

// All but the product, the host serial and the jobs is fixed. The host maps in the tests repeat
// these values, so a change here has to be made there too.
QByteArray report(const QString &product, const QString &hostSerial, const QJsonArray &jobs)
{
    return compact(QJsonObject{{"Product", product},
                               {"Hardware", QJsonObject{{"AssetTag", "AT-77"},
                                                        {"ChassisType", "Desktop"},
                                                        {"ComputerManufacturer", "Contoso"},
                                                        {"ComputerModel", "Optiplex 9"},
                                                        {"ComputerSerial", hostSerial}}},
                               {"Jobs", jobs}});
}

// Version 1 is the one readContainer accepts; tests pass 2 to get a container that is well formed
// and still not used.
QString storedReport(const QString &deviceSerial, const QByteArray &reportText, quint32 version = 1)
{
    return QString::fromLatin1(
        WdContainerWriter::storedHex(WdContainerWriter::container(deviceSerial, reportText, version), kKey));
}

// The texts of a row by column name; every column not named must be empty.
void compareTexts(TQCErsDatadDs &source, const WdErsDataRow &row, const QVariantMap &expected)
{
    // Starts behind the id columns, which parseReport is not asked to fill. A name absent from the
    // expected map gives an invalid variant and so an empty text. A failing QCOMPARE leaves just
    // this helper and not the calling test, so call it last.
    for (int column = WdErsDataRow::FirstTextColumn; column < TQCErsDatadDs::ColumnCount; ++column) {
        const QString name = source.columnName(column);
        QCOMPARE(qMakePair(name, row.text(column)), qMakePair(name, expected.value(name).toString()));
    }
}

// What the director does with a source before it reads it.
bool evaluateAndOpen(PXReportDef &def, PXReportDataSource *source)
{
    // The order matters: the error record is set first so that later failures land in the
    // definition's record, and evaluate() has to build the query before open() runs it. Calling
    // this again on the same source reads the data anew.
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    source->setErrorRecord(def.errorRecord());
    source->evaluate(&evaluator);
    return source->open();
}

} // namespace

class TestWdErasureData : public QObject
{
    Q_OBJECT

private slots:
    // certificateToPdf needs this, as its source comes from a report definition; the other tests
    // construct TQCErsDatadDs themselves.
    void initTestCase() { UnitDataSourceFactory::install(); }
    void valueRule_data();
    void valueRule();
    void reportParsing_data();
    void reportParsing();
    void containerReading_data();
    void containerReading();
    void evaluation();
    void columns();
    void rowsPerStoredReport();
    void openFailures_data();
    void openFailures();
    void certificateToPdf();
};

// Numbers keep six significant digits and switch to an exponent when the plain form would need
// more digits or start too far behind the point. So 123456 stays as it is, 1000000 becomes 1e+06,
// 0.00001 becomes 1e-05, and 500107862016 is rounded to 5.00108e+11.
void TestWdErasureData::valueRule_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("true") << QByteArray(R"({"v":true})") << "Yes";
    QTest::newRow("false") << QByteArray(R"({"v":false})") << "No";
    QTest::newRow("drive bytes") << QByteArray(R"({"v":500107862016})") << "5.00108e+11";
    QTest::newRow("million") << QByteArray(R"({"v":1000000})") << "1e+06";
    QTest::newRow("hundred") << QByteArray(R"({"v":100})") << "100";
    QTest::newRow("half") << QByteArray(R"({"v":0.5})") << "0.5";
    QTest::newRow("small") << QByteArray(R"({"v":0.00001})") << "1e-05";
    QTest::newRow("six digits") << QByteArray(R"({"v":123456})") << "123456";
    QTest::newRow("string") << QByteArray(R"({"v":"Passed"})") << "Passed";
    // Null, arrays, objects and a missing member all read as empty, so a certificate cannot show
    // whether a value was absent or of a kind that has no text.
    QTest::newRow("null") << QByteArray(R"({"v":null})") << "";
    QTest::newRow("array") << QByteArray(R"({"v":[1]})") << "";
    QTest::newRow("object") << QByteArray(R"({"v":{"a":1}})") << "";
    QTest::newRow("missing") << QByteArray(R"({"w":1})") << "";
}

void TestWdErasureData::valueRule()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(TQCErsDatadDs::jsonValueText(object, QStringLiteral("v")), expected);
}

void TestWdErasureData::reportParsing_data()
{
    QTest::addColumn<QByteArray>("reportText");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QVariantMap>("expected");

    // What report() yields for "WipeDrive 9.2" and "HOST-1"; rows where no operation matches the
    // drive expect just these.
    const QVariantMap host{{"wdProduct", "WipeDrive 9.2"},       {"wdAssettag", "AT-77"},
                           {"wdChassisType", "Desktop"},         {"wdComputerManufacturer", "Contoso"},
                           {"wdComputerModel", "Optiplex 9"},    {"wdComputerSerial", "HOST-1"}};
    // Takes the map by value, so the shared host map stays unchanged for the following rows; a
    // name in both maps gets the later value.
    auto with = [](QVariantMap map, const QVariantMap &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    // wdUUID is missing on purpose: the operation carries a null there, and compareTexts then
    // insists on an empty column.
    const QVariantMap passed{{"wdSerial", "DRV-A"},        {"wdActionResult", "Passed"}, {"wdMethod", "Purge"},
                             {"wdBytes", "5.00108e+11"}, {"wdIsSSD", "No"},            {"wdPasses", "1"}};

    // Three jobs in a row: the first concerns another drive, the second matches, and the third
    // matches too but failed. Expecting "Passed" and "Purge" proves that the search ends at the
    // first match and that a later job does not overwrite it.
    QTest::newRow("second job before third")
        << report("WipeDrive 9.2", "HOST-1",
                  {job({operation("DRV-B", "Passed", "Other")}), job({operation("DRV-A", "Passed", "Purge")}),
                   job({operation("DRV-A", "Failed", "Clear")})})
        << "DRV-A" << with(host, passed);
    // The same rule inside a single job: the first operation with the serial wins.
    QTest::newRow("first of two operations in a job")
        << report("WipeDrive 9.2", "HOST-1",
                  {job({operation("DRV-A", "Passed", "Purge"), operation("DRV-A", "Failed", "Clear")})})
        << "DRV-A" << with(host, passed);
    // Serials are compared with regard to letter case. "drv-a" does not match "DRV-A", so the host
    // columns are filled and the operation's columns stay empty.
    QTest::newRow("serial in other letter case")
        << report("WipeDrive 9.2", "HOST-1", {job({operation("drv-a", "Passed", "Purge")})}) << "DRV-A" << host;
    // The product follows the value rule and turns 9.5 into text, while a number in the hardware
    // part is dropped: ChassisType 3 is not in the expected map and so has to read as empty.
    QTest::newRow("numbers in product and hardware")
        << compact(QJsonObject{{"Product", 9.5}, {"Hardware", QJsonObject{{"ChassisType", 3}, {"AssetTag", "T"}}}})
        << "DRV-A" << QVariantMap{{"wdProduct", "9.5"}, {"wdAssettag", "T"}};
    QTest::newRow("root is an array") << compact(QJsonArray{QJsonObject{{"Product", "WipeDrive"}}}) << "DRV-A"
                                      << QVariantMap();
    // At this level a broken report merely leaves the row's texts empty. Turning it into an error
    // is left to open().
    QTest::newRow("not JSON") << QByteArray("{\"Product\": \"WipeDrive\"") << "DRV-A" << QVariantMap();
    // Wrong kinds at each level: a job that is a number, operations that are a string, and an
    // operation that is a number. The serial is empty here, so the result cannot rest on a
    // mismatch with some named drive.
    QTest::newRow("jobs and operations of the wrong kind")
        << compact(QJsonObject{{"Jobs", QJsonArray{1, QJsonObject{{"Operations", "x"}}, QJsonObject{{"Operations",
                                                                                                    QJsonArray{2}}}}}})
        << "" << QVariantMap();
}

void TestWdErasureData::reportParsing()
{
    QFETCH(QByteArray, reportText);
    QFETCH(QString, serial);
    QFETCH(QVariantMap, expected);
    PXReportDef def;
    // parseReport is static and does not need this object; compareTexts asks it for the column
    // names.
    auto *source = new TQCErsDatadDs(&def);
    WdErsDataRow row;
    TQCErsDatadDs::parseReport(reportText, serial, row);
    compareTexts(*source, row, expected);
}

void TestWdErasureData::containerReading_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("reportText");

    const QByteArray whole = WdContainerWriter::container(QStringLiteral("DRV-A"), "{\"Jobs\":[]}");
    QTest::newRow("complete") << whole << true << "DRV-A" << QByteArray("{\"Jobs\":[]}");
    // Complete and well formed, so it is the version alone that makes it unusable.
    QTest::newRow("version 2") << WdContainerWriter::container(QStringLiteral("DRV-A"), "{}", 2) << false << ""
                               << QByteArray();
    // One byte short of the four that hold the version, so there is nothing to judge the container
    // by.
    QTest::newRow("version cut short") << whole.left(3) << false << "" << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << "" << QByteArray();
    // Version, a skipped text and the serial: the rest reads as empty.
    QTest::newRow("ends after the serial") << whole.left(4 + 11 + 7) << true << "DRV-A" << QByteArray();
    // The report comes last, so dropping three bytes takes "[]}" off its end while its stated
    // length stays the same. The reader hands back the eight characters that are there and still
    // calls the container usable.
    QTest::newRow("report length beyond the end")
        << whole.left(whole.size() - 3) << true << "DRV-A" << QByteArray("{\"Jobs\":");
}

void TestWdErasureData::containerReading()
{
    QFETCH(QByteArray, container);
    QFETCH(bool, usable);
    QFETCH(QString, serial);
    QFETCH(QByteArray, reportText);
    QString readSerial;
    QByteArray readReport;
    QCOMPARE(TQCErsDatadDs::readContainer(container, readSerial, readReport), usable);
    // After a refusal the two output values are not looked at, so the serial and report columns of
    // those rows are mere fillers.
    if (usable) {
        QCOMPARE(readSerial, serial);
        QCOMPARE(readReport, reportText);
    }
}

void TestWdErasureData::evaluation()
{
    // Options go first, then parameters enter as SQL data; data-source references stay as written.
    PXReportDef def;
    // A text parameter must arrive as a single SQL literal: it is put in quotes and each quote
    // inside it is doubled, which turns x' into 'x'' and keeps the rest of the value inside the
    // literal.
    def.addParameter(QStringLiteral("Tag"), QStringLiteral("x' OR '1'='1"));
    // A number goes in without quotes, as LotID = 42.
    def.addParameter(QStringLiteral("LotID"), 42);
    auto *source = new TQCErsDatadDs(&def);
    // Also covers the clean-up of the text: the line break with its indent shrinks to one space,
    // and an option is recognised with or without spaces around its equals sign. AuditNum stands
    // here twice, and just the first one is taken out; AuditNum=2 remains in the query.
    source->setSpecification(QStringLiteral("SELECT UnitID, LotID FROM Units\n  WHERE AssetTag = $P{Tag} AND "
                                            "LotID = $P{LotID} AND Model = $D{unit.Model} AuditNum=1 "
                                            "PrintNotTested = 1 AuditNum=2"));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    source->evaluate(&evaluator);
    QCOMPARE(source->query(), QStringLiteral("SELECT UnitID, LotID FROM Units WHERE AssetTag = 'x'' OR ''1''=''1' "
                                             "AND LotID = 42 AND Model = $D{unit.Model} AuditNum=2"));
}

void TestWdErasureData::columns()
{
    PXReportDef def;
    auto *source = new TQCErsDatadDs(&def);
    // The id has to be set before keywords() is called, as it is the prefix in
    // "WDErasureData.wdSerial".
    source->setId(QStringLiteral("WDErasureData"));
    const std::vector<PXReportDataFieldInfo> info = source->fieldInfoList();
    QCOMPARE(int(info.size()), 58);
    QCOMPARE(source->columnCount(), 58);
    // Picks both ends and the places between where the numbering could slip. Columns 15 and 16
    // differ in style: one is described by the bare report name, the other by its own column name.
    // Reports refer to columns by name, so names and positions must not drift apart.
    const QList<QPair<int, QStringList>> spotChecks = {
        {0, {"tqbServerID", "Main server ID"}},
        {3, {"tqbIndex", "Index of storage device"}},
        {5, {"wdAssettag", "Asset tag of the host machine"}},
        {15, {"wdStartTime", "StartTime"}},
        {16, {"wdStartTimeUTC", "wdStartTimeUTC"}},
        {50, {"wdSerial", "Serial"}},
        {57, {"wdPostWipeSMARTStatus", "PostWipeSMARTStatus"}},
    };
    for (const auto &check : spotChecks) {
        QCOMPARE(info.at(std::size_t(check.first)).name(), check.second.at(0));
        QCOMPARE(info.at(std::size_t(check.first)).description(), check.second.at(1));
        QVERIFY(info.at(std::size_t(check.first)).extra().isEmpty());
        QCOMPARE(source->columnIndexByName(check.second.at(0)), check.first);
    }
    // The valid indexes run from 0 to 57; one past the end and -1 give an empty name.
    QVERIFY(source->columnName(58).isEmpty());
    QVERIFY(source->columnName(-1).isEmpty());
    const QStringList keywords = source->keywords();
    // Twice the number of columns, so a new column changes this figure by two and the counts above
    // by one.
    QCOMPARE(keywords.size(), 116);
    QVERIFY(keywords.contains(QStringLiteral("WDErasureData.wdSerial")));
}

void TestWdErasureData::rowsPerStoredReport()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    // Kept for later: the refurbishment cycle is a session variable, so it has to be set on the
    // very connection the source reads through.
    QSqlDatabase connection = db.connection(kConnection);
    QVERIFY(connection.isOpen());

    QVERIFY(db.insert("Units", {{"UnitID", 10}, {"LotID", 3}}));
    QVERIFY(db.insert("Units", {{"UnitID", 11}, {"LotID", 3}}));
    // Belongs to another lot, so its good record must stay out of the result of the query for lot
    // 3.
    QVERIFY(db.insert("Units", {{"UnitID", 12}, {"LotID", 4}}));
    // Drive A is in the second job, behind a failed operation on drive B. A source that simply
    // took the first operation would show "Failed" and "Clear" for it.
    const QJsonArray jobs = {job({operation("DRV-B", "Failed", "Clear")}), job({operation("DRV-A", "Passed", "Purge")})};
    // Of the eight rows stored with this, three are expected for cycle 0: devices 0 and 1 of unit
    // 10 and device 0 of unit 11.
    auto device = [&](int unit, int cycle, int didx, int type, const QString &data) {
        return db.insert("Units_Devices",
                         {{"UnitID", unit}, {"Refurbished", cycle}, {"Didx", didx}, {"Type", type}, {"Data", data}});
    };
    QVERIFY(device(10, 0, 0, 8, storedReport("DRV-A", report("WipeDrive 9.2", "HOST-1", jobs))));
    // This drive's own report has no operation on it: its row must not borrow drive 0's values.
    QVERIFY(device(10, 0, 1, 8, storedReport("DRV-C", report("WipeDrive 9.3", "HOST-1b", jobs))));
    // A container of another version is passed over without an error, so the open still succeeds.
    QVERIFY(device(10, 0, 2, 8, storedReport("DRV-D", report("WipeDrive 9.2", "HOST-1", jobs), 2)));
    QVERIFY(device(10, 0, 3, 8, QString())); // no stored report
    // The contents would be readable; the device type 5 is what excludes it.
    QVERIFY(device(10, 0, 4, 5, storedReport("DRV-A", report("WipeDrive 9.2", "HOST-1", jobs))));
    // The same unit and index as the first row but in cycle 1, so it stays hidden until the cycle
    // is switched further down.
    QVERIFY(device(10, 1, 0, 8, storedReport("DRV-B", report("WipeDrive 10", "HOST-2", jobs))));
    QVERIFY(device(11, 0, 0, 8, storedReport("DRV-B", "")));
    QVERIFY(device(12, 0, 0, 8, storedReport("DRV-A", report("WipeDrive 9.2", "HOST-1", jobs))));

    PXReportDef def;
    // Server ID, record key and connection name, in this order; the first comes back in the
    // tqbServerID column.
    def.setConnectionValues(QStringLiteral("SRV-9"), kKey, kConnection);
    def.addParameter(QStringLiteral("LotID"), 3);
    auto *source = new TQCErsDatadDs(&def);
    // The trailing option is no SQL and has to be removed before the query is sent, or the open
    // would fail.
    source->setSpecification(
        QStringLiteral("SELECT UnitID, LotID FROM Units WHERE LotID = $P{LotID} ORDER BY UnitID PrintNotTested=1"));
    QVERIFY2(evaluateAndOpen(def, source), qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(source->isOpened());
    QCOMPARE(source->size(), 3);
    // @pRefurb has not been set on this session yet, and the cycle then counts as 0.
    QCOMPARE(source->refurbCycle(), 0);

    const QVariantMap host{{"wdProduct", "WipeDrive 9.2"},    {"wdAssettag", "AT-77"},
                           {"wdChassisType", "Desktop"},      {"wdComputerManufacturer", "Contoso"},
                           {"wdComputerModel", "Optiplex 9"}, {"wdComputerSerial", "HOST-1"}};
    // open() leaves the source on its first row, so values can be read before the first next().
    QCOMPARE(source->value(QStringLiteral("tqbServerID")), QVariant(QStringLiteral("SRV-9")));
    QCOMPARE(source->value(QStringLiteral("tqbUnitID")), QVariant(10u));
    QCOMPARE(source->value(QStringLiteral("tqbLotID")), QVariant(3u));
    QCOMPARE(source->value(QStringLiteral("tqbIndex")), QVariant(QStringLiteral("0")));
    QCOMPARE(source->value(QStringLiteral("wdComputerSerial")).toString(), QStringLiteral("HOST-1"));
    QCOMPARE(source->value(QStringLiteral("wdSerial")).toString(), QStringLiteral("DRV-A"));
    QCOMPARE(source->value(QStringLiteral("wdMethod")).toString(), QStringLiteral("Purge"));
    QCOMPARE(source->value(QStringLiteral("wdActionResult")).toString(), QStringLiteral("Passed"));
    QCOMPARE(source->value(QStringLiteral("wdBytes")).toString(), QStringLiteral("5.00108e+11"));

    QVERIFY(source->next());
    QCOMPARE(source->value(QStringLiteral("tqbIndex")).toString(), QStringLiteral("1"));
    QCOMPARE(source->value(QStringLiteral("wdProduct")).toString(), QStringLiteral("WipeDrive 9.3"));
    QCOMPARE(source->value(QStringLiteral("wdComputerSerial")).toString(), QStringLiteral("HOST-1b"));
    // The container names DRV-C, yet the column is empty: wdSerial comes from the matching
    // operation and not from the container. The host columns are filled all the same.
    QCOMPARE(source->value(QStringLiteral("wdSerial")).toString(), QString());
    QCOMPARE(source->value(QStringLiteral("wdActionResult")).toString(), QString());

    // A report that is empty still gives the drive its row, with nothing but the ids.
    QVERIFY(source->next());
    // The rows of the second unit follow directly. tqbIndex is the device's own index within its
    // unit, so it starts at 0 again instead of counting on to 2.
    QCOMPARE(source->value(QStringLiteral("tqbUnitID")), QVariant(11u));
    QCOMPARE(source->value(QStringLiteral("tqbIndex")).toString(), QStringLiteral("0"));
    QCOMPARE(source->value(QStringLiteral("wdProduct")).toString(), QString());
    QVERIFY(!source->next());

    // The second audit's records, read again from scratch by the next open.
    QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 1"));
    // Evaluates and opens the same source object again; the three rows of the first cycle must be
    // gone and not be added to.
    QVERIFY2(evaluateAndOpen(def, source), qPrintable(def.errorRecord()->errorMessage()));
    QCOMPARE(source->refurbCycle(), 1);
    // Unit 11 has no record in cycle 1, so it gives no row and no error as long as another unit
    // has one.
    QCOMPARE(source->size(), 1);
    // The earlier loop ran to the end, so the reopen has to put the position back on the first
    // row.
    QCOMPARE(source->currentRow(), 0);
    QCOMPARE(source->value(QStringLiteral("wdProduct")).toString(), QStringLiteral("WipeDrive 10"));
    QCOMPARE(source->value(QStringLiteral("wdSerial")).toString(), QStringLiteral("DRV-B"));
    QCOMPARE(source->value(QStringLiteral("wdActionResult")).toString(), QStringLiteral("Failed"));
    QCOMPARE(source->value(QStringLiteral("wdIsSSD")).toString(), QStringLiteral("No"));
    // A null in the report is an empty text in a valid variant, unlike an unknown column, which
    // gives an invalid one.
    QCOMPARE(source->value(QStringLiteral("wdUUID")), QVariant(QString()));
    QVERIFY(!source->value(58).isValid());
    // Column names are matched with regard to letter case.
    QVERIFY(!source->value(QStringLiteral("wdserial")).isValid());

    // The base's update: it asks for a refresh and re-runs nothing.
    QSignalSpy updates(source, &PXReportDataSource::updateRequestFKey);
    QVERIFY(source->update());
    QCOMPARE(updates.count(), 1);
    QCOMPARE(source->size(), 1);
}

void TestWdErasureData::openFailures_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("message");
    const QString specEmpty = QString::fromLatin1(kUnitSpecEmptyMessage);
    const QString units = QStringLiteral("SELECT UnitID, LotID FROM Units WHERE UnitID = %1");
    QTest::newRow("empty specification") << "" << kKey << specEmpty;
    // Once the options and blanks are removed nothing is left, so this has to end in the same
    // message as an empty specification.
    QTest::newRow("only options") << " AuditNum=1\n PrintNotTested = 0 " << kKey << specEmpty;
    const QString damaged = QStringLiteral("The stored record of device %1 of unit %2 cannot be read: %3.");
    // Unit 20 has a container of version 2 and a device with empty data. Neither is an error in
    // itself, but together they leave no row, and an open without rows fails.
    QTest::newRow("only unusable records") << units.arg(20) << kKey << kErasureMessage;
    QTest::newRow("no record of Type 8") << units.arg(21) << kKey << kErasureMessage;
    // A stored report that is there but cannot be read fails the open instead of dropping the drive.
    QTest::newRow("empty record key") << units.arg(22) << QByteArray()
                                      << damaged.arg(0).arg(22).arg("the report was given no record key");
    QTest::newRow("wrong record key") << units.arg(22) << QByteArray("other key")
                                      << damaged.arg(0).arg(22).arg("it does not decipher with the record key");
    // Device 0 of this unit is good, so the message has to name device 1. One unreadable record
    // fails the open even though other rows were found.
    QTest::newRow("damaged record") << units.arg(23) << kKey << damaged.arg(1).arg(23).arg("it does not restore");
    QTest::newRow("query fails") << "SELECT UnitID FROM NoSuchTable" << kKey << kErasureMessage;
    // The statement must be turned down, not run: the count at the end of openFailures would
    // otherwise be lower than six.
    QTest::newRow("query writes") << "DELETE FROM Units_Devices" << kKey << kErasureMessage;
}

void TestWdErasureData::openFailures()
{
    QFETCH(QString, specification);
    QFETCH(QByteArray, key);
    QFETCH(QString, message);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    // Every data row gets the full set of units and devices in a database of its own; the
    // specification picks the unit that matters.
    for (int unit : {20, 21, 22, 23})
        QVERIFY(db.insert("Units", {{"UnitID", unit}, {"LotID", 1}}));
    const QString good = storedReport("DRV-A", report("WipeDrive", "H", {}));
    // The six device rows stored from here on are what the last check counts, so that number has
    // to follow when one is added.
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 20}, {"Didx", 0}, {"Type", 8}, {"Data", storedReport("A", "", 2)}}));
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 20}, {"Didx", 1}, {"Type", 8}, {"Data", ""}}));
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 21}, {"Didx", 0}, {"Type", 5}, {"Data", good}}));
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 22}, {"Didx", 0}, {"Type", 8}, {"Data", good}}));
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 23}, {"Didx", 0}, {"Type", 8}, {"Data", good}}));
    // "00FF" is well-formed hex but no stored record, so it fails at restoring, before the key
    // plays a part.
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 23}, {"Didx", 1}, {"Type", 8}, {"Data", "00FF"}}));

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV-9"), key, kConnection);
    auto *source = new TQCErsDatadDs(&def);
    source->setSpecification(specification);
    // evaluateAndOpen gives back just the result of open(), so the reason has to be read from the
    // definition's error record afterwards.
    QVERIFY(!evaluateAndOpen(def, source));
    QVERIFY(!source->isOpened());
    QVERIFY(def.errorRecord()->isError());
    QCOMPARE(def.errorRecord()->errorCode(), -1);
    QCOMPARE(def.errorRecord()->errorMessage(), message);
    QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM Units_Devices")).value(0).value(0).toInt(), 6);
}

void TestWdErasureData::certificateToPdf()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(db.insert("Units", {{"UnitID", 501}, {"LotID", 9}}));
    // Both drives are in one job, and both stored reports carry this same job. Each certificate
    // line therefore has to find its own operation by the serial in its container.
    const QJsonArray jobs = {job({operation("WD-100", "Passed", "NIST Purge"), operation("WD-200", "Failed", "Clear")})};
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 501}, {"Didx", 0}, {"Type", 8},
                                        {"Data", storedReport("WD-100", report("WipeDrive 9.2", "HOST-501", jobs))}}));
    QVERIFY(db.insert("Units_Devices", {{"UnitID", 501}, {"Didx", 1}, {"Type", 8},
                                        {"Data", storedReport("WD-200", report("WipeDrive 9.2", "HOST-501", jobs))}}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("501.pdf"));
    // From here on this variable hides the report() helper, so the stored reports have to be built
    // above it.
    PXReport report;
    // Has to be the key the records were stored with and the name of the connection opened above.
    report.setConnectionInfo(QStringLiteral("S1"), kKey, kConnection);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(TestFiles::fixtureText(QStringLiteral("reports/wd_certificate.xml")));
    source.setFileName(QStringLiteral("Drive Erasure Certificate"));
    report.setReportSource(source);
    report.addParameter(QStringLiteral("UnitID"), 501);
    QVERIFY2(report.runReportToPdf(file), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    QStringList lines;
    // Empty lines are dropped and runs of blanks are reduced to one, so the comparison depends on
    // the printed words and their order and not on the layout.
    for (const QString &line : PdfReadback::text(file).split(QLatin1Char('\n'))) {
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    }
    // Shows the whole path in one line: index, serial, method, result and size, where 500107862016
    // bytes print as 5.00108e+11. The exact list also proves that no further line is printed for
    // either drive.
    QCOMPARE(lines, QStringList({"Drive erasure certificate", "Host HOST-501 unit 501 by WipeDrive 9.2",
                                 "0 WD-100 NIST Purge Passed 5.00108e+11", "1 WD-200 Clear Failed 5.00108e+11"}));
}

QTEST_MAIN(TestWdErasureData)
#include "tst_wderasuredata.moc"
