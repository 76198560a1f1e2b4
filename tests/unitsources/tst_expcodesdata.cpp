/*
 * Checks how TQBExpCodesDs turns the blank-separated defect codes of units into a description
 * text, a value text and a total per unit. The category, evaluation and column tests need no
 * database. The others fill a TestDatabase and name its open connection in a PXReportDef, and the
 * source then finds its error table through the owner of the unit's lot and keeps the rows in a
 * cache. The last test sends such units through a whole report and reads the PDF back.
 */
#include <QtTest>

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
#include "unitsources/tqbexpcodesds.h"
#include "unitsources/unitdatasourcefactory.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

// The source gets this name and not a handle, so a test must open the connection under it before
// the source opens.
const QString kConnection = QStringLiteral("codes-worker");
// Tests read rows by position and so rely on the order by UnitID. The text ends without options,
// which lets codesOfAUnit append its own.
const QString kUnitQuery =
    QStringLiteral("SELECT UnitID, LotID, ProductType, HwID, ObservCodes, RObservCodes FROM Units ORDER BY UnitID");

// Area, Type and Grade together form the code that units carry: "10", "A" and 1 give 10A1. Clients
// is a comma-separated list of categories as codeCategory returns them.
bool errorRow(const TestDatabase &db, const QString &table, const QString &clients, const QString &area,
              const QString &type, int grade, const QString &description, double value,
              const QString &transform3 = QString())
{
    QString error;
    const bool ok = db.insert(table,
                              {{"Clients", clients}, {"Area", area}, {"Type", type}, {"Grade", grade},
                               {"Description", description}, {"Value", value}, {"Transform3", transform3}},
                              &error);
    if (!ok)
        qWarning() << error;
    return ok;
}

// The owner "Demo" and its own table: code 10A1 for PCs and phones, 20B2 with a value only under
// HWA-DET, 30C3 whose third alternative text is only under HWA-DET.
bool fillDemoCodes(const TestDatabase &db)
{
    const QString demo = QStringLiteral("Clients_Errors_") + TestDatabase::errorTableOwner();
    return db.insert("Lots", {{"LotID", 1}, {"Number", "L-1"}, {"Owner", TestDatabase::errorTableOwner()}})
        && errorRow(db, demo, "PCA,MBA", "10", "A", 1, "Scratch.", 1.5, "Light scratch")
        && errorRow(db, demo, "PCA", "20", "B", 2, "Dent.", 0)
        && errorRow(db, demo, "HWA-DET", "20", "B", 2, "Dent on a detached part.", 5)
        && errorRow(db, demo, "PCA", "30", "C", 3, "Dead pixel", 2)
        && errorRow(db, demo, "HWA-DET", "30", "C", 3, "Dead pixel on a detached screen", 4, "Pixel fault");
}

// The source reports into the definition's error record, where the tests look for messages.
// Evaluation comes before open because it fills in the parameters and takes the options out of the
// query that open runs.
bool evaluateAndOpen(PXReportDef &def, PXReportDataSource *source)
{
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    source->setErrorRecord(def.errorRecord());
    source->evaluate(&evaluator);
    return source->open();
}

struct CodesRow
{
    quint32 unit;
    QString descriptions;
    QString values;
    double total;
};

// Leaves the source on its last row. A column of an unexpected type is logged and still converted.
QList<CodesRow> readRows(TQBExpCodesDs &source)
{
    QList<CodesRow> rows;
    for (int i = 0; i < source.size(); ++i) {
        source.seek(i);
        const QVariant unit = source.value(QStringLiteral("UnitID"));
        const QVariant total = source.value(QStringLiteral("exCodesValueTotal"));
        if (unit.userType() != QMetaType::UInt || total.userType() != QMetaType::Double)
            qWarning() << "column types" << unit << total;
        rows.append({unit.toUInt(), source.value(QStringLiteral("exCodesDescription")).toString(),
                     source.value(QStringLiteral("exCodesValue")).toString(), total.toDouble()});
    }
    return rows;
}

} // namespace

// QtTest runs a slot once per row of the _data slot named after it. The class has no members, so
// nothing is carried from one test to the next through it.
class TestExpCodesData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UnitDataSourceFactory::install(); }
    void category_data();
    void category();
    void evaluation_data();
    void evaluation();
    void columns();
    void codesOfAUnit_data();
    void codesOfAUnit();
    void ownersAndTheirTables();
    void secondAuditCodes();
    void unreadableErrorTable();
    void openFailures_data();
    void openFailures();
    void reportToPdf();
};

