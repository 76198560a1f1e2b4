// The unit router without a window, against the real MariaDB, keyring and the test Quarrix server on loopback:
// the hello and the accept answer, a unit's road to two sessions, a dropped link with its countdown and the
// reconnection; the saved sessions offered again when the names ran out; the unit journal on the road: each unit
// in it before its acknowledgement, a unit announced again not queued twice, no acknowledgement while the journal
// cannot be written, nor on a link that did not announce the unit. The sessions and the operator are stand-ins of the core's interfaces; the units the journal
// held printed through a session view before new ones are tst_tqcunitrouterviews.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcoperator.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvclient.h"

#include "tests/support/routerrig.h"
#include "tests/support/testservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kRecordKey("record key of the router test");
const QString kCountdown = QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds");

CNSVPacket::UnitPacket unitPacket(const QString &user, quint32 lot, quint32 unit)
{
    return AgentRig::unitPacket(QStringLiteral("SRV-R"), QStringLiteral("WS-21"), user, lot, unit);
}

} // namespace

// An open session as the router sees it: its configuration, and the units of the journal it is handed again.
class OpenSession : public TqcSession
{
public:
    explicit OpenSession(const TqxSessionConf &conf) : m_conf(conf) {}

    TqxSessionConf sessionConf() const override { return m_conf; }
    void resumeUnit(const TqxAuditData &unit, const QString &journalSession, bool filtersFirst) override
    {
        resumed << QStringLiteral("%1 %2%3").arg(journalSession).arg(unit.nUnitID).arg(filtersFirst ? " filtered" : "");
    }
    void takeFormat(const QString &reportDef, int transformId) override
    {
        m_conf.sReportDef = reportDef;
        m_conf.nTransformID = transformId;
    }

    QStringList resumed;

private:
    TqxSessionConf m_conf;
};

// The operator: keeps what the router asked and told, and gives the answer set.
class OperatorStandIn : public TqcOperator
{
public:
    void tell(Severity, const QString &, const QString &text) override { told << text; }
    bool ask(const QString &, const QString &question) override
    {
        asked << question;
        return answer;
    }

    bool answer = false;
    QStringList asked;
    QStringList told;
};

class TstTqcUnitRouter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void unitsTakeTheirRoadWithoutAWindow();
    void restoreIsOfferedAgainWhenTheNamesRanOut();
    void journalHoldsEachUnitBeforeItsAcknowledgement();
    void journalThatCannotBeWrittenHoldsTheAcknowledgements();
    void unitOfALinkThatWentIsLeftForTheNextAnnouncement();

private:
    // A PDF session into the test's folder, with a definition (not one that prints anything).
    TqxSessionConf pdfSession(const QString &name) const;
    // Starts the router and has its next connection accepted by "SRV-R".
    bool startAccepted(TqcUnitRouter &router, TqcGlobal &global);
    QTemporaryDir m_settings;
    QTemporaryDir m_out;
    std::unique_ptr<AgentRig> m_rig;
    int m_connections = 0;
};

void TstTqcUnitRouter::initTestCase()
{
    QVERIFY(m_settings.isValid() && m_out.isValid());
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QString error;
    m_rig = routerTestRig(m_settings.path(), &error);
    QVERIFY2(m_rig, qPrintable(error));
}

void TstTqcUnitRouter::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_rig->writeDatabaseSettings();
    m_rig->server().clearReceived();
    m_connections = m_rig->server().connectionCount();
}

void TstTqcUnitRouter::cleanupTestCase()
{
    m_rig.reset();
}

