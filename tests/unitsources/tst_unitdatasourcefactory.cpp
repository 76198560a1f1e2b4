/*
 * Checks which factory a report definition holds and which class of source each id produces. The
 * installed factory is shared by the whole program, and a definition picks it up when it is made,
 * so the first test makes one definition before the install and one after. The second test creates
 * its own factory and does not depend on what is installed.
 */
#include <QtTest>

#include <memory>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/datasources/pxreportdummydatasourcefactory.h"
#include "unitsources/unitdatasourcefactory.h"

// The engine knows no unit source: definitions get them from the factory the program installs.
class TestUnitDataSourceFactory : public QObject
{
    Q_OBJECT

private slots:
    void definitionsHoldTheInstalledFactory();
    void createsTheSourcesByExactId_data();
    void createsTheSourcesByExactId();
};

void TestUnitDataSourceFactory::definitionsHoldTheInstalledFactory()
{
    PXReportDef before;
    QCOMPARE(before.dataSourceFactory(), PXReportDummyDataSourceFactory::instance());
    // The default factory gives no source even for an id that the unit factory knows.
    QVERIFY(!before.dataSourceFactory()->createDataSource(QStringLiteral("ErasureData"), &before));

    UnitDataSourceFactory::install();
    // Installing twice has to work like installing once, as the definition made next shows.
    UnitDataSourceFactory::install();
    PXReportDef after;
    QVERIFY(dynamic_cast<UnitDataSourceFactory *>(after.dataSourceFactory()));
    QCOMPARE(after.dataSourceFactory(), PXReportDataSourceFactory::installed());
    // A definition keeps the factory it was made with.
    QCOMPARE(before.dataSourceFactory(), PXReportDummyDataSourceFactory::instance());

    // Passing null brings the default factory back, so the shared setting does not leak out of
    // this test.
    PXReportDataSourceFactory::install(nullptr);
    QCOMPARE(PXReportDataSourceFactory::installed(), PXReportDummyDataSourceFactory::instance());
}

void TestUnitDataSourceFactory::createsTheSourcesByExactId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("className"); // empty: no source

    QTest::newRow("ErasureData") << "ErasureData" << "TQBErsDataDs";
    QTest::newRow("ExpCodesData") << "ExpCodesData" << "TQBExpCodesDs";
    QTest::newRow("TestData") << "TestData" << "TQBTstDataDs";
    QTest::newRow("WDErasureData") << "WDErasureData" << "TQCErsDatadDs";
    QTest::newRow("ErasureDataNew") << "ErasureDataNew" << "RZWipeDataDs";
    QTest::newRow("TestDataNew") << "TestDataNew" << "RZTestDataDs";
    // Ids are compared with their letter case.
    QTest::newRow("other letter case") << "erasureData" << "";
    QTest::newRow("unknown") << "Rows" << "";
}

void TestUnitDataSourceFactory::createsTheSourcesByExactId()
{
    QFETCH(QString, id);
    QFETCH(QString, className);
    PXReportDef def;
    UnitDataSourceFactory factory;
    // The source is also a child of def. It is declared after def and so destroyed first, which
    // takes it off def's child list and avoids a second delete.
    std::unique_ptr<PXReportDataSource> source(factory.createDataSource(id, &def));
    if (className.isEmpty()) {
        QVERIFY(!source);
        return;
    }
    QVERIFY(source);
    // className() gives the base's name for a class without Q_OBJECT, so this also checks that
    // each source declares it.
    QCOMPARE(QString::fromLatin1(source->metaObject()->className()), className);
    // Each is a data source of its own class directly below the engine's base.
    QCOMPARE(source->metaObject()->superClass(), &PXReportDataSource::staticMetaObject);
    QCOMPARE(source->parent(), &def);
    QCOMPARE(source->dataSourceType(), int(PXReportDataSource::CustomType));
}

QTEST_GUILESS_MAIN(TestUnitDataSourceFactory)
#include "tst_unitdatasourcefactory.moc"
