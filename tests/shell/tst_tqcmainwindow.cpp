// The main window against the real MariaDB, keyring and the test Quarrix server on loopback: start-up, the
// service link and its reconnection, unit routing, receipt rows, manual units, session tabs with saving and
// restoring, views, dialogs and exit.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/core/tqxsessionstore.h"
#include "agent/widgets/tqcsessionmodel.h"
#include "agent/widgets/tqcsessionswindow.h"
#include "agent/widgets/tqcsessionview.h"
#include "service/cnsvclient.h"
#include "shell/tqcdebugwindow.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxloginoptdlg.h"

#include "tests/support/agentrig.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/stallmeter.h"
#include "tests/support/testservices.h"
#include "tests/support/testtcpproxy.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// What the database-server dialog shows beyond its form (its two labels, two fields and three buttons): another
// label, a tool tip.
QStringList beyondTheForm(const QDialog *dialog)
{
    QStringList extras;
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        const auto *label = qobject_cast<const QLabel *>(w);
        if (label && label->isVisibleTo(dialog) && w->objectName() != QLatin1String("lbl_dbServerAddress")
            && w->objectName() != QLatin1String("lbl_dbServerPort"))
            extras << QStringLiteral("label \"%1\"").arg(label->text());
        if (!w->toolTip().isEmpty())
            extras << QStringLiteral("%1's tool tip \"%2\"").arg(w->objectName(), w->toolTip());
    }
    return extras;
}

const QByteArray kRecordKey("record key of the first answer");

TqxSessionConf printerSession(const QString &name, const QString &printer = QStringLiteral("PelorinTest"))
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = true;
    conf.sPrinter = printer;
    conf.sLayout = QStringLiteral("Label");
    return conf;
}

TqxSessionConf pdfSession(const QString &name, const QString &folder)
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = folder;
    conf.sLayout = QStringLiteral("Certificate");
    return conf;
}

CNSVPacket::UnitPacket unitPacket(const QString &user, quint32 lot, quint32 unit, quint32 audit)
{
    CNSVPacket::UnitPacket packet;
    packet.sTarget = QStringLiteral("WS-07");
    packet.sServerId = QStringLiteral("SRV-1");
    packet.sHwId = QStringLiteral("HW-") + QString::number(unit);
    packet.sUser = user;
    packet.nLotId = lot;
    packet.nUnitId = unit;
    packet.nAuditNumber = audit;
    packet.nOverwrite = 3;
    packet.nAuditStatus = 4;
    packet.nAuditType = 5;
    return packet;
}

// Passes the database's connections through; told to, it lets `passing` more through and cuts each after them
// before the server's greeting reaches the client, or, `holding`, keeps each after them silent both ways, as a
// server that froze.
class CuttingTap : public TestTcpTap
{
public:
    std::atomic<int> passing{-1};   // -1: every connection passes
    std::atomic<bool> holding{false};

    void opened(int link) override
    {
        int left = passing.load();
        while (left > 0 && !passing.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0)
            (holding ? m_held : m_cut).insert(link);
    }
    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (m_held.contains(link))
            return;
        if (m_cut.contains(link))
            forwardEnd(link, ToClient);
        else
            forward(link, direction, bytes);
    }

private:
    QSet<int> m_cut;    // the proxy's thread alone
    QSet<int> m_held;   // the same
};

QList<TqxAuditData> units(const QSignalSpy &spy)
{
    QList<TqxAuditData> list;
    for (const QList<QVariant> &arguments : spy)
        list.append(arguments.at(0).value<TqxAuditData>());
    return list;
}

} // namespace

class TstTqcMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutAddressOnlyTheConnectionDialogOpens();
    void databaseThatDoesNotOpen_data();
    void databaseThatDoesNotOpen();
    void startDelay_data();
    void startDelay();
    void startsItsViews_data();
    void startsItsViews();
    void acceptAnswerFillsTheStatusLine();
    void unitPackets_data();
    void unitPackets();
    void mdmPackets_data();
    void mdmPackets();
    void reconnectsAfterACountdown();
    void manualUnitsEnterTheQueueOneAtATime();
    void sessionNamesAndPositions();
    void pdfFolderUsedTwiceIsRefused();
    void closingASessionFreesItsName();
    void savesAndRestoresSessions_data();
    void savesAndRestoresSessions();
    void restoreStopsWhenNoNameIsFree();
    void logViewShowsUnitsWhileOpen();
    void sessionListReopensAsSecondTab();
    void importedUnitsTakeTheSameRoad();
    void defaultPrintersDialogTellsTheSessions_data();
    void defaultPrintersDialogTellsTheSessions();
    void dialogsAndExit_data();
    void dialogsAndExit();
    void exitWaitsForRunningPrints_data();
    void exitWaitsForRunningPrints();
    void savingThatFailsSaysSo();
    void probeRunsBesideTheWindow();
    void servicePortSetting_data();
    void servicePortSetting();
    void reconnectionOpensTheDatabaseFirst_data();
    void reconnectionOpensTheDatabaseFirst();
    void countdownEndHoldsNoWindow_data();
    void countdownEndHoldsNoWindow();
    void reloadLeavesTheStatusLineToTheLink_data();
    void reloadLeavesTheStatusLineToTheLink();
    void untakenUnitNoteGivesWayOnceASessionTakesAUnit();
    void journalNoteCarriesItsTimeUntilItIsWrittenAgain();

private:
    // A main window on the test database and server, shown (a closing box then never counts as the last window).
    std::unique_ptr<TqcMainWindow> start(int delay = 0, bool restore = false);
    bool waitForViews(TqcMainWindow &window, int timeoutMs = 30000);
    // Counts every connection made so far, also those of windows that went before the server took them: a
    // connection of the test's own, queued behind them, is taken last.
    bool settleConnections();
    // Starts a window and accepts its connection.
    std::unique_ptr<TqcMainWindow> startLinked(const QString &serverId = QStringLiteral("SRV-1"),
                                               bool restore = false);
    // A window linked with its database behind the proxy, whose link then dropped: its countdown runs, ticked by
    // the test.
    std::unique_ptr<TqcMainWindow> startCountingDown(TestTcpProxy &proxy);
    // Sends a unit that every path queues and waits until it has left the queue and is acknowledged.
    bool sendSentinel(QSignalSpy &released, quint32 unitId);
    bool receiptLogged(quint32 unitId);
    bool addFormat(const QString &name, const QByteArray &definition);
    static QAction *menuAction(TqcMainWindow &window, const QString &text);

    QTemporaryDir m_settings;
    std::unique_ptr<AgentRig> m_rig;
    int m_connections = 0;
};

void TstTqcMainWindow::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QApplication::setQuitOnLastWindowClosed(false);
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
}

void TstTqcMainWindow::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    if (!m_rig) {
        m_rig = std::make_unique<AgentRig>();
        QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
    }
    m_rig->writeDatabaseSettings();
    // A connection the last test's window made just before it went is not counted as this test's.
    QVERIFY(settleConnections());
    m_rig->server().clearReceived();
}

void TstTqcMainWindow::cleanup()
{
    // Deferred deletions of the window's views happen now, not in the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The reconnection test stops the server from listening: the next test gets a fresh one.
    if (QByteArray(QTest::currentTestFunction()) == "reconnectsAfterACountdown")
        m_rig.reset();
}

void TstTqcMainWindow::cleanupTestCase()
{
    m_rig.reset();
}

std::unique_ptr<TqcMainWindow> TstTqcMainWindow::start(int delay, bool restore)
{
    int startDelay = delay;
    auto window = std::make_unique<TqcMainWindow>(nullptr, startDelay, restore);
    m_rig->attach(*window);
    window->show();
    return window;
}

bool TstTqcMainWindow::waitForViews(TqcMainWindow &window, int timeoutMs)
{
    return QTest::qWaitFor([&] { return window.tabTexts().contains(QStringLiteral("Main")); }, timeoutMs);
}

bool TstTqcMainWindow::settleConnections()
{
    TestQuarrixServer &server = m_rig->server();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.port());
    if (!probe.waitForConnected(20000))
        return false;
    const quint16 port = probe.localPort();
    const bool taken = QTest::qWaitFor(
        [&] {
            const QTcpSocket *latest = server.connection();
            return latest && latest->peerPort() == port;
        },
        20000);
    m_connections = server.connectionCount();
    probe.abort();
    return taken;
}

std::unique_ptr<TqcMainWindow> TstTqcMainWindow::startLinked(const QString &serverId, bool restore)
{
    // An earlier window of the same test may have connected just before it went.
    if (!settleConnections())
        return nullptr;
    auto window = start(0, restore);
    if (!waitForViews(*window))
        return nullptr;
    ++m_connections;
    if (!m_rig->accept(m_connections, serverId, kRecordKey))
        return nullptr;
    const QString status = QStringLiteral("SERVER ID: ") + serverId;
    if (!QTest::qWaitFor([&] { return window->statusLabel()->text() == status; }, 20000))
        return nullptr;
    return window;
}

