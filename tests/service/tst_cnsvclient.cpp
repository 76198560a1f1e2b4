/*
 * Drives the client through hello, control and unit packets, framing, connection errors and
 * sending, with a server in the same process at the other end of a TCP connection. Most tests open
 * a Link, attach signal spies once its hello has arrived, let the server send payloads or raw
 * bytes, and look at the client's signals and at what the server received. Before a test concludes
 * that nothing happened, it calls settle, which sends a marker through both directions. The
 * expected hello, acknowledgement and probe answers are put together byte by byte, so a mistake in
 * the client's encoding cannot cancel itself out.
 */
#include "service/blowfishstate.h"
#include "service/cnsvclient.h"
#include "service/cnsvframe.h"
#include "service/cnsvpacket.h"
#include "tests/support/testquarrixserver.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The client against the loopback test server: every byte on the wire is real.
class TestCNSVClient : public QObject
{
    Q_OBJECT

private slots:
    void helloOnConnect();
    void acceptAnswerAndAcknowledgements();
    void presenceProbes_data();
    void presenceProbes();
    void serverPackets_data();
    void serverPackets();
    void framesCutAtEveryBoundaryAndMerged();
    void bodyInThreeReads();
    void framesArrivingWhileAReceiverWaits();
    void protocolErrorLengths_data();
    void protocolErrorLengths();
    void undecodableBodies_data();
    void undecodableBodies();
    void truncatedControlPackets_data();
    void truncatedControlPackets();
    void connectionLostMidFrame();
    void connectErrors_data();
    void connectErrors();
    void sending();
};

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
// Goes out as the field of a NOTIF packet and comes back as the target of an acknowledgement. Test
// data must not use this text, as carried and answers leave it out.
const QByteArray kSettleMark = QByteArrayLiteral("settle");

QByteArray s32(const QByteArray &baText)
{
    // A four-byte big-endian length, then the text. Only the low 16 bits are filled in, which
    // suits texts under 65536 bytes: "QX-01" gets 00 00 00 05 in front.
    QByteArray ba(4, '\0');
    ba[2] = char(baText.size() >> 8);
    ba[3] = char(baText.size());
    return ba + baText;
}

QByteArray u32(quint32 n)
{
    // Most significant byte first. The sum starts with a QByteArray so that each + appends a byte;
    // adding the chars to each other first would give an int.
    return QByteArray(1, char(n >> 24)) + char(n >> 16) + char(n >> 8) + char(n);
}

QString newStamp()
{
    // Always 17 digits: four for the year, two each for month, day, hour, minute and second, and
    // three for milliseconds.
    return QDateTime::currentDateTime().toString("yyyyMMddhhmmsszzz");
}

CNSVPacket::UnitPacket unitNumber(quint32 nUnitId)
{
    // Only the unit number and the hardware ID made from it differ between units, so 77 gives
    // HW-77. That is enough to tell two payloads apart.
    CNSVPacket::UnitPacket unit;
    unit.sTarget = "Session A";
    unit.sServerId = "QX-01";
    unit.sHwId = QString("HW-%1").arg(nUnitId);
    unit.sUser = "auditor";
    unit.nLotId = 5;
    unit.nUnitId = nUnitId;
    unit.nAuditNumber = 1;
    return unit;
}

// Fields of a payload after its class and code: what a packet signal carries.
QByteArray fieldsOf(const QByteArray &baPayload)
{
    // Class and code take four bytes each. A payload of just these two gives an empty array.
    return baPayload.mid(8);
}

// A test server and a client connected to it, the hello already received.
struct Link
{
    // Declared before the client because the client's initializer asks it for the keys, and
    // members are built in this order. Destruction runs the other way, so the client goes while
    // the server still exists.
    TestQuarrixServer server;
    CNSVClient client{CNSVPacket::kPrintAgentType, server.agentKeys()};
    QString sStamp;

    bool open()
    {
        if (!server.listen())
            return false;
        client.setPort(server.port());
        return reconnect();
    }

    bool reconnect()
    {
        // Both counts are taken before connecting, so that an earlier connection or an earlier
        // hello cannot satisfy the waits below. The one payload waited for is the new hello.
        const int nSeen = server.connectionCount();
        const int nPayloads = server.receivedPayloads().size();
        sStamp = newStamp();
        client.connectToServer(kLoopback, QString(), sStamp);
        return client.isConnected() && server.waitForConnection(5000, nSeen)
               && server.waitForPayloads(nPayloads + 1);
    }

