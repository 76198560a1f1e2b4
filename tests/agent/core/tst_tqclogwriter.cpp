// The log rows of the journal's outbox on their way into Cust_TPXLog on the real MariaDB: in order, once each,
// also when the database stops, freezes or loses sight of a commit; refused rows do not block the rest.
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqclogwriter.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxauditdata.h"

#include "tests/support/journalholder.h"
#include "tests/support/ownmariadb.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"
#include "tests/support/testtcpproxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/types.h>

namespace {

const QString kConnection = QStringLiteral("TPX");

TqxAuditData unit(quint32 unitId, quint32 lotId = 41)
{
    return TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW"), QStringLiteral("ann"), QString(), lotId,
                        unitId, 1, 0, 0, 0, 0);
}

// The packets of one direction of a MariaDB connection as they complete: a 3-byte length, a sequence number and
// the payload. A command opens a packet with sequence number 0 once the handshake (its packets numbered from 1) is
// done, and waits for its answer.
class ProtocolPackets
{
public:
    QList<QByteArray> take(const QByteArray &bytes)
    {
        m_buffer += bytes;
        QList<QByteArray> packets;
        while (m_buffer.size() >= 4) {
            const auto byte = [this](int i) { return int(quint8(m_buffer.at(i))); };
            const int size = 4 + (byte(0) | byte(1) << 8 | byte(2) << 16);
            if (m_buffer.size() < size)
                break;
            packets << m_buffer.left(size);
            m_buffer.remove(0, size);
        }
        return packets;
    }

    static bool isCommand(const QByteArray &packet) { return packet.size() > 4 && packet.at(3) == 0; }
    // A query's text (COM_QUERY), else empty.
    static QByteArray queryText(const QByteArray &packet)
    {
        return isCommand(packet) && packet.at(4) == 0x03 ? packet.mid(5) : QByteArray();
    }

private:
    QByteArray m_buffer;
};

// Counts the requests clients send through a proxy.
class RequestCountingTap : public TestTcpTap
{
public:
    std::atomic<int> requests{0};

    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (direction == ToServer) {
            for (const QByteArray &packet : m_packets[link].take(bytes))
                requests += ProtocolPackets::isCommand(packet) ? 1 : 0;
        }
        TestTcpTap::received(link, direction, bytes);
    }

private:
    QHash<int, ProtocolPackets> m_packets;
};

// Cuts the link of a log writer's batch at the points it is given, one after the other, each once: before the
// batch's commit reaches the server, or once the server has answered its inserts, its commit or the look-up of
// its rows, the answer never reaching the writer. The server then rolls back what it did not commit.
class LinkCuttingTap : public TestTcpTap
{
public:
    enum Cut { BeforeCommit, AnswerOfInserts, AnswerOfCommit, AnswerOfLookUp };

    explicit LinkCuttingTap(const QList<int> &cuts) : m_cuts(cuts) {}

    void arm() { m_armed = true; }
    int cutsMade() const { return m_made.load(); }

    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        if (direction == ToClient) {
            if (link == m_answerToDrop) {
                m_answerToDrop = 0;
                cut(link);
                return;
            }
            forward(link, direction, bytes);
            return;
        }
        for (const QByteArray &packet : m_packets[link].take(bytes)) {
            const QByteArray text = ProtocolPackets::queryText(packet).trimmed().toUpper();
            const int next = m_armed && !m_cuts.isEmpty() ? m_cuts.first() : -1;
            const bool commit = text == "COMMIT";
            if (next == BeforeCommit && commit) {
                m_cuts.removeFirst();
                cut(link);
                return;
            }
            if ((next == AnswerOfInserts && text.startsWith("INSERT INTO CUST_TPXLOG"))
                || (next == AnswerOfCommit && commit)
                || (next == AnswerOfLookUp && text.startsWith("SELECT STATUS, UNITID FROM CUST_TPXLOG"))) {
                m_cuts.removeFirst();
                m_answerToDrop = link;
            }
            forward(link, direction, packet);
        }
    }