// Hello and accept answer; a PRNCL unit acknowledged and handed to both sessions in the order they were connected,
// a test packet acknowledged and handed to none; the link dropped: 15 seconds counted down on the status line, then
// the database and the link again, and the new accept answer's values.
void TstTqcUnitRouter::unitsTakeTheirRoadWithoutAWindow()
{
    TqcGlobal global;
    SessionNames names;
    TqcUnitRouter router(&global, &names, false);
    m_rig->attach(global, router);
    QSignalSpy status(&router, &TqcUnitRouter::statusChanged);
    QSignalSpy taken(&router, &TqcUnitRouter::OnDataForDebug);
    const auto lastStatus = [&] { return status.isEmpty() ? QString() : status.last().first().toString(); };
    QStringList road;
    SessionStandIn first(QStringLiteral("Session A"), road);
    SessionStandIn second(QStringLiteral("Session B"), road);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &first, &SessionStandIn::OnReceiveDataPacket);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &second, &SessionStandIn::OnReceiveDataPacket);

    QVERIFY(AgentRig::openDatabase(router, true));
    router.start();
    QVERIFY(m_rig->accept(++m_connections, QStringLiteral("SRV-R"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QStringLiteral("SERVER ID: SRV-R"), 20000);
    QCOMPARE(global.serverAccept().serverId(), QStringLiteral("SRV-R"));
    QCOMPARE(global.serverAccept().recordKey(), kRecordKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->server().receivedPackets().isEmpty(), 10000);
    TestQuarrixServer::Hello hello;
    QVERIFY(TestQuarrixServer::parseHello(m_rig->server().receivedPackets().first(), hello));
    QCOMPARE(hello.nClientType, 7u);
    QCOMPARE(hello.sStamp.size(), 17);

    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("test"), 0, 0)));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
    QTRY_COMPARE_WITH_TIMEOUT(road, (QStringList{"Session A 7101", "Session B 7101"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->server().acknowledgedUnitIds(), (QList<quint32>{0, 7101}), 20000);
    QCOMPARE(m_rig->server().receivedAcknowledgements().last().sTarget, QStringLiteral("WS-21"));
    QCOMPARE(taken.size(), 2);

    // The test ticks the countdown itself.
    router.setTickIntervals(3600 * 1000, 1000);
    const int before = m_rig->server().connectionCount();
    m_rig->server().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), kCountdown.arg(15), 20000);
    QVERIFY(router.isReconnecting());
    for (uint left = 14; left >= 1; --left) {
        router.OnRcnTimeout();
        QCOMPARE(router.countdown(), left);
        QCOMPARE(lastStatus(), kCountdown.arg(left));
    }
    router.OnRcnTimeout();
    QVERIFY(!router.isReconnecting());
    QVERIFY(m_rig->accept(before + 1, QStringLiteral("SRV-R2"), "second key"));
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QStringLiteral("SERVER ID: SRV-R2"), 20000);
    QCOMPARE(global.serverAccept().serverId(), QStringLiteral("SRV-R2"));
    QCOMPARE(global.serverAccept().recordKey(), QByteArray("second key"));

    // The new link carries units on the same road.
    road.clear();
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7102)));
    QTRY_COMPARE_WITH_TIMEOUT(road, (QStringList{"Session A 7102", "Session B 7102"}), 20000);
}

// Two saved sessions and one free name: one comes back, and the next accept answer offers the restore again (the
// whole of it, as the first did), until one offer finds names for all.
void TstTqcUnitRouter::restoreIsOfferedAgainWhenTheNamesRanOut()
{
    TqxSessionConf saved;
    saved.bIsPrinter = true;
    saved.sPrinter = QStringLiteral("PelorinTest");
    QList<TqxSessionConf> sessions;
    for (const QString &layout : {QStringLiteral("Label"), QStringLiteral("Certificate")}) {
        saved.sName = QStringLiteral("Session ") + layout;
        saved.sLayout = layout;
        sessions << saved;
    }
    {
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        TqxSessionStore::save(settings, sessions);
    }
    TqcGlobal global;
    SessionNames names;
    names.capacity = 1;
    TqcUnitRouter router(&global, &names, false);
    QStringList created;
    connect(&router, &TqcUnitRouter::OnCreateNewSession, this, [&](const TqxSessionConf &conf) {
        names.open << conf.sName;
        created << conf.sName + QLatin1Char(' ') + conf.sLayout;
    });
    auto *op = new OperatorStandIn;
    op->answer = true;
    router.setOperator(std::unique_ptr<TqcOperator>(op));
    const QString question = QStringLiteral("There are saved sessions. Do you want to restore them?");

    router.OnRestoreSessions();
    QCOMPARE(op->asked, QStringList{question});
    QCOMPARE(created, QStringList{"Session A Certificate"});
    // Still no free name: asked again, nothing more.
    router.OnRestoreSessions();
    QCOMPARE(op->asked.size(), 2);
    QCOMPARE(created.size(), 1);
    names.capacity = 3;
    router.OnRestoreSessions();
    QCOMPARE(op->asked.size(), 3);
    // Only what had not come back yet: the certificate session is open already.
    QCOMPARE(created, (QStringList{"Session A Certificate", "Session B Label"}));
    // All came back: not offered again in this run.
    router.OnRestoreSessions();
    QCOMPARE(op->asked.size(), 3);
    QCOMPARE(created.size(), 2);
}

TqxSessionConf TstTqcUnitRouter::pdfSession(const QString &name) const
{
    return routerPdfSession(name, m_out.path());
}