    // Finds the socket as a child object of the client, and gives null if there is none.
    QTcpSocket *clientSocket() { return client.findChild<QTcpSocket *>(); }

    // Sends bytes and waits until the client has read them (one read per call on loopback).
    bool deliver(const QByteArray &baBytes)
    {
        // The spy must exist before the bytes go out, or it could miss the signal. Empty input
        // would time out, since no readyRead follows it.
        QSignalSpy spyRead(clientSocket(), &QTcpSocket::readyRead);
        return server.sendRaw(baBytes) && spyRead.wait(5000);
    }

    // Returns once the client has handled every frame sent before, and the server has every payload the
    // client wrote before: a NOTIF marker goes out, an acknowledgement with the marker's text comes back.
    bool settle()
    {
        // TCP keeps the order in each direction, which is why one marker is enough. A call leaves
        // one NOTIF in the client's spies and one acknowledgement in the server's list, and tests
        // that count either must allow for them.
        QSignalSpy spyMark(&client, &CNSVClient::OnPacketNOTIF);
        if (!server.sendPayload(TestQuarrixServer::packetPayload(CNSVPacket::ClassNotify, CNSVPacket::CodeNOTIF,
                                                                 kSettleMark)))
            return false;
        if (!QTest::qWaitFor([&] { return !spyMark.isEmpty(); }, 5000))
            return false;
        const int nPayloads = server.receivedPayloads().size();
        return client.sendAcknowledge(QString::fromLatin1(kSettleMark), 0) && server.waitForPayloads(nPayloads + 1);
    }

    // The server's payloads without the hellos and the settle acknowledgements.
    QList<QByteArray> answers()
    {
        QList<QByteArray> lstAnswers;
        const auto lstPackets = server.receivedPackets();
        const auto lstPayloads = server.receivedPayloads();
        // Packets and payloads are parallel lists: entry i of the one is the parsed form of entry
        // i of the other. The parsed form decides what to skip, and the raw bytes are returned for
        // comparison.
        for (int i = 0; i < lstPackets.size(); ++i) {
            TestQuarrixServer::Acknowledge ack;
            if (lstPackets[i].nCode == CNSVPacket::CodeHello)
                continue;
            if (TestQuarrixServer::parseAcknowledge(lstPackets[i], ack) && ack.sTarget == kSettleMark)
                continue;
            lstAnswers.append(lstPayloads[i]);
        }
        return lstAnswers;
    }
};

// Every packet signal of the client, by name.
struct PacketSpies
{
    explicit PacketSpies(CNSVClient *pClient)
    {
        // The string form of SIGNAL lets signals with different arguments share one table. Conns
        // and Error are listed too, so that a test can require their silence.
        const QList<QPair<QString, const char *>> lstSignals{
            {"USTAT", SIGNAL(OnPacketUSTAT(QByteArray))}, {"UFUNC", SIGNAL(OnPacketUFUNC(QByteArray))},
            {"LUDEL", SIGNAL(OnPacketLUDEL(QByteArray))}, {"NOTIF", SIGNAL(OnPacketNOTIF(QByteArray))},
            {"PRNOK", SIGNAL(OnPacketPRNOK(QByteArray))}, {"PRNCL", SIGNAL(OnPacketPRNCL(QByteArray))},
            {"PRTDX", SIGNAL(OnPacketPRTDX(QByteArray))}, {"PRMDM", SIGNAL(OnPacketPRMDM(QByteArray))},
            {"Conns", SIGNAL(OnConns(uint, uint, QString))}, {"Error", SIGNAL(OnError(int))},
        };
        for (const auto &entry : lstSignals)
            spies.insert(entry.first, new QSignalSpy(pClient, entry.second));
    }
    ~PacketSpies() { qDeleteAll(spies); }

    // What a signal carried, without the settle markers.
    QList<QByteArray> carried(const QString &sName) const
    {
        QList<QByteArray> lstData;
        // The name must be one from the table, as a missing one gives a null pointer that is
        // dereferenced here. Use this for signals that carry bytes; Conns and Error carry other
        // types and are checked by count.
        for (const QList<QVariant> &args : *spies.value(sName)) {
            const QByteArray baData = args.value(0).toByteArray();
            if (!(sName == "NOTIF" && baData == kSettleMark))
                lstData.append(baData);
        }
        return lstData;
    }

    // The spies belong to this struct and are deleted with it.
    QMap<QString, QSignalSpy *> spies;
};

} // namespace