private:
    void cut(int link)
    {
        m_packets.remove(link);
        forwardEnd(link, ToClient);
        ++m_made;
    }

    QList<int> m_cuts;
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_made{0};
    int m_answerToDrop = 0;
    QHash<int, ProtocolPackets> m_packets;
};

// A connection of that name to the test database through the proxy.
void addRelayedConnection(const QString &name, const TestDatabase &db, const TestTcpProxy &proxy)
{
    QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    source.setHostName(QStringLiteral("127.0.0.1"));
    source.setPort(proxy.port());
    source.setDatabaseName(db.databaseName());
    source.setUserName(db.user());
    source.setPassword(db.password());
}

} // namespace

class TstTqcLogWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsGoInOrderOnceEach();
    void rowsTheJournalCannotTakeWaitForIt_data();
    void rowsTheJournalCannotTakeWaitForIt();
    void rowsWaitWhileTheDatabaseIsAway_data();
    void rowsWaitWhileTheDatabaseIsAway();
    void rowWhoseCommitWentUnanswered_data();
    void rowWhoseCommitWentUnanswered();
    void batchWhoseCommitWentUnanswered_data();
    void batchWhoseCommitWentUnanswered();
    void batchWhoseLinkIsCutAroundItsCommit_data();
    void batchWhoseLinkIsCutAroundItsCommit();
    void aLongOutboxGoesInOrder();
    void eachBatchSeesTheDatabaseAsItIsNow();
    void refusedRowsDoNotBlockTheRest();
    void aRefusedRowDoesNotTakeItsBatchAlong_data();
    void aRefusedRowDoesNotTakeItsBatchAlong();
    void triesAgainOnceTheDatabaseAnswers();
    void rowsWithinTheGatheringPauseGoTogether();
    void aStopWithinTheGatheringPauseLosesNothing();

private:
    bool prepareDatabase(const TestDatabase &db);
    // The log rows by a connection of their own: the test's others may have died with the server.
    QList<QVariantList> logRows(const TestDatabase &db) const;
    // Each log row's status and unit, in order.
    QStringList statusesAndUnits(const TestDatabase &db) const;
    std::unique_ptr<TqcLogWriter> startWriter(int gatheringPauseMs = TqcLogWriter::kGatheringPauseMs,
                                              const QString &source = kConnection);

    QTemporaryDir m_dir;
    std::unique_ptr<TqcUnitJournal> m_journal;
};

void TstTqcLogWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    PELORIN_REQUIRE_SERVICE("mariadb");
}

void TstTqcLogWriter::init()
{
    m_journal = std::make_unique<TqcUnitJournal>(m_dir.filePath(QStringLiteral("%1/unitjournal.db")
                                                                    .arg(QString::fromLatin1(QTest::currentTestFunction()))));
    QVERIFY(m_journal->open());
    TqcUnitJournal::install(m_journal.get());
}

void TstTqcLogWriter::cleanup()
{
    TqcUnitJournal::install(nullptr);
    m_journal.reset();
    if (QSqlDatabase::contains(kConnection))
        QSqlDatabase::removeDatabase(kConnection);
}

bool TstTqcLogWriter::prepareDatabase(const TestDatabase &db)
{
    if (!db.isValid() || !db.connection(kConnection).isOpen())
        return false;
    return TqcLogTable(kConnection).ensureLogTable()
           && db.insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}})
           && db.insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}, {"User", "ann"},
                                                  {"ProductType", "Server"}, {"SerialNumber", "SN-1"}});
}