std::unique_ptr<TqcMainWindow> TstTqcMainWindow::startCountingDown(TestTcpProxy &proxy)
{
    if (!proxy.up())
        return nullptr;
    m_rig->writeDatabaseSettings(proxy.port());
    auto window = startLinked();
    if (!window)
        return nullptr;
    window->router()->setTickIntervals(3600 * 1000, 1000);
    m_rig->server().closeConnection();
    if (!QTest::qWaitFor([&] { return window->router()->isReconnecting(); }, 20000) || !settleConnections())
        return nullptr;
    return window;
}

bool TstTqcMainWindow::sendSentinel(QSignalSpy &released, quint32 unitId)
{
    if (!m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("sentinel"), 1, unitId, 1)))
        return false;
    const auto arrived = [&] {
        const QList<TqxAuditData> list = units(released);
        for (const TqxAuditData &unit : list) {
            if (unit.nUnitID == unitId)
                return true;
        }
        return false;
    };
    const auto acknowledged = [&] {
        const QList<TestQuarrixServer::Acknowledge> acks = m_rig->server().receivedAcknowledgements();
        return !acks.isEmpty() && acks.last().nUnitId == unitId;
    };
    return QTest::qWaitFor([&] { return arrived() && acknowledged(); }, 20000);
}

// Receipt rows are written after the acknowledgement, by one writer in their order: once the sentinel's is in, so
// are those of the units before it.
bool TstTqcMainWindow::receiptLogged(quint32 unitId)
{
    return QTest::qWaitFor(
        [&] {
            return !m_rig->db()
                        .select(QStringLiteral("SELECT ID FROM Cust_TPXLog WHERE Status = 'RECV' AND UnitID = %1")
                                    .arg(unitId))
                        .isEmpty();
        },
        20000);
}

bool TstTqcMainWindow::addFormat(const QString &name, const QByteArray &definition)
{
    return ReportFormatWriter::insert(m_rig->db(), 1, name, ReportFormatWriter::params(1, 4),
                                      ReportFormatWriter::dataV0(definition));
}

QAction *TstTqcMainWindow::menuAction(TqcMainWindow &window, const QString &text)
{
    const QList<QAction *> actions = window.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// --- start-up ------------------------------------------------------------------------------------------------

void TstTqcMainWindow::withoutAddressOnlyTheConnectionDialogOpens()
{
    TqcSettings::setSettingsValue(QStringLiteral("dbserver/address"), QString());
    ModalAnswerer modals;
    QStringList extras{QStringLiteral("<not opened>")};
    modals.setHandler(QStringLiteral("TqxLoginOptDlg"), [&extras](QDialog *dialog) {
        extras = beyondTheForm(dialog);
        dialog->reject();
    });
    auto window = start(0);
    QTRY_VERIFY_WITH_TIMEOUT(!modals.seen().isEmpty(), 20000);
    QTest::qWait(200);
    // No box before it, and the dialog as the menu opens it.
    QCOMPARE(modals.classNames(), QStringList{"TqxLoginOptDlg"});
    QCOMPARE(extras, QStringList());
    QVERIFY(window->tabTexts().isEmpty());
    QCOMPARE(window->mainArea()->count(), 0);
    // Cancelled: nothing else starts, no link.
    QTest::qWait(600);
    QCOMPARE(m_rig->server().connectionCount(), m_connections);
    QVERIFY(window->tabTexts().isEmpty());
}

void TstTqcMainWindow::databaseThatDoesNotOpen_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing listens on its port") << false << "Incorrect MySQL Server IP Address and/or Port";
    QTest::newRow("it takes the connection and never answers")
        << true << "ERROR: 1001, MySQL error code: 2013\nPlease contact Tormel support";
}

// The window's loop goes on while the agent's connection is opened; once the open gives up (a frozen server: after
// the connect time-out) the box gives the reason, then the connection dialog opens, and nothing else starts.
void TstTqcMainWindow::databaseThatDoesNotOpen()
{
    QFETCH(bool, frozen);
    QFETCH(QString, reason);
    auto *tap = new CuttingTap;
    tap->holding = true;
    tap->passing = 0;
    TestTcpProxy proxy(m_rig->db().host(), quint16(m_rig->db().port()), tap);
    if (frozen) {
        QVERIFY(proxy.up());
        m_rig->writeDatabaseSettings(proxy.port());
    } else {
        m_rig->writeDatabaseSettings(m_rig->closedPort());
    }
    ModalAnswerer modals;
    QStringList extras{QStringLiteral("<not opened>")};
    modals.setHandler(QStringLiteral("TqxLoginOptDlg"), [&extras](QDialog *dialog) {
        extras = beyondTheForm(dialog);
        dialog->reject();
    });
    auto window = start(2);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    StallMeter meter;
    meter.start();
    QVERIFY2(proxy.connectionCount() == 0, "the database was asked before the meter ran");
    QTRY_VERIFY_WITH_TIMEOUT(!modals.seen().isEmpty(), 30000);
    meter.stop();
    QVERIFY2(meter.longestMs() < 200,
             qPrintable(QStringLiteral("the window was held for %1 ms").arg(meter.longestMs())));
    QCOMPARE(proxy.connectionCount(), frozen ? 1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(modals.seen().size() == 2, 30000);
    // The box gives the reason; the dialog after it is the one the menu opens.
    QTRY_COMPARE(extras, QStringList());
    const ModalAnswerer::Seen box = modals.seen().at(0);
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Tormel Quarrix"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, reason);
    QCOMPARE(modals.seen().at(1).className, QStringLiteral("TqxLoginOptDlg"));
    QVERIFY(window->tabTexts().isEmpty());
    QVERIFY(!window->router()->isReconnecting());
    QCOMPARE(m_rig->server().connectionCount(), m_connections);
}

void TstTqcMainWindow::startDelay_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("soon");
    QTest::newRow("0: 100 ms") << 0 << true;
    QTest::newRow("-3: 100 ms") << -3 << true;
    QTest::newRow("2 seconds") << 2 << false;
}

void TstTqcMainWindow::startDelay()
{
    QFETCH(int, delay);
    QFETCH(bool, soon);
    QElapsedTimer clock;
    clock.start();
    auto window = start(delay);
    if (!soon) {
        // A timer never fires early: nothing before the delay.
        QTest::qWait(1500);
        QVERIFY(window->tabTexts().isEmpty());
    }
    QVERIFY(waitForViews(*window));
    if (soon)
        QVERIFY2(clock.elapsed() < 1800, qPrintable(QString::number(clock.elapsed())));
    else
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
}

void TstTqcMainWindow::startsItsViews_data()
{
    QTest::addColumn<bool>("doubleAuditingRow");
    QTest::newRow("single auditing") << false;
    QTest::newRow("double auditing") << true;
}

void TstTqcMainWindow::startsItsViews()
{
    QFETCH(bool, doubleAuditingRow);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Clients_Params")));
    QVERIFY(m_rig->db().exec(QStringLiteral("DROP TABLE IF EXISTS Cust_TPXLog")));
    if (doubleAuditingRow)
        QVERIFY(m_rig->db().insert("Clients_Params", {{"Name", "DoubleAuditing"}, {"Value", "1"}}));

    auto window = start(0);
    QVERIFY(waitForViews(*window));
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "List"}));
    QCOMPARE(window->tabBar()->currentIndex(), 0);
    QCOMPARE(window->mainArea()->currentWidget(), static_cast<QWidget *>(window->homeView()));
    QVERIFY(window->sessionsWindow());
    QCOMPARE(window->global()->doubleAuditing(), doubleAuditingRow);
    // The log table exists now.
    QCOMPARE(m_rig->db().select(QStringLiteral("SHOW TABLES LIKE 'Cust_TPXLog'")).size(), 1);
    // And the link is tried 300 ms later.
    QVERIFY(m_rig->server().waitForConnection(20000, m_connections));
    ++m_connections;

    // A click on a tab shows its view.
    window->tabBar()->setCurrentIndex(1);
    QCOMPARE(window->mainArea()->currentWidget(), static_cast<QWidget *>(window->sessionsWindow()));
}

// --- service link ------------------------------------------------------------------------------------------

void TstTqcMainWindow::acceptAnswerFillsTheStatusLine()
{
    auto window = startLinked(QStringLiteral("SRV-77"));
    QVERIFY(window);
    TqcGlobal *global = window->global();
    QCOMPARE(global->serverAccept().serverId(), QStringLiteral("SRV-77"));
    QCOMPARE(global->serverAccept().recordKey(), kRecordKey);
    QCOMPARE(global->serverAccept().serviceText(), QStringLiteral("service text"));
    QCOMPARE(global->serverAccept().serviceBlob(), QByteArray("service block"));
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-77"));
    // The hello went out with the client type of the print agent.
    const QList<TestQuarrixServer::Packet> packets = m_rig->server().receivedPackets();
    QVERIFY(!packets.isEmpty());
    TestQuarrixServer::Hello hello;
    QVERIFY(TestQuarrixServer::parseHello(packets.first(), hello));
    QCOMPARE(hello.nClientType, 7u);
    QCOMPARE(hello.sStamp.size(), 17);
}

