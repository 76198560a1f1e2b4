/*
 * Checks what report code may expect of a data source, first on the base class and then on the
 * sources that feed unit data. TableSource supplies moves and cell access over fixed rows, so the
 * names, keywords, defaults, keys and update signal seen through it come from PXReportDataSource.
 * The unit sources are built on a PXReportDef and take their connection values from it at
 * construction, so a test sets those values before it creates a source or loads a definition. The
 * unit sources are never opened here.
 */
#include <QtTest>

#include <memory>

#include "engine/datasources/pxreportdatafieldinfo.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "unitsources/rztestdatads.h"
#include "unitsources/rzwipedatads.h"
#include "unitsources/tqbersdatads.h"
#include "unitsources/tqbexpcodesds.h"
#include "unitsources/tqbtstdatads.h"
#include "unitsources/tqcersdataddds.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

// The smallest source the contract allows: a fixed table of rows, the base answering the rest.
class TableSource : public PXReportDataSource
{
public:
    TableSource(int columns, QList<QVariantList> rows) : m_columns(columns), m_rows(std::move(rows)) {}

    int columnCount() override { return m_columns; }
    bool open() override { return true; }
    bool close() override { return true; }
    // The moves go through seek(), so an empty table needs no case of its own: first() asks for
    // row 0 of 0, last() for row -1, and both are refused.
    bool first() override { return seek(0); }
    bool last() override { return seek(m_rows.size() - 1); }
    bool next() override { return seek(currentRow() + 1); }
    bool previous() override { return seek(currentRow() - 1); }
    bool hasNext() override { return currentRow() + 1 < m_rows.size(); }
    // Checks the range before storing anything, so a refused move keeps the current row: with two
    // rows, next() on row 1 asks for row 2, gets false and stays on row 1.
    bool seek(int row) override
    {
        if (row < 0 || row >= m_rows.size())
            return false;
        // The row index lives in the base; writing it through this reference makes currentRow()
        // and primaryKeyValue() follow the move.
        currentRowRef() = row;
        return true;
    }
    int size() override { return m_rows.size(); }
    QVariant value(int column, bool *ok, int) override
    {
        // The row is tested too, because a source starts on row 0 even when it has no rows.
        const bool found = currentRow() < m_rows.size() && column >= 0 && column < m_rows.at(currentRow()).size();
        if (ok)
            *ok = found;
        return found ? m_rows.at(currentRow()).at(column) : QVariant();
    }
    QVariant value(const QString &column, bool *ok, int role) override
    {
        // An unknown name becomes column -1, which the overload by index answers with an invalid
        // value and ok set to false.
        return value(columnIndexByName(column), ok, role);
    }
    bool isValid() override { return true; }

private:
    int m_columns;
    QList<QVariantList> m_rows;
};

// A record-reading unit source copies all three connection values when it is constructed, and
// uses "QMG" when the definition names no connection.
template <typename T>
void checkCopiesConnectionValues()
{
    // Shown with each failed check, since the same lines run for several types and a line number
    // would not tell which one failed.
    const char *name = T::staticMetaObject.className();
    PXReportDef def;
    // The key starts with a zero byte, so a copy that treated it as a C string would come out
    // empty and fail below.
    def.setConnectionValues(QStringLiteral("SRV7"), QByteArray::fromHex("00ff10"), QStringLiteral("worker-1"));
    // Not deleted here: the definition is the parent, as checked below, and destroys the source
    // with itself.
    auto *source = new T(&def);
    // A source that asked the definition each time, instead of keeping copies, would now answer
    // "later" in the checks below.
    def.setConnectionValues(QStringLiteral("later"), QByteArray("later"), QStringLiteral("later"));
    QVERIFY2(source->parent() == &def, name);
    QVERIFY2(source->dataSourceType() == PXReportDataSource::CustomType, name);
    QVERIFY2(source->sourceKind() == PXReportDataSource::StaticSource, name);
    QVERIFY2(source->serverID() == QLatin1String("SRV7"), name);
    QVERIFY2(source->dataKey() == QByteArray::fromHex("00ff10"), name);
    QVERIFY2(source->connectionName() == QLatin1String("worker-1"), name);
    QVERIFY2(source->query().isEmpty(), name);

    PXReportDef unnamed;
    QVERIFY2(T(&unnamed).connectionName() == QLatin1String("QMG"), name);
}

} // namespace