void TestCNSVClient::helloOnConnect()
{
    TestQuarrixServer server;
    QVERIFY(server.listen());
    CNSVClient client(CNSVPacket::kPrintAgentType, server.agentKeys());
    client.setPort(server.port());
    const QString sStamp = newStamp();
    QCOMPARE(sStamp.size(), 17);

    // The caller's local ID gives way to the socket's own address.
    client.connectToServer(kLoopback, "10.9.8.7", sStamp);
    QVERIFY(client.isConnected());
    QVERIFY(server.waitForPayloads(1));
    QCOMPARE(client.localId(), kLoopback);
    QCOMPARE(client.host(), kLoopback);

    // After class and code come the socket's address, the stamp and the number 7, the type whose
    // probes the client answers in presenceProbes.
    const QByteArray baExpected = QByteArray::fromHex("0000a0000000a001") + s32("127.0.0.1") + s32(sStamp.toLatin1())
                                  + QByteArray::fromHex("00000007");
    QCOMPARE(server.receivedPayloads().value(0).toHex(), baExpected.toHex());

    // On the wire: a little-endian length of the whole body, and a body only the agent's send key opens.
    const QByteArray baWire = server.receivedBytes();
    // Reversing the eight bytes turns the little-endian length into hex that reads as a number: a
    // body of 40 bytes has 28 first on the wire and last after the reversal. Comparing with all
    // the bytes received also shows that nothing follows the one frame.
    QByteArray baLength = baWire.left(8);
    std::reverse(baLength.begin(), baLength.end());
    QCOMPARE(baLength.toHex().toLongLong(nullptr, 16), qint64(baWire.size() - 8));
    QCOMPARE(CNSVFrame::decodeBody(baWire.mid(8), TestQuarrixServer::defaultAgentSendKey()), baExpected);
    // Each direction has its own key, so the receive key must not open what the client sent.
    QVERIFY(CNSVFrame::decodeBody(baWire.mid(8), TestQuarrixServer::defaultAgentReceiveKey()).isEmpty());
}

void TestCNSVClient::acceptAnswerAndAcknowledgements()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy spyConns(&link.client, &CNSVClient::OnConns);

    // Before any accept answer the server ID is empty.
    QVERIFY(link.client.sendAcknowledge("Session A", 42));
    // The hello is payload 0, so the first acknowledgement is payload 1. It holds the address, the
    // server ID, the target and the number, and an empty text still sends its zero length. The
    // number 42 ends it as 0000002a.
    QVERIFY(link.server.waitForPayloads(2));
    QCOMPARE(link.server.receivedPayloads().value(1).toHex(),
             QByteArray("0000e0000000e004"
                        "00000009" "3132372e302e302e31"
                        "00000000"
                        "00000009" "53657373696f6e2041"
                        "0000002a"));

    CNSVPacket::AcceptAnswer answer;
    answer.sText1 = "hello agent";
    answer.nStatus = 1;
    answer.nCount = 2;
    answer.sServerId = "QX-01";
    answer.sText3 = "service text";
    // The length is given because the key starts with a zero byte, at which a plain literal would
    // end. The getter has to return all 8 bytes.
    answer.baRecordKey = QByteArray("\x00\x01record", 8);
    answer.baServiceBlock = "block";
    answer.nMinVersion = 0x00020001;
    QVERIFY(link.server.sendAcceptAnswer(answer));
    // The signal carries status, count and server ID. The other fields are read through the
    // getters, which must already hold the new values when it arrives.
    QVERIFY(spyConns.wait(5000));
    QCOMPARE(spyConns.count(), 1);
    QCOMPARE(spyConns.at(0).at(0).toUInt(), 1u);
    QCOMPARE(spyConns.at(0).at(1).toUInt(), 2u);
    QCOMPARE(spyConns.at(0).at(2).toString(), QString("QX-01"));
    QCOMPARE(link.client.serverId(), QString("QX-01"));
    QCOMPARE(link.client.serviceText(), QString("service text"));
    QCOMPARE(link.client.recordKey(), QByteArray("\x00\x01record", 8));
    QCOMPARE(link.client.serviceBlob(), QByteArray("block"));
    QCOMPARE(link.client.minVersion(), 0x00020001u);

    // A PRMDM acknowledgement: empty target, the kept server ID.
    QVERIFY(link.client.sendAcknowledge(QString(), 7));
    QVERIFY(link.server.waitForPayloads(3));
    QCOMPARE(link.server.receivedPayloads().value(2).toHex(),
             (QByteArray::fromHex("0000e0000000e004") + s32("127.0.0.1") + s32("QX-01") + s32("") + u32(7)).toHex());

    // A second answer replaces every kept value.
    answer.sServerId = "QX-02";
    answer.sText3 = "other text";
    answer.baRecordKey = "key 2";
    // An empty field has to replace the kept "block" too, not leave it standing.
    answer.baServiceBlock.clear();
    answer.nMinVersion = 9;
    QVERIFY(link.server.sendAcceptAnswer(answer));
    // This waits for a further emission, so the one already recorded for the first answer does not
    // satisfy it.
    QVERIFY(spyConns.wait(5000));
    QCOMPARE(link.client.serverId(), QString("QX-02"));
    QCOMPARE(link.client.serviceText(), QString("other text"));
    QCOMPARE(link.client.recordKey(), QByteArray("key 2"));
    QCOMPARE(link.client.serviceBlob(), QByteArray());
    QCOMPARE(link.client.minVersion(), 9u);
    QVERIFY(link.client.sendAcknowledge("Session B", 8));
    QVERIFY(link.server.waitForPayloads(4));
    QCOMPARE(link.server.receivedPayloads().value(3).toHex(),
             (QByteArray::fromHex("0000e0000000e004") + s32("127.0.0.1") + s32("QX-02") + s32("Session B") + u32(8))
                 .toHex());

    // The values outlive the connection.
    QSignalSpy spyDisconnected(&link.client, &CNSVClient::OnDisconnected);
    link.server.closeConnection();
    QVERIFY(spyDisconnected.wait(5000));
    QCOMPARE(link.client.serverId(), QString("QX-02"));
    QCOMPARE(link.client.recordKey(), QByteArray("key 2"));
}