// The prefix of the hardware ID comes before the product type: DT with TABLET still gives HWA-DET,
// while XX with TABLET gives MBA.
void TestExpCodesData::category_data()
{
    QTest::addColumn<QString>("hwID");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("category");
    // Two prefix letters and these 17 characters make the 19 that the prefix rules require. With
    // one fewer (18) or one more (20) the prefix no longer counts, and an empty product type then
    // gives PCA.
    const QString tail17 = QStringLiteral("12345678901234567");
    QTest::newRow("DT, 19 characters") << "DT" + tail17 << "TABLET" << "HWA-DET";
    QTest::newRow("FL") << "FL" + tail17 << "" << "HWA-FSD";
    QTest::newRow("ST") << "ST" + tail17 << "" << "HWA-HDD";
    QTest::newRow("MN") << "MN" + tail17 << "" << "HWA-MON";
    QTest::newRow("PR") << "PR" + tail17 << "" << "HWA-PRN";
    QTest::newRow("UD") << "UD" + tail17 << "" << "HWA-USB";
    QTest::newRow("DT, one short") << "DT" + tail17.left(16) << "" << "PCA";
    QTest::newRow("DT, one long") << "DT" + tail17 + "8" << "" << "PCA";
    QTest::newRow("dt in small letters") << "dt" + tail17 << "" << "PCA";
    QTest::newRow("other prefix, tablet") << "XX" + tail17 << "TABLET" << "MBA";
    QTest::newRow("smartphone") << "" << "SMARTPHONE" << "MBA";
    // Letter case counts: SMARTPHONE gives MBA, but this spelling ends at PCA like a laptop.
    QTest::newRow("Smartphone written so") << "" << "Smartphone" << "PCA";
    QTest::newRow("laptop") << "LAP-1" << "LAPTOP" << "PCA";
}

void TestExpCodesData::category()
{
    QFETCH(QString, hwID);
    QFETCH(QString, productType);
    QFETCH(QString, category);
    QCOMPARE(TQBExpCodesDs::codeCategory(hwID, productType), category);
}

// A row holds a specification, the query text that should remain of it, and the transform number,
// which is 0 when no option sets one.
void TestExpCodesData::evaluation_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("transform");
    // The transform number itself comes from a parameter, so parameters must be filled in before
    // options are read. AuditNum is cut off as well, and so is the line break before the options.
    QTest::newRow("transform from a parameter")
        << "SELECT UnitID FROM Units WHERE LotID = $P{LotID}\n Transform=$P{TransformID} AuditNum=1"
        << "SELECT UnitID FROM Units WHERE LotID = 12" << 7;
    // Blanks around the equals sign are accepted. 10 still counts as an option, whereas the 11 of
    // the next row stays in the query as plain text.
    QTest::newRow("transform 10") << "SELECT UnitID FROM Units Transform = 10" << "SELECT UnitID FROM Units" << 10;
    QTest::newRow("transform 11 is no option")
        << "SELECT UnitID FROM Units Transform=11" << "SELECT UnitID FROM Units Transform=11" << 0;
    QTest::newRow("no option") << "SELECT UnitID FROM Units" << "SELECT UnitID FROM Units" << 0;
    // The quote inside the value is doubled and the whole is put in quotes, so it becomes one SQL
    // string literal and its OR never acts as a condition.
    QTest::newRow("text parameter is data, data-source reference stays")
        << "SELECT UnitID FROM Units WHERE HwID = $P{HwID} AND Model = $D{unit.Model}"
        << "SELECT UnitID FROM Units WHERE HwID = 'a'' OR 1=1 -- ' AND Model = $D{unit.Model}" << 0;
    QTest::newRow("only options") << "AuditNum=1 Transform=3" << "" << 3;
}

void TestExpCodesData::evaluation()
{
    QFETCH(QString, specification);
    QFETCH(QString, query);
    QFETCH(int, transform);
    PXReportDef def;
    // The integers go into the text bare, as in LotID = 12; the string HwID is the one that gets
    // quotes.
    def.addParameter(QStringLiteral("LotID"), 12);
    def.addParameter(QStringLiteral("TransformID"), 7);
    def.addParameter(QStringLiteral("HwID"), QStringLiteral("a' OR 1=1 -- "));
    auto *source = new TQBExpCodesDs(&def);
    source->setSpecification(specification);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    source->evaluate(&evaluator);
    QCOMPARE(source->query(), query);
    QCOMPARE(source->transformNumber(), transform);
}