bool TstTqcUnitRouter::startAccepted(TqcUnitRouter &router, TqcGlobal &global)
{
    if (!AgentRig::openDatabase(router))
        return false;
    router.start();
    return m_rig->accept(++m_connections, QStringLiteral("SRV-R"), kRecordKey)
           && QTest::qWaitFor([&] { return global.serverAccept().serverId() == QLatin1String("SRV-R"); }, 20000);
}

// Every unit that is to be printed is in the journal, with the sessions open then, when the server learns it was
// taken; one announced again while it is there is acknowledged again and not queued twice; a test packet and a
// PRMDM unit the database does not know are acknowledged and never journaled.
void TstTqcUnitRouter::journalHoldsEachUnitBeforeItsAcknowledgement()
{
    JournalRouter<OpenSession> linked(m_settings.filePath(QStringLiteral("journal-held/unitjournal.db")),
                      {pdfSession(QStringLiteral("Session A")), pdfSession(QStringLiteral("Session B"))}, *m_rig);
    QVERIFY(linked.opened);
    TqcUnitJournal &journal = linked.journal;
    TqcGlobal &global = linked.global;
    TqcUnitRouter &router = linked.router;
    QStringList road;
    SessionStandIn standIn(QStringLiteral("Session A"), road);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &standIn, &SessionStandIn::OnReceiveDataPacket);
    // What the journal holds at the moment each acknowledgement reaches the server.
    QStringList atAcknowledgement;
    QObject listening;
    connect(&m_rig->server(), &TestQuarrixServer::payloadReceived, &listening, [&] {
        const QList<quint32> acked = m_rig->server().acknowledgedUnitIds();
        if (acked.size() <= atAcknowledgement.size())
            return;
        QStringList held;
        for (const TqcUnitJournal::Unit &unit : journal.pendingUnits()) {
            QStringList sessions;
            for (const TqcUnitJournal::SessionPart &part : unit.sessions)
                sessions << part.conf.sName;
            held << QStringLiteral("%1: %2").arg(unit.data.nUnitID).arg(sessions.join(QLatin1String(", ")));
        }
        atAcknowledgement << QStringLiteral("%1 [%2]").arg(acked.last()).arg(held.join(QLatin1String("; ")));
    });

    QVERIFY(AgentRig::openDatabase(router, true));
    router.start();
    QVERIFY(m_rig->accept(++m_connections, QStringLiteral("SRV-R"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(global.serverAccept().serverId(), QStringLiteral("SRV-R"), 20000);
    // One at a time: each acknowledgement is seen before the next unit comes.
    const auto announced = [&](int acknowledged) {
        return QTest::qWaitFor([&] { return atAcknowledgement.size() == acknowledged; }, 20000);
    };
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
    QVERIFY(announced(1));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
    QVERIFY(announced(2));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("test"), 0, 0)));
    QVERIFY(announced(3));
    CNSVPacket::MdmPacket unknown;
    unknown.sServerId = QStringLiteral("SRV-R");
    unknown.nUnitId = 7999;
    unknown.nFlag = 1;
    QVERIFY(m_rig->server().sendMdmPacket(unknown));
    QVERIFY(announced(4));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("bob"), 71, 7102)));
    QVERIFY(announced(5));
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), (QList<quint32>{7101, 7101, 0, 7999, 7102}));
    QTRY_COMPARE_WITH_TIMEOUT(atAcknowledgement.size(), 5, 20000);
    const QString first = QStringLiteral("7101: Session A, Session B");
    QCOMPARE(atAcknowledgement, (QStringList{"7101 [" + first + "]", "7101 [" + first + "]", "0 [" + first + "]",
                                             "7999 [" + first + "]",
                                             "7102 [" + first + "; 7102: Session A, Session B]"}));
    QTRY_COMPARE_WITH_TIMEOUT(road, (QStringList{"Session A 7101", "Session A 7102"}), 20000);
    QTest::qWait(100);
    QCOMPARE(road.size(), 2);
}