void TestCNSVClient::presenceProbes_data()
{
    QTest::addColumn<QString>("sId");
    QTest::addColumn<quint32>("nType");
    QTest::addColumn<bool>("bAnswered");

    // An answer needs both the client's own ID and its own type. Each later row breaks just one of
    // the two.
    QTest::newRow("own ID, type 7") << kLoopback << 7u << true;
    QTest::newRow("own ID, type 5") << kLoopback << 5u << false;
    QTest::newRow("other ID, type 7") << "127.0.0.2" << 7u << false;
    QTest::newRow("empty ID, type 7") << QString() << 7u << false;
}

void TestCNSVClient::presenceProbes()
{
    QFETCH(QString, sId);
    QFETCH(quint32, nType);
    QFETCH(bool, bAnswered);

    Link link;
    QVERIFY(link.open());
    QVERIFY(link.server.sendPresenceProbe(sId, nType));
    // Three of the rows expect silence, which can be told from a late answer only after settling.
    QVERIFY(link.settle());

    QList<QByteArray> lstExpected;
    if (bAnswered)
        lstExpected << QByteArray::fromHex("0000a0000000a002") + s32("127.0.0.1") + u32(7);
    QCOMPARE(link.answers(), lstExpected);
}

void TestCNSVClient::serverPackets_data()
{
    QTest::addColumn<quint32>("nClass");
    QTest::addColumn<quint32>("nCode");
    QTest::addColumn<QByteArray>("baFields");
    QTest::addColumn<QString>("sSignal");

    // The data ends in a zero byte, counted in the explicit length 5. It must arrive byte for
    // byte, so trimming or treating it as text would show.
    const QByteArray baOpaque = QByteArray::fromHex("000000036162630000") + QByteArray("tail\0", 5);
    // Built with the PRNCL code but also used for PRTDX, because fieldsOf removes class and code
    // and the fields that remain suit both.
    const QByteArray baUnit = fieldsOf(TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(77)));
    const QByteArray baMdm = fieldsOf(TestQuarrixServer::mdmPayload({"QX-01", 77, 1}));

    QTest::newRow("USTAT") << 0xA200u << 0xA211u << baOpaque << "USTAT";
    QTest::newRow("UFUNC") << 0xA200u << 0xA222u << baOpaque << "UFUNC";
    QTest::newRow("NOTIF") << 0xD000u << 0xD103u << baOpaque << "NOTIF";
    QTest::newRow("LUDEL") << 0xD000u << 0xD104u << baOpaque << "LUDEL";
    QTest::newRow("PRNCL") << 0xE000u << 0xE101u << baUnit << "PRNCL";
    QTest::newRow("PRTDX") << 0xE000u << 0xE103u << baUnit << "PRTDX";
    QTest::newRow("PRMDM") << 0xE000u << 0xE105u << baMdm << "PRMDM";
    // A packet without fields is still signalled. carried then returns one empty entry, which
    // differs from the empty list of a silent signal.
    QTest::newRow("PRNCL without fields") << 0xE000u << 0xE101u << QByteArray() << "PRNCL";
    QTest::newRow("0xD101 is ignored") << 0xD000u << 0xD101u << baOpaque << QString();
    // A known item code under another class: the pair has to match, not the code alone. The empty
    // signal name matches no spy, so these last rows demand silence from all of them.
    QTest::newRow("class 0xB000") << 0xB000u << 0xE101u << baUnit << QString();
    QTest::newRow("unknown item code") << 0xE000u << 0xE102u << baUnit << QString();
    QTest::newRow("unknown status code") << 0xA200u << 0xA101u << baOpaque << QString();
    QTest::newRow("unknown control code") << 0xA000u << 0xA103u << baOpaque << QString();
}