QList<QVariantList> TstTqcLogWriter::logRows(const TestDatabase &db) const
{
    QList<QVariantList> rows;
    const QString name = QStringLiteral("logwriter-readback");
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        reader.setHostName(db.host());
        reader.setPort(db.port());
        reader.setDatabaseName(db.databaseName());
        reader.setUserName(db.user());
        reader.setPassword(db.password());
        if (reader.open()) {
            QSqlQuery query(reader);
            if (query.exec(QStringLiteral("SELECT Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, "
                                          "SerialNumber, Time FROM Cust_TPXLog ORDER BY ID"))) {
                while (query.next()) {
                    QVariantList row;
                    for (int column = 0; column < 8; ++column)
                        row << query.value(column);
                    rows << row;
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QStringList TstTqcLogWriter::statusesAndUnits(const TestDatabase &db) const
{
    QStringList rows;
    for (const QVariantList &row : logRows(db))
        rows << row.at(0).toString() + QLatin1Char(' ') + row.at(3).toString();
    return rows;
}

std::unique_ptr<TqcLogWriter> TstTqcLogWriter::startWriter(int gatheringPauseMs, const QString &source)
{
    auto writer = std::make_unique<TqcLogWriter>(m_journal.get(), source);
    writer->setRetryPauses(50, 400);
    writer->setGatheringPause(gatheringPauseMs);
    writer->setTimeouts(1, 1);
    writer->start();
    return writer;
}

// The GUI thread's calls return at once with the row queued; the writer puts the rows in as they happened.
void TstTqcLogWriter::rowsGoInOrderOnceEach()
{
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    const TqcLogTable table(kConnection);
    QVERIFY(table.logReceipt(unit(1001)));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    // A unit the database does not know writes nothing, as without the journal.
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 9999, false, true, QString()));
    QVERIFY(table.writePrintRow(QStringLiteral("Session AB"), 1001, false, false, QStringLiteral("Paper jam")));
    QVERIFY(table.writeReceiptRow(unit(1002, 42)));
    // Into the outbox on the journal's own thread.
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(m_journal->logRowCount(), 5);
    // Nothing reached the database on the way.
    QVERIFY(logRows(db).isEmpty());

    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    const QVariant none(QVariant::String);
    QList<QVariantList> rows = logRows(db);
    for (QVariantList &row : rows)
        row.removeLast();   // the time
    QCOMPARE(rows, (QList<QVariantList>{{"RECV", "", "", 1001, 41, none, none},
                                        {"PRINT", "A", "", 1001, 41, "L-2024-07", "SN-1"},
                                        {"ERROR", "B", "Paper jam", 1001, 41, "L-2024-07", "SN-1"},
                                        {"RECV", "", "", 1002, 42, none, none}}));
    QCOMPARE(writer->writtenRows(), 4);
    QCOMPARE(writer->droppedRows(), 0);
}

void TstTqcLogWriter::rowsTheJournalCannotTakeWaitForIt_data()
{
    QTest::addColumn<bool>("databaseAnswers");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("endsFirst");   // the program ends while the journal is still held
    QTest::newRow("the database answers") << true << 2 << false;
    QTest::newRow("the database unreachable") << false << 2 << false;
    QTest::newRow("more rows than are kept") << true << TqcUnitWay::kMostRowsWaiting + 1 << false;
    QTest::newRow("the program ends first") << true << 3 << true;
}

// Another program holds the journal past its busy time-out: the rows queued meanwhile wait for it, are written
// by the writer once it takes them, each once, and none reaches the table before by another way. A row beyond
// what is kept for it is refused, not taken as written. Should the program end first, with its own connection
// closed already, the rows go to the table at the end.
void TstTqcLogWriter::rowsTheJournalCannotTakeWaitForIt()
{
    QFETCH(bool, databaseAnswers);
    QFETCH(int, rows);
    QFETCH(bool, endsFirst);
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    TestTcpProxy proxy(db.host(), quint16(db.port()));
    QVERIFY(proxy.up());
    // The rows' own connection and the writer's source both go through the proxy: down, the database is away.
    const QString relayed = QStringLiteral("TPX-relayed");
    addRelayedConnection(relayed, db, proxy);
    const auto removeRelayed = qScopeGuard([&] { QSqlDatabase::removeDatabase(relayed); });
    QVERIFY(QSqlDatabase::database(relayed).isOpen());
    std::unique_ptr<TqcLogWriter> writer = startWriter(0, relayed);
    TqcUnitWay *way = TqcUnitWay::instance();
    // Counted here, on this thread: the way tells of its failed commits from its own.
    int failed = 0;
    QObject counter;
    connect(way, &TqcUnitWay::commitFailed, &counter, [&failed] { ++failed; }, Qt::QueuedConnection);
    JournalHolder holder;
    QString error;
    QVERIFY2(holder.hold(m_journal->path(), &error), qPrintable(error));
    if (!databaseAnswers)
        proxy.down();

    const TqcLogTable table(relayed);
    QStringList queued;
    for (int i = 0; i < rows; ++i) {
        const bool kept = i < TqcUnitWay::kMostRowsWaiting;
        if (i % 2 == 0) {
            QCOMPARE(table.writeReceiptRow(unit(quint32(2000 + i))), kept);
            queued << QStringLiteral("RECV %1").arg(2000 + i);
        } else {
            QCOMPARE(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()), kept);
            queued << QStringLiteral("PRINT 1001");
        }
    }
    queued = queued.mid(0, TqcUnitWay::kMostRowsWaiting);
    // The journal has said no twice: the rows are still kept, and nothing wrote them meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(failed >= 2, 60000);
    QCOMPARE(way->waiting(), queued.size());
    QVERIFY(logRows(db).isEmpty());

    if (endsFirst) {
        // As the program's end has it: the writer stops, the connection closes, then the journal goes.
        writer.reset();
        QSqlDatabase::database(relayed, false).close();
        QSqlDatabase::removeDatabase(relayed);
        TqcUnitJournal::install(nullptr);
        QCOMPARE(statusesAndUnits(db), queued);
        holder.release();
        QCOMPARE(m_journal->logRowCount(), 0);
        return;
    }
    if (!databaseAnswers)
        QVERIFY(proxy.up());
    holder.release();
    QVERIFY(way->flush(60000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 120000);
    QCOMPARE(statusesAndUnits(db), queued);
    QCOMPARE(writer->writtenRows(), queued.size());
    writer.reset();
}

void TstTqcLogWriter::rowsWaitWhileTheDatabaseIsAway_data()
{
    QTest::addColumn<bool>("frozen");   // stopped when false
    QTest::newRow("database stopped") << false;
    QTest::newRow("database frozen") << true;
}

void TstTqcLogWriter::rowsWaitWhileTheDatabaseIsAway()
{
    QFETCH(bool, frozen);
    if (QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty())
        QSKIP("mariadbd is not installed");
    OwnMariaDb server;
    QString error;
    QVERIFY2(server.start(m_dir.filePath(QStringLiteral("own-server-%1").arg(int(frozen))), &error), qPrintable(error));
    const std::unique_ptr<TestDatabase> db = server.database();
    QVERIFY2(prepareDatabase(*db), qPrintable(db->errorText()));
    std::unique_ptr<TqcLogWriter> writer = startWriter();
    const TqcLogTable table(kConnection);
    QVERIFY(table.writeReceiptRow(unit(1001)));
    QTRY_COMPARE_WITH_TIMEOUT(logRows(*db).size(), 1, 20000);
    // The row leaves the outbox a moment after the table has it.
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);

    // A check that fails below must not leave the server frozen under the database's clean-up.
    const auto thawed = qScopeGuard([&server] { server.thaw(); });
    QVERIFY(frozen ? server.freeze() : server.shutdown());
    const QDateTime happened = QDateTime::currentDateTime();
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(table.writeReceiptRow(unit(1002)));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, false, true, QString()));
    // Tried (and timed out) more than once meanwhile.
    QTest::qWait(2500);
    QCOMPARE(m_journal->logRowCount(), 3);
    QCOMPARE(writer->writtenRows(), 1);

    // A frozen server holds the writer for its time-outs at most, never the program's end.
    int writtenBefore = 0;
    if (frozen) {
        writer->stop();
        QVERIFY(writer->wait(15000));
        writtenBefore = writer->writtenRows();
        writer = startWriter();
    }

    const QDateTime back = QDateTime::currentDateTime();
    QVERIFY(frozen ? server.thaw() : server.startAgain());
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 30000);
    const QList<QVariantList> rows = logRows(*db);
    QCOMPARE(rows.size(), 4);
    QStringList order;
    for (const QVariantList &row : rows)
        order << row.at(0).toString() + QLatin1Char(' ') + row.at(3).toString();
    QCOMPARE(order, (QStringList{"RECV 1001", "PRINT 1001", "RECV 1002", "OK 1001"}));
    // The rows carry the time they happened, not the time the database took them.
    for (int i = 1; i < rows.size(); ++i) {
        const QDateTime time = rows.at(i).at(7).toDateTime();
        QVERIFY2(time >= happened.addSecs(-1) && time <= back, qPrintable(time.toString(Qt::ISODate)));
    }
    QCOMPARE(writtenBefore + writer->writtenRows(), 4);
}

