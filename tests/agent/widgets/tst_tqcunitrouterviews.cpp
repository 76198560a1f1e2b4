// The unit router with session views, against the real MariaDB, keyring and the test Quarrix server on loopback:
// the units the journal held at the start printed through their view before new ones.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/widgets/tqcsessionview.h"

#include "tests/support/routerrig.h"
#include "tests/support/testservices.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kRecordKey("record key of the router test");

} // namespace

class TstTqcUnitRouterViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unitsOfTheJournalComeBeforeNewOnes();

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_out;
    std::unique_ptr<AgentRig> m_rig;
    int m_connections = 0;
};

void TstTqcUnitRouterViews::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_settings.isValid() && m_out.isValid());
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QString error;
    m_rig = routerTestRig(m_settings.path(), &error);
    QVERIFY2(m_rig, qPrintable(error));
    m_rig->writeDatabaseSettings();
}

void TstTqcUnitRouterViews::cleanupTestCase()
{
    m_rig.reset();
}

// At the start the journal holds a unit: a unit imported meanwhile waits until the accept answer has brought the
// server id and the record key and the journal's unit has gone to its session; the status line says what is
// printed again until it has ended.
void TstTqcUnitRouterViews::unitsOfTheJournalComeBeforeNewOnes()
{
    const TqxSessionConf conf = routerPdfSession(QStringLiteral("Session A"), m_out.path());
    JournalRouter<TqcSessionView> linked(m_settings.filePath(QStringLiteral("journal-resume/unitjournal.db")), {conf},
                                         *m_rig);
    QVERIFY(linked.opened);
    TqcUnitJournal &journal = linked.journal;
    TqcUnitRouter &router = linked.router;
    const TqxAuditData held(QStringLiteral("SRV-R"), QString(), QStringLiteral("HW-7301"), QStringLiteral("ann"),
                            QString(), 71, 7301, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
    QCOMPARE(journal.recordUnit(held, {conf}), TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(held, conf.sName, TqcUnitJournal::Accepted));

    router.setTickIntervals(1000, 20);
    QSignalSpy status(&router, &TqcUnitRouter::statusChanged);
    QStringList events;
    SessionStandIn standIn(QStringLiteral("new"), events);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &standIn, &SessionStandIn::OnReceiveDataPacket);
    QObject listening;
    connect(TqcPrintJobs::instance(), &TqcPrintJobs::printStarted, &listening,
            [&](QObject *, const TqcPrintRequest &request) {
                events << QStringLiteral("print %1%2").arg(request.pUnit.nUnitID).arg(request.bResumed ? " again" : "");
            });
    QVERIFY(router.connectDatabase(true));
    router.start();
    router.OnAddUnits({TqxAuditData(QString(), QString(), QString(), QStringLiteral("ann"), QString(), 71, 7302, 1, 0,
                                    0, 0, TqxAuditData::FromManualFile)});
    QTRY_COMPARE_WITH_TIMEOUT(router.heldUnits(), 1, 20000);
    QCOMPARE(events, QStringList());

    QVERIFY(m_rig->accept(++m_connections, QStringLiteral("SRV-R"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"print 7301 again", "new 7302"}), 20000);
    QCOMPARE(router.heldUnits(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().first().toString() == "SERVER ID: SRV-R", 30000);
    QStringList texts;
    for (const QList<QVariant> &text : qAsConst(status))
        texts << text.first().toString();
    texts.removeDuplicates();
    QCOMPARE(texts, (QStringList{"SERVER ID: SRV-R", "Resuming 1 unit(s) from the journal"}));
    // Its end is in the session's table; the unit has left the journal, the imported one is in it.
    auto *table = linked.views.front()->findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("ERROR (resumed)"));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal.unitCount(), 1);
    QCOMPARE(journal.pendingUnits().first().data.nUnitID, 7302u);
}

QTEST_MAIN(TstTqcUnitRouterViews)
#include "tst_tqcunitrouterviews.moc"
