// The program itself, started as a process the way a plant starts it, against the private MariaDB, the test
// Quarrix server and the private keyring: the link and the units it announces, saved sessions restored with -s,
// the reconnection after the server went away, a burst of units, acknowledged units that outlive the program's
// end (killed, or ended by a signal) through its unit journal, acknowledgements that never wait for the log
// table, the single instance and the restart on exit code 1000. What the program shows is read from its test trace (TORMELTPX_TEST_TRACE), the rest from the server,
// the database and the PDF folders. And the program as a plant gets it, without the test hook: it ignores the
// hook's variables.
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvpacket.h"

#include "tests/support/agentrig.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/tormeltpxprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <signal.h>
#include <sys/types.h>

namespace {

const QByteArray kRecordKey("record key of the program test");

CNSVPacket::UnitPacket unitPacket(const QString &user, quint32 lot, quint32 unit)
{
    return AgentRig::unitPacket(QStringLiteral("SRV-PROC"), QStringLiteral("WS-11"), user, lot, unit);
}

TqxSessionConf pdfSession(const QString &name, const QString &folder, const QString &user = QStringLiteral("All"))
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = folder;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.nCopies = 1;
    conf.sUser = user;
    return conf;
}

} // namespace

class TstTormelTpx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unitsTravelThroughTheProgram();
    void reconnectsAfterTheServerWentAway();
    void burstOfUnitsInOneWrite();
    void acknowledgedUnitsOutliveTheProgram_data();
    void acknowledgedUnitsOutliveTheProgram();
    void acknowledgementsNeverWaitForTheLogTable();
    void partEndAndItsRowAreOneCommit();
    void killsFromOutsideEndNoUnit();
    void noAcknowledgementWhileTheJournalDiskIsFull();
    void noUnitTakenBeforeTheJournalOpens();
    void lockedJournalIsWaitedFor();
    void damagedJournalIsToldOnStandardError();
    void secondInstanceIsRefused();
    void restartLeavesOneAgentRunning();
    void plainProgramIgnoresTheTestHook_data();
    void plainProgramIgnoresTheTestHook();

private:
    // The program's settings for this test's database, server and folders.
    void writeSettings(const QVariantMap &extra = {});
    QSettings settings() const;
    // Starts it with -s and accepts its connection; the status line then shows the server id.
    bool startLinked(TormelTpxProcess &program, const QString &serverId = QStringLiteral("SRV-PROC"));
    QList<QVariantList> logRows(const QString &where = QString()) const;
    // The units of the log rows that match, in ascending order.
    QList<quint32> unitsOf(const QString &where) const;
    // Units first, first + 1, ... of lot 71 and user ann, with serial numbers "<prefix>-<id>".
    static QList<quint32> unitRange(quint32 first, int count);
    bool insertUnits(const QList<quint32> &units, const QString &serialPrefix) const;
    // PRNCL packets of the units, all in one write.
    bool announceInOneWrite(const QList<quint32> &units) const;
    // The units (serial numbers "FAULT-<id>"), one PDF session Session A into "out" whose prints wait ten minutes
    // (nothing prints before the program is killed), and the program's data folder on `data`, 2 MiB.
    bool journalOnSmallDisk(const QList<quint32> &units, SmallFileSystem &data);
    // A status line of the program about its journal said that.
    static bool journalStatusSays(const TormelTpxProcess &program, const QString &words);
    // The parts the program's journal has Printing now (0 while it cannot be read).
    static int printingInJournal(const QString &path);
    // Waits until each unit has one "OK" row; false with what is missing and the program's trace.
    bool eachPrintedOnce(const QList<quint32> &units, const TormelTpxProcess &program, QString *why) const;

    std::unique_ptr<AgentRig> m_rig;
    QTemporaryDir m_temporary;
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_connections = 0;
};

void TstTormelTpx::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(QFile::exists(QStringLiteral(PELORIN_TORMELTPX)));
    QVERIFY(m_temporary.isValid());
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
    const TestDatabase &db = m_rig->db();
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Session Worker"), ReportFormatWriter::params(1, 7),
                                       ReportFormatWriter::dataV0(
                                           TestFiles::fixtureText("reports/session_worker.xml").toUtf8())));
    // Its prints take a quarter of a second each: long enough to be seen running.
    QString slow = TestFiles::fixtureText("reports/session_worker.xml");
    QVERIFY(slow.contains(QLatin1String("fRefurb() AS Cycle")));
    slow.replace(QLatin1String("fRefurb() AS Cycle"), QLatin1String("fRefurb() AS Cycle, SLEEP(0.25) AS Pause"));
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Slow Worker"), ReportFormatWriter::params(1, 7),
                                       ReportFormatWriter::dataV0(slow.toUtf8())));
    QVERIFY(db.insert("Lots", {{"LotID", 71}, {"Number", "L-71"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 7101}, {"LotID", 71}, {"User", "ann"}, {"SerialNumber", "SN-7101"},
                                {"Model", "Server 14"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 7102}, {"LotID", 71}, {"User", "ann"}, {"SerialNumber", "SN-7102"},
                                {"Model", "Laptop 3"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 7103}, {"LotID", 71}, {"User", "bob"}, {"SerialNumber", "SN-7103"}}));
}

void TstTormelTpx::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder->filePath(QStringLiteral("config")));
    QVERIFY(m_rig->db().exec(QStringLiteral("DROP TABLE IF EXISTS Cust_TPXLog")));
    m_rig->server().clearReceived();
    m_connections = m_rig->server().connectionCount();
}