void TstTqcLogWriter::rowWhoseCommitWentUnanswered_data()
{
    QTest::addColumn<bool>("committed");
    QTest::newRow("the commit went through") << true;
    QTest::newRow("the commit never came") << false;
}

// The program ended, or the link broke, between the insert's commit and the row's removal from the outbox: the
// writer looks the row up by the ID it noted, and writes it only when it is not there.
void TstTqcLogWriter::rowWhoseCommitWentUnanswered()
{
    QFETCH(bool, committed);
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    QVERIFY(TqcLogTable(kConnection).writeReceiptRow(unit(1001)));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    TqcUnitJournal::LogRow queued;
    QVERIFY(m_journal->nextLogRow(&queued));
    const TqcLogTable::Outcome outcome = TqcLogTable(kConnection).writeRow(queued.row, [&](qint64 remoteId) {
        return m_journal->markLogRowSent(queued.id, remoteId) && committed;
    });
    QCOMPARE(outcome, committed ? TqcLogTable::Outcome::Written : TqcLogTable::Outcome::Unreachable);
    QCOMPARE(logRows(db).size(), committed ? 1 : 0);

    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    const QList<QVariantList> rows = logRows(db);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().mid(0, 5), (QVariantList{"RECV", "", "", 1001, 41}));
}

