// A unit source that opens without rows (the unit has no erased or tested device, and the definition allows an
// empty source) gives its detail nothing to print: no blank row on the certificate. With rows it prints them.
#include <QtTest>

#include <QTemporaryDir>

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"
#include "tests/support/unitsourcerig.h"
#include "unitsources/unitdatasourcefactory.h"

namespace {

const QByteArray Key("record key");
const QString Conn = QStringLiteral("empty-sources");

// A report over the unit source of that id: a header, one line per row of the source (a label and the
// device index), and a footer that says whether the source holds rows.
QString reportOver(const QString &sourceId, const QString &indexColumn)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?><PXReport version=\"2.0\" name=\"Empty\" type=\"report\"><options>"
               "<pagesize>A4</pagesize><topmargin>15</topmargin><bottommargin>15</bottommargin>"
               "<leftmargin>15</leftmargin><rightmargin>15</rightmargin></options><datasources>"
               "<datasource id=\"%1\" type=\"custom\">SELECT UnitID, LotID FROM Units WHERE UnitID = $P{UnitID}</datasource>"
               "</datasources>"
               "<reportheader id=\"RH\" height=\"10\"><label id=\"title\" posX=\"0\" posY=\"0\" width=\"100\" height=\"8\">"
               "Devices of the unit</label></reportheader>"
               "<details><detail id=\"dt\" height=\"8\" datasource=\"%1\"><items>"
               "<label id=\"row\" posX=\"0\" posY=\"0\" width=\"30\" height=\"6\">Device row</label>"
               "<field id=\"index\" posX=\"40\" posY=\"0\" width=\"20\" height=\"6\">%1.%2</field>"
               "</items></detail></details>"
               "<reportfooter id=\"RF\" height=\"10\"><field id=\"empty\" posX=\"0\" posY=\"0\" width=\"100\" height=\"8\""
               " ftype=\"tpl\">Empty source: $D{%1.isEmpty()}</field></reportfooter></PXReport>")
        .arg(sourceId, indexColumn);
}

} // namespace

class TestEmptyUnitSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptySourcePrintsNoRow_data();
    void emptySourcePrintsNoRow();
    void sourceWithRowsPrintsThem();

private:
    QTemporaryDir m_dir;
};

void TestEmptyUnitSources::initTestCase()
{
    UnitDataSourceFactory::install();
    QVERIFY(m_dir.isValid());
}

// The unit sources that honour an allowed empty result.
void TestEmptyUnitSources::emptySourcePrintsNoRow_data()
{
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QString>("indexColumn");
    QTest::addColumn<bool>("unreadDevice"); // the unit has a device whose record gives no row
    QTest::newRow("ErasureData, no erased device") << "ErasureData" << "ecStorIndex" << false;
    QTest::newRow("ErasureDataNew, no erased device") << "ErasureDataNew" << "kwrGUnitID" << false;
    // A unit without device rows has a test row of its own; one whose devices hold no test record has none.
    QTest::newRow("TestData, no test record") << "TestData" << "edDeviceDidx" << true;
}

void TestEmptyUnitSources::emptySourcePrintsNoRow()
{
    QFETCH(QString, sourceId);
    QFETCH(QString, indexColumn);
    QFETCH(bool, unreadDevice);
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 701}, {"LotID", 12}}));
    if (unreadDevice)
        QVERIFY(UnitRecordWriter::insertDevice(db, 701, 0, 6, "", {{"Tested", 2}, {"Category", "Camera"}}));
    QVERIFY(db.connection(Conn).isOpen());

    const QString file = m_dir.filePath(sourceId + QStringLiteral("-empty.pdf"));
    const UnitReportRun run = runUnitReport(reportOver(sourceId, indexColumn), Conn, Key, 701, file);
    QVERIFY2(run.ok, qPrintable(run.error));
    QCOMPARE(run.lines.join(QLatin1Char('|')), QStringLiteral("Devices of the unit|Empty source: true"));
}

void TestEmptyUnitSources::sourceWithRowsPrintsThem()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.insert("Units", {{"UnitID", 702}, {"LotID", 12}}));
    for (int device = 0; device < 2; ++device) {
        ErasureRecordFields fields;
        fields.status = 3;
        fields.serial = QStringLiteral("DSK-%1").arg(device);
        QVERIFY(UnitRecordWriter::insertDevice(
            db, 702, device, 5, UnitRecordWriter::storedRecordHex(UnitRecordWriter::erasureRecord(fields), Key),
            {{"Erased", 3}}));
    }
    QVERIFY(db.connection(Conn).isOpen());

    const QString file = m_dir.filePath(QStringLiteral("rows.pdf"));
    const UnitReportRun run = runUnitReport(reportOver(QStringLiteral("ErasureData"), QStringLiteral("ecStorIndex")),
                                            Conn, Key, 702, file);
    QVERIFY2(run.ok, qPrintable(run.error));
    QCOMPARE(run.lines.join(QLatin1Char('|')),
             QStringLiteral("Devices of the unit|Device row 0|Device row 1|Empty source: false"));
}

QTEST_MAIN(TestEmptyUnitSources)
#include "tst_emptyunitsources.moc"
