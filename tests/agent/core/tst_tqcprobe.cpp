// The local-address probe against loopback listeners, and its interface rules on interfaces of the test's own.
#include "agent/core/tqcglobal.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Checks how the local address is found in two stages: a probe that connects to a list of servers,
// and a lookup that matches an IP against network interfaces. The probe tests open loopback
// listeners, point a fresh TqcGlobal at them and compare the stored IP and MAC afterwards. The
// rule tests skip the sockets and pass hand-built interface lists straight to the lookup, one
// table row per rule. The list type is registered as a metatype because those rows carry it
// through QTest columns and QFETCH.
Q_DECLARE_METATYPE(QList<TqcNetInterface>)

class TstTqcProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstRefusedSecondAcceptedStopsThere();
    void allRefusedKeepsEarlierValues();
    void reachedButNoInterfaceStoresNothing();
    void interfaceRules_data();
    void interfaceRules();

private:
    // Lives as long as the test object, so the redirected settings path stays valid through the
    // last slot; the directory is removed with it.
    QTemporaryDir m_settingsDir;
};

namespace {

// Builds one interface from text. The defaults describe a usable one, so a row spells out the
// flags only when it wants the interface rejected; running comes before loopback in the argument
// order.
TqcNetInterface iface(const QString &name, const QString &mac, const QStringList &addresses, bool running = true,
                      bool loopBack = false)
{
    TqcNetInterface entry;
    entry.name = name;
    entry.hardwareAddress = mac;
    entry.isRunning = running;
    entry.isLoopBack = loopBack;
    for (const QString &address : addresses)
        entry.addresses.append(QHostAddress(address));
    return entry;
}

// A port on which nothing listens on any loopback address.
quint16 closedPort()
{
    // The system picks a free port, and the listener closes when this local goes out of scope,
    // which leaves the returned number without a listener. A failed listen gives 0, which the
    // caller must check.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool refused(const QString &address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // True only for an active refusal. A timeout after 3 seconds or another socket error gives
    // false, so a filtered address does not pass for a closed port.
    return !socket.waitForConnected(3000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

void TstTqcProbe::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Sends user-scope native settings to the temporary directory. It has to run before a test
    // creates its TqcGlobal, because the path applies only to QSettings objects made afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TstTqcProbe::firstRefusedSecondAcceptedStopsThere()
{
    // Three name servers on one port: nothing on the first address, listeners on the second and third.
    QTcpServer second;
    // Port 0 lets the system choose; the third listener then has to take the same number on its
    // own address, since the probe has one port for its whole server list.
    QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const quint16 port = second.serverPort();
    QTcpServer third;
    QVERIFY(third.listen(QHostAddress(QStringLiteral("127.0.0.3")), port));
    QVERIFY(refused(QStringLiteral("127.0.0.1"), port));

    TqcGlobal global;
    global.localAddress().setProbeServers({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                                           QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")});
    global.localAddress().setProbePort(port);
    // The local address may be any loopback address: offer the lookup an interface for each candidate.
    const QList<TqcNetInterface> interfaces = {
        iface(QStringLiteral("eth0"), QStringLiteral("02:00:00:00:00:01"), {QStringLiteral("127.0.0.1")}),
        iface(QStringLiteral("eth1"), QStringLiteral("02:00:00:00:00:02"), {QStringLiteral("127.0.0.2")}),
    };

    QVERIFY(global.localAddress().detectLocalAddress(interfaces));

    // The probe has returned, so a connection it made is already in the listener's backlog.
    QVERIFY(second.waitForNewConnection(2000));
    QTcpSocket *seen = second.nextPendingConnection();
    QVERIFY(seen);
    // The peer address seen by the listener is the probe's own end of the connection, which is the
    // value the probe should have stored.
    const QString local = seen->peerAddress().toString();
    // A zero timeout only looks at what is already queued. A connection here would mean the probe
    // went on after its first success.
    QVERIFY(!third.waitForNewConnection(0));

    QCOMPARE(global.localAddress().localIp(), local);
    // The expected MAC follows whichever candidate the system used as source address, and is
    // stored without its colons: 02:00:00:00:00:02 becomes 020000000002.
    QCOMPARE(global.localAddress().macAddress(), local == QLatin1String("127.0.0.1") ? QStringLiteral("020000000001")
                                                                     : QStringLiteral("020000000002"));
}

void TstTqcProbe::allRefusedKeepsEarlierValues()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    TqcGlobal global;
    global.localAddress().setProbeServers({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    global.localAddress().setProbePort(port);
    // Values set beforehand show that a failed probe neither clears nor replaces them.
    global.localAddress().setLocalIp(QStringLiteral("10.1.2.3"));
    global.localAddress().setMacAddress(QStringLiteral("AA:BB:CC:DD:EE:FF"));

    const QList<TqcNetInterface> interfaces = {
        iface(QStringLiteral("eth0"), QStringLiteral("02:00:00:00:00:01"), {QStringLiteral("127.0.0.1")})};
    QVERIFY(!global.localAddress().detectLocalAddress(interfaces));
    QCOMPARE(global.localAddress().localIp(), QStringLiteral("10.1.2.3"));
    // The setter drops the colons too, so both ways of storing a MAC give the same twelve-digit
    // form.
    QCOMPARE(global.localAddress().macAddress(), QStringLiteral("AABBCCDDEEFF"));

    // With no servers to try, the probe reports failure just as it does when both refuse.
    global.localAddress().setProbeServers({});
    QVERIFY(!global.localAddress().detectLocalAddress(interfaces));
}

void TstTqcProbe::reachedButNoInterfaceStoresNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TqcGlobal global;
    global.localAddress().setProbeServers({QStringLiteral("127.0.0.1")});
    global.localAddress().setProbePort(server.serverPort());
    // The real interfaces: the loopback interface holds the address and is skipped.
    QVERIFY(global.localAddress().detectLocalAddress());
    QCOMPARE(global.localAddress().localIp(), QString());
    QCOMPARE(global.localAddress().macAddress(), QString());
}

// Each row is looked up for 192.168.7.20. Empty expected values mean that no interface qualified,
// since the lookup starts from a fresh TqcGlobal.
void TstTqcProbe::interfaceRules_data()
{
    QTest::addColumn<QList<TqcNetInterface>>("interfaces");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    const QString found = QStringLiteral("192.168.7.20");
    const QString macA = QStringLiteral("00:11:22:33:44:55");
    const QString macB = QStringLiteral("66:77:88:99:AA:BB");

    QTest::newRow("match") << QList<TqcNetInterface>{iface("eth0", macA, {found})} << found << "001122334455";
    // The IPv4 match is third in the list, so the search must go past the IPv6 entries instead of
    // judging the interface by its first address.
    QTest::newRow("IPv6 entries first") << QList<TqcNetInterface>{iface("eth0", macA, {"fe80::1", "2001:db8::5", found})}
                                        << found << "001122334455";
    QTest::newRow("IPv4-mapped IPv6 is not IPv4")
        << QList<TqcNetInterface>{iface("eth0", macA, {"::ffff:192.168.7.20"})} << "" << "";
    QTest::newRow("named lo") << QList<TqcNetInterface>{iface("lo", macA, {found})} << "" << "";
    // The name is lo0, not lo, so only the flag can exclude this interface.
    QTest::newRow("loopback flag") << QList<TqcNetInterface>{iface("lo0", macA, {found}, true, true)} << "" << "";
    QTest::newRow("not running") << QList<TqcNetInterface>{iface("eth0", macA, {found}, false)} << "" << "";
    QTest::newRow("other address") << QList<TqcNetInterface>{iface("eth0", macA, {"192.168.7.2"})} << "" << "";
    // Both interfaces hold the address and the last one wins: macB replaces macA. The match is
    // also second in its own list, behind 10.0.0.1.
    QTest::newRow("later interface overwrites")
        << QList<TqcNetInterface>{iface("eth0", macA, {found}), iface("wlan0", macB, {"10.0.0.1", found})} << found
        << "66778899AABB";
    // An interface that is not running is passed over without ending the search, so eth1 still
    // supplies its MAC.
    QTest::newRow("skipped then matched")
        << QList<TqcNetInterface>{iface("eth0", macA, {found}, false), iface("eth1", macB, {found})} << found
        << "66778899AABB";
}

void TstTqcProbe::interfaceRules()
{
    QFETCH(QList<TqcNetInterface>, interfaces);
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    TqcGlobal global;
    // Called directly with the IP the probe would otherwise have supplied, so these rows depend on
    // no network state.
    global.localAddress().applyInterfaceLookup(QStringLiteral("192.168.7.20"), interfaces);
    QCOMPARE(global.localAddress().localIp(), ip);
    QCOMPARE(global.localAddress().macAddress(), mac);
}

QTEST_GUILESS_MAIN(TstTqcProbe)
#include "tst_tqcprobe.moc"