void TstTqcLogWriter::batchWhoseCommitWentUnanswered_data()
{
    QTest::addColumn<bool>("committed");
    QTest::addColumn<bool>("firstWrites");   // else its first row is a print row of a unit the database lacks
    QTest::newRow("the commit went through") << true << true;
    QTest::newRow("the commit never came") << false << true;
    QTest::newRow("went through, its first ID a later row's") << true << false;
    QTest::newRow("never came, its first ID a later row's") << false << false;
}

// Rows that went in one transaction share its fate: found by the ID noted at each of them, they are not
// written again, also when the ID belongs to a row after the first.
void TstTqcLogWriter::batchWhoseCommitWentUnanswered()
{
    QFETCH(bool, committed);
    QFETCH(bool, firstWrites);
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    const TqcLogTable table(kConnection);
    if (!firstWrites)
        QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 9999, true, true, QString()));
    QVERIFY(table.writeReceiptRow(unit(1001)));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::LogRow> queued = m_journal->nextLogRows(10);
    QCOMPARE(queued.size(), firstWrites ? 2 : 3);
    QList<qint64> ids;
    QList<TqcLogTable::Row> rows;
    for (const TqcUnitJournal::LogRow &row : queued) {
        ids << row.id;
        rows << row.row;
    }
    const TqcLogTable::Outcome outcome = table.writeRows(rows, [&](qint64 remoteId) {
        return m_journal->markLogRowsSent(ids, remoteId) && committed;
    });
    QCOMPARE(outcome, committed ? TqcLogTable::Outcome::Written : TqcLogTable::Outcome::Unreachable);
    QCOMPARE(logRows(db).size(), committed ? 2 : 0);

    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(statusesAndUnits(db), (QStringList{"RECV 1001", "PRINT 1001"}));
}

