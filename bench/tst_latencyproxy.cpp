// The benchmarks' database across a network: when the proxy lets each piece through in either direction, that it
// keeps a connection's bytes and its end in order, and that it counts the commands a MySQL client sends (the
// round trips) apart from the handshake, on made-up conversations and on the real MariaDB.
#include "bench/latencyproxy.h"
#include "bench/mysqlcommandreader.h"

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QElapsedTimer>
#include <QPair>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

#include <memory>

// Pieces as they pass one connection: 'c' what the client sends, 's' what the server sends.
using Conversation = QVector<QPair<char, QByteArray>>;
// QTest keeps a row's columns as meta types, which is how addColumn and QFETCH carry a whole
// conversation. The alias also keeps the comma inside QPair out of the macro's argument, and the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Conversation)

namespace {

// Lowest byte first, as the MySQL protocol writes its integers: (7, 4) gives 07 00 00 00. The size
// must not exceed 4, since shifting a 32-bit value by 32 or more bits is undefined.
QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

// The header is three bytes of payload length, not counting the header itself, and one of sequence
// id: packet(1, ")") is 01 00 00 01 29. Three bytes hold at most 0xffffff, so a longer payload has
// to be split by the caller.
QByteArray packet(int sequence, const QByteArray &payload)
{
    return littleEndian(quint32(payload.size()), 3) + char(sequence) + payload;
}

// Sequence id 0 is what makes the packet the start of a command; the kind is the payload's first
// byte.
QByteArray command(char kind, const QByteArray &rest = QByteArray())
{
    return packet(0, kind + rest);
}

QByteArray ok(int sequence)
{
    // The length is given because the payload begins with a zero byte: built from the bare
    // literal, the QByteArray would be empty. A leading 0 is the protocol's mark of an OK answer.
    return packet(sequence, QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7));
}

QByteArray greeting()
{
    // The literal is split after \x0a because the digits that follow would otherwise be read as
    // part of the hex escape. The 17 bytes are the protocol version, the 15 characters of the
    // server version and its closing zero.
    return packet(0, QByteArray("\x0a" "10.11.6-MariaDB\x00", 17) + QByteArray(40, 'g'));
}

// The client's login with its capability flags.
QByteArray login(quint32 capabilities)
{
    // Sequence id 1 follows the greeting's 0. The flags come first, so a reader can judge the
    // connection from the first four bytes of the payload.
    return packet(1, littleEndian(capabilities, 4) + littleEndian(16777216, 4) + QByteArray(24, '\0') + "user");
}

// The capability flag of the 4.1 protocol, whose login starts with four bytes of flags.
constexpr quint32 kProtocol41 = 0x200;
// The capability flag by which a client announces that it goes on in TLS.
constexpr quint32 kSsl = 0x800;