void TestExpCodesData::columns()
{
    PXReportDef def;
    auto *source = new TQBExpCodesDs(&def);
    source->setId(QStringLiteral("ExpCodesData"));
    QCOMPARE(source->columnCount(), 4);
    const std::vector<PXReportDataFieldInfo> info = source->fieldInfoList();
    QStringList described;
    // The extra text follows the description with no separator, so the expected strings also
    // require it to be empty.
    for (const PXReportDataFieldInfo &column : info)
        described << column.name() + QLatin1Char('=') + column.description() + column.extra();
    QCOMPARE(described, QStringList({"UnitID=UnitID", "exCodesDescription=Description of the defect codes",
                                     "exCodesValue=Value assigned to the defect codes",
                                     "exCodesValueTotal=Sum of values"}));
    QVERIFY(source->columnName(4).isEmpty());
    QCOMPARE(source->keywords(),
             QStringList({"UnitID", "exCodesDescription", "exCodesValue", "exCodesValueTotal", "ExpCodesData.UnitID",
                          "ExpCodesData.exCodesDescription", "ExpCodesData.exCodesValue",
                          "ExpCodesData.exCodesValueTotal"}));
}

// Descriptions and values are joined with a blank, one entry per code. The units have no HwID, so
// LAPTOP leads to category PCA and TABLET to MBA; HWA-DET supplies what the unit's own category
// lacks.
void TestExpCodesData::codesOfAUnit_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<int>("transform");
    QTest::addColumn<QString>("descriptions");
    QTest::addColumn<QString>("values");
    QTest::addColumn<double>("total");
    QTest::newRow("repeated and trailing blanks") << " 10A1  30C3 " << "LAPTOP" << 0 << "Scratch. Dead pixel"
                                                  << "1.50 2.00" << 3.5;
    // An unknown code keeps its place: its empty text leaves two blanks between its neighbours,
    // and its value shows as 0.00.
    QTest::newRow("unknown code between") << "10A1 99Z9 30C3" << "LAPTOP" << 0 << "Scratch.  Dead pixel"
                                          << "1.50 0.00 2.00" << 3.5;
    // The PCA row has the value 0, so the 5 comes from the HWA-DET row, while the description
    // stays that of PCA.
    QTest::newRow("value from HWA-DET") << "20B2" << "LAPTOP" << 0 << "Dent." << "5.00" << 5.0;
    // 10A1 has a third text of its own. The PCA row of 30C3 has none and takes the one under
    // HWA-DET, yet keeps its own value of 2.
    QTest::newRow("third text, falling back") << "10A1 30C3" << "LAPTOP" << 3 << "Light scratch Pixel fault"
                                              << "1.50 2.00" << 3.5;
    // MBA is listed for 10A1 but not for 30C3, so the latter takes both text and value from
    // HWA-DET: 1.50 + 4.00 = 5.5.
    QTest::newRow("tablet") << "10A1 30C3" << "TABLET" << 0 << "Scratch. Dead pixel on a detached screen"
                            << "1.50 4.00" << 5.5;
    QTest::newRow("no codes") << "" << "LAPTOP" << 0 << "" << "" << 0.0;
}

void TestExpCodesData::codesOfAUnit()
{
    QFETCH(QString, codes);
    QFETCH(QString, productType);
    QFETCH(int, transform);
    QFETCH(QString, descriptions);
    QFETCH(QString, values);
    QFETCH(double, total);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(fillDemoCodes(db));
    QVERIFY(db.insert("Units", {{"UnitID", 7}, {"LotID", 1}, {"ProductType", productType}, {"ObservCodes", codes}}));

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV"), QByteArray(), kConnection);
    auto *source = new TQBExpCodesDs(&def);
    // The leading blank keeps the option apart from the UnitID that ends the query. With 0 the
    // plain descriptions are used.
    source->setSpecification(kUnitQuery + QStringLiteral(" Transform=%1").arg(transform));
    QVERIFY2(evaluateAndOpen(def, source), qPrintable(def.errorRecord()->errorMessage()));
    const QList<CodesRow> rows = readRows(*source);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).unit, 7u);
    QCOMPARE(rows.at(0).descriptions, descriptions);
    QCOMPARE(rows.at(0).values, values);
    QCOMPARE(rows.at(0).total, total);
}