void TstTqcMainWindow::unitPackets_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("user");
    QTest::addColumn<quint32>("lot");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<quint32>("audit");
    QTest::addColumn<bool>("cut");         // the packet loses its last field
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<quint32>("source");

    const quint32 prncl = CNSVPacket::CodePRNCL;
    const quint32 prtdx = CNSVPacket::CodePRTDX;
    QTest::newRow("PRNCL") << prncl << "ann" << 41u << 1001u << 1u << false << true << true << 0u;
    QTest::newRow("PRTDX") << prtdx << "ann|plugin" << 41u << 1002u << 2u << false << true << true << 1u;
    QTest::newRow("test packet") << prncl << "test" << 0u << 0u << 0u << false << true << false << 0u;
    QTest::newRow("Test with a capital") << prncl << "Test" << 0u << 0u << 0u << false << true << true << 0u;
    QTest::newRow("test user with a unit") << prncl << "test" << 0u << 5u << 0u << false << true << true << 0u;
    QTest::newRow("cut short") << prncl << "ann" << 41u << 1003u << 1u << true << false << false << 0u;
}

// Each taken unit is acknowledged, queued unless a test packet, and then logged as received; the unit that leaves
// the queue carries the packet's fields.
void TstTqcMainWindow::unitPackets()
{
    QFETCH(quint32, code);
    QFETCH(QString, user);
    QFETCH(quint32, lot);
    QFETCH(quint32, unit);
    QFETCH(quint32, audit);
    QFETCH(bool, cut);
    QFETCH(bool, acknowledged);
    QFETCH(bool, queued);
    QFETCH(quint32, source);

    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    auto window = startLinked();
    QVERIFY(window);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);
    QSignalSpy shown(window->router(), &TqcUnitRouter::OnDataForDebug);
    m_rig->server().clearReceived();

    const CNSVPacket::UnitPacket packet = unitPacket(user, lot, unit, audit);
    QByteArray payload = TestQuarrixServer::unitPayload(code, packet);
    if (cut)
        payload.chop(4);
    QVERIFY(m_rig->server().sendPayload(payload));
    QVERIFY(sendSentinel(released, 777001));

    const QList<TestQuarrixServer::Acknowledge> acks = m_rig->server().receivedAcknowledgements();
    QCOMPARE(acks.size(), acknowledged ? 2 : 1);
    if (acknowledged) {
        QCOMPARE(acks.first().sTarget, QStringLiteral("WS-07"));
        QCOMPARE(acks.first().nUnitId, unit);
        QCOMPARE(acks.first().sServerId, QStringLiteral("SRV-1"));
    }

    const QList<TqxAuditData> out = units(released);
    QCOMPARE(out.size(), queued ? 2 : 1);
    QCOMPARE(shown.size(), acknowledged ? 2 : 1);
    if (queued) {
        const TqxAuditData first = out.first();
        QCOMPARE(first.sTarget, packet.sTarget);
        QCOMPARE(first.sServerID, packet.sServerId);
        QCOMPARE(first.sHwID, packet.sHwId);
        QCOMPARE(first.sUser, user);
        QVERIFY(first.sLotNumber.isEmpty());
        QCOMPARE(first.nLotID, lot);
        QCOMPARE(first.nUnitID, unit);
        QCOMPARE(first.nAuditNumber, audit);
        QCOMPARE(first.nOverwrite, 3u);
        QCOMPARE(first.nAuditStat, 4u);
        QCOMPARE(first.nAuditType, 5u);
        QCOMPARE(first.nSource, source);
    }

    // Receipt rows: one per acknowledged unit, test packets included.
    QVERIFY(receiptLogged(777001));
    const QList<QVariantList> rows = m_rig->db().select(
        QStringLiteral("SELECT Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, User FROM Cust_TPXLog "
                       "ORDER BY ID"));
    QCOMPARE(rows.size(), acknowledged ? 2 : 1);
    if (acknowledged) {
        const QVariantList row = rows.first();
        QCOMPARE(row.at(0).toString(), QStringLiteral("RECV"));
        QCOMPARE(row.at(1).toString(), QString());
        QCOMPARE(row.at(2).toString(), QString());
        QCOMPARE(row.at(3).toUInt(), unit);
        QCOMPARE(row.at(4).toUInt(), lot);
        QVERIFY(row.at(5).isNull());
        QVERIFY(row.at(6).isNull());
    }
}

void TstTqcMainWindow::mdmPackets_data()
{
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<quint32>("flag");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<bool>("taken");    // acknowledged, shown and logged as received
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("user");
    QTest::addColumn<quint32>("audit");
    QTest::addColumn<QString>("lotNumber");

    QTest::newRow("audited once") << "SRV-1" << 1u << 2001u << true << true << "ann" << 1u << "L-2001";
    QTest::newRow("audited twice") << "SRV-1" << 1u << 2002u << true << true << "bob" << 2u << "L-2001";
    // Acknowledged as the server named it, and printed by no session (not as unit 0).
    QTest::newRow("unknown unit") << "SRV-1" << 1u << 2999u << true << false << "" << 0u << "";
    QTest::newRow("other server") << "SRV-2" << 1u << 2001u << false << false << "" << 0u << "";
    QTest::newRow("flag 0") << "SRV-1" << 0u << 2001u << false << false << "" << 0u << "";
}

void TstTqcMainWindow::mdmPackets()
{
    QFETCH(QString, serverId);
    QFETCH(quint32, flag);
    QFETCH(quint32, unit);
    QFETCH(bool, taken);
    QFETCH(bool, queued);
    QFETCH(QString, user);
    QFETCH(quint32, audit);
    QFETCH(QString, lotNumber);

    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Units WHERE UnitID IN (2001, 2002)")));
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Lots WHERE LotID = 2001")));
    QVERIFY(m_rig->db().insert("Lots", {{"LotID", 2001}, {"Number", "L-2001"}}));
    QVERIFY(m_rig->db().insert("Units", {{"UnitID", 2001}, {"LotID", 2001}, {"HwID", "HW-A"}, {"User", "ann"},
                                         {"RUser", "bob"}}));
    QVERIFY(m_rig->db().insert("Units", {{"UnitID", 2002}, {"LotID", 2001}, {"HwID", "HW-B"}, {"User", "ann"},
                                         {"RUser", "bob"}, {"RAudited", "2024-03-01 10:00:00"}}));

    auto window = startLinked(QStringLiteral("SRV-1"));
    QVERIFY(window);
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);
    QSignalSpy shown(window->router(), &TqcUnitRouter::OnDataForDebug);
    m_rig->server().clearReceived();
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Cust_TPXLog")));

    CNSVPacket::MdmPacket packet;
    packet.sServerId = serverId;
    packet.nUnitId = unit;
    packet.nFlag = flag;
    QVERIFY(m_rig->server().sendMdmPacket(packet));
    // Its unit is looked up off the GUI thread: the packets after it do not wait for that.
    if (taken)
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->server().receivedAcknowledgements().isEmpty(), 20000);
    QVERIFY(sendSentinel(released, 777002));

    const QList<TestQuarrixServer::Acknowledge> acks = m_rig->server().receivedAcknowledgements();
    const QList<TqxAuditData> out = units(released);
    QCOMPARE(acks.size(), taken ? 2 : 1);
    QCOMPARE(shown.size(), taken ? 2 : 1);
    QCOMPARE(out.size(), queued ? 2 : 1);
    QVERIFY(receiptLogged(777002));
    const QList<QVariantList> receipts =
        m_rig->db().select(QStringLiteral("SELECT Status, UnitID FROM Cust_TPXLog ORDER BY ID"));
    QCOMPARE(receipts.size(), taken ? 2 : 1);
    if (!taken)
        return;
    QCOMPARE(acks.first().sTarget, QString());
    QCOMPARE(acks.first().nUnitId, unit);
    QCOMPARE(receipts.first(), (QVariantList{"RECV", unit}));
    QCOMPARE(shown.first().first().value<TqxAuditData>().nUnitID, unit);
    if (!queued)
        return;
    const TqxAuditData first = out.first();
    QCOMPARE(first.sUser, user);
    QCOMPARE(first.nAuditNumber, audit);
    QCOMPARE(first.sLotNumber, lotNumber);
    QCOMPARE(first.nUnitID, unit);
    QCOMPARE(first.nLotID, 2001u);
    QCOMPARE(first.sHwID, unit == 2001 ? QStringLiteral("HW-A") : QStringLiteral("HW-B"));
    QCOMPARE(first.sServerID, serverId);
    QCOMPARE(first.sTarget, QString());
}