void TstTormelTpx::cleanup()
{
    m_folder.reset();
}

QSettings TstTormelTpx::settings() const
{
    return QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
}

void TstTormelTpx::writeSettings(const QVariantMap &extra)
{
    m_rig->writeDatabaseSettings();
    TqcSettings::setSettingsValue(QStringLiteral("service/port"), m_rig->server().port());
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        TqcSettings::setSettingsValue(it.key(), it.value());
}

bool TstTormelTpx::startLinked(TormelTpxProcess &program, const QString &serverId)
{
    if (!program.start({QStringLiteral("-s"), QStringLiteral("yes")}))
        return false;
    ++m_connections;
    if (!m_rig->accept(m_connections, serverId, kRecordKey, 30000))
        return false;
    return program.waitFor(QStringLiteral("status"), QStringLiteral("SERVER ID: ") + serverId);
}

QList<QVariantList> TstTormelTpx::logRows(const QString &where) const
{
    return m_rig->db().select(QStringLiteral("SELECT Status, ErrorCode, UnitID, LotNumber FROM Cust_TPXLog %1 "
                                             "ORDER BY ID")
                                  .arg(where));
}

QList<quint32> TstTormelTpx::unitsOf(const QString &where) const
{
    QList<quint32> units;
    for (const QVariantList &row : logRows(where))
        units << row.at(2).toUInt();
    std::sort(units.begin(), units.end());
    return units;
}

QList<quint32> TstTormelTpx::unitRange(quint32 first, int count)
{
    QList<quint32> units;
    for (int i = 0; i < count; ++i)
        units << first + quint32(i);
    return units;
}

bool TstTormelTpx::insertUnits(const QList<quint32> &units, const QString &serialPrefix) const
{
    QStringList rows;
    for (quint32 unit : units)
        rows << QStringLiteral("(%1, 71, 'ann', '%2-%1')").arg(unit).arg(serialPrefix);
    return m_rig->db().exec(QStringLiteral("DELETE FROM Units WHERE UnitID >= %1").arg(units.first()))
           && m_rig->db().exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, SerialNumber) VALUES ")
                               + rows.join(QLatin1String(", ")));
}

bool TstTormelTpx::announceInOneWrite(const QList<quint32> &units) const
{
    QByteArray burst;
    for (quint32 unit : units)
        burst += m_rig->server().frameFor(
            TestQuarrixServer::unitPayload(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, unit)));
    return m_rig->server().sendRaw(burst);
}

bool TstTormelTpx::journalOnSmallDisk(const QList<quint32> &units, SmallFileSystem &data)
{
    if (!insertUnits(units, QStringLiteral("FAULT")) || !QDir(m_folder->path()).mkpath(QStringLiteral("out")))
        return false;
    writeSettings({{QStringLiteral("SessionOpts/fixedStartDelay"), 600}});
    QSettings store = settings();
    TqxSessionStore::save(store, {pdfSession(QStringLiteral("Session A"), m_folder->filePath(QStringLiteral("out")))});
    if (!data.mount(m_folder->filePath(QStringLiteral("data")), 2 * 1024 * 1024)) {
        qWarning("%s", qPrintable(data.error()));
        return false;
    }
    return true;
}

bool TstTormelTpx::journalStatusSays(const TormelTpxProcess &program, const QString &words)
{
    const QStringList texts = program.texts(QStringLiteral("status"));
    // The status line tells it after the time it began.
    const QRegularExpression journalNote(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d The unit journal"));
    return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
        return journalNote.match(text).hasMatch() && text.contains(words);
    });
}

int TstTormelTpx::printingInJournal(const QString &path)
{
    if (!QFile::exists(path))
        return 0;
    int printing = 0;
    const QString name = QStringLiteral("journal-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM unit_sessions WHERE state = %1")
                                        .arg(int(TqcUnitJournal::Printing)))
            && query.next())
            printing = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(name);
    return printing;
}

bool TstTormelTpx::eachPrintedOnce(const QList<quint32> &units, const TormelTpxProcess &program, QString *why) const
{
    QList<quint32> expected = units;
    std::sort(expected.begin(), expected.end());
    const auto ok = [&] { return unitsOf(QStringLiteral("WHERE Status = 'OK'")); };
    if (QTest::qWaitFor([&] { return ok().size() >= expected.size(); }, 180000) && ok() == expected)
        return true;
    QStringList missing;
    for (quint32 unit : expected) {
        if (!ok().contains(unit))
            missing << QString::number(unit);
    }
    *why = QStringLiteral("%1 of %2 units printed; without an OK row: %3; ERROR rows: %4; the trace:\n%5")
               .arg(ok().size())
               .arg(expected.size())
               .arg(missing.join(QLatin1Char(' ')))
               .arg(logRows(QStringLiteral("WHERE Status = 'ERROR'")).size())
               .arg(QString::fromUtf8(program.dump()));
    return false;
}