void TstTqcLogWriter::batchWhoseLinkIsCutAroundItsCommit_data()
{
    QTest::addColumn<QList<int>>("cuts");
    QTest::newRow("the commit's answer lost") << QList<int>{LinkCuttingTap::AnswerOfCommit};
    QTest::newRow("the commit never reached the server") << QList<int>{LinkCuttingTap::BeforeCommit};
    QTest::newRow("the inserts' answer lost") << QList<int>{LinkCuttingTap::AnswerOfInserts};
    QTest::newRow("the commit's answer lost, then the look-up's")
        << QList<int>{LinkCuttingTap::AnswerOfCommit, LinkCuttingTap::AnswerOfLookUp};
    QTest::newRow("the commit never came, then the look-up's answer lost")
        << QList<int>{LinkCuttingTap::BeforeCommit, LinkCuttingTap::AnswerOfLookUp};
}

// The writer's link breaks on the way of a batch, on a connection it had kept from the batch before: whether the
// server committed the batch or not, each of its rows is in the table once when the writer is done with it.
void TstTqcLogWriter::batchWhoseLinkIsCutAroundItsCommit()
{
    QFETCH(QList<int>, cuts);
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    auto *tap = new LinkCuttingTap(cuts);
    TestTcpProxy proxy(db.host(), quint16(db.port()), tap);
    QVERIFY(proxy.up());
    const QString relayed = QStringLiteral("TPX-relayed");
    addRelayedConnection(relayed, db, proxy);
    const auto removeRelayed = qScopeGuard([&] { QSqlDatabase::removeDatabase(relayed); });
    // The rows below go in one batch, or in more should a loaded machine queue them slower: each once either way.
    std::unique_ptr<TqcLogWriter> writer = startWriter(1000, relayed);
    const TqcLogTable table(kConnection);
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(proxy.connectionCount(), 1);

    tap->arm();
    QVERIFY(table.writeReceiptRow(unit(1002)));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, false, true, QString()));
    QVERIFY(table.writeReceiptRow(unit(1003)));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(tap->cutsMade(), cuts.size(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(statusesAndUnits(db), (QStringList{"PRINT 1001", "RECV 1002", "OK 1001", "RECV 1003"}));
    QCOMPARE(writer->writtenRows(), 4);
    writer.reset();
}

// More rows than one statement takes: in their order, once each.
void TstTqcLogWriter::aLongOutboxGoesInOrder()
{
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    const TqcLogTable table(kConnection);
    QStringList queued;
    for (quint32 id = 1; id <= 130; ++id) {
        if (id % 3 == 0) {
            QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
            queued << QStringLiteral("PRINT 1001");
        } else {
            QVERIFY(table.writeReceiptRow(unit(id)));
            queued << QStringLiteral("RECV %1").arg(id);
        }
    }
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(statusesAndUnits(db), queued);
    QCOMPARE(writer->writtenRows(), 130);
}

// The writer's connection keeps its session, not what a write read: a print row takes the unit's columns as the
// database has them when it is written, also after a write that found nothing to write.
void TstTqcLogWriter::eachBatchSeesTheDatabaseAsItIsNow()
{
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    const TqcLogTable table(kConnection);
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 9999, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QVERIFY(logRows(db).isEmpty());

    QVERIFY(db.insert(QStringLiteral("Units"), {{"UnitID", 9999}, {"LotID", 41}, {"SerialNumber", "SN-9"}}));
    QVERIFY(db.exec(QStringLiteral("UPDATE Units SET SerialNumber = 'SN-2' WHERE UnitID = 1001")));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 9999, false, true, QString()));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, false, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QStringList serials;
    for (const QVariantList &row : logRows(db))
        serials << row.at(0).toString() + QLatin1Char(' ') + row.at(6).toString();
    QCOMPARE(serials, (QStringList{"OK SN-9", "OK SN-2"}));
}