void TstTqcMainWindow::reconnectsAfterACountdown()
{
    auto window = startLinked(QStringLiteral("SRV-1"));
    QVERIFY(window);
    // The test ticks the countdown itself.
    window->router()->setTickIntervals(3600 * 1000, 1000);

    m_rig->server().closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->isReconnecting(), 20000);
    QCOMPARE(window->router()->countdown(), 15u);
    QCOMPARE(window->statusLabel()->text(),
             QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 15 seconds"));
    // An error during the countdown only refreshes the line.
    window->router()->OnServiceError(CNSVClient::ErrorRefused);
    QCOMPARE(window->router()->countdown(), 15u);

    for (uint left = 14; left >= 1; --left) {
        window->router()->OnRcnTimeout();
        QCOMPARE(window->router()->countdown(), left);
        QCOMPARE(window->statusLabel()->text(),
                 QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds").arg(left));
    }

    // The last tick reconnects: database first, then the service; the new answer replaces the old values.
    const int before = m_rig->server().connectionCount();
    window->router()->OnRcnTimeout();
    QVERIFY(!window->router()->isReconnecting());
    QCOMPARE(window->router()->countdown(), 0u);
    QCOMPARE(window->statusLabel()->text(),
             QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 1 seconds"));
    QVERIFY(m_rig->accept(before + 1, QStringLiteral("SRV-9"), "second key"));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-9"), 20000);
    QCOMPARE(window->global()->serverAccept().serverId(), QStringLiteral("SRV-9"));
    QCOMPARE(window->global()->serverAccept().recordKey(), QByteArray("second key"));

    // A refused attempt starts the next countdown.
    m_rig->server().stopListening();
    m_rig->server().closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->isReconnecting(), 20000);
    for (int i = 0; i < 15; ++i)
        window->router()->OnRcnTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->isReconnecting() && window->router()->countdown() == 15u, 20000);

    // A database that does not open at the end of a countdown starts the next one without the service being
    // tried: the line keeps its last second until the next tick.
    m_rig->writeDatabaseSettings(m_rig->closedPort());
    for (int i = 0; i < 15; ++i)
        window->router()->OnRcnTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->databaseRefusals() == 1, 30000);
    QVERIFY(!window->router()->isReconnecting());
    QCOMPARE(window->router()->countdown(), 15u);
    QCOMPARE(window->statusLabel()->text(),
             QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 1 seconds"));
    window->router()->OnRcnTimeout();
    QCOMPARE(window->statusLabel()->text(),
             QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 14 seconds"));
}

void TstTqcMainWindow::reconnectionOpensTheDatabaseFirst_data()
{
    QTest::addColumn<bool>("takesTheConnection");
    QTest::newRow("the database does not answer") << false;
    QTest::newRow("it takes the agent's connection, then drops it") << true;
}

// At the end of a countdown the database is opened first, asked off the window's thread, and the link is connected
// only once it opened: a server routes units to the agents connected to it. A database that does not open leaves
// the link unconnected and starts the next countdown, with no message; once it answers, the end of the next
// countdown opens it and connects.
void TstTqcMainWindow::reconnectionOpensTheDatabaseFirst()
{
    QFETCH(bool, takesTheConnection);
    auto *tap = new CuttingTap;
    TestTcpProxy proxy(m_rig->db().host(), quint16(m_rig->db().port()), tap);
    ModalAnswerer modals;
    auto window = startCountingDown(proxy);
    QVERIFY(window);
    TqcUnitRouter *router = window->router();
    const auto retrying = [](int seconds) {
        return QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds").arg(seconds);
    };

    if (takesTheConnection)
        tap->passing = 0;
    else
        proxy.down();
    const int databaseLinks = proxy.connectionCount();
    const int connections = m_connections;
    for (int i = 0; i < 15; ++i)
        router->OnRcnTimeout();
    // The database is asked while the window goes on.
    QVERIFY(router->isReopeningDatabase());
    QVERIFY(!router->isReconnecting());
    QTRY_COMPARE_WITH_TIMEOUT(router->databaseRefusals(), 1, 30000);
    QVERIFY(!router->isReopeningDatabase());
    QVERIFY(!router->isReconnecting());
    QCOMPARE(router->countdown(), 15u);
    // The agent's own connection alone went to the database (no copy asked first), or it did not reach it.
    QCOMPARE(proxy.connectionCount(), databaseLinks + (takesTheConnection ? 1 : 0));
    // No attempt of the agent's comes before the test's own.
    QVERIFY(settleConnections());
    QCOMPARE(m_connections, connections + 1);
    QCOMPARE(window->statusLabel()->text(), retrying(1));
    QVERIFY(modals.seen().isEmpty());
    router->OnRcnTimeout();
    QCOMPARE(window->statusLabel()->text(), retrying(14));

    // It answers again: the end of the next countdown opens it and connects.
    if (takesTheConnection)
        tap->passing = -1;
    else
        QVERIFY(proxy.up());
    for (int i = 0; i < 14; ++i)
        router->OnRcnTimeout();
    ++m_connections;
    QVERIFY(m_rig->accept(m_connections, QStringLiteral("SRV-3"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-3"), 20000);
    QCOMPARE(router->databaseRefusals(), 1);
    QVERIFY(modals.seen().isEmpty());
    const QString answers = AgentRig::agentConnectionAnswers();
    QVERIFY2(answers.isEmpty(), qPrintable(answers));
}

void TstTqcMainWindow::countdownEndHoldsNoWindow_data()
{
    QTest::addColumn<int>("answered");   // connections the database answers before it freezes
    QTest::newRow("frozen") << 0;
    QTest::newRow("frozen after one connection") << 1;
}

// The database freezes during a countdown: its end opens the agent's connection once, while the window's loop
// goes on. Frozen from the start the open gives up and the next countdown starts without a link; one that answers
// that one connection before it freezes has it opened, and the link connects.
void TstTqcMainWindow::countdownEndHoldsNoWindow()
{
    QFETCH(int, answered);
    auto *tap = new CuttingTap;
    tap->holding = true;
    TestTcpProxy proxy(m_rig->db().host(), quint16(m_rig->db().port()), tap);
    ModalAnswerer modals;
    auto window = startCountingDown(proxy);
    QVERIFY(window);
    TqcUnitRouter *router = window->router();
    for (int i = 0; i < 14; ++i)
        router->OnRcnTimeout();

    StallMeter meter;
    meter.start();
    const int databaseLinks = proxy.connectionCount();
    tap->passing = answered;
    router->OnRcnTimeout();
    // Until the open gave up, or the link connects.
    QTRY_VERIFY_WITH_TIMEOUT(router->databaseRefusals() > 0 || m_rig->server().connectionCount() > m_connections,
                             30000);
    meter.stop();
    QVERIFY2(meter.longestMs() < 200,
             qPrintable(QStringLiteral("the window was held for %1 ms").arg(meter.longestMs())));
    const int databaseLinksOpened = proxy.connectionCount();
    if (answered == 0) {
        QCOMPARE(router->databaseRefusals(), 1);
        QVERIFY(!router->isReconnecting());
        QCOMPARE(router->countdown(), 15u);
        QVERIFY(settleConnections());
        QCOMPARE(m_rig->server().connectionCount(), m_connections);
    } else {
        QCOMPARE(router->databaseRefusals(), 0);
        ++m_connections;
        QVERIFY(m_rig->accept(m_connections, QStringLiteral("SRV-5"), kRecordKey));
        QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-5"), 20000);
    }
    // One open of the agent's connection, no copy asked before it.
    QCOMPARE(databaseLinksOpened, databaseLinks + 1);
    QVERIFY(modals.seen().isEmpty());
}

void TstTqcMainWindow::manualUnitsEnterTheQueueOneAtATime()
{
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    auto window = startLinked();
    QVERIFY(window);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    m_rig->server().clearReceived();
    window->router()->setTickIntervals(1000, 150);
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);
    QSignalSpy shown(window->router(), &TqcUnitRouter::OnDataForDebug);
    // No session is open: the operator is told of each unit, in boxes that take what came while one was open.
    ModalAnswerer modals;

    const auto manual = [](quint32 unit) {
        return TqxAuditData(QString(), QString(), QString(), QStringLiteral("jsmith"), QString(), 120, unit, 1, 0, 0,
                            0, TqxAuditData::FromManualFile);
    };
    QList<TqxAuditData> first;
    for (quint32 unit = 1; unit <= 5; ++unit)
        first << manual(unit);
    const QTime start = QTime::currentTime();
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    connect(window.get(), &TqcMainWindow::OnReceivedDataPacket, this, [&] { arrivals << clock.elapsed(); });
    window->router()->OnAddUnits(first);
    QCOMPARE(window->router()->pendingManualUnits(), 5);
    window->router()->OnAddUnits({});
    // More while the run lasts join it (on a loaded machine the run may have gone further meanwhile).
    QTRY_VERIFY_WITH_TIMEOUT(released.size() >= 2, 20000);
    window->router()->OnAddUnits({manual(6), manual(7)});
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 7, 20000);
    QCOMPARE(window->router()->pendingManualUnits(), 0);

    QList<quint32> order;
    for (const TqxAuditData &unit : units(released))
        order << unit.nUnitID;
    QCOMPARE(order, (QList<quint32>{1, 2, 3, 4, 5, 6, 7}));
    // One timer paces them: one unit a tick, never two together (the ticks are 150 ms; the queue's thread may
    // hand one on a little late, so the gaps are only bounded from below loosely).
    QVERIFY(arrivals.first() >= 100);
    for (int i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals.at(i) - arrivals.at(i - 1) >= 75,
                 qPrintable(QString::number(arrivals.at(i) - arrivals.at(i - 1))));

    // Neither acknowledged, nor shown, nor logged as received.
    QTest::qWait(200);
    QVERIFY(m_rig->server().receivedAcknowledgements().isEmpty());
    QCOMPARE(shown.size(), 0);
    QVERIFY(m_rig->db().select(QStringLiteral("SELECT ID FROM Cust_TPXLog")).isEmpty());

    QStringList told;
    for (quint32 unit = 1; unit <= 7; ++unit)
        told << QStringLiteral("Unit %1 from the units file (user jsmith, lot id 120, audit 1) was printed by no "
                               "session: no session is open.")
                    .arg(unit);
    QTRY_COMPARE_WITH_TIMEOUT(modals.boxTexts().join(QLatin1Char('\n')).split(QLatin1Char('\n')), told, 20000);
    // The status line says it beside the link's state, after the time it was told.
    QVERIFY2(isTimedNote(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-1   |   "), told.last(), start),
             qPrintable(window->statusLabel()->text()));
}

// --- session tabs ------------------------------------------------------------------------------------------

void TstTqcMainWindow::sessionNamesAndPositions()
{
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    QSignalSpy added(window.get(), &TqcMainWindow::OnSessionAdded);
    QCOMPARE(window->newSessionName(), QStringLiteral("Session A"));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session C")));
    QCOMPARE(added.size(), 2);
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "List", "Session A", "Session C"}));
    // The new one is current.
    QCOMPARE(window->mainArea()->currentWidget()->windowTitle(), QStringLiteral("Session C"));
    QCOMPARE(window->tabBar()->tabText(window->tabBar()->currentIndex()), QStringLiteral("Session C"));
    QCOMPARE(window->newSessionName(), QStringLiteral("Session B"));
    QCOMPARE(window->sessionIndex(QStringLiteral("Session C")), 1);
    QCOMPARE(window->sessionIndex(QStringLiteral("Session A")), 0);
    QCOMPARE(window->sessionIndex(QStringLiteral("Session Q")), 0);
    // The session views find the window as their host.
    QCOMPARE(TqcSessionHost::find(window->sessionView(QStringLiteral("Session C"))),
             static_cast<TqcSessionHost *>(window.get()));

    // Names run from A to AZ.
    for (int i = 0; i < 50; ++i)
        window->OnCreateNewSession(printerSession(window->newSessionName()));
    QCOMPARE(window->sessionViews().size(), 52);
    QVERIFY(window->sessionView(QStringLiteral("Session AZ")));
    QCOMPARE(window->newSessionName(), QString());
    QCOMPARE(window->sessionIndex(QStringLiteral("Session AZ")), 51);
}