// A journal that cannot take a unit (here: another holds its lock) gets no unit acknowledged: the units wait for it,
// the operator is told once (status line, log view), and once the journal takes them they are acknowledged in
// order and handed on.
void TstTqcUnitRouter::journalThatCannotBeWrittenHoldsTheAcknowledgements()
{
    const QString path = m_settings.filePath(QStringLiteral("journal-locked/unitjournal.db"));
    JournalRouter<OpenSession> linked(path, {pdfSession(QStringLiteral("Session A"))}, *m_rig);
    QVERIFY(linked.opened);
    TqcUnitJournal &journal = linked.journal;
    TqcGlobal &global = linked.global;
    TqcUnitRouter &router = linked.router;
    QSignalSpy status(&router, &TqcUnitRouter::statusChanged);
    QSignalSpy notes(&router, &TqcUnitRouter::operatorNote);
    QStringList road;
    SessionStandIn standIn(QStringLiteral("Session A"), road);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &standIn, &SessionStandIn::OnReceiveDataPacket);
    QVERIFY(startAccepted(router, global));

    JournalLock lock(path);
    QVERIFY(lock.held());
    const QTime before = QTime::currentTime();
    for (quint32 id : {7201u, 7202u})
        QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, id)));
    const QString told = QStringLiteral("The unit journal %1 cannot be written (database is locked): units are not "
                                        "acknowledged until it can, the Quarrix Server keeps them meanwhile.")
                             .arg(QDir::toNativeSeparators(path));
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, 30000);
    QCOMPARE(notes.first().first().toString(), told);
    // The journal has said no: nothing is acknowledged or handed on.
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), QList<quint32>());
    QCOMPARE(road, QStringList());
    QCOMPARE(router.standingNotes(), QStringList{told});
    QVERIFY(!status.isEmpty());
    // The status line tells it after the time it began.
    QVERIFY2(isTimedNote(status.last().first().toString(), QString(), told, before),
             qPrintable(status.last().first().toString()));

    QVERIFY(lock.release());
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->server().acknowledgedUnitIds(), (QList<quint32>{7201, 7202}), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(road, (QStringList{"Session A 7201", "Session A 7202"}), 20000);
    QCOMPARE(journal.unitCount(), 2);
    QCOMPARE(status.last().first().toString(), QStringLiteral("SERVER ID: SRV-R"));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7203)));
    QTRY_COMPARE_WITH_TIMEOUT(road.size(), 3, 20000);
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), (QList<quint32>{7201, 7202, 7203}));
    int shown = 0;
    for (const QList<QVariant> &text : qAsConst(status))
        shown += isTimedNote(text.first().toString(), QString(), told, before) ? 1 : 0;
    QCOMPARE(shown, 1);
    QCOMPARE(notes.size(), 2);
}

// A unit that waits for the journal while its link goes and a new one is accepted is journaled and printed, but
// not acknowledged on the new link, which did not announce it: the server announces it again there, and that
// announcement alone is acknowledged, the unit printed once.
void TstTqcUnitRouter::unitOfALinkThatWentIsLeftForTheNextAnnouncement()
{
    const QString path = m_settings.filePath(QStringLiteral("journal-relinked/unitjournal.db"));
    JournalRouter<OpenSession> linked(path, {pdfSession(QStringLiteral("Session A"))}, *m_rig);
    QVERIFY(linked.opened);
    TqcUnitRouter &router = linked.router;
    QSignalSpy notes(&router, &TqcUnitRouter::operatorNote);
    QSignalSpy taken(&router, &TqcUnitRouter::OnDataForDebug);
    QStringList road;
    SessionStandIn standIn(QStringLiteral("Session A"), road);
    connect(&router, &TqcUnitRouter::OnReceivedDataPacket, &standIn, &SessionStandIn::OnReceiveDataPacket);
    QVERIFY(startAccepted(router, linked.global));

    JournalLock lock(path);
    QVERIFY(lock.held());
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7401)));
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, 30000);

    // The test ticks the countdown itself.
    router.setTickIntervals(3600 * 1000, 1000);
    const int before = m_rig->server().connectionCount();
    m_rig->server().closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(router.isReconnecting(), 20000);
    while (router.isReconnecting())
        router.OnRcnTimeout();
    QVERIFY(m_rig->accept(before + 1, QStringLiteral("SRV-R"), kRecordKey));
    m_connections = before + 1;
    QTRY_VERIFY_WITH_TIMEOUT(router.countdown() == 0 && m_rig->server().connectionCount() == before + 1, 20000);

    QVERIFY(lock.release());
    QTRY_COMPARE_WITH_TIMEOUT(road, QStringList{"Session A 7401"}, 30000);
    QCOMPARE(linked.journal.unitCount(), 1);
    QCOMPARE(taken.size(), 1);
    // Announced again on the new link: acknowledged once there, and not queued twice. The next unit's
    // acknowledgement comes after every one sent before it.
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7401)));
    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 2, 20000);
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7402)));
    QTRY_COMPARE_WITH_TIMEOUT(road, (QStringList{"Session A 7401", "Session A 7402"}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->server().acknowledgedUnitIds().contains(7402), 20000);
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), (QList<quint32>{7401, 7402}));
    QCOMPARE(linked.journal.unitCount(), 2);
}

QTEST_MAIN(TstTqcUnitRouter)
#include "tst_tqcunitrouter.moc"