// The texts the reader gave, "!" before a command without an answer.
QStringList named(const QVector<MysqlCommandReader::Command> &commands)
{
    // With the flag folded into the text, one list comparison checks both the names and which
    // commands cost a round trip: "PING" against "!QUIT".
    QStringList texts;
    for (const MysqlCommandReader::Command &command : commands)
        texts << (command.answered ? QString() : QStringLiteral("!")) + command.text;
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// the _data slot of the same name. Only the last test needs a database; the others use made-up
// bytes or local sockets.
class TstLatencyProxy : public QObject
{
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void reader_data();
    void reader();
    void delaysEachDirection();
    void keepsBytesAndEndInOrder_data();
    void keepsBytesAndEndInOrder();
    void countsCommandsOfMariadb();
};

void TstLatencyProxy::schedule_data()
{
    QTest::addColumn<int>("roundTripMs");
    // "s" a piece to the server, "c" one to the client, read at that millisecond.
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QVector<qint64>>("dueMs");

    // Half of 10 is 5, so the pieces read at 0 and 7 are due at 5 and 12.
    QTest::newRow("to the server: half the round trip")
        << 10 << QStringList{"s0", "s7"} << QVector<qint64>{5, 12};
    // The first piece to the client waits 10 for the connection's own round trip and 5 for its
    // way, so it is due at 15; the one read at 20 waits only the 5.
    QTest::newRow("the greeting after the TCP handshake, then half")
        << 10 << QStringList{"c0", "c20"} << QVector<qint64>{15, 25};
    // On their own the pieces read at 1 and 2 would be due at 6 and 7, ahead of the greeting at
    // 15. They are held to 15 because a connection's bytes must not overtake each other.
    QTest::newRow("a piece read while the greeting is held goes after it")
        << 10 << QStringList{"c0", "c1", "c2"} << QVector<qint64>{15, 15, 15};
    // Only the client's direction carries the extra wait: the pieces to the server read at 16 and
    // 17 are due at 21 and 22 whatever is held the other way.
    QTest::newRow("the directions apart")
        << 10 << QStringList{"c0", "s16", "c16", "s17"} << QVector<qint64>{15, 21, 21, 22};
    QTest::newRow("no round trip: no delay") << 0 << QStringList{"c0", "s3"} << QVector<qint64>{0, 3};
}

void TstLatencyProxy::schedule()
{
    QFETCH(int, roundTripMs);
    QFETCH(QStringList, pieces);
    QFETCH(QVector<qint64>, dueMs);
    // Nanoseconds in a millisecond. The 64-bit type matters: the start below is far beyond what an
    // int product could hold.
    const qint64 ms = 1000000;
    // Far from zero, as a steady clock's readings are.
    const qint64 start = 123456789 * ms;
    // One schedule serves the whole row, since what is due depends on the pieces before: the first
    // one to the client is treated apart.
    LatencyProxy::Schedule schedule(roundTripMs * ms);
    QVector<qint64> due;
    for (const QString &piece : qAsConst(pieces)) {
        // The letter gives the direction and the rest of the text the millisecond, so "c16" is a
        // piece to the client read at 16.
        const auto direction = piece.startsWith(QLatin1Char('s')) ? TestTcpTap::ToServer : TestTcpTap::ToClient;
        due << (schedule.due(direction, start + piece.mid(1).toLongLong() * ms) - start) / ms;
    }
    QCOMPARE(due, dueMs);
}

void TstLatencyProxy::reader_data()
{
    QTest::addColumn<Conversation>("conversation");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("handshakePackets");
    QTest::addColumn<bool>("readable");

    const QByteArray login41 = login(kProtocol41);
    // Runs of spaces, tabs and line ends become one space and the trailing one goes. The last
    // answer has three packets, none of which may be taken for a command.
    QTest::newRow("login, then statements with their blanks run together")
        << Conversation{{'s', greeting()},
                        {'c', login41},
                        {'s', ok(2)},
                        {'c', command(0x03, "SET NAMES utf8mb4")},
                        {'s', ok(1)},
                        {'c', command(0x03, "SELECT  UnitID\n\t FROM Units ")},
                        {'s', packet(1, "\x01") + packet(2, QByteArray(30, 'f')) + packet(3, QByteArray("\xfe\x00\x00\x02\x00", 5))}}
        << QStringList{"QUERY SET NAMES utf8mb4", "QUERY SELECT UnitID FROM Units"} << 1 << true;
    // The client's second packet has sequence id 3, not 0, and comes before the server's OK, so it
    // adds to the handshake: 2 packets. Only the ping after the OK is a command.
    QTest::newRow("an authentication switch is part of the handshake")
        << Conversation{{'s', greeting()},
                        {'c', login41},
                        {'s', packet(2, "\xfe" "mysql_native_password")},
                        {'c', packet(3, QByteArray(20, 'a'))},
                        {'s', ok(4)},
                        {'c', command(0x0e)},
                        {'s', ok(1)}}
        << QStringList{"PING"} << 2 << true;
    // The answer to the preparation holds a zero status byte and then the id, here 7; execute,
    // reset and close send that id alone in place of the text. Close and quit get no answer, hence
    // no server step after them and the "!" in their names.
    QTest::newRow("a prepared statement is named by the id the server gave it")
        << Conversation{{'c', login41},
                        {'s', ok(2)},
                        {'c', command(0x16, "SELECT Didx FROM Units_Devices WHERE UnitID = ?")},
                        {'s', packet(1, QByteArray("\x00", 1) + littleEndian(7, 4) + QByteArray(7, '\0'))
                                  + packet(2, QByteArray(20, 'p'))},
                        {'c', command(0x17, littleEndian(7, 4) + QByteArray(10, '\0'))},
                        {'s', ok(1)},
                        {'c', command(0x1a, littleEndian(7, 4))},
                        {'s', ok(1)},
                        {'c', command(0x19, littleEndian(7, 4))},
                        {'c', command(0x01)}}
        << QStringList{"PREPARE SELECT Didx FROM Units_Devices WHERE UnitID = ?",
                       "EXECUTE SELECT Didx FROM Units_Devices WHERE UnitID = ?",
                       "RESET_STATEMENT SELECT Didx FROM Units_Devices WHERE UnitID = ?",
                       "!CLOSE_STATEMENT SELECT Didx FROM Units_Devices WHERE UnitID = ?", "!QUIT"}
        << 1 << true;
    // An answer starting with 0xff is an error and carries no id, so nothing is remembered and the
    // later execution falls back to its number, "#3".
    QTest::newRow("a refused preparation gives no name")
        << Conversation{{'c', login41},
                        {'s', ok(2)},
                        {'c', command(0x16, "SELECT nonsense(")},
                        {'s', packet(1, "\xff\x28\x04#42000syntax")},
                        {'c', command(0x17, littleEndian(3, 4))}}
        << QStringList{"PREPARE SELECT nonsense(", "EXECUTE #3"} << 1 << true;
    // The server's answer to a command of two packets has the sequence id after the second.
    const QByteArray longStatement = "INSERT INTO t VALUES ('" + QByteArray(0xffffff - 25, 'x') + "'";
    // The first payload is the kind byte, 23 characters, 0xffffff - 25 times x and a quote:
    // exactly 0xffffff bytes, which tells that the next packet continues it. The name keeps 160
    // characters, 23 and 137 times x, with "QUERY " not counted. The preparation after it shows
    // that answers are still matched to the right command.
    QTest::newRow("a command longer than one packet is one command")
        << Conversation{{'c', login41},
                        {'s', ok(2)},
                        {'c', packet(0, '\x03' + longStatement) + packet(1, ")")},
                        {'s', ok(2)},
                        {'c', command(0x16, "SELECT 1")},
                        {'s', packet(1, QByteArray("\x00", 1) + littleEndian(9, 4) + QByteArray(7, '\0'))},
                        {'c', command(0x17, littleEndian(9, 4))}}
        << QStringList{"QUERY INSERT INTO t VALUES ('" + QString(MysqlCommandReader::kStatementChars - 23, 'x'),
                       "PREPARE SELECT 1", "EXECUTE SELECT 1"}
        << 1 << true;
    // The request for TLS is a login cut off before the user name, and it still counts as one
    // handshake packet. The last step is a well-formed query on purpose: once the connection is
    // unreadable, even that must not be counted.
    QTest::newRow("a login that asks for TLS: the rest cannot be read")
        << Conversation{{'s', greeting()},
                        {'c', packet(1, littleEndian(kProtocol41 | kSsl, 4) + QByteArray(28, '\0'))},
                        {'c', QByteArray("\x16\x03\x01\x00\x05\x01\x00\x00\x00\x00", 10)},
                        {'c', command(0x03, "SELECT 1")}}
        << QStringList{} << 1 << false;
}

// Whole, and cut into pieces of every size: the same commands.
void TstLatencyProxy::reader()
{
    QFETCH(Conversation, conversation);
    QFETCH(QStringList, commands);
    QFETCH(int, handshakePackets);
    QFETCH(bool, readable);
    int size = 0;
    for (const auto &step : qAsConst(conversation))
        size += step.second.size();
    // 0 stands for whole steps. Sizes 1 to 3 cut through the four header bytes, and 4093 cuts the
    // 16 MB packet; that row runs with 0 and 4093 only.
    for (int piece : {0, 1, 2, 3, 7, 4093}) {
        // One byte at a time through 16 MB says no more than a few bytes at a time.
        if (piece > 0 && piece < 1000 && size > 100000)
            continue;
        // A fresh reader for each size, because it carries its counts, prepared names and
        // half-read packets from call to call.
        MysqlCommandReader reader;
        QStringList seen;
        for (const auto &step : qAsConst(conversation)) {
            const int take = piece > 0 ? piece : step.second.size();
            // Pieces are cut within a step, never across two, so client and server bytes keep
            // their order in every cutting.
            for (int at = 0; at < step.second.size(); at += take) {
                const QByteArray bytes = step.second.mid(at, take);
                if (step.first == 'c')
                    seen << named(reader.fromClient(bytes));
                else
                    reader.fromServer(bytes);
            }
        }
        QCOMPARE(seen, commands);
        QCOMPARE(reader.handshakePackets(), handshakePackets);
        QCOMPARE(reader.readable(), readable);
    }
}

// Each way half the round trip, the greeting a whole one more (each at most as much ahead as the proxy's timer
// may be set ahead). Only lower bounds: a loaded machine is slower.
void TstLatencyProxy::delaysEachDirection()
{
    const int roundTripMs = 200;
    // 100 ms in nanoseconds, the unit of the clock's readings below.
    const qint64 halfNs = roundTripMs / 2 * qint64(1000000);
    const qint64 ahead = LatencyProxy::kMostAheadNs;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket *upstream = nullptr;
    QElapsedTimer clock;
    qint64 serverSawAt = -1;
    // The handlers use this function's locals by reference and run while the waits below spin the
    // event loop.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        upstream = server.nextPendingConnection();
        connect(upstream, &QTcpSocket::readyRead, this, [&] {
            if (upstream->readAll().contains("ping")) {
                serverSawAt = clock.nsecsElapsed();
                upstream->write("pong");
            }
        });
        // The server speaks first, as a MySQL server does, so this is the piece that gets the
        // longer wait.
        upstream->write("hello");
    });
    LatencyProxy proxy(QStringLiteral("127.0.0.1"), server.serverPort(), roundTripMs);
    QVERIFY(proxy.up());

    QTcpSocket client;
    QByteArray received;
    qint64 greetedAt = -1;
    qint64 answeredAt = -1;
    connect(&client, &QTcpSocket::readyRead, this, [&] {
        // The bytes are gathered, so a word split over two reads is still found; the checks for a
        // negative time keep the first sighting.
        received += client.readAll();
        if (greetedAt < 0 && received.contains("hello"))
            greetedAt = clock.nsecsElapsed();
        if (answeredAt < 0 && received.contains("pong"))
            answeredAt = clock.nsecsElapsed();
    });
    // Started before connecting, because the greeting's wait includes the round trip of the
    // connection's set-up.
    clock.start();
    client.connectToHost(QHostAddress::LocalHost, proxy.port());
    QTRY_VERIFY_WITH_TIMEOUT(greetedAt >= 0, 20000);
    // Three halves: 300 ms less what the timer may be ahead.
    QVERIFY2(greetedAt >= 3 * halfNs - ahead, qPrintable(QString::number(greetedAt)));

    // Taken before the write, so the measured times can only come out longer than the real ones,
    // never shorter.
    const qint64 sentAt = clock.nsecsElapsed();
    client.write("ping");
    QTRY_VERIFY_WITH_TIMEOUT(answeredAt >= 0, 20000);
    QVERIFY2(serverSawAt - sentAt >= halfNs - ahead, qPrintable(QString::number(serverSawAt - sentAt)));
    // Two ways are passed, each of which may be early by the allowance, so it is taken off twice:
    // 200 ms less 2 * ahead.
    QVERIFY2(answeredAt - sentAt >= 2 * halfNs - 2 * ahead, qPrintable(QString::number(answeredAt - sentAt)));
}