// Hello, accept answer, status line; units from PRNCL and PRMDM packets printed by the sessions restored with -s
// (saved as Session B and Session D, back as Session A and Session B), named by serial number; a test packet and
// a unit the database does not know acknowledged and printed nowhere; a PRMDM packet of another server ignored.
void TstTormelTpx::unitsTravelThroughTheProgram()
{
    QDir folder(m_folder->path());
    QVERIFY(folder.mkpath(QStringLiteral("all")) && folder.mkpath(QStringLiteral("ann")));
    writeSettings({{QStringLiteral("filesaving/nametype"), 2}});
    {
        QSettings store = settings();
        TqxSessionStore::save(store, {pdfSession(QStringLiteral("Session B"), folder.filePath(QStringLiteral("all"))),
                                      pdfSession(QStringLiteral("Session D"), folder.filePath(QStringLiteral("ann")),
                                                 QStringLiteral("ann"))});
        QCOMPARE(store.status(), QSettings::NoError);
    }

    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(startLinked(program));
    QCOMPARE(program.texts(QStringLiteral("start")).size(), 1);
    // The hello of a print agent, with a time stamp of 17 digits.
    TestQuarrixServer::Hello hello;
    // The accept answer goes out once the agent is connected; its hello may still be on its way.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->server().receivedPackets().isEmpty(), 10000);
    QVERIFY(TestQuarrixServer::parseHello(m_rig->server().receivedPackets().first(), hello));
    QCOMPARE(hello.nClientType, 7u);
    QCOMPARE(hello.sStamp.size(), 17);
    // The restore asked nothing (-s).
    QCOMPARE(program.texts(QStringLiteral("box")), QStringList());

    const TestQuarrixServer &server = m_rig->server();
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
    CNSVPacket::MdmPacket mdm;
    mdm.sServerId = QStringLiteral("SRV-PROC");
    mdm.nUnitId = 7102;
    mdm.nFlag = 1;
    QVERIFY(m_rig->server().sendMdmPacket(mdm));
    mdm.nUnitId = 7103;
    mdm.sServerId = QStringLiteral("SRV-OTHER");
    QVERIFY(m_rig->server().sendMdmPacket(mdm));
    mdm.nUnitId = 7999;
    mdm.sServerId = QStringLiteral("SRV-PROC");
    QVERIFY(m_rig->server().sendMdmPacket(mdm));
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("test"), 0, 0)));

    // Acknowledged in the order sent, but for the PRMDM packets, whose units are looked up in the database
    // without holding back the packets after them (each comes in its own order); the other server's packet not
    // at all; the unknown unit and the test packet with their own ids.
    QVERIFY(QTest::qWaitFor([&] { return server.acknowledgedUnitIds().size() >= 4; }, 30000));
    QTest::qWait(200);
    QList<quint32> acknowledged = server.acknowledgedUnitIds();
    QCOMPARE(acknowledged.size(), 4);
    QCOMPARE(acknowledged.first(), 7101u);
    QVERIFY(acknowledged.indexOf(7102) < acknowledged.indexOf(7999));
    std::sort(acknowledged.begin(), acknowledged.end());
    QCOMPARE(acknowledged, (QList<quint32>{0, 7101, 7102, 7999}));
    const QList<TestQuarrixServer::Acknowledge> acks = server.receivedAcknowledgements();
    QCOMPARE(acks.first().sTarget, QStringLiteral("WS-11"));
    QCOMPARE(acks.first().sServerId, QStringLiteral("SRV-PROC"));
    const auto mdmAck = std::find_if(acks.cbegin(), acks.cend(), [](const TestQuarrixServer::Acknowledge &ack) {
        return ack.nUnitId == 7102;
    });
    QVERIFY(mdmAck != acks.cend());
    QCOMPARE(mdmAck->sTarget, QString());

    // Both restored sessions print 7101 and 7102 (the unit of the PRMDM packet is read from the database).
    const auto printed = [&] { return logRows(QStringLiteral("WHERE Status IN ('OK', 'ERROR')")).size() >= 4; };
    QVERIFY(QTest::qWaitFor(printed, 60000));
    QTest::qWait(300);
    QCOMPARE(QDir(folder.filePath(QStringLiteral("all"))).entryList(QDir::Files),
             (QStringList{"SN-7101.pdf", "SN-7102.pdf"}));
    QCOMPARE(QDir(folder.filePath(QStringLiteral("ann"))).entryList(QDir::Files),
             (QStringList{"SN-7101.pdf", "SN-7102.pdf"}));

    // Receipts for every acknowledged packet; print rows of Session A and Session B, the restored names.
    QCOMPARE(m_rig->db().select(QStringLiteral("SELECT ErrorCode, UnitID, LotNumber IS NULL FROM Cust_TPXLog WHERE "
                                               "Status = 'RECV' ORDER BY UnitID")),
             (QList<QVariantList>{{"", 0, 1}, {"", 7101, 1}, {"", 7102, 1}, {"", 7999, 1}}));
    for (const QString &session : {QStringLiteral("A"), QStringLiteral("B")}) {
        const QString where = QStringLiteral("WHERE ErrorCode = '%1' AND UnitID IN (7101, 7102)").arg(session);
        QList<QVariantList> rows = logRows(where);
        QCOMPARE(rows.size(), 4);
        QStringList statuses;
        for (const QVariantList &row : rows)
            statuses << row.at(0).toString() + QLatin1Char(' ') + row.at(2).toString();
        statuses.sort();
        QCOMPARE(statuses, (QStringList{"OK 7101", "OK 7102", "PRINT 7101", "PRINT 7102"}));
    }
    QCOMPARE(logRows(QStringLiteral("WHERE Status <> 'RECV'")).size(), 8);
    QCOMPARE(program.process().state(), QProcess::Running);
}