void TestCNSVClient::serverPackets()
{
    QFETCH(quint32, nClass);
    QFETCH(quint32, nCode);
    QFETCH(QByteArray, baFields);
    QFETCH(QString, sSignal);

    Link link;
    QVERIFY(link.open());
    PacketSpies spies(&link.client);
    QVERIFY(link.server.sendPayload(TestQuarrixServer::packetPayload(nClass, nCode, baFields)));
    QVERIFY(link.settle());

    // All spies are checked, not just the expected one, so a packet that also raised a second
    // signal would fail.
    for (auto it = spies.spies.cbegin(); it != spies.spies.cend(); ++it) {
        const QList<QByteArray> lstExpected =
            it.key() == sSignal ? QList<QByteArray>{baFields} : QList<QByteArray>{};
        if (it.key() == "Conns" || it.key() == "Error")
            QCOMPARE(it.value()->count(), 0);
        else
            QCOMPARE(spies.carried(it.key()), lstExpected);
    }
    QVERIFY(link.client.isConnected());
    QVERIFY(link.answers().isEmpty());
}

void TestCNSVClient::framesCutAtEveryBoundaryAndMerged()
{
    Link link;
    QVERIFY(link.open());
    QStringList lstOrder;
    // Both receivers write to one list because separate spies could not show which packet came
    // first.
    connect(&link.client, &CNSVClient::OnPacketPRNCL, this, [&](const QByteArray &ba) { lstOrder << "PRNCL:" + ba.toHex(); });
    connect(&link.client, &CNSVClient::OnPacketPRTDX, this, [&](const QByteArray &ba) { lstOrder << "PRTDX:" + ba.toHex(); });

    const QByteArray baFirst = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(1));
    const QByteArray baSecond = TestQuarrixServer::unitPayload(CNSVPacket::CodePRTDX, unitNumber(2));
    const QStringList lstExpected{"PRNCL:" + fieldsOf(baFirst).toHex(), "PRTDX:" + fieldsOf(baSecond).toHex()};
    // Two frames with an empty one between them.
    const QByteArray baStream =
        link.server.frameFor(baFirst) + CNSVFrame::lengthField(0) + link.server.frameFor(baSecond);

    // Cut 0 sends both frames merged in one write.
    for (int nCut = 0; nCut < baStream.size(); ++nCut) {
        // One connection serves all the cuts. A byte left over or lost after one stream would put
        // the next one out of step, so the reader must be back at the start of a frame each time.
        lstOrder.clear();
        // Cut 0 has no first part, and delivering nothing would wait for a read that never comes.
        // A cut at 3 falls inside the eight-byte length field, later ones inside a body or between
        // frames.
        if (nCut > 0)
            QVERIFY(link.deliver(baStream.left(nCut)));
        QVERIFY(link.deliver(baStream.mid(nCut)));
        QVERIFY(QTest::qWaitFor([&] { return lstOrder.size() >= 2; }, 5000));
        // The failure names the cut, which a plain comparison inside the loop would not tell.
        if (lstOrder != lstExpected)
            QFAIL(qPrintable(QString("stream cut at byte %1 of %2").arg(nCut).arg(baStream.size())));
    }
    // After the last cut, a packet signalled twice would still turn up here as a third entry.
    QVERIFY(link.settle());
    QCOMPARE(lstOrder, lstExpected);
}