void TestExpCodesData::ownersAndTheirTables()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(fillDemoCodes(db));
    // The common table has its own text for 10A1, so the description shows which table a unit was
    // served from.
    QVERIFY(errorRow(db, "Clients_Errors", "PCA", "10", "A", 1, "Common scratch", 1));
    QVERIFY(db.insert("Lots", {{"LotID", 2}, {"Owner", TestDatabase::errorTableOwner().toUpper()}}));
    QVERIFY(db.insert("Lots", {{"LotID", 3}, {"Owner", QVariant()}}));
    // This owner text holds a quote and a DROP statement. The count of 7 units further down shows
    // that it was never run as SQL.
    QVERIFY(db.insert("Lots", {{"LotID", 4}, {"Owner", "Robert'); DROP TABLE Units; --"}}));
    // Pairs of unit and lot. Unit 7 comes back to the first owner after other owners have been
    // read, which must not load that table again.
    const QList<QPair<int, int>> units = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 99}, {6, 4}, {7, 1}};
    for (const auto &unit : units) {
        QVERIFY(db.insert("Units", {{"UnitID", unit.first}, {"LotID", unit.second}, {"ObservCodes", "10A1"}}));
    }

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV"), QByteArray(), kConnection);
    auto *source = new TQBExpCodesDs(&def);
    source->setSpecification(kUnitQuery);
    QVERIFY2(evaluateAndOpen(def, source), qPrintable(def.errorRecord()->errorMessage()));
    QVERIFY(source->isOpened());
    QCOMPARE(source->currentRow(), 0);

    // Units 4 (no owner) and 5 (no lot row) are left out. An owner that the database lists in
    // other letter case, and one whose name is no table at all, read the common table.
    const QList<CodesRow> rows = readRows(*source);
    QStringList seen;
    for (const CodesRow &row : rows)
        seen << QStringLiteral("%1 %2 %3").arg(row.unit).arg(row.descriptions, row.values);
    QCOMPARE(seen, QStringList({"1 Scratch. 1.50", "2 Scratch. 1.50", "3 Common scratch 1.00", "6 Common scratch 1.00",
                                "7 Scratch. 1.50"}));

    // Each owner's table was read once, in the order the owners came.
    const DefectCodeCache &cache = source->defectCodeCache();
    QCOMPARE(cache.owners(), QStringList({TestDatabase::errorTableOwner(), TestDatabase::errorTableOwner().toUpper(),
                                          "Robert'); DROP TABLE Units; --"}));
    // Five rows come from the owner's own table. The two other owners each hold their own copy of
    // the single common row, so a record belongs to one owner.
    QCOMPARE(cache.records().size(), 5 + 1 + 1);
    QCOMPARE(cache.records().at(0).key, QStringLiteral("10A1"));
    QCOMPARE(cache.records().at(5).owner, TestDatabase::errorTableOwner().toUpper());
    // The last unit in the query is 7, whose lot belongs to the first owner.
    QCOMPARE(source->currentOwner(), TestDatabase::errorTableOwner());
    QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM Units")).value(0).value(0).toInt(), 7);

    // A second open reads the tables no more.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Clients_Errors_%1").arg(TestDatabase::errorTableOwner())));
    // The owner's table is empty by now, so the description can only come from the cache. The
    // reference taken above still sees that cache, unchanged at 7 records.
    QVERIFY(evaluateAndOpen(def, source));
    QCOMPARE(source->size(), 5);
    QCOMPARE(source->value(QStringLiteral("exCodesDescription")).toString(), QStringLiteral("Scratch."));
    QCOMPARE(cache.records().size(), 7);
}

// A refurb cycle of 2 makes the source take RObservCodes (30C3) in place of ObservCodes (10A1).
void TestExpCodesData::secondAuditCodes()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QSqlDatabase connection = db.connection(kConnection);
    QVERIFY(connection.isOpen());
    QVERIFY(fillDemoCodes(db));
    QVERIFY(db.insert("Units", {{"UnitID", 3}, {"LotID", 1}, {"ObservCodes", "10A1"}, {"RObservCodes", "30C3"}}));
    // User variables belong to a database session, so this one has to be set on the connection the
    // source will use, and before it opens.
    QVERIFY(QSqlQuery(connection).exec(QStringLiteral("SET @pRefurb = 2")));

    PXReportDef def;
    def.setConnectionValues(QString(), QByteArray(), kConnection);
    auto *source = new TQBExpCodesDs(&def);
    source->setSpecification(kUnitQuery);
    QVERIFY(evaluateAndOpen(def, source));
    QCOMPARE(source->refurbCycle(), 2);
    QCOMPARE(source->value(QStringLiteral("exCodesDescription")).toString(), QStringLiteral("Dead pixel"));
    QCOMPARE(source->value(QStringLiteral("exCodesValue")).toString(), QStringLiteral("2.00"));
}

