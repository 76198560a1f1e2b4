#include <QtTest>

#include <QThread>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "unitsources/unitdatasourcefactory.h"

// Reading definitions over and over, as a long-running agent does for every unit, must not make
// anything pile up: the definition holds the same objects after every read, and the sanitizer
// build (leak detection on) finds nothing left when the test ends.

namespace {

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool readInto(PXReportDef *def, const QString &xml)
{
    def->clearForRun(false);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    source.setFileName(QStringLiteral("loop.xml"));
    source.setReportDef(def);
    PXReportXMLDefReader reader(def);
    const bool ok = source.load(&reader);
    def->clearForRun(false);
    return ok;
}

} // namespace

class TestReadLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UnitDataSourceFactory::install(); }
    void readsRepeatedly_data();
    void readsRepeatedly();
    void readsOnSeveralThreadsAtOnce();
};

void TestReadLoop::readsRepeatedly_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("ok");
    for (const char *name : {"erasure_certificate.xml", "test_report.xml", "drive_label.xml"}) {
        const QString xml = fixture(QString::fromLatin1(name));
        QTest::newRow(name) << xml << true;
        // Broken halfway: whatever was read before the error must be released as well.
        QTest::newRow(qPrintable(QStringLiteral("%1 truncated").arg(QLatin1String(name)))) << xml.left(xml.size() * 2 / 3)
                                                                                           << false;
    }
    QTest::newRow("bad type after items")
        << "<PXReport version=\"2.0\"><pageheader><field id=\"f\"/><image id=\"i\" resource=\"param\"/></pageheader>"
           "<datasources><datasource id=\"a\" type=\"sql\">x</datasource><datasource id=\"b\" type=\"nope\"/>"
           "</datasources></PXReport>"
        << false;
    QTest::newRow("element inside a unit source")
        << "<PXReport version=\"2.0\"><datasources><datasource id=\"TestData\" type=\"custom\">x<y/></datasource>"
           "</datasources><variables><variable id=\"v\"/></variables></PXReport>"
        << false;
}

void TestReadLoop::readsRepeatedly()
{
    QFETCH(QString, xml);
    QFETCH(bool, ok);
    QVERIFY(!xml.isEmpty());

    PXReportDef def;
    def.setConnectionValues(QStringLiteral("SRV"), QByteArray("key"), QStringLiteral("conn"));
    QCOMPARE(readInto(&def, xml), ok);
    const int children = def.children().size();
    const QList<PXReportDataSource *> kept = def.dataSources().values();
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(readInto(&def, xml), ok);
        QCOMPARE(def.children().size(), children);
    }
    // Only the agent's own sources outlive the clearing, and they are the same objects throughout.
    QCOMPARE(def.dataSources().size(), kept.size());
    for (PXReportDataSource *source : kept)
        QCOMPARE(def.dataSources().value(source->id()), source);

    for (int i = 0; i < 50; ++i) {
        PXReportDef fresh;
        QCOMPARE(readInto(&fresh, xml), ok);
    }
}

void TestReadLoop::readsOnSeveralThreadsAtOnce()
{
    // Sessions print on worker threads of their own, each reading its definition while the others
    // read theirs: the sections of all of them come and go at the same time.
    const QString xml = fixture(QStringLiteral("erasure_certificate.xml"));
    QVERIFY(!xml.isEmpty());
    QAtomicInt failures;
    QList<QThread *> workers;
    for (int t = 0; t < 4; ++t) {
        workers << QThread::create([&xml, &failures] {
            PXReportDef def;
            for (int i = 0; i < 1000; ++i) {
                if (!readInto(&def, xml))
                    failures.ref();
            }
        });
    }
    for (QThread *worker : workers)
        worker->start();
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
}

QTEST_MAIN(TestReadLoop)
#include "tst_readloop.moc"
