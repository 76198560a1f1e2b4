// The unit router with session views, against the real MariaDB, keyring and the test Quarrix server on loopback:
// the units the journal held at the start printed through their view before new ones.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcoperator.h"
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

// The operator: keeps what the router told.
class OperatorStandIn : public TqcOperator
{
public:
    explicit OperatorStandIn(QStringList &told) : m_told(told) {}
    void tell(Severity, const QString &, const QString &text) override { m_told << text; }
    bool ask(const QString &, const QString &) override { return false; }

private:
    QStringList &m_told;
};

TqxAuditData handFed(quint32 unitId, const QString &user = QStringLiteral("ann"), const QString &target = QString())
{
    return TqxAuditData(QString(), target, QString(), user, QString(), 71, unitId, 1, 0, 0, 0,
                        TqxAuditData::FromManualFile);
}

} // namespace

class TstTqcUnitRouterViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unitsOfTheJournalComeBeforeNewOnes();
    void handFedUnitNoSessionTakesIsTold_data();
    void handFedUnitNoSessionTakesIsTold();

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
    QVERIFY(AgentRig::openDatabase(router));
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

void TstTqcUnitRouterViews::handFedUnitNoSessionTakesIsTold_data()
{
    QTest::addColumn<QList<TqxSessionConf>>("sessions");
    QTest::addColumn<TqxAuditData>("unit");
    QTest::addColumn<QString>("told");   // empty: a session takes it, and nothing is told
    TqxSessionConf anyUnit = routerPdfSession(QStringLiteral("Session A"), m_out.path());
    anyUnit.sSQLQuery = QStringLiteral("1 = 1");   // any unit the database holds
    TqxSessionConf removedDisks = routerPdfSession(QStringLiteral("Session B"), m_out.path());
    removedDisks.bPrintForRemoved = true;
    TqxSessionConf bobs = routerPdfSession(QStringLiteral("Session A"), m_out.path());
    bobs.sUser = QStringLiteral("bob");
    const TqxSessionConf all = routerPdfSession(QStringLiteral("Session B"), m_out.path());
    const QString head = QStringLiteral("Unit %1 from the units file (user ann, lot id 71, audit 1) was printed by no "
                                        "session: ");
    QTest::newRow("not in the database")
        << QList<TqxSessionConf>{anyUnit, removedDisks} << handFed(7499)
        << head.arg(7499) + QStringLiteral("the database holds no unit 7499.");
    QTest::newRow("every filter turns it down")
        << QList<TqxSessionConf>{bobs, removedDisks} << handFed(7401)
        << head.arg(7401) + QStringLiteral("the filters of every open session turn it down.");
    QTest::newRow("for a session that turns it down")
        << QList<TqxSessionConf>{bobs, all} << handFed(7401, QStringLiteral("ann"), QStringLiteral("Session A"))
        << head.arg(7401) + QStringLiteral("the filters of every open session turn it down.");
    QTest::newRow("no session open")
        << QList<TqxSessionConf>{} << handFed(7401) << head.arg(7401) + QStringLiteral("no session is open.");
    QTest::newRow("one session takes it") << QList<TqxSessionConf>{bobs, all} << handFed(7401) << QString();
}

// A unit fed by hand that no session takes leaves no row in any session: the operator is told, in the status line,
// the log view and a box, and why.
void TstTqcUnitRouterViews::handFedUnitNoSessionTakesIsTold()
{
    QFETCH(QList<TqxSessionConf>, sessions);
    QFETCH(TqxAuditData, unit);
    QFETCH(QString, told);
    QVERIFY(m_rig->db().exec(QStringLiteral("INSERT IGNORE INTO Lots (LotID, Number) VALUES (71, 'L-71')")));
    QVERIFY(m_rig->db().exec(QStringLiteral("INSERT IGNORE INTO Units (UnitID, LotID, User) VALUES (7401, 71, 'ann')")));
    JournalRouter<TqcSessionView> linked(
        m_settings.filePath(QStringLiteral("journal-%1/unitjournal.db").arg(QTest::currentDataTag())), sessions,
        *m_rig);
    QVERIFY(linked.opened);
    TqcUnitRouter &router = linked.router;
    QStringList boxes;
    router.setOperator(std::make_unique<OperatorStandIn>(boxes));
    router.setTickIntervals(1000, 20);
    int decisions = 0;
    for (const std::unique_ptr<TqcSessionView> &view : linked.views) {
        connect(&router, &TqcUnitRouter::OnReceivedDataPacket, view.get(), &TqcSessionView::OnReceiveDataPacket);
        connect(view.get(), &TqcSessionView::unitDecided, &router, &TqcUnitRouter::OnSessionDecided);
        connect(view.get(), &TqcSessionView::unitDecided, this, [&decisions] { ++decisions; });
    }
    QSignalSpy status(&router, &TqcUnitRouter::statusNote);
    QSignalSpy notes(&router, &TqcUnitRouter::operatorNote);
    QVERIFY(AgentRig::openDatabase(router));
    router.start();

    router.OnAddUnits({unit});
    QTRY_COMPARE_WITH_TIMEOUT(decisions, sessions.size(), 30000);
    // Then a unit that no session takes: what is said of it comes after what is said of the first.
    const TqxAuditData sentinel = handFed(7498, QStringLiteral("nobody"), QStringLiteral("Session Z"));
    router.OnAddUnits({sentinel});
    const QString sentinelText = QStringLiteral("Unit 7498 from the units file (user nobody, lot id 71, audit 1) "
                                                "was printed by no session: ");
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty() && boxes.join(QLatin1Char('\n')).contains(sentinelText), 30000);
    QStringList expected;
    if (!told.isEmpty())
        expected << told;
    QStringList seen = boxes.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    seen.removeLast();   // the sentinel's
    QCOMPARE(seen, expected);
    QStringList noted;
    for (const QList<QVariant> &note : qAsConst(notes))
        noted << note.first().toString();
    noted.removeLast();
    QCOMPARE(noted, expected);
    QVERIFY(!status.isEmpty());
    QVERIFY(status.last().first().toString().startsWith(sentinelText));
    // And no session lists it, but one that took it.
    int rows = 0;
    for (const std::unique_ptr<TqcSessionView> &view : linked.views)
        rows += view->acceptedUnits().size();
    QCOMPARE(rows, told.isEmpty() ? 1 : 0);
}

QTEST_MAIN(TstTqcUnitRouterViews)
#include "tst_tqcunitrouterviews.moc"