void TestCNSVClient::bodyInThreeReads()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy spyUnit(&link.client, &CNSVClient::OnPacketPRNCL);
    const QByteArray baPayload = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(3));
    const QByteArray baFrame = link.server.frameFor(baPayload);
    // Makes sure that the third piece, which starts at byte 21, is not empty.
    QVERIFY(baFrame.size() > 24);

    // The eight length bytes and three of the body. The next piece brings the body to 13 bytes,
    // still short, and the last completes it. The counts are read straight after each delivery, so
    // the client has to handle a complete frame within that read.
    QVERIFY(link.deliver(baFrame.left(11)));
    QVERIFY(link.deliver(baFrame.mid(11, 10)));
    QCOMPARE(spyUnit.count(), 0);
    QVERIFY(link.deliver(baFrame.mid(21)));
    QCOMPARE(spyUnit.count(), 1);
    QCOMPARE(spyUnit.at(0).at(0).toByteArray(), fieldsOf(baPayload));
}

void TestCNSVClient::framesArrivingWhileAReceiverWaits()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy spyUnit(&link.client, &CNSVClient::OnPacketPRNCL);
    const QByteArray baUnit = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(8));
    const QByteArray baProbe = TestQuarrixServer::presenceProbePayload(kLoopback, 7);
    // Both frames must be waiting in full before the receiver returns. With only a part there,
    // later bytes could raise a new readyRead and the test would prove nothing.
    const int nFrameBytes = link.server.frameFor(baUnit).size() + link.server.frameFor(baProbe).size();

    // As the restore question does: the receiver of the accept answer runs an event loop of its own, during
    // which a unit and a presence probe arrive. The socket signals no second readyRead for them.
    bool bArrived = false;
    // A QVERIFY that fails in here leaves only the lambda. bArrived then stays false, and the
    // check after the accept answer ends the test.
    connect(&link.client, &CNSVClient::OnConns, this, [&] {
        QVERIFY(link.server.sendPayload(baUnit));
        QVERIFY(link.server.sendPayload(baProbe));
        bArrived = QTest::qWaitFor([&] { return link.clientSocket()->bytesAvailable() >= nFrameBytes; }, 5000);
    });
    CNSVPacket::AcceptAnswer answer;
    answer.nStatus = 1;
    answer.sServerId = "QX-01";
    // Taken before the answer goes out, so the reply to the probe is the payload at this index.
    const int nPayloads = link.server.receivedPayloads().size();
    QVERIFY(link.server.sendAcceptAnswer(answer));
    QTRY_VERIFY_WITH_TIMEOUT(bArrived, 5000);

    // Both are handled once the receiver returns, without waiting for further bytes from the server.
    QTRY_COMPARE_WITH_TIMEOUT(spyUnit.count(), 1, 3000);
    QCOMPARE(spyUnit.at(0).at(0).toByteArray(), fieldsOf(baUnit));
    QVERIFY(link.server.waitForPayloads(nPayloads + 1, 3000));
    QCOMPARE(link.server.receivedPayloads().value(nPayloads).toHex(),
             (QByteArray::fromHex("0000a0000000a002") + s32("127.0.0.1") + u32(7)).toHex());
}

void TestCNSVClient::protocolErrorLengths_data()
{
    QTest::addColumn<qint64>("nLength");
    // The rows take the nearest refused value on each side and the two extremes of the type, where
    // careless arithmetic on the length would overflow. The limit is 16777216, so 16777217 is
    // refused.
    QTest::newRow("minus one") << qint64(-1);
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
    QTest::newRow("one above 16 MiB") << qint64(16 * 1024 * 1024 + 1);
    QTest::newRow("most positive") << std::numeric_limits<qint64>::max();
}

void TestCNSVClient::protocolErrorLengths()
{
    QFETCH(qint64, nLength);

    Link link;
    QVERIFY(link.open());
    QSignalSpy spyError(&link.client, &CNSVClient::OnError);
    QSignalSpy spyDisconnected(&link.client, &CNSVClient::OnDisconnected);
    QSignalSpy spyUnit(&link.client, &CNSVClient::OnPacketPRNCL);
    const QByteArray baUnit = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(4));

    // What follows the bad length could be anything; it must not be read as a frame.
    QVERIFY(link.deliver(CNSVFrame::lengthField(nLength) + link.server.frameFor(baUnit)));
    // The error and the disconnect must both have been signalled by the end of this one read, and
    // once each.
    QCOMPARE(spyError.count(), 1);
    QCOMPARE(spyError.at(0).at(0).toInt(), 6);
    QCOMPARE(spyDisconnected.count(), 1);
    QVERIFY(!link.client.isConnected());
    QCOMPARE(spyUnit.count(), 0);

    // A clean new connection reads from a fresh state.
    QVERIFY(link.reconnect());
    QVERIFY(link.server.sendPayload(baUnit));
    QVERIFY(spyUnit.wait(5000));
    QCOMPARE(spyUnit.count(), 1);
    QCOMPARE(spyUnit.at(0).at(0).toByteArray(), fieldsOf(baUnit));
    // Still the one error from before: neither the client's own closing nor the new connection may
    // add another.
    QCOMPARE(spyError.count(), 1);
}

