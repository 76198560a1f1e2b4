// The unit router without a window, against the real MariaDB, keyring and the test Quarrix server on loopback:
// the hello and the accept answer, a unit's road to two sessions, a dropped link with its countdown and the
// reconnection; the saved sessions offered again when the names ran out.
#include "agent/tqcglobal.h"
#include "agent/tqcsessionhost.h"
#include "agent/tqxsessionstore.h"
#include "service/cnsvclient.h"
#include "shell/tqcunitrouter.h"

#include "tests/support/agentrig.h"
#include "tests/support/testservices.h"

#include <QApplication>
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

// Stands in for a session view: notes each unit it is handed, with its own name.
class SessionStandIn : public QObject
{
    Q_OBJECT

public:
    SessionStandIn(const QString &name, QStringList &road) : m_name(name), m_road(road) {}

public slots:
    void OnReceiveDataPacket(TqxAuditData pData) { m_road << m_name + QLatin1Char(' ') + QString::number(pData.nUnitID); }

private:
    QString m_name;
    QStringList &m_road;
};

// The window's part for the restore: session names, as many as `capacity` at once.
class SessionNames : public TqcSessionHost
{
public:
    QString newSessionName() const override
    {
        for (int index = 0; index < capacity; ++index) {
            const QString name = QStringLiteral("Session ") + TqcGlobal::sessionLetters(index);
            if (!open.contains(name))
                return name;
        }
        return QString();
    }
    int sessionIndex(const QString &sessionName) const override { return qMax(0, open.indexOf(sessionName)); }

    int capacity = 52;
    QStringList open;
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

private:
    QTemporaryDir m_settings;
    std::unique_ptr<AgentRig> m_rig;
    int m_connections = 0;
};

void TstTqcUnitRouter::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QApplication::setQuitOnLastWindowClosed(false);
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
}

void TstTqcUnitRouter::init()
{
    QSettings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication()).clear();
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

    QVERIFY(router.connectDatabase(true));
    router.prepareDatabase();
    router.start();
    QVERIFY(m_rig->accept(++m_connections, QStringLiteral("SRV-R"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QStringLiteral("SERVER ID: SRV-R"), 20000);
    QCOMPARE(global.serverId(), QStringLiteral("SRV-R"));
    QCOMPARE(global.recordKey(), kRecordKey);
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
    QCOMPARE(global.serverId(), QStringLiteral("SRV-R2"));
    QCOMPARE(global.recordKey(), QByteArray("second key"));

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
        QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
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
    ModalAnswerer modals;
    modals.setAnswer(QMessageBox::Yes);
    const QString question = QStringLiteral("There are saved sessions. Do you want to restore them?");

    router.OnRestoreSessions();
    QCOMPARE(modals.boxTexts(), QStringList{question});
    QCOMPARE(created, QStringList{"Session A Certificate"});
    // Still no free name: asked again, nothing more.
    router.OnRestoreSessions();
    QCOMPARE(modals.boxTexts().size(), 2);
    QCOMPARE(created.size(), 1);
    names.capacity = 3;
    router.OnRestoreSessions();
    QCOMPARE(modals.boxTexts().size(), 3);
    // Only what had not come back yet: the certificate session is open already.
    QCOMPARE(created, (QStringList{"Session A Certificate", "Session B Label"}));
    // All came back: not offered again in this run.
    router.OnRestoreSessions();
    QCOMPARE(modals.boxTexts().size(), 3);
    QCOMPARE(created.size(), 2);
}

QTEST_MAIN(TstTqcUnitRouter)
#include "tst_tqcunitrouter.moc"