// The server goes away: the status line counts down from 15 seconds, the program reconnects and the new accept
// answer's server id shows; the saved sessions are not restored a second time.
void TstTormelTpx::reconnectsAfterTheServerWentAway()
{
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("out")));
    writeSettings();
    {
        QSettings store = settings();
        const QString out = m_folder->filePath(QStringLiteral("out"));
        TqxSessionStore::save(store, {pdfSession(QStringLiteral("Session C"), out)});
    }
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(startLinked(program, QStringLiteral("SRV-PROC")));

    const int before = m_rig->server().connectionCount();
    m_rig->server().closeConnection();
    const QString countdown = QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds");
    QVERIFY2(program.waitFor(QStringLiteral("status"), countdown.arg(15), 20000), program.dump().constData());
    QVERIFY(m_rig->server().waitForConnection(40000, before));
    m_connections = m_rig->server().connectionCount();
    QVERIFY(m_rig->server().sendAcceptAnswer(AgentRig::acceptAnswer(QStringLiteral("SRV-PROC2"), kRecordKey)));
    QVERIFY2(program.waitFor(QStringLiteral("status"), QStringLiteral("SERVER ID: SRV-PROC2")),
             program.dump().constData());

    // Every second from 15 down to 1, in order, between the two server ids.
    QStringList expected{QStringLiteral("SERVER ID: SRV-PROC")};
    for (int left = 15; left >= 1; --left)
        expected << countdown.arg(left);
    expected << QStringLiteral("SERVER ID: SRV-PROC2");
    QStringList seen = program.texts(QStringLiteral("status"));
    seen.removeDuplicates();
    QCOMPARE(seen, expected);

    // Still the one restored session: a unit printed once, by Session A.
    m_rig->server().clearReceived();
    QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
    QVERIFY(QTest::qWaitFor([&] { return logRows(QStringLiteral("WHERE Status = 'OK'")).size() == 1; }, 60000));
    QTest::qWait(300);
    QCOMPARE(logRows(QStringLiteral("WHERE Status <> 'RECV'")),
             (QList<QVariantList>{{"PRINT", "A", 7101, "L-71"}, {"OK", "A", 7101, "L-71"}}));
    QCOMPARE(QDir(m_folder->filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{"7101.pdf"});
}

// Two hundred units in one write, without a start delay: each acknowledged, logged as received, printed and
// logged once.
void TstTormelTpx::burstOfUnitsInOneWrite()
{
    constexpr int kUnits = 200;
    const QList<quint32> expected = unitRange(9001, kUnits);
    QVERIFY(insertUnits(expected, QStringLiteral("BURST")));
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("burst")));
    writeSettings();
    {
        QSettings store = settings();
        TqxSessionStore::save(store,
                              {pdfSession(QStringLiteral("Session A"), m_folder->filePath(QStringLiteral("burst")))});
    }
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(startLinked(program));
    m_rig->server().clearReceived();
    QVERIFY(announceInOneWrite(expected));

    QVERIFY(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= kUnits; }, 60000));
    const auto finished = [&] {
        return logRows(QStringLiteral("WHERE Status IN ('OK', 'ERROR')")).size() >= kUnits;
    };
    QVERIFY(QTest::qWaitFor(finished, 240000));
    QTest::qWait(500);

    QStringList files;
    for (quint32 unit : expected)
        files << QStringLiteral("%1.pdf").arg(unit);
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), expected);
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'RECV'")), expected);
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'PRINT'")), expected);
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'OK'")), expected);
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'ERROR'")), QList<quint32>());
    QStringList written = QDir(m_folder->filePath(QStringLiteral("burst"))).entryList(QDir::Files);
    std::sort(written.begin(), written.end());
    QCOMPARE(written, files);
}

void TstTormelTpx::acknowledgedUnitsOutliveTheProgram_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("ended by SIGTERM") << int(SIGTERM);
}