void TestExpCodesData::unreadableErrorTable()
{
    // The owner has no table of its own and the common one is gone: the unit keeps its row with
    // empty texts, and the owner is not marked as read.
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(db.exec(QStringLiteral("DROP TABLE Clients_Errors")));
    QVERIFY(db.insert("Lots", {{"LotID", 5}, {"Owner", "Nobody"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 8}, {"LotID", 5}, {"ObservCodes", "10A1 20B2"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 9}, {"LotID", 5}, {"ObservCodes", "10A1"}}));

    PXReportDef def;
    def.setConnectionValues(QString(), QByteArray(), kConnection);
    auto *source = new TQBExpCodesDs(&def);
    source->setSpecification(kUnitQuery);
    QVERIFY(evaluateAndOpen(def, source));
    const QList<CodesRow> rows = readRows(*source);
    QCOMPARE(rows.size(), 2);
    // Two codes without text give an empty description and not a lone blank, while the values keep
    // a 0.00 for each code.
    QCOMPARE(rows.at(0).descriptions, QString());
    QCOMPARE(rows.at(0).values, QStringLiteral("0.00 0.00"));
    QCOMPARE(rows.at(0).total, 0.0);
    QCOMPARE(rows.at(1).values, QStringLiteral("0.00"));
    QVERIFY(source->defectCodeCache().owners().isEmpty());
}

void TestExpCodesData::openFailures_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("message");
    const QString empty = QString::fromLatin1(kUnitSpecEmptyMessage);
    const QString noData = QString::fromLatin1(kUnitNoDataMessage);
    QTest::newRow("empty") << "" << empty;
    // Options are cut off first, so nothing is left to run and this counts as empty.
    QTest::newRow("only options") << "Transform=2 AuditNum=1" << empty;
    // The query does find two units, but both are left out for want of an owner, so the outcome
    // equals that of no units at all.
    QTest::newRow("units without owner") << "SELECT UnitID, LotID FROM Units WHERE LotID = 3" << noData;
    QTest::newRow("no units") << "SELECT UnitID, LotID FROM Units WHERE LotID = 77" << noData;
    // The record gets the no-data message here too, not the database's own error text.
    QTest::newRow("query fails") << "SELECT Nothing FROM Units" << noData;
}

void TestExpCodesData::openFailures()
{
    QFETCH(QString, specification);
    QFETCH(QString, message);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    // An empty owner is treated like the NULL owner in ownersAndTheirTables.
    QVERIFY(db.insert("Lots", {{"LotID", 3}, {"Owner", ""}}));
    QVERIFY(db.insert("Units", {{"UnitID", 1}, {"LotID", 3}, {"ObservCodes", "10A1"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 2}, {"LotID", 3}, {"ObservCodes", "10A1"}}));

    PXReportDef def;
    def.setConnectionValues(QString(), QByteArray(), kConnection);
    auto *source = new TQBExpCodesDs(&def);
    source->setAllowEmpty(true); // not consulted
    source->setSpecification(specification);
    QVERIFY(!evaluateAndOpen(def, source));
    QVERIFY(!source->isOpened());
    QCOMPARE(def.errorRecord()->errorCode(), -1);
    QCOMPARE(def.errorRecord()->errorMessage(), message);
}

void TestExpCodesData::reportToPdf()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(fillDemoCodes(db));
    QVERIFY(db.insert("Units", {{"UnitID", 41}, {"LotID", 1}, {"ObservCodes", "10A1 20B2"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 42}, {"LotID", 1}, {"ObservCodes", "30C3"}}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("codes.pdf"));
    PXReport report;
    report.setConnectionInfo(QStringLiteral("S1"), QByteArray(), kConnection);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(TestFiles::fixtureText(QStringLiteral("reports/defect_codes.xml")));
    source.setFileName(QStringLiteral("Defect Codes"));
    report.setReportSource(source);
    report.addParameter(QStringLiteral("LotID"), 1);
    report.addParameter(QStringLiteral("TransformID"), 0);
    QVERIFY2(report.runReportToPdf(file), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    QStringList lines;
    // Blank lines are dropped and runs of white space reduced to one blank, so the comparison
    // depends on the text and not on its spacing in the PDF.
    for (const QString &line : PdfReadback::text(file).split(QLatin1Char('\n'))) {
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    }
    // The doubled backslashes make the expected line hold the escape codes as printed characters,
    // not a line break. Unit 41 adds 1.50 and the 5.00 that 20B2 takes from HWA-DET; the total
    // prints as 6.5, without padding zeros.
    QCOMPARE(lines, QStringList({"Defect codes", "41 Scratch.\\u000d\\u000aDent. 1.50 5.00 6.5",
                                 "42 Dead pixel 2.00 2"}));
}

QTEST_MAIN(TestExpCodesData)
#include "tst_expcodesdata.moc"