class TestDataSourceContract : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the factory is installed when
    // unitSourcesOfferNoRowsBeforeOpen loads a definition and expects a TQBErsDataDs from it.
    void initTestCase() { UnitDataSourceFactory::install(); }
    void freshSource();
    void columnsFromTheBase();
    void noColumns_data();
    void noColumns();
    void primaryKeyAndUpdate();
    void fieldInfo();
    void unitSourcesCopyConnectionValues();
    void unitSourcesOfferNoRowsBeforeOpen();
    void expCodesUserFunction_data();
    void expCodesUserFunction();
};

void TestDataSourceContract::freshSource()
{
    TableSource source(0, {});
    QCOMPARE(source.dataSourceType(), int(PXReportDataSource::CustomType));
    QCOMPARE(source.sourceKind(), int(PXReportDataSource::StaticSource));
    QVERIFY(source.isEnabled());
    QVERIFY(source.allowEmpty());
    QVERIFY(!source.isOpened());
    QVERIFY(source.isAvailable());
    QCOMPARE(source.encoding(), QStringLiteral("UTF-8"));
    QCOMPARE(source.currentRow(), 0);
    QVERIFY(!source.bofFlag() && !source.eofFlag());
    QVERIFY(!source.errorRecord());
    // The answer is -1 although size() of this table is 0, so the two must not be taken for the
    // same thing.
    QCOMPARE(source.rowCount(), -1);
    QVERIFY(source.fieldInfoList().empty());
    QVERIFY(!source.hasParameters());
    QVERIFY(!source.userFunction(QStringLiteral("x"), QStringLiteral("f")).isValid());
    QVERIFY(source.read(nullptr));
    QVERIFY(source.rowTitle(0).isEmpty());
}

void TestDataSourceContract::columnsFromTheBase()
{
    TableSource source(3, {});
    source.setId(QStringLiteral("ds"));
    QCOMPARE(source.columnNames(), QStringList({"col0", "col1", "col2"}));
    // Each column is offered by its bare name and again with the source id in front, so the id has
    // to be set first.
    QCOMPARE(source.keywords(), QStringList({"col0", "col1", "col2", "ds.col0", "ds.col1", "ds.col2"}));
    QCOMPARE(source.columnTitle(1), QStringLiteral("col1"));
    QCOMPARE(source.columnToolTip(2), QStringLiteral("col2"));
    QVERIFY(source.hasColumn(QStringLiteral("col2")));
    QVERIFY(!source.hasColumn(QStringLiteral("COL2")));
    QVERIFY(source.hasColumn(2));
    QVERIFY(!source.hasColumn(3));
    QVERIFY(!source.hasColumn(-1));
    QCOMPARE(source.columnIndexByName(QStringLiteral("col1")), 1);
    QCOMPARE(source.columnIndexByName(QStringLiteral("col9")), -1);
}

void TestDataSourceContract::noColumns_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("none") << 0;
    QTest::newRow("unknown") << -1;
}

// A count of -1 has to behave like 0: no names, no keywords and no column 0.
void TestDataSourceContract::noColumns()
{
    QFETCH(int, columns);
    TableSource source(columns, {});
    QVERIFY(source.columnNames().isEmpty());
    QVERIFY(source.keywords().isEmpty());
    QVERIFY(!source.hasColumn(QStringLiteral("col0")));
    QVERIFY(!source.hasColumn(0));
    QCOMPARE(source.columnIndexByName(QStringLiteral("col0")), -1);
}

void TestDataSourceContract::primaryKeyAndUpdate()
{
    // Column 0 is the key until another is set: on row 1 the number 8 comes back as the text "8",
    // and after setPrimaryKeyColumn(1) the key is "b".
    TableSource source(2, {{7, QStringLiteral("a")}, {8, QStringLiteral("b")}});
    source.setId(QStringLiteral("lots"));
    QVERIFY(source.seek(1));
    QCOMPARE(source.primaryKeyValue(), QStringLiteral("8"));
    source.setPrimaryKeyColumn(1);
    QCOMPARE(source.primaryKeyValue(), QStringLiteral("b"));

    source.setForeignKeyValue(QStringLiteral("42"));
    QSignalSpy spy(&source, &PXReportDataSource::updateRequestFKey);
    QVERIFY(source.update());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), QStringLiteral("lots"));
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("42"));
}

void TestDataSourceContract::fieldInfo()
{
    const PXReportDataFieldInfo info(QStringLiteral("UnitID"), QStringLiteral("The unit"));
    const PXReportDataFieldInfo copy = info;
    QCOMPARE(copy.name(), QStringLiteral("UnitID"));
    QCOMPARE(copy.description(), QStringLiteral("The unit"));
    QVERIFY(copy.extra().isEmpty());
}