// A burst of units acknowledged to the server, none printed yet (the sessions wait their start delay), and then
// the program goes: killed, or asked to end by the system, which it does as File > Exit does. The next start
// prints every one of them once in each session, says that it does, and leaves the journal empty.
void TstTormelTpx::acknowledgedUnitsOutliveTheProgram()
{
    QFETCH(int, signalNumber);
    constexpr int kUnits = 60;
    const QList<quint32> expected = unitRange(9501, kUnits);
    QVERIFY(insertUnits(expected, QStringLiteral("KEPT")));
    QDir folder(m_folder->path());
    QVERIFY(folder.mkpath(QStringLiteral("a")) && folder.mkpath(QStringLiteral("b")));
    writeSettings({{QStringLiteral("SessionOpts/fixedStartDelay"), 3}});
    {
        QSettings store = settings();
        TqxSessionStore::save(store, {pdfSession(QStringLiteral("Session A"), folder.filePath(QStringLiteral("a"))),
                                      pdfSession(QStringLiteral("Session B"), folder.filePath(QStringLiteral("b")))});
    }
    QStringList files;
    for (quint32 unit : expected)
        files << QStringLiteral("%1.pdf").arg(unit);
    std::sort(files.begin(), files.end());

    {
        TormelTpxProcess first(m_folder->path(), m_temporary.path(), *m_rig);
        QVERIFY(startLinked(first));
        m_rig->server().clearReceived();
        QVERIFY(announceInOneWrite(expected));
        QVERIFY(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= kUnits; }, 60000));
        QCOMPARE(m_rig->server().acknowledgedUnitIds(), expected);
        QCOMPARE(QDir(folder.filePath(QStringLiteral("a"))).entryList(QDir::Files), QStringList());

        QVERIFY(::kill(pid_t(first.process().processId()), signalNumber) == 0);
        QVERIFY(first.process().waitForFinished(30000));
        if (signalNumber == SIGTERM) {
            // Ended the orderly way, the single-instance mark given up.
            QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(first.process().exitCode(), 0);
            QCOMPARE(first.texts(QStringLiteral("exit")), QStringList{"0"});
        }
    }
    QCOMPARE(QDir(folder.filePath(QStringLiteral("a"))).entryList(QDir::Files | QDir::Hidden), QStringList());

    TormelTpxProcess second(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("second.txt"));
    QVERIFY(startLinked(second));
    QVERIFY2(second.waitFor(QStringLiteral("status"), QStringLiteral("Resuming %1 unit(s) from the journal").arg(kUnits)),
             second.dump().constData());
    const auto okRows = [&] { return logRows(QStringLiteral("WHERE Status = 'OK'")).size(); };
    QVERIFY(QTest::qWaitFor([&] { return okRows() >= 2 * kUnits; }, 120000));
    QVERIFY2(second.waitFor(QStringLiteral("status"), QStringLiteral("SERVER ID: SRV-PROC")), second.dump().constData());
    QTest::qWait(500);
    for (const QString &session : {QStringLiteral("a"), QStringLiteral("b")})
        QCOMPARE(QDir(folder.filePath(session)).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    for (const QString &letter : {QStringLiteral("A"), QStringLiteral("B")})
        QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'OK' AND ErrorCode = '%1'").arg(letter)), expected);
    QCOMPARE(logRows(QStringLiteral("WHERE Status = 'ERROR'")), QList<QVariantList>());
    // Received once each, though written by the second start for what the first left in its outbox.
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'RECV'")), expected);
    TqcUnitJournal journal(second.journalPath());
    QVERIFY(journal.open());
    QCOMPARE(journal.unitCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(journal.logRowCount(), 0, 20000);
}

// The log table is locked by another connection (as a frozen database holds every statement on it): the units
// announced meanwhile are acknowledged at once, and their receipt rows follow once the table is free.
void TstTormelTpx::acknowledgementsNeverWaitForTheLogTable()
{
    writeSettings();
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(startLinked(program));
    m_rig->server().clearReceived();
    QVERIFY(m_rig->db().exec(QStringLiteral("LOCK TABLES Cust_TPXLog WRITE")));
    auto unlock = qScopeGuard([this] { m_rig->db().exec(QStringLiteral("UNLOCK TABLES")); });

    QList<quint32> expected;
    for (quint32 unit = 7101; unit <= 7103; ++unit) {
        for (int again = 0; again < 3; ++again) {
            QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, unit)));
            expected << unit;
        }
    }
    QVERIFY2(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= expected.size(); }, 8000),
             qPrintable(QStringLiteral("%1 of %2 acknowledged while the log table was locked")
                            .arg(m_rig->server().acknowledgedUnitIds().size())
                            .arg(expected.size())));
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), expected);
    QCOMPARE(logRows(QStringLiteral("WHERE Status = 'RECV'")).size(), 0);

    unlock.dismiss();
    QVERIFY(m_rig->db().exec(QStringLiteral("UNLOCK TABLES")));
    QVERIFY(QTest::qWaitFor([&] { return logRows(QStringLiteral("WHERE Status = 'RECV'")).size() >= expected.size(); },
                            90000));
    QTest::qWait(300);
    QList<quint32> received;
    for (const QVariantList &row : logRows(QStringLiteral("WHERE Status = 'RECV'")))
        received << row.at(2).toUInt();
    QCOMPARE(received, expected);
}

// A part's final state and its "OK" row are one commit: the program killed right after that commit leaves the row
// in the journal, the next start writes it, and the unit, printed, is not printed again.
void TstTormelTpx::partEndAndItsRowAreOneCommit()
{
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("one")));
    writeSettings();
    {
        QSettings store = settings();
        TqxSessionStore::save(store, {pdfSession(QStringLiteral("Session A"), m_folder->filePath(QStringLiteral("one")))});
    }
    {
        TormelTpxProcess first(m_folder->path(), m_temporary.path(), *m_rig);
        first.setEnvironment(QStringLiteral("TORMELTPX_TEST_KILL_AFTER_FINAL_STATE"), QStringLiteral("1"));
        QVERIFY(startLinked(first));
        QVERIFY(m_rig->server().sendUnitPacket(CNSVPacket::CodePRNCL, unitPacket(QStringLiteral("ann"), 71, 7101)));
        QVERIFY(first.process().waitForFinished(60000));
        QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
    }
    {
        // Its end is in the journal: the unit has left it, and its row waits in the outbox.
        TqcUnitJournal journal(TormelTpxProcess(m_folder->path(), m_temporary.path(), *m_rig).journalPath());
        QVERIFY(journal.open());
        QCOMPARE(journal.unitCount(), 0);
        QVERIFY(journal.logRowCount() > 0);
    }
    TormelTpxProcess second(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("second.txt"));
    QVERIFY(startLinked(second));
    TqcUnitJournal journal(second.journalPath());
    QVERIFY(journal.open());
    QTRY_COMPARE_WITH_TIMEOUT(journal.logRowCount(), 0, 30000);
    QCOMPARE(logRows(QStringLiteral("WHERE Status <> 'RECV'")),
             (QList<QVariantList>{{"PRINT", "A", 7101, "L-71"}, {"OK", "A", 7101, "L-71"}}));
    QCOMPARE(QDir(m_folder->filePath(QStringLiteral("one"))).entryList(QDir::Files), QStringList{"7101.pdf"});
}