void TstLatencyProxy::keepsBytesAndEndInOrder_data()
{
    QTest::addColumn<int>("roundTripMs");
    QTest::newRow("passed at once, while the proxy still connects to the server") << 0;
    QTest::newRow("many held at once") << 20;
}

// Many pieces at once, then the end: the server gets every byte in order, then the end.
void TstLatencyProxy::keepsBytesAndEndInOrder()
{
    QFETCH(int, roundTripMs);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket *upstream = nullptr;
    QByteArray received;
    bool ended = false;
    QByteArray receivedAtEnd;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        upstream = server.nextPendingConnection();
        connect(upstream, &QTcpSocket::readyRead, this, [&] { received += upstream->readAll(); });
        // What is still unread is added before the snapshot, and the flag is set last: the test
        // compares what had arrived by the end, so bytes after it could not hide a wrong order.
        connect(upstream, &QTcpSocket::disconnected, this, [&] {
            received += upstream->readAll();
            receivedAtEnd = received;
            ended = true;
        });
    });
    LatencyProxy proxy(QStringLiteral("127.0.0.1"), server.serverPort(), roundTripMs);
    QVERIFY(proxy.up());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy.port());
    // This is the connection to the proxy only; the proxy's own one to the server may still be
    // under way when the first pieces are written.
    QVERIFY(client.waitForConnected(20000));
    QByteArray sent;
    for (int i = 0; i < 300; ++i) {
        // Numbered pieces make a lost, doubled or swapped one visible in the comparison: "0,1,2,".
        const QByteArray piece = QByteArray::number(i) + ',';
        sent += piece;
        client.write(piece);
        // Hands each piece to the system at once instead of letting the socket gather them all
        // until the event loop runs.
        client.flush();
    }
    // Closes only after the socket has written what it still holds, so the end follows the last
    // piece.
    client.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QCOMPARE(receivedAtEnd, sent);
}