void TestCNSVClient::undecodableBodies_data()
{
    QTest::addColumn<QByteArray>("baFrame");

    const QByteArray baUnit = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(5));
    const QByteArray baKey = TestQuarrixServer::defaultAgentReceiveKey();
    BlowfishState cipher(baKey);

    // Each body fails at a later step: the wrong key, 13 bytes that are no whole blocks, data that
    // does not decompress, an empty payload and one of two bytes, too short for a class. The
    // length fields are right in every row, so the stream stays in step.
    QTest::newRow("body under another key") << TestQuarrixServer::frameUnderKey(baUnit, "not the channel key");
    QTest::newRow("body not whole blocks") << CNSVFrame::frame(QByteArray(13, 'x'));
    QTest::newRow("enciphered, not compressed") << CNSVFrame::frame(cipher.encrypt(baUnit));
    QTest::newRow("empty payload") << CNSVFrame::frame(cipher.encrypt(qCompress(QByteArray())));
    QTest::newRow("payload without a class") << TestQuarrixServer::frameUnderKey("\x01\x02", baKey);
}

void TestCNSVClient::undecodableBodies()
{
    QFETCH(QByteArray, baFrame);

    Link link;
    QVERIFY(link.open());
    PacketSpies spies(&link.client);
    QVERIFY(link.server.sendRaw(baFrame));
    QVERIFY(link.settle());
    for (auto it = spies.spies.cbegin(); it != spies.spies.cend(); ++it) {
        // The one NOTIF is the marker from settle. It followed the bad frame on the same
        // connection, so its arrival shows that the client dropped only that frame.
        const int nMarks = it.key() == "NOTIF" ? 1 : 0;
        QCOMPARE(it.value()->count(), nMarks);
    }
    // Unlike a bad length, a bad body leaves the start of the next frame known, so there is no
    // need to disconnect.
    QVERIFY(link.client.isConnected());
    QVERIFY(link.answers().isEmpty());
}

void TestCNSVClient::truncatedControlPackets_data()
{
    QTest::addColumn<QByteArray>("baPayload");

    CNSVPacket::AcceptAnswer answer;
    answer.nStatus = 1;
    answer.sServerId = "QX-09";
    const QByteArray baAnswer = TestQuarrixServer::acceptAnswerPayload(answer);
    const QByteArray baProbe = TestQuarrixServer::presenceProbePayload(kLoopback, 7);
    QTest::newRow("accept answer without its last number") << baAnswer.left(baAnswer.size() - 4);
    // Class and code take 8 bytes, the empty first text 4, status and count 4 each and the ID's
    // length 4. Two of its five characters follow, so the cut is at byte 26.
    QTest::newRow("accept answer cut in its server ID") << baAnswer.left(8 + 4 + 4 + 4 + 4 + 2);
    QTest::newRow("presence probe without its type") << baProbe.left(baProbe.size() - 4);
    QTest::newRow("presence probe with half a type") << baProbe.left(baProbe.size() - 2);
}

void TestCNSVClient::truncatedControlPackets()
{
    QFETCH(QByteArray, baPayload);

    Link link;
    QVERIFY(link.open());
    QSignalSpy spyConns(&link.client, &CNSVClient::OnConns);
    QVERIFY(link.server.sendPayload(baPayload));
    QVERIFY(link.settle());
    QCOMPARE(spyConns.count(), 0);
    // In the first row the server ID is complete and only the last number is missing. Nothing may
    // be kept until the whole answer has been read.
    QCOMPARE(link.client.serverId(), QString());
    QVERIFY(link.answers().isEmpty());
}