// A database without the table refuses every row: they are dropped, as a failed insert always was, and the
// rows after them go in once the table is there.
void TstTqcLogWriter::refusedRowsDoNotBlockTheRest()
{
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorText()));
    QVERIFY(db.connection(kConnection).isOpen());
    QVERIFY(db.exec(QStringLiteral("DROP TABLE IF EXISTS Cust_TPXLog")));
    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    const TqcLogTable table(kConnection);
    QVERIFY(table.writeReceiptRow(unit(1)));
    QVERIFY(table.writeReceiptRow(unit(2)));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(writer->droppedRows(), 2);

    QVERIFY(db.exec(TqcLogTable::createStatement(TqcLogTable::tableName())));
    QVERIFY(table.writeReceiptRow(unit(3)));
    QTRY_COMPARE_WITH_TIMEOUT(logRows(db).size(), 1, 20000);
    QCOMPARE(logRows(db).first().at(3), QVariant(3));
    QCOMPARE(writer->writtenRows(), 1);
}

void TstTqcLogWriter::aRefusedRowDoesNotTakeItsBatchAlong_data()
{
    // Rows queued as "RECV <unit>" or "PRINT <unit>"; 4294967295 is out of the UnitID column's range.
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("refused in the batch's first statement")
        << QStringList{"RECV 1", "RECV 4294967295", "PRINT 1001", "RECV 2"}
        << QStringList{"RECV 1", "PRINT 1001", "RECV 2"};
    QTest::newRow("refused in a later statement of its request")
        << QStringList{"PRINT 1001", "RECV 4294967295", "RECV 2"} << QStringList{"PRINT 1001", "RECV 2"};
}

// A row the database refuses (its unit out of the column's range on a strict server) is dropped alone: the rows
// queued with it go in, in their order, and none twice.
void TstTqcLogWriter::aRefusedRowDoesNotTakeItsBatchAlong()
{
    QFETCH(QStringList, queued);
    QFETCH(QStringList, written);
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    const QList<QVariantList> mode = db.select(QStringLiteral("SELECT @@GLOBAL.sql_mode LIKE '%STRICT%'"));
    if (mode.isEmpty() || !mode.first().value(0).toBool())
        QSKIP("the server is not strict: it takes the row cut to the column's range");
    const TqcLogTable table(kConnection);
    for (const QString &row : queued) {
        const QStringList parts = row.split(QLatin1Char(' '));
        const quint32 unitId = parts.at(1).toUInt();
        if (parts.at(0) == QLatin1String("RECV"))
            QVERIFY(table.writeReceiptRow(unit(unitId)));
        else
            QVERIFY(table.writePrintRow(QStringLiteral("Session A"), unitId, true, true, QString()));
    }
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const std::unique_ptr<TqcLogWriter> writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(statusesAndUnits(db), written);
    QCOMPARE(writer->droppedRows(), 1);
    QCOMPARE(writer->writtenRows(), written.size());
}