void TstTqcMainWindow::pdfFolderUsedTwiceIsRefused()
{
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString lower = folders.filePath(QStringLiteral("out"));
    const QString upper = folders.filePath(QStringLiteral("Out"));
    QVERIFY(QDir().mkpath(lower) && QDir().mkpath(upper));

    auto window = start(0);
    QVERIFY(waitForViews(*window));
    ModalAnswerer modals;
    // Two folders whose names differ in case only are two folders here.
    window->OnCreateNewSession(pdfSession(QStringLiteral("Session A"), lower));
    window->OnCreateNewSession(pdfSession(QStringLiteral("Session B"), upper));
    QVERIFY(modals.seen().isEmpty());
    QCOMPARE(window->sessionViews().size(), 2);

    // The same folder however it is written: with a trailing separator, with "..", relative, through a link.
    const QString link = folders.filePath(QStringLiteral("link-to-out"));
    QVERIFY(QFile::link(lower, link));
    const QString relative = QDir::current().relativeFilePath(lower);
    const QStringList sameFolder{lower, lower + QLatin1Char('/'), folders.filePath(QStringLiteral("Out/../out")),
                                 relative, link, link + QLatin1Char('/')};
    for (const QString &folder : sameFolder) {
        QVERIFY2(window->isPdfFolderUsed(folder), qPrintable(folder));
        modals.clear();
        window->OnCreateNewSession(pdfSession(window->newSessionName(), folder));
        QTRY_COMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen().first().title, QStringLiteral("Pelorin"));
        QCOMPARE(modals.seen().first().text, QStringLiteral("Another session uses this PDF destination output folder. "
                                                            "\nPlease choose a different folder"));
        QCOMPARE(modals.seen().first().icon, QMessageBox::Information);
        QCOMPARE(window->sessionViews().size(), 2);
    }
    QVERIFY(!window->isPdfFolderUsed(folders.path()));
    QVERIFY(!window->isPdfFolderUsed(folders.filePath(QStringLiteral("missing"))));
    modals.clear();
    // Printer sessions share printers freely.
    window->OnCreateNewSession(printerSession(QStringLiteral("Session C")));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session D")));
    QCOMPARE(window->sessionViews().size(), 4);
}

// Closing a session frees its name and its place among the session pages, and ends its parts of the units the
// journal holds.
void TstTqcMainWindow::closingASessionFreesItsName()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TqcUnitJournal journal(folder.filePath(QStringLiteral("unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session B")));
    // A unit both had taken when Session A closes: its part there ends, the other's stays.
    const TqxAuditData unit(QStringLiteral("SRV-1"), QString(), QStringLiteral("HW"), QStringLiteral("ann"), QString(),
                            44, 4402, 1, 0, 0, 0, TqxAuditData::FromServicePacket);
    QCOMPARE(journal.recordUnit(unit, {window->sessionView(QStringLiteral("Session A"))->sessionConf(),
                                       window->sessionView(QStringLiteral("Session B"))->sessionConf()}),
             TqcUnitJournal::Recorded);
    QSignalSpy removed(window.get(), &TqcMainWindow::OnSessionRemoved);
    TqcSessionsWindow *list = window->sessionsWindow();
    QCOMPARE(list->model()->rowCount(), 2);

    // Its own button closes it.
    auto *close = window->sessionView(QStringLiteral("Session A"))->findChild<QPushButton *>("btn_CloseSession");
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), QStringLiteral("Session A"));
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "List", "Session B"}));
    QVERIFY(!window->sessionView(QStringLiteral("Session A")));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(window->newSessionName(), QStringLiteral("Session A"));
    QCOMPARE(window->sessionIndex(QStringLiteral("Session B")), 0);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::Unit> left = journal.pendingUnits();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().sessions.size(), 1);
    QCOMPARE(left.first().sessions.first().conf.sName, QStringLiteral("Session B"));
}

void TstTqcMainWindow::savesAndRestoresSessions_data()
{
    QTest::addColumn<bool>("withoutAsking");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("restored");
    QTest::newRow("asked, yes") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("asked, no") << false << int(QMessageBox::No) << false;
    QTest::newRow("option s") << true << int(QMessageBox::No) << true;
}