void TestCNSVClient::connectionLostMidFrame()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy spyError(&link.client, &CNSVClient::OnError);
    QSignalSpy spyDisconnected(&link.client, &CNSVClient::OnDisconnected);
    QSignalSpy spyUnit(&link.client, &CNSVClient::OnPacketPRNCL);

    const QByteArray baLost = link.server.frameFor(TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(6)));
    // The client must have read the half frame before the server closes, or there would be no
    // partial state to drop.
    QVERIFY(link.deliver(baLost.left(baLost.size() / 2)));
    link.server.closeConnection();
    QVERIFY(spyDisconnected.wait(5000));
    // A connection closed by the server reports 4, where a bad length reports 6.
    QCOMPARE(spyError.count(), 1);
    QCOMPARE(spyError.at(0).at(0).toInt(), 4);

    // The half frame is gone; the new connection's first frame is read as it stands.
    QVERIFY(link.reconnect());
    const QByteArray baUnit = TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitNumber(7));
    QVERIFY(link.server.sendPayload(baUnit));
    QVERIFY(spyUnit.wait(5000));
    QCOMPARE(spyUnit.count(), 1);
    QCOMPARE(spyUnit.at(0).at(0).toByteArray(), fieldsOf(baUnit));
    QCOMPARE(spyError.count(), 1);
}

void TestCNSVClient::connectErrors_data()
{
    QTest::addColumn<QString>("sCase");
    QTest::addColumn<int>("nError");
    QTest::newRow("refused") << "refused" << 1;
    QTest::newRow("host not found") << "host" << 5;
    QTest::newRow("no answer within 3 s") << "silent" << 2;
}

void TestCNSVClient::connectErrors()
{
    QFETCH(QString, sCase);
    QFETCH(int, nError);

    // Declared outside the branch so that its port stays occupied while the client tries to
    // connect.
    TestQuarrixServer::UnansweredPort silent;
    QString sHost = kLoopback;
    quint16 nPort = 0;
    if (sCase == "refused") {
        // Port 0 lets the system choose a free port. The listener closes at the end of this block,
        // so nothing accepts there when the client tries.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        nPort = probe.serverPort();
    } else if (sCase == "host") {
        // Refused by the resolver itself: no name server is asked.
        sHost = "nonexistent..invalid";
        // The lookup fails before a port is needed, so this value has no effect on the outcome.
        nPort = 47007;
    } else {
        QVERIFY(silent.open());
        nPort = silent.port();
    }

    TestQuarrixServer::AgentKeys keys("send", "receive");
    CNSVClient client(CNSVPacket::kPrintAgentType, keys);
    client.setPort(nPort);
    // Attached before connecting, as the error may be signalled during the call itself. The check
    // below looks at the spy's contents, and so also sees an error that came that early.
    QSignalSpy spyError(&client, &CNSVClient::OnError);
    client.connectToServer(sHost, QString(), newStamp());
    // The limit has to stay above the client's own 3 s, or the silent case would fail before the
    // client gives up.
    QTRY_VERIFY_WITH_TIMEOUT(!spyError.isEmpty(), 5000);
    QVERIFY(!client.isConnected());
    // Exactly one error, also once pending events have run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(spyError.count(), 1);
    QCOMPARE(spyError.at(0).at(0).toInt(), nError);
    QVERIFY(!client.sendHello());
}

void TestCNSVClient::sending()
{
    // No connection is made with these keys, so their contents do not matter.
    TestQuarrixServer::AgentKeys keys("send", "receive");
    CNSVClient idle(CNSVPacket::kPrintAgentType, keys);
    QVERIFY(!idle.sendPacket(QByteArray("payload"), false));
    QVERIFY(!idle.sendAcknowledge("Session A", 1));

    Link link;
    QVERIFY(link.open());
    // An empty payload is refused on an open connection too, so this refusal is not the one for
    // being unconnected.
    QVERIFY(!link.client.sendPacket(QByteArray(), false));

    // Closing after the send still delivers the frame first.
    const QByteArray baPayload = TestQuarrixServer::packetPayload(0xA000, 0xA0FF, "last words");
    // The flag asks for the close after sending. The payload has to reach the server whole, at
    // index 1 behind the hello, before either end is seen to close.
    QVERIFY(link.client.sendPacket(baPayload, true));
    QVERIFY(link.server.waitForPayloads(2));
    QCOMPARE(link.server.receivedPayloads().value(1), baPayload);
    QTRY_VERIFY_WITH_TIMEOUT(!link.client.isConnected(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!link.server.connection(), 5000);
}

// This main creates a QCoreApplication, which the sockets and the waits need for their event loop,
// and it needs no display.
QTEST_GUILESS_MAIN(TestCNSVClient)
#include "tst_cnsvclient.moc"