// Killed from outside six times, each time while several prints run: first in a burst, then in the prints of
// each next start. No unit ends as cut off too often (none of them ended the program), and the last start prints
// every unit: one "OK" row each, no "ERROR" row.
void TstTormelTpx::killsFromOutsideEndNoUnit()
{
    constexpr int kKills = 6;
    const QList<quint32> units = unitRange(9901, 90);
    QVERIFY(insertUnits(units, QStringLiteral("KILL")));
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("out")));
    writeSettings({{QStringLiteral("SessionOpts/maxRenders"), 3}});
    {
        QSettings store = settings();
        TqxSessionConf session = pdfSession(QStringLiteral("Session A"), m_folder->filePath(QStringLiteral("out")));
        session.sLayout = QStringLiteral("Slow Worker");
        TqxSessionStore::save(store, {session});
    }
    for (int kill = 0; kill < kKills; ++kill) {
        TormelTpxProcess run(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("run-%1.txt").arg(kill));
        // The resume's prints start with the accept answer.
        const int before = m_rig->server().connectionCount();
        QElapsedTimer started;
        started.start();
        QVERIFY(run.start({QStringLiteral("-s"), QStringLiteral("yes")}));
        QVERIFY2(m_rig->server().waitForConnection(30000, before), run.dump().constData());
        m_connections = m_rig->server().connectionCount();
        QVERIFY2(m_rig->accept(m_connections, QStringLiteral("SRV-PROC"), kRecordKey), run.dump().constData());
        if (kill == 0) {
            m_rig->server().clearReceived();
            QVERIFY(announceInOneWrite(units));
            // The test server announces no unit again: every unit of the burst is in the journal before the first
            // kill, which may otherwise come while the burst's last commit is under way.
            QVERIFY2(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= units.size(); },
                                     60000),
                     run.dump().constData());
        }
        // Two of this start's prints run, and the journal has them as printing.
        const auto printingNow = [&] {
            return run.texts(QStringLiteral("print")).size() - run.texts(QStringLiteral("printed")).size() >= 2
                   && printingInJournal(run.journalPath()) >= 2;
        };
        QVERIFY2(QTest::qWaitFor(printingNow, 60000), run.dump().constData());
        const pid_t killed = pid_t(run.process().processId());
        QVERIFY(::kill(killed, SIGKILL) == 0);
        QVERIFY(run.process().waitForFinished(30000));
        // The next start takes the killed one's instance mark for a starting instance while a process of its id
        // lives and the mark is young: on a busy machine the id may be another process's by now.
        QVERIFY(QTest::qWaitFor([&] { return ::kill(killed, 0) != 0 || started.elapsed() > 11000; }, 30000));
    }
    QCOMPARE(m_rig->server().acknowledgedUnitIds(), units);
    TormelTpxProcess last(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("last.txt"));
    QVERIFY(startLinked(last));
    QString why;
    QVERIFY2(eachPrintedOnce(units, last, &why), qPrintable(why));
    TqcUnitJournal journal(last.journalPath());
    QVERIFY(journal.open());
    QTRY_COMPARE_WITH_TIMEOUT(journal.logRowCount(), 0, 30000);
    QCOMPARE(logRows(QStringLiteral("WHERE Status = 'ERROR'")), QList<QVariantList>());
    QCOMPARE(unitsOf(QStringLiteral("WHERE Status = 'OK'")), units);
    QCOMPARE(journal.unitCount(), 0);
}

// The program's data folder on a small file system of the test's own, filled up while the program runs: what the
// journal cannot hold is not acknowledged (the status line says why), and after the program was killed, the disk
// freed and the units the server had not seen acknowledged announced again, every unit is printed, none lost.
void TstTormelTpx::noAcknowledgementWhileTheJournalDiskIsFull()
{
    if (!SmallFileSystem::available())
        QSKIP("making a small file system needs root");
    const QList<quint32> units = unitRange(9601, 400);
    SmallFileSystem data;
    QVERIFY(journalOnSmallDisk(units, data));

    QList<quint32> announced;
    {
        TormelTpxProcess first(m_folder->path(), m_temporary.path(), *m_rig);
        QVERIFY(startLinked(first));
        QVERIFY(data.fill());
        const auto refused = [&] { return journalStatusSays(first, QStringLiteral("cannot be written")); };
        // Bursts until the journal says no (a full disk may still take a few units into its log's room).
        for (int at = 0; at < units.size() && !refused(); at += 20) {
            const QList<quint32> burst = units.mid(at, 20);
            QVERIFY(announceInOneWrite(burst));
            announced << burst;
            // Taken into the journal and acknowledged, or refused.
            QVERIFY(QTest::qWaitFor([&] { return refused() || m_rig->server().acknowledgedUnitIds().size() >= announced.size(); },
                                    30000));
        }
        QVERIFY2(refused(), first.dump().constData());
        QVERIFY2(m_rig->server().acknowledgedUnitIds().size() < announced.size(),
                 qPrintable(QStringLiteral("all %1 units acknowledged").arg(announced.size())));
        QVERIFY(::kill(pid_t(first.process().processId()), SIGKILL) == 0);
        QVERIFY(first.process().waitForFinished(30000));
    }
    QVERIFY(data.release());
    TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 0);

    // The server announces again what it did not see acknowledged.
    TormelTpxProcess second(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("second.txt"));
    QVERIFY(startLinked(second));
    const QList<quint32> acknowledged = m_rig->server().acknowledgedUnitIds();
    QList<quint32> again;
    for (quint32 unit : announced) {
        if (!acknowledged.contains(unit))
            again << unit;
    }
    QVERIFY(announceInOneWrite(again));
    const auto allAcknowledged = [&] {
        const QList<quint32> now = m_rig->server().acknowledgedUnitIds();
        return std::all_of(announced.cbegin(), announced.cend(), [&](quint32 unit) { return now.contains(unit); });
    };
    QVERIFY2(QTest::qWaitFor(allAcknowledged, 60000), second.dump().constData());
    QString why;
    QVERIFY2(eachPrintedOnce(announced, second, &why), qPrintable(why));
}