void TstTqcMainWindow::savesAndRestoresSessions()
{
    QFETCH(bool, withoutAsking);
    QFETCH(int, answer);
    QFETCH(bool, restored);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Clients_Formats")));
    QVERIFY(addFormat(QStringLiteral("Label"), "<PXReport name=\"Label\"/>"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Saved from an agent with three sessions, of which the first was closed.
    {
        auto window = start(0);
        QVERIFY(waitForViews(*window));
        window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
        TqxSessionConf b = pdfSession(QStringLiteral("Session B"), folder.path());
        b.sLayout = QStringLiteral("Label");
        b.sUser = QStringLiteral("ann");
        b.nCopies = 3;
        window->OnCreateNewSession(b);
        TqxSessionConf d = printerSession(QStringLiteral("Session D"));
        d.sLayout = QStringLiteral("Missing format");
        d.sSQLQuery = QStringLiteral("Units.Model = 'X1'");
        window->OnCreateNewSession(d);
        window->OnCloseSession(QStringLiteral("Session A"));
        ModalAnswerer modals;
        window->OnSaveSessions();
        QTRY_COMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen().first().title, QStringLiteral("Pelorin"));
        QCOMPARE(modals.seen().first().text, QStringLiteral("Sessions saved successfully"));
    }
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    settings.beginGroup(QStringLiteral("Sessions"));
    QCOMPARE(settings.childGroups(), (QStringList{"Session B", "Session D"}));
    settings.endGroup();
    // An empty saved user comes back as all users.
    settings.setValue(QStringLiteral("Sessions/Session D/User"), QStringLiteral("  "));
    settings.sync();

    ModalAnswerer modals;
    modals.setAnswer(QMessageBox::StandardButton(answer));
    auto window = startLinked(QStringLiteral("SRV-1"), withoutAsking);
    QVERIFY(window);
    if (withoutAsking) {
        // Restored without a question: no box by the time the sessions are there.
        QTRY_COMPARE_WITH_TIMEOUT(window->sessionViews().size(), 2, 20000);
        QVERIFY(modals.seen().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(modals.seen().size(), 1, 20000);
        QCOMPARE(modals.seen().first().title, QStringLiteral("Pelorin"));
        QCOMPARE(modals.seen().first().text, QStringLiteral("There are saved sessions. Do you want to restore them?"));
        QCOMPARE(modals.seen().first().icon, QMessageBox::Question);
    }
    if (!restored) {
        QTest::qWait(300);
        QVERIFY(window->sessionViews().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window->tabTexts(), (QStringList{"Main", "List", "Session A", "Session B"}), 20000);
        // A restored session opens at once; its definition follows from the database.
        QTRY_COMPARE_WITH_TIMEOUT(window->sessionView(QStringLiteral("Session A"))->sessionConf().sReportDef,
                                  QStringLiteral("<PXReport name=\"Label\"/>"), 20000);
        const TqxSessionConf first = window->sessionView(QStringLiteral("Session A"))->sessionConf();
        QCOMPARE(first.sName, QStringLiteral("Session A"));
        QVERIFY(!first.bIsPrinter);
        QCOMPARE(first.sPrinter, folder.path());
        QCOMPARE(first.sUser, QStringLiteral("ann"));
        QCOMPARE(first.nCopies, 3);
        QCOMPARE(first.sReportDef, QStringLiteral("<PXReport name=\"Label\"/>"));
        QCOMPARE(first.nTransformID, 4);
        const TqxSessionConf second = window->sessionView(QStringLiteral("Session B"))->sessionConf();
        QCOMPARE(second.sSQLQuery, QStringLiteral("Units.Model = 'X1'"));
        QCOMPARE(second.sUser, QStringLiteral("All"));
        QVERIFY(second.sReportDef.isEmpty());
        QCOMPARE(window->sessionsWindow()->model()->rowCount(), 2);
    }

    // A reconnection neither asks nor restores again.
    modals.clear();
    const int count = window->sessionViews().size();
    m_rig->server().closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(window->router()->isReconnecting(), 20000);
    window->router()->setTickIntervals(10, 1000);
    for (int i = 0; i < 15; ++i)
        window->router()->OnRcnTimeout();
    ++m_connections;
    QVERIFY(m_rig->accept(m_connections + 0, QStringLiteral("SRV-1"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-1"), 20000);
    QTest::qWait(200);
    QVERIFY(modals.seen().isEmpty());
    QCOMPARE(window->sessionViews().size(), count);
}

void TstTqcMainWindow::restoreStopsWhenNoNameIsFree()
{
    {
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        TqxSessionStore::save(settings, {printerSession(QStringLiteral("Session A")),
                                         printerSession(QStringLiteral("Session B"))});
    }
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    for (int i = 0; i < 51; ++i)
        window->OnCreateNewSession(printerSession(window->newSessionName()));

    ModalAnswerer modals;
    modals.setAnswer(QMessageBox::Yes);
    window->router()->OnRestoreSessions();
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(window->sessionViews().size(), 52);
    // The names ran out: the next acceptance offers the restore again, and the first saved session takes the
    // name that became free.
    window->OnCloseSession(QStringLiteral("Session AZ"));
    window->router()->OnRestoreSessions();
    QCOMPARE(modals.seen().size(), 2);
    QCOMPARE(window->sessionViews().size(), 52);
    QVERIFY(window->sessionView(QStringLiteral("Session AZ")));
    // The rest is still saved for the next run.
    QCOMPARE(TqxSessionStore::load().size(), 2);

    // An empty group asks nothing.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication())
        .remove(QStringLiteral("Sessions"));
    auto fresh = start(0);
    QVERIFY(waitForViews(*fresh));
    fresh->router()->OnRestoreSessions();
    QCOMPARE(modals.seen().size(), 2);
}

// --- views -------------------------------------------------------------------------------------------------

void TstTqcMainWindow::logViewShowsUnitsWhileOpen()
{
    auto window = startLinked();
    QVERIFY(window);
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);
    window->OnShowDebugWindow();
    QPointer<TqcDebugWindow> log = window->debugWindow();
    QVERIFY(log);
    window->OnShowMainTab();
    window->OnShowDebugWindow();
    QCOMPARE(window->debugWindow(), log.data());
    QCOMPARE(window->tabTexts().count(QStringLiteral("Log")), 1);
    QCOMPARE(window->mainArea()->currentWidget(), static_cast<QWidget *>(log.data()));

    QVERIFY(sendSentinel(released, 777003));
    auto *text = log->findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"));
    QVERIFY(text);
    QVERIFY2(text->toPlainText().contains(QLatin1String("] WS-07, SRV-1, HW-777003, sentinel, 1, 777003, 1 ")),
             qPrintable(text->toPlainText()));

    // Its Close button removes it; units no longer reach it; the next opening is a fresh view.
    auto *close = log->findChild<QPushButton *>(QStringLiteral("btn_Close"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!window->debugWindow());
    QVERIFY(!window->tabTexts().contains(QStringLiteral("Log")));
    QTRY_VERIFY(log.isNull());
    window->OnShowDebugWindow();
    QVERIFY(window->debugWindow());
    QVERIFY(window->debugWindow()->findChild<QPlainTextEdit *>(QStringLiteral("ted_Debug"))->toPlainText().isEmpty());
}

void TstTqcMainWindow::sessionListReopensAsSecondTab()
{
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session B")));
    window->OnCloseSessionsWindow();
    QVERIFY(!window->sessionsWindow());
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "Session A", "Session B"}));

    // The session's own link brings the list back, second, with every open session.
    auto *view = window->sessionView(QStringLiteral("Session B"));
    emit view->gotoSessionList();
    QVERIFY(window->sessionsWindow());
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "List", "Session A", "Session B"}));
    QCOMPARE(window->sessionsWindow()->model()->rowCount(), 2);
    QCOMPARE(window->mainArea()->currentWidget(), static_cast<QWidget *>(window->sessionsWindow()));
    // Showing it again adds nothing.
    window->OnShowSessionsWindow();
    QCOMPARE(window->sessionsWindow()->model()->rowCount(), 2);
    // From the list to a session and to the main page.
    emit window->sessionsWindow()->showSession(QStringLiteral("Session A"));
    QCOMPARE(window->mainArea()->currentWidget()->windowTitle(), QStringLiteral("Session A"));
    QCOMPARE(window->tabBar()->tabText(window->tabBar()->currentIndex()), QStringLiteral("Session A"));
    emit view->gotoMain();
    QCOMPARE(window->mainArea()->currentWidget(), static_cast<QWidget *>(window->homeView()));
}

void TstTqcMainWindow::importedUnitsTakeTheSameRoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("units.txt"));
    {
        QFile units(file);
        QVERIFY(units.open(QIODevice::WriteOnly));
        units.write("jsmith,120,458,1\nann,41,1001,2\n");
    }
    auto window = startLinked();
    QVERIFY(window);
    window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session B")));
    window->router()->setTickIntervals(1000, 50);
    m_rig->server().clearReceived();
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);

    ModalAnswerer modals;
    modals.setAnswer(QMessageBox::Yes);
    QStringList offered;
    modals.setHandler(QStringLiteral("TqcManualUnitsDlg"), [&offered, file](QDialog *dialog) {
        auto *sessions = dialog->findChild<QComboBox *>(QStringLiteral("cmb_Sessions"));
        for (int i = 0; sessions && i < sessions->count(); ++i)
            offered << sessions->itemText(i);
        dialog->findChild<QLineEdit *>(QStringLiteral("lne_FileName"))->setText(file);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_AddUnits")), Qt::LeftButton);
    });
    QAction *import = menuAction(*window, QStringLiteral("Manual units"));
    QVERIFY(import);
    import->trigger();
    QCOMPARE(offered, (QStringList{"Session A", "Session B"}));
    QCOMPARE(modals.boxTexts(), QStringList{"2 units will be added to the queue. Continue?"});

    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 2, 20000);
    const QList<TqxAuditData> out = units(released);
    QCOMPARE(out.at(0).sUser, QStringLiteral("jsmith"));
    QCOMPARE(out.at(0).nUnitID, 458u);
    QCOMPARE(out.at(1).sUser, QStringLiteral("ann"));
    QCOMPARE(out.at(1).nAuditNumber, 2u);
    QCOMPARE(out.at(1).nSource, quint32(TqxAuditData::FromManualFile));
    QVERIFY(m_rig->server().receivedAcknowledgements().isEmpty());
}

void TstTqcMainWindow::defaultPrintersDialogTellsTheSessions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("updates");
    QTest::newRow("saved") << "btn_Save" << 1;
    QTest::newRow("cancelled") << "btn_Cancel" << 0;
}