void TestDataSourceContract::unitSourcesCopyConnectionValues()
{
    // A failed check returns from the helper only, so the types after it are still tested.
    checkCopiesConnectionValues<TQBErsDataDs>();
    checkCopiesConnectionValues<TQBTstDataDs>();
    checkCopiesConnectionValues<TQCErsDatadDs>();
    checkCopiesConnectionValues<RZWipeDataDs>();
    checkCopiesConnectionValues<RZTestDataDs>();

    // The defect-code source reads no stored records: only the connection name.
    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV7"), QByteArray("key"), QStringLiteral("worker-1"));
    TQBExpCodesDs codes(&def);
    QCOMPARE(codes.dataSourceType(), int(PXReportDataSource::CustomType));
    QCOMPARE(codes.connectionName(), QStringLiteral("worker-1"));
    QVERIFY(codes.query().isEmpty());
    PXReportDef unnamed;
    QCOMPARE(TQBExpCodesDs(&unnamed).connectionName(), QStringLiteral("QMG"));
}

void TestDataSourceContract::unitSourcesOfferNoRowsBeforeOpen()
{
    // Read through a definition: the values set before reading reach the source; the element's
    // trimmed text is its specification.
    PXReportDef def;
    // Set before load(), because the source copies the values when it is created during loading.
    // The empty connection name ends up as QMG, as for a definition that names none.
    def.setConnectionValues(QStringLiteral("SRV1"), QByteArray("k"), QString());
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QStringLiteral("<PXReport version=\"2.0\"><datasources>"
                                          "<datasource id=\"ErasureData\" type=\"custom\">\n SELECT 1 \n</datasource>"
                                          "</datasources></PXReport>"));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    QVERIFY(source.load(&reader));
    auto *erasure = qobject_cast<TQBErsDataDs *>(def.dataSource(QStringLiteral("ErasureData")));
    QVERIFY(erasure);
    QCOMPARE(erasure->specification(), QStringLiteral("SELECT 1"));
    QCOMPARE(erasure->serverID(), QStringLiteral("SRV1"));
    QCOMPARE(erasure->connectionName(), QStringLiteral("QMG"));
    QCOMPARE(erasure->rowCount(), -1);
    QVERIFY(!erasure->isOpened());
    // A move on an unopened source fails and sets the end flag, so a loop over next() ends at
    // once.
    QVERIFY(!erasure->next());
    QVERIFY(erasure->eofFlag());
    // Starts as true so that a source writing false into it would be noticed; TableSource above
    // does write it.
    bool ok = true;
    QVERIFY(!erasure->value(0, &ok).isValid());
    QVERIFY(ok); // value by index leaves the flag to the caller
}

void TestDataSourceContract::expCodesUserFunction_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariant>("expected");
    // The blank after a full stop gives way to escape text for carriage return and line feed. The
    // doubled backslashes in the literal make that text plain characters, not control characters.
    QTest::newRow("sentences") << QVariant(QStringLiteral("Scratch. Dent. Dead pixel"))
                               << "ExpCodesWithLineBreaks"
                               << QVariant(QStringLiteral("Scratch.\\u000d\\u000aDent.\\u000d\\u000aDead pixel"));
    // A full stop with no blank after it is not a break, so the text comes back unchanged and
    // still valid.
    QTest::newRow("no sentence break") << QVariant(QStringLiteral("A.B")) << "ExpCodesWithLineBreaks"
                                       << QVariant(QStringLiteral("A.B"));
    // The function name must match in letter case; otherwise the answer is invalid, as for an
    // unknown function.
    QTest::newRow("other letter case") << QVariant(QStringLiteral("A. B")) << "expcodeswithlinebreaks" << QVariant();
    QTest::newRow("other function") << QVariant(QStringLiteral("A. B")) << "Upper" << QVariant();
    QTest::newRow("number value") << QVariant(12.5) << "ExpCodesWithLineBreaks" << QVariant();
}

void TestDataSourceContract::expCodesUserFunction()
{
    QFETCH(QVariant, value);
    QFETCH(QString, function);
    QFETCH(QVariant, expected);
    PXReportDef def;
    TQBExpCodesDs source(&def);
    const QVariant result = source.userFunction(value, function);
    QCOMPARE(result.isValid(), expected.isValid());
    QCOMPARE(result, expected);
    // The "sentences" row must show four backslashes, two for each of its two breaks; real control
    // characters in their place would give none.
    if (expected.isValid())
        QCOMPARE(result.toString().count(QLatin1Char('\\')), expected.toString().count(QLatin1Char('\\')));
}

QTEST_MAIN(TestDataSourceContract)
#include "tst_datasourcecontract.moc"