// Through the real server: the handshake is apart, each statement is one round trip named by its text, a
// prepared statement's execution by the statement prepared; a second connection is counted on its own.
void TstLatencyProxy::countsCommandsOfMariadb()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    LatencyProxy proxy(db.host(), quint16(db.port()), 0, true);
    QVERIFY(proxy.up());
    // Connection names are global to the process, so random ones cannot clash with others in use.
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    const QString other = QUuid::createUuid().toString(QUuid::Id128);
    // Runs on every way out, including the early return of a failed check, and before the proxy
    // declared above is destroyed.
    const auto remove = qScopeGuard([&] {
        QSqlDatabase::removeDatabase(name);
        QSqlDatabase::removeDatabase(other);
    });
    const auto open = [&](const QString &connection) {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        // The address rather than "localhost", for which the MySQL client library on Unix takes a
        // local socket and would bypass the proxy.
        c.setHostName(QStringLiteral("127.0.0.1"));
        c.setPort(proxy.port());
        c.setDatabaseName(db.databaseName());
        c.setUserName(db.user());
        c.setPassword(db.password());
        return c.open();
    };

    // The driver blocks this thread until the server answers, so the proxy has to pass the bytes
    // without this thread's event loop.
    QVERIFY(open(name));
    LatencyProxy::Counts counts = proxy.counts();
    QCOMPARE(counts.connections, qint64(1));
    // A lower bound only: the login is one packet, and an authentication switch adds more.
    QVERIFY(counts.handshakePackets >= 1);
    QCOMPARE(counts.unreadable, qint64(0));
    // What the driver sends as it opens.
    const qint64 opening = counts.roundTrips;
    // Drops the commands of the opening, so that the lists below begin with the test's own
    // statements.
    proxy.takeCommands();

    {
        // The block ends the handle and the queries before the connections are removed; Qt warns
        // about a connection removed while still in use. The false keeps the lookup from opening
        // the connection.
        QSqlDatabase c = QSqlDatabase::database(name, false);
        QSqlQuery query(c);
        QVERIFY(query.exec(QStringLiteral("SELECT 1")));
        QVERIFY(query.exec(QStringLiteral("SELECT   2\n FROM DUAL")));
        QCOMPARE(proxy.counts().roundTrips - opening, qint64(2));
        QCOMPARE(proxy.counts(1).roundTrips - opening, qint64(2));
        // What the driver says as it opens without waiting for an answer may pass a little later.
        const auto answeredTexts = [&proxy] {
            QStringList texts;
            for (const LatencyProxy::Command &command : proxy.takeCommands()) {
                if (command.answered)
                    texts << QStringLiteral("%1: %2").arg(command.connection).arg(command.text);
            }
            return texts;
        };
        QCOMPARE(answeredTexts(), (QStringList{"1: QUERY SELECT 1", "1: QUERY SELECT 2 FROM DUAL"}));

        const qint64 before = proxy.counts().roundTrips;
        QVERIFY(query.prepare(QStringLiteral("SELECT ? + 1")));
        query.addBindValue(41);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 42);
        // Taken once and kept, since taking empties the proxy's list. The driver may send more
        // than the two commands looked for, so the round trips are compared with the number of
        // texts instead of a fixed one.
        const QStringList texts = answeredTexts();
        QVERIFY2(texts.contains(QStringLiteral("1: PREPARE SELECT ? + 1")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("1: EXECUTE SELECT ? + 1")), qPrintable(texts.join(" | ")));
        QCOMPARE(proxy.counts().roundTrips - before, qint64(texts.size()));

        QVERIFY(open(other));
        QSqlQuery second(QSqlDatabase::database(other, false));
        const qint64 firstBefore = proxy.counts(1).roundTrips;
        const qint64 secondBefore = proxy.counts(2).roundTrips;
        QVERIFY(second.exec(QStringLiteral("SELECT 3")));
        QCOMPARE(proxy.counts(2).roundTrips - secondBefore, qint64(1));
        // Both connections are open here, so a statement credited to the wrong one would show.
        QCOMPARE(proxy.counts(1).roundTrips, firstBefore);
        QCOMPARE(proxy.counts().connections, qint64(2));
        QCOMPARE(proxy.counts().roundTrips, proxy.counts(1).roundTrips + proxy.counts(2).roundTrips);
    }
    // Closing says goodbye without waiting for an answer: no round trip.
    const qint64 before = proxy.counts(1).roundTrips;
    QSqlDatabase::database(name, false).close();
    // Kept across the retries: each look takes the commands away, and the one waited for may come
    // in a later look.
    QStringList unanswered;
    const auto quitSeen = [&] {
        for (const LatencyProxy::Command &command : proxy.takeCommands()) {
            if (!command.answered)
                unanswered << QStringLiteral("%1: %2").arg(command.connection).arg(command.text);
        }
        return unanswered.contains(QStringLiteral("1: QUIT"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(quitSeen(), 20000);
    // Compared only after the goodbye was seen; earlier, the count would be unchanged simply
    // because nothing had passed yet.
    QCOMPARE(proxy.counts(1).roundTrips, before);
}

// Sockets need an event loop but no display, so the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(TstLatencyProxy)
#include "tst_latencyproxy.moc"