void TstTqcMainWindow::defaultPrintersDialogTellsTheSessions()
{
    QFETCH(QString, button);
    QFETCH(int, updates);
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    QSignalSpy updated(window.get(), &TqcMainWindow::OnDefaultPrintersUpdated);
    ModalAnswerer modals;
    modals.setHandler(QStringLiteral("TqcDefPrinterDlg"), [button](QDialog *dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    QAction *assign = menuAction(*window, QStringLiteral("Assign &printers to users"));
    QVERIFY(assign);
    assign->trigger();
    QCOMPARE(modals.classNames(), QStringList{"TqcDefPrinterDlg"});
    QCOMPARE(updated.size(), updates);
}

void TstTqcMainWindow::dialogsAndExit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");   // -1: the loop goes on
    QTest::newRow("Exit from the tray") << "tray exit" << 0;
    QTest::newRow("Exit from the menu") << "menu exit" << 0;
    QTest::newRow("new database server") << "accept server" << 1000;
    QTest::newRow("server dialog cancelled") << "cancel server" << -1;
}

void TstTqcMainWindow::dialogsAndExit()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    ModalAnswerer modals;
    QStringList extras;
    modals.setHandler(QStringLiteral("TqxLoginOptDlg"), [how, &extras](QDialog *dialog) {
        extras = beyondTheForm(dialog);
        if (how == QLatin1String("accept server")) {
            dialog->findChild<QLineEdit *>(QStringLiteral("lne_dbServerAddress"))->setText(QStringLiteral("10.1.2.3"));
            dialog->findChild<QLineEdit *>(QStringLiteral("lne_dbServerPort"))->setText(QStringLiteral("3310"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_Accept")), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_Cancel")), Qt::LeftButton);
        }
    });

    QAction *action = nullptr;
    if (how == QLatin1String("tray exit"))
        action = window->trayIcon()->contextMenu()->actions().last();
    else
        action = menuAction(*window, how == QLatin1String("menu exit") ? QStringLiteral("&Exit")
                                                                       : QStringLiteral("Connection options"));
    QVERIFY(action);
    // The application's own loop, as in the program: ending it is what the window asks for. (It also leaves
    // later event loops usable, which a loop ended by QCoreApplication::exit elsewhere would not.)
    QTimer::singleShot(0, action, &QAction::trigger);
    // Gone with this test: a later test's loop is not ended by it.
    QObject watchdog;
    QTimer::singleShot(exitCode < 0 ? 1500 : 20000, &watchdog, [] { QCoreApplication::exit(-1); });
    QCOMPARE(QCoreApplication::exec(), exitCode);

    // Opened from the menu, the dialog is its form alone.
    QCOMPARE(extras, QStringList());
    if (exitCode < 0) {
        QCOMPARE(modals.classNames(), QStringList{"TqxLoginOptDlg"});
        QCOMPARE(window->tabTexts(), (QStringList{"Main", "List"}));
        QCOMPARE(AgentRig::agentConnectionAnswers(), QString());
        QCOMPARE(TqcSettings::databaseAddressSetting(), m_rig->db().host());
        return;
    }
    // Released: no tabs, no views, no agent connection.
    QVERIFY(window->tabTexts().isEmpty());
    QCOMPARE(window->mainArea()->count(), 0);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("TPX")));
    if (exitCode == 1000) {
        QCOMPARE(TqcSettings::databaseAddressSetting(), QStringLiteral("10.1.2.3"));
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("dbserver/port")).toString(), QStringLiteral("3310"));
    }
}

void TstTqcMainWindow::exitWaitsForRunningPrints_data()
{
    QTest::addColumn<QString>("seconds");   // that the print takes on the database
    QTest::addColumn<bool>("journal");      // one is installed
    QTest::newRow("the print ends within the wait") << "1" << false;
    QTest::newRow("the print outlasts the wait") << "8" << false;
    QTest::newRow("the print outlasts the wait, with the journal") << "8" << true;
}

// Exit while a print runs: no unit starts any more, a delayed print is dropped, the status line says what the
// program waits for. A print that ends within the wait ends with its rows; one that outlasts it is stopped, and
// the loop ends only once its thread has: no print runs and no file of it is left, and its end is told while the
// agent's connection is still there (its ERROR row), or, with the journal, the journal keeps both units as they
// were, not as errors, for the next start.
void TstTqcMainWindow::exitWaitsForRunningPrints()
{
    QFETCH(QString, seconds);
    QFETCH(bool, journal);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    QFile fixture(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/session_worker.xml"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray slow =
        fixture.readAll().replace("SELECT UnitID", "SELECT SLEEP(" + seconds.toLatin1() + ") AS Pause, UnitID");
    QVERIFY(slow.contains("SLEEP(" + seconds.toLatin1() + ")"));
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Units WHERE UnitID = 4401")));
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Lots WHERE LotID = 44")));
    QVERIFY(m_rig->db().insert("Lots", {{"LotID", 44}, {"Number", "L-44"}}));
    QVERIFY(m_rig->db().insert("Units", {{"UnitID", 4401}, {"LotID", 44}, {"User", "ann"}}));
    QTemporaryDir now, later;
    QVERIFY(now.isValid() && later.isValid());
    TqcUnitJournal unitJournal(later.filePath(QStringLiteral("journal/unitjournal.db")));
    if (journal) {
        QVERIFY(unitJournal.open());
        TqcUnitJournal::install(&unitJournal);
    }
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });

    auto window = startLinked();
    QVERIFY(window);
    QVERIFY(m_rig->db().exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    TqxSessionConf running = pdfSession(QStringLiteral("Session A"), now.path());
    running.sReportDef = QString::fromUtf8(slow);
    window->OnCreateNewSession(running);
    TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 30);
    TqxSessionConf delayed = running;
    delayed.sName = QStringLiteral("Session B");
    delayed.sPrinter = QDir(later.path()).filePath(QStringLiteral("pdf"));
    QVERIFY(QDir().mkpath(delayed.sPrinter));
    window->OnCreateNewSession(delayed);
    QCOMPARE(window->sessionView(QStringLiteral("Session B"))->startDelayMs(), 30000u);

    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 44, 4401, 1)));
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() == 1, 20000);

    QStringList statusTexts;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const QString text = window->statusLabel()->text();
        if (statusTexts.isEmpty() || statusTexts.last() != text)
            statusTexts << text;
    });
    watch.start(5);
    QAction *exit = menuAction(*window, QStringLiteral("&Exit"));
    QVERIFY(exit);
    QTimer::singleShot(0, exit, &QAction::trigger);
    QObject watchdog;
    QTimer::singleShot(20000, &watchdog, [] { QCoreApplication::exit(-1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The print threads were joined before the loop ended.
    QCOMPARE(TqcPrintJobs::instance()->running(), 0);
    watch.stop();

    QVERIFY(statusTexts.contains(QStringLiteral("Closing: waiting for 1 running print(s) to finish")));
    QCOMPARE(QDir(delayed.sPrinter).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("TPX")));
    const QList<QVariantList> printRows = m_rig->db().select(
        QStringLiteral("SELECT Status, ErrorCode, ErrorMessage FROM Cust_TPXLog WHERE Status <> 'RECV' ORDER BY ID"));
    if (seconds == QLatin1String("1")) {
        QCOMPARE(QDir(now.path()).entryList(QDir::Files), QStringList{"4401.pdf"});
        QCOMPARE(printRows, (QList<QVariantList>{{"PRINT", "A", ""}, {"OK", "A", ""}}));
        return;
    }
    QCOMPARE(QDir(now.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    if (!journal) {
        QCOMPARE(printRows, (QList<QVariantList>{{"PRINT", "A", ""},
                                                 {"ERROR", "A", TqcSessionWorker::stoppedMessage()}}));
        return;
    }
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::Unit> kept = unitJournal.pendingUnits();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().data.nUnitID, 4401u);
    QCOMPARE(kept.first().sessions.size(), 2);
    QCOMPARE(kept.first().sessions.at(0).conf.sName, QStringLiteral("Session A"));
    QCOMPARE(kept.first().sessions.at(0).state, TqcUnitJournal::Printing);
    QCOMPARE(kept.first().sessions.at(1).conf.sName, QStringLiteral("Session B"));
    QCOMPARE(kept.first().sessions.at(1).state, TqcUnitJournal::Accepted);
}

void TstTqcMainWindow::savingThatFailsSaysSo()
{
    auto window = start(0);
    QVERIFY(waitForViews(*window));
    window->OnCreateNewSession(printerSession(QStringLiteral("Session A")));
    const QString file = QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).fileName();
    const QString kept = file + QStringLiteral(".kept");
    QFile::remove(kept);
    QVERIFY(QFile::rename(file, kept));
    // A folder where the file belongs: the store cannot write it.
    QVERIFY(QDir().mkpath(file));
    ModalAnswerer modals;
    window->OnSaveSessions();
    QVERIFY(QDir().rmdir(file));
    QVERIFY(QFile::rename(kept, file));
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(modals.seen().first().title, QStringLiteral("Pelorin"));
    QCOMPARE(modals.seen().first().icon, QMessageBox::Critical);
    QCOMPARE(modals.seen().first().text,
             QStringLiteral("The sessions could not be saved: the settings file %1 cannot be written.")
                 .arg(QDir::toNativeSeparators(file)));
    {
        QFile onDisk(file);
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        QVERIFY(!onDisk.readAll().contains("Session%20A"));
    }

    // Written: the success text.
    modals.clear();
    window->OnSaveSessions();
    QCOMPARE(modals.boxTexts(), QStringList{"Sessions saved successfully"});
    QVERIFY(TqxSessionStore::hasSaved());
}

// The local-address probe waits up to 3 s per name server: the window answers the server meanwhile.
void TstTqcMainWindow::probeRunsBesideTheWindow()
{
    TestQuarrixServer::UnansweredPort silent;
    QVERIFY(silent.open());
    auto window = start(0);
    window->global()->localAddress().setProbeServers({QStringLiteral("127.0.0.1")});
    window->global()->localAddress().setProbePort(silent.port());
    QVERIFY(waitForViews(*window));
    QSignalSpy released(window.get(), &TqcMainWindow::OnReceivedDataPacket);
    ++m_connections;
    QVERIFY(m_rig->accept(m_connections, QStringLiteral("SRV-P"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-P"), 20000);
    QVERIFY(window->router()->isProbing());
    // A unit is taken while the probe still waits.
    QVERIFY(sendSentinel(released, 777004));
    QVERIFY(window->router()->isProbing());
    QTRY_VERIFY_WITH_TIMEOUT(!window->router()->isProbing(), 20000);
    // Nothing answered: the address stays unknown.
    QVERIFY(window->global()->localAddress().localIp().isEmpty());
}

void TstTqcMainWindow::servicePortSetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("port");
    QTest::newRow("absent: the Quarrix port") << QVariant() << 47007;
    QTest::newRow("another port") << QVariant(QStringLiteral("47123")) << 47123;
    QTest::newRow("not a port") << QVariant(QStringLiteral("70000")) << 47007;
}

void TstTqcMainWindow::servicePortSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(int, port);
    if (setting.isValid())
        TqcSettings::setSettingsValue(QStringLiteral("service/port"), setting);
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    QCOMPARE(int(window.router()->serviceClient()->port()), port);
}

void TstTqcMainWindow::reloadLeavesTheStatusLineToTheLink_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("linked") << true;
    QTest::newRow("counting down") << false;
}

// File > Reload formats & printers: the new-session form's lists start again at their empty entry, and the status
// line goes on telling the link's state alone.
void TstTqcMainWindow::reloadLeavesTheStatusLineToTheLink()
{
    QFETCH(bool, linked);
    const auto cleanup = qScopeGuard([this] {
        m_rig->db().exec(QStringLiteral("DELETE FROM Clients_Formats WHERE Name = 'Kept over a reload'"));
    });
    QVERIFY(addFormat(QStringLiteral("Kept over a reload"), "<PXReport/>"));
    auto window = startLinked();
    QVERIFY(window);
    QString status = QStringLiteral("SERVER ID: SRV-1");
    if (!linked) {
        window->router()->setTickIntervals(3600 * 1000, 1000);
        m_rig->server().closeConnection();
        status = QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 15 seconds");
        QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), status, 20000);
    }
    auto *formats = window->homeView()->findChild<QComboBox *>(QStringLiteral("cmb_RepFrmts"));
    // The list fills as the database answers.
    QTRY_VERIFY_WITH_TIMEOUT(formats->findText(QStringLiteral("Kept over a reload")) > 0, 20000);
    formats->setCurrentIndex(formats->findText(QStringLiteral("Kept over a reload")));
    QCOMPARE(formats->currentText(), QStringLiteral("Kept over a reload"));

    QAction *reload = menuAction(*window, QStringLiteral("Reload formats && printers"));
    QVERIFY(reload);
    reload->trigger();
    QCOMPARE(formats->currentText(), QString());
    // The list fills again as the database answers.
    QTRY_VERIFY_WITH_TIMEOUT(formats->findText(QStringLiteral("Kept over a reload")) > 0, 20000);
    QCOMPARE(window->statusLabel()->text(), status);
    QCoreApplication::processEvents();
    QCOMPARE(window->statusLabel()->text(), status);
}