// The program's data folder read-only at the start (a small file system of the test's own): the journal cannot be
// had, the status line says so, and no unit is taken; once the folder is writable the journal opens, the link
// starts, and what is acknowledged then outlives a kill: the next start prints every unit.
void TstTormelTpx::noUnitTakenBeforeTheJournalOpens()
{
    if (!SmallFileSystem::available())
        QSKIP("making a small file system needs root");
    const QList<quint32> units = unitRange(9701, 30);
    SmallFileSystem data;
    QVERIFY(journalOnSmallDisk(units, data));
    QVERIFY2(data.setReadOnly(true), qPrintable(data.error()));
    {
        TormelTpxProcess first(m_folder->path(), m_temporary.path(), *m_rig);
        QVERIFY(first.start({QStringLiteral("-s"), QStringLiteral("yes")}));
        const auto told = [&] { return journalStatusSays(first, QStringLiteral("cannot be")); };
        QVERIFY2(QTest::qWaitFor(told, 30000), first.dump().constData());
        QVERIFY2(data.setReadOnly(false), qPrintable(data.error()));
        ++m_connections;
        QVERIFY(m_rig->accept(m_connections, QStringLiteral("SRV-PROC"), kRecordKey, 30000));
        QVERIFY2(first.waitFor(QStringLiteral("status"), QStringLiteral("SERVER ID: SRV-PROC")), first.dump().constData());
        m_rig->server().clearReceived();
        QVERIFY(announceInOneWrite(units));
        QVERIFY(QTest::qWaitFor([&] { return m_rig->server().acknowledgedUnitIds().size() >= units.size(); }, 60000));
        QVERIFY(::kill(pid_t(first.process().processId()), SIGKILL) == 0);
        QVERIFY(first.process().waitForFinished(30000));
    }
    TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 0);
    TormelTpxProcess second(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("second.txt"));
    QVERIFY(startLinked(second));
    QString why;
    QVERIFY2(eachPrintedOnce(units, second, &why), qPrintable(why));
}

// Another program holds the journal at the start (an exclusive lock): the program says so and waits, takes no
// unit meanwhile, and moves nothing aside; once the file is free it opens it and prints the units it held.
void TstTormelTpx::lockedJournalIsWaitedFor()
{
    const QList<quint32> units = unitRange(9801, 200);
    QVERIFY(insertUnits(units, QStringLiteral("HELD")));
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("out")));
    writeSettings();
    const TqxSessionConf session = pdfSession(QStringLiteral("Session A"), m_folder->filePath(QStringLiteral("out")));
    {
        QSettings store = settings();
        TqxSessionStore::save(store, {session});
    }
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    {
        // Acknowledged by an earlier start, which ended before it printed them.
        TqcUnitJournal journal(program.journalPath());
        QVERIFY(journal.open());
        for (quint32 unit : units) {
            const TqxAuditData held(QStringLiteral("SRV-PROC"), QStringLiteral("WS-11"), QStringLiteral("HW"),
                                    QStringLiteral("ann"), QString(), 71, unit, 1, 0, 0, 0,
                                    TqxAuditData::FromServicePacket);
            QCOMPARE(journal.recordUnit(held, {session}), TqcUnitJournal::Recorded);
        }
    }
    const QString holder = QStringLiteral("journal-holder");
    const auto release = qScopeGuard([&] { QSqlDatabase::removeDatabase(holder); });
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(program.journalPath());
        QVERIFY(db.open());
        QSqlQuery hold(db);
        QVERIFY(hold.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(*) FROM units")));
    }
    QVERIFY(program.start({QStringLiteral("-s"), QStringLiteral("yes")}));
    QVERIFY2(QTest::qWaitFor([&] { return journalStatusSays(program, QStringLiteral("cannot be opened now")); }, 30000),
             program.dump().constData());
    QCOMPARE(m_rig->server().connectionCount(), m_connections);
    {
        QSqlDatabase db = QSqlDatabase::database(holder, false);
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("ROLLBACK")));
        db.close();
    }
    const QDir data = QFileInfo(program.journalPath()).absoluteDir();
    QCOMPARE(data.entryList({QStringLiteral("*.damaged-*")}, QDir::Files), QStringList());

    ++m_connections;
    QVERIFY(m_rig->accept(m_connections, QStringLiteral("SRV-PROC"), kRecordKey, 30000));
    QVERIFY2(program.waitFor(QStringLiteral("status"), QStringLiteral("Resuming %1 unit(s) from the journal").arg(units.size())),
             program.dump().constData());
    QString why;
    QVERIFY2(eachPrintedOnce(units, program, &why), qPrintable(why));
}