// A writer in a long pause after an outage writes as soon as another part of the program finds the database
// answering again, not when its pause ends.
void TstTqcLogWriter::triesAgainOnceTheDatabaseAnswers()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty())
        QSKIP("mariadbd is not installed");
    OwnMariaDb server;
    QString error;
    QVERIFY2(server.start(m_dir.filePath(QStringLiteral("own-server-answers")), &error), qPrintable(error));
    const std::unique_ptr<TestDatabase> db = server.database();
    QVERIFY2(prepareDatabase(*db), qPrintable(db->errorText()));
    TqcDatabaseLane lane(QStringLiteral("test"), kConnection);
    lane.setRetryPauses(50, 200);
    auto writer = std::make_unique<TqcLogWriter>(m_journal.get(), kConnection);
    writer->setRetryPauses(60000, 60000);
    writer->setTimeouts(1, 1);
    writer->followDatabaseAnswers(&lane);
    writer->start();

    QVERIFY(server.shutdown());
    QVERIFY(TqcLogTable(kConnection).writeReceiptRow(unit(1001)));
    // Its first try failed: it pauses for a minute now.
    QTest::qWait(1500);
    QCOMPARE(m_journal->logRowCount(), 1);
    bool answered = false;
    lane.post(&lane, [](const QString &) -> TqcDatabaseLane::Answer { return std::function<void()>(); });
    lane.post(&lane, [&answered](const QString &) -> TqcDatabaseLane::Answer {
        return std::function<void()>([&answered] { answered = true; });
    });
    QTest::qWait(300);
    QVERIFY(server.startAgain());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(logRows(*db).size(), 1);
}

// A unit's rows come one by one within its way through the program: queued within the gathering pause they go in
// one batch, its inserts in one request and its commit in another, whatever kinds of rows it holds.
void TstTqcLogWriter::rowsWithinTheGatheringPauseGoTogether()
{
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    auto *tap = new RequestCountingTap;
    TestTcpProxy proxy(db.host(), quint16(db.port()), tap);
    QVERIFY(proxy.up());
    const QString relayed = QStringLiteral("TPX-relayed");
    addRelayedConnection(relayed, db, proxy);
    // Long enough for a loaded machine to queue the rows below within it; the test waits for the rows, not it.
    std::unique_ptr<TqcLogWriter> writer = startWriter(3000, relayed);
    const TqcLogTable table(kConnection);
    // The connection set up and the columns' sizes read first.
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(writer->writtenRows(), 1);
    const int before = tap->requests.load();

    QVERIFY(table.writeReceiptRow(unit(1002)));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, false, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(tap->requests.load() - before, 2);
    QCOMPARE(statusesAndUnits(db), (QStringList{"PRINT 1001", "RECV 1002", "PRINT 1001", "OK 1001"}));
    QCOMPARE(writer->writtenRows(), 4);
    writer.reset();
    QSqlDatabase::removeDatabase(relayed);
}

// The program's end within a batch's gathering pause does not wait for the pause, and the rows it gathered stay
// in the outbox: the next start writes them, once each.
void TstTqcLogWriter::aStopWithinTheGatheringPauseLosesNothing()
{
    TestDatabase db;
    QVERIFY2(prepareDatabase(db), qPrintable(db.errorText()));
    const TqcLogTable table(kConnection);
    QVERIFY(table.writeReceiptRow(unit(1001)));
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    std::unique_ptr<TqcLogWriter> writer = startWriter(600000);
    QVERIFY(table.writePrintRow(QStringLiteral("Session A"), 1001, false, true, QString()));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    writer->stop();
    QVERIFY(writer->wait(60000));
    QCOMPARE(writer->writtenRows(), 0);
    QCOMPARE(m_journal->logRowCount(), 3);
    QVERIFY(logRows(db).isEmpty());

    writer = startWriter();
    QTRY_COMPARE_WITH_TIMEOUT(m_journal->logRowCount(), 0, 20000);
    QCOMPARE(statusesAndUnits(db), (QStringList{"RECV 1001", "PRINT 1001", "OK 1001"}));
    QCOMPARE(writer->writtenRows(), 3);
}

int main(int argc, char *argv[])
{
    const int held = JournalHolder::holdIfAsked(argc, argv);
    if (held >= 0)
        return held;
    QTEST_MAIN_IMPL(TstTqcLogWriter)
}

#include "tst_tqclogwriter.moc"