// An imported unit that no session printed is told in the status line after its time, beside the link's state
// whatever that becomes, until a session takes a unit: then the line is the link's state alone.
void TstTqcMainWindow::untakenUnitNoteGivesWayOnceASessionTakesAUnit()
{
    auto window = startLinked();
    QVERIFY(window);
    window->router()->setTickIntervals(3600 * 1000, 20);
    ModalAnswerer modals;
    const auto manual = [](quint32 unit, const QString &session = QString()) {
        return TqxAuditData(QString(), session, QString(), QStringLiteral("jsmith"), QString(), 120, unit, 1, 0, 0,
                            0, TqxAuditData::FromManualFile);
    };
    const QString untaken = QStringLiteral("Unit %1 from the units file (user jsmith, lot id 120, audit 1) was "
                                           "printed by no session: %2.");
    const QString linked = QStringLiteral("SERVER ID: SRV-1");
    const QString retrying = QStringLiteral("Unable to connect to the Quarrix Server. Retrying in 15 seconds");
    const QString beside = QStringLiteral("   |   ");
    QStringList told;
    // Feeds the unit and waits for the line to tell of it beside `head`; gives the note as the line has it.
    const auto tellOf = [&](const TqxAuditData &unit, const QString &why, const QString &head) -> QString {
        const QTime before = QTime::currentTime();
        told << untaken.arg(unit.nUnitID).arg(why);
        window->router()->OnAddUnits({unit});
        if (!QTest::qWaitFor([&] { return window->statusLabel()->text().endsWith(told.last()); }, 20000))
            return QString();
        const QString line = window->statusLabel()->text();
        return isTimedNote(line, head + beside, told.last(), before) ? line.mid(head.size() + beside.size()) : QString();
    };
    TqxSessionConf all = printerSession(QStringLiteral("Session A"));
    all.sUser = QStringLiteral("All");
    int taken = 0;
    // A session takes a unit: the note gives way to the link's state alone.
    const auto takeOne = [&](quint32 unit, const QString &line) {
        window->router()->OnAddUnits({manual(unit)});
        return QTest::qWaitFor(
            [&] { return window->sessionView(QStringLiteral("Session A"))->acceptedUnits().size() == taken + 1; },
            20000)
               && ++taken && QTest::qWaitFor([&] { return window->statusLabel()->text() == line; }, 20000);
    };

    QVERIFY2(!tellOf(manual(901), QStringLiteral("no session is open"), linked).isEmpty(),
             qPrintable(window->statusLabel()->text()));
    window->OnCreateNewSession(all);
    QVERIFY2(takeOne(902, linked), qPrintable(window->statusLabel()->text()));

    // Told again, it stays beside the link's state when that changes, with the time it was told.
    const QString note =
        tellOf(manual(990903, QStringLiteral("Session Z")), QStringLiteral("the database holds no unit 990903"), linked);
    QVERIFY2(!note.isEmpty(), qPrintable(window->statusLabel()->text()));
    m_rig->server().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), retrying + beside + note, 20000);
    QVERIFY2(takeOne(904, retrying), qPrintable(window->statusLabel()->text()));

    // Each told once in a box; the session itself says it has no format to print the units it took with.
    QStringList boxes = modals.boxTexts();
    boxes.removeAll(QStringLiteral("Report document source is empty"));
    QCOMPARE(boxes, told);
}

// The journal that cannot be written is told in the status line after the time it began, in place of the link's
// state, for as long as it lasts; once it is written again the line is the link's state alone.
void TstTqcMainWindow::journalNoteCarriesItsTimeUntilItIsWrittenAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal/unitjournal.db"));
    TqcUnitJournal journal(path);
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const auto uninstall = qScopeGuard([] { TqcUnitJournal::install(nullptr); });
    auto window = startLinked();
    QVERIFY(window);
    TqxSessionConf all = printerSession(QStringLiteral("Session A"));
    all.sUser = QStringLiteral("All");
    window->OnCreateNewSession(all);

    JournalLock lock(path);
    QVERIFY(lock.held());
    const QTime before = QTime::currentTime();
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 41, 4801, 1)));
    const QString told = QStringLiteral("The unit journal %1 cannot be written (database is locked): units are not "
                                        "acknowledged until it can, the Quarrix Server keeps them meanwhile.")
                             .arg(QDir::toNativeSeparators(path));
    QTRY_VERIFY_WITH_TIMEOUT(window->statusLabel()->text().endsWith(told), 30000);
    QVERIFY2(isTimedNote(window->statusLabel()->text(), QString(), told, before),
             qPrintable(window->statusLabel()->text()));
    QVERIFY(m_rig->server().receivedAcknowledgements().isEmpty());

    QVERIFY(lock.release());
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->server().acknowledgedUnitIds(), QList<quint32>{4801}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-1"), 20000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TstTqcMainWindow)
#include "tst_tqcmainwindow.moc"