// A damaged journal is moved aside and a new one started: the status line says so, and standard error, where a
// plant's service manager keeps what the program says, says so once.
void TstTormelTpx::damagedJournalIsToldOnStandardError()
{
    writeSettings();
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(QDir().mkpath(QFileInfo(program.journalPath()).absolutePath()));
    {
        QFile damaged(program.journalPath());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    program.process().setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(startLinked(program));
    QVERIFY2(journalStatusSays(program, QStringLiteral("was damaged")), program.dump().constData());
    QByteArray said;
    const QByteArray told = "TormelTPX: The unit journal " + QDir::toNativeSeparators(program.journalPath()).toUtf8()
                            + " was damaged";
    QVERIFY2(QTest::qWaitFor([&] {
                 said += program.process().readAllStandardError();
                 return said.contains(told);
             }, 20000),
             said.constData());
    QCOMPARE(said.count(told), 1);
    QCOMPARE(QFileInfo(program.journalPath()).absoluteDir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 1);
}

void TstTormelTpx::secondInstanceIsRefused()
{
    writeSettings();
    TormelTpxProcess first(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(startLinked(first));

    TormelTpxProcess second(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("second.txt"));
    QVERIFY(second.start({}));
    QVERIFY(second.process().waitForFinished(30000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(second.texts(QStringLiteral("box")), QStringList{"Tormel Quarrix Pelorin is already started !"});
    QCOMPARE(second.texts(QStringLiteral("status")), QStringList());
    // The first goes on.
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(first.texts(QStringLiteral("box")), QStringList());
}

// Accepting the database-server dialog ends the program with 1000 and starts it again with the same options. The
// first start finds no server address; the address is set while the restarts run, and then exactly one agent
// runs, linked, and no start ever found the mark of the one before.
void TstTormelTpx::restartLeavesOneAgentRunning()
{
    writeSettings();
    TqcSettings::setSettingsValue(QStringLiteral("dbserver/address"), QString());
    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig);
    QVERIFY(program.start({QStringLiteral("-s"), QStringLiteral("yes")}));
    QVERIFY2(program.waitFor(QStringLiteral("dialog"), QStringLiteral("TqxLoginOptDlg")), program.dump().constData());
    m_rig->writeDatabaseSettings();
    // (A process's exit code keeps 8 bits: the trace has the loop's.)
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitCode(), 1000 & 0xff);
    QCOMPARE(program.texts(QStringLiteral("exit")).value(0), QStringLiteral("1000"));

    // The agent that found the address links.
    QVERIFY(m_rig->server().waitForConnection(30000, m_connections));
    QVERIFY(m_rig->server().sendAcceptAnswer(AgentRig::acceptAnswer(QStringLiteral("SRV-AGAIN"), kRecordKey)));
    QVERIFY2(program.waitFor(QStringLiteral("status"), QStringLiteral("SERVER ID: SRV-AGAIN")),
             program.dump().constData());

    QList<qint64> pids;
    for (const QString &pid : program.texts(QStringLiteral("start")))
        pids << pid.toLongLong();
    QVERIFY(pids.size() >= 2);
    QVERIFY(QTest::qWaitFor([&] {
        for (int i = 0; i < pids.size() - 1; ++i) {
            if (isRunning(pids.at(i)))
                return false;
        }
        return true;
    }, 20000));
    const qint64 last = pids.last();
    QVERIFY(isRunning(last));
    const QString refused = QStringLiteral("Tormel Quarrix Pelorin is already started !");
    QVERIFY(!program.texts(QStringLiteral("box")).contains(refused));
    // Every start but the last ended for a restart.
    QCOMPARE(program.texts(QStringLiteral("exit")).size(), pids.size() - 1);
    QCOMPARE(program.texts(QStringLiteral("exit")).count(QStringLiteral("1000")), pids.size() - 1);

    // The survivor was started by the program, not by this test: it is ended by its id.
    ::kill(pid_t(last), SIGTERM);
    QVERIFY(QTest::qWaitFor([&] { return !isRunning(last); }, 20000));
}

void TstTormelTpx::plainProgramIgnoresTheTestHook_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("settings");   // the database server of the test
    QTest::addColumn<bool>("hook");       // the program has the test hook
    QTest::newRow("plain, no settings") << QStringLiteral(PELORIN_TORMELTPX_PLAIN) << false << false;
    QTest::newRow("plain, test database named") << QStringLiteral(PELORIN_TORMELTPX_PLAIN) << true << false;
    // The same checks see the hook where it is built in.
    QTest::newRow("test build, test database named") << QStringLiteral(PELORIN_TORMELTPX) << true << true;
}

// The program a plant runs, built without the test seams, with the hook's variables set: it writes no trace,
// answers no box or dialog (without settings it waits on the connection-options dialog instead of accepting it and
// restarting, again and again), and opens the deployment's schema, not the one the variables name.
void TstTormelTpx::plainProgramIgnoresTheTestHook()
{
    QFETCH(QString, executable);
    QFETCH(bool, settings);
    QFETCH(bool, hook);
    QFile binary(executable);
    QVERIFY(binary.open(QIODevice::ReadOnly));
    QCOMPARE(binary.readAll().contains("TORMELTPX_TEST_TRACE"), hook);
    if (settings)
        writeSettings();
    const auto logTable = [&] {
        return !m_rig->db().select(QStringLiteral("SHOW TABLES LIKE 'Cust_TPXLog'")).isEmpty();
    };

    TormelTpxProcess program(m_folder->path(), m_temporary.path(), *m_rig, QStringLiteral("trace.txt"), executable);
    QVERIFY(program.start({}));
    if (hook)
        QVERIFY(QTest::qWaitFor(logTable, 30000));
    else
        QTest::qWait(2000);
    QCOMPARE(QFile::exists(program.tracePath()), hook);
    QCOMPARE(logTable(), hook && settings);
    // Still the first start, and the only one.
    QCOMPARE(program.process().state(), QProcess::Running);
    QCOMPARE(program.starts(), QList<qint64>{program.process().processId()});
}

QTEST_MAIN(TstTormelTpx)
#include "tst_tormeltpx.moc"
