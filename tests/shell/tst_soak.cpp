// A soak of the program as a plant runs it, scaled to the suite: TormelTPX as a process with two PDF sessions
// on a MariaDB of the test's own, 2,000 units announced by the test Quarrix server in bursts, the link dropped
// every 200 units (what the server had not seen acknowledged is announced again), the database stopped for a
// few seconds and started again, and the program ended by SIGTERM and started again once. At the end every
// acknowledged unit has one outcome in each session (a PDF with its OK row, or an ERROR row with its reason),
// nothing is printed twice but what the server announced again, no file is left half written and the journal is
// empty. PELORIN_SOAK_UNITS gives another number of units (bench/soak runs 10,000); the outcome is one line
// beginning with "soak:". PELORIN_SOAK_RSS_EVERY=N also prints the program's resident memory each N units, once
// it has printed all it took ("soak: RSS at unit N: M MB"). Above 10,000 units the restart comes after the first
// burst: one program takes all the rest, the outage among them, so that those lines show it at work for long.
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvpacket.h"

#include "tests/support/agentrig.h"
#include "tests/support/ownmariadb.h"
#include "tests/support/programlink.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/testservices.h"
#include "tests/support/tormeltpxprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <signal.h>

namespace {

const QByteArray kRecordKey("record key of the soak");
const QString kServerId = QStringLiteral("SRV-SOAK");
constexpr quint32 kFirstUnit = 100001;
constexpr int kBurst = 20;
constexpr int kDropEvery = 200;
constexpr int kOutageMs = 4000;
// Above this many units the restart comes after the first burst.
constexpr int kLongSoak = 10000;

// The unit's row and one field: the count is tested, not the render.
const char kDefinition[] =
    "<PXReport version=\"2.20\" name=\"Soak Label\" type=\"report\"><options><pagesize>A6</pagesize>"
    "<fontname>Arial</fontname><fontsize>9</fontsize></options>"
    "<datasources><datasource id=\"unit\" type=\"sql\" connection=\"internal\" openRole=\"begin\">"
    "SELECT UnitID FROM Units WHERE UnitID = $P{UnitID}</datasource></datasources>"
    "<reportheader id=\"RH\" height=\"20\"><field id=\"fUnit\" posX=\"0\" posY=\"0\" width=\"80\" height=\"6\" "
    "ftype=\"tpl\">Unit $P{UnitID}</field></reportheader></PXReport>";

int unitsToAnnounce()
{
    bool ok = false;
    const int units = qEnvironmentVariableIntValue("PELORIN_SOAK_UNITS", &ok);
    if (ok && units > 0)
        return units;
#ifdef __SANITIZE_ADDRESS__
    return 400;   // the same road, slower by a factor the suite's time cannot bear at 2,000
#else
    return 2000;
#endif
}

int rssEvery()
{
    bool ok = false;
    const int every = qEnvironmentVariableIntValue("PELORIN_SOAK_RSS_EVERY", &ok);
    return ok && every > 0 ? every : 0;
}

// The process's resident set in KiB, from the kernel's own count; -1 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The last 64 bytes of a PDF hold its end mark.
bool isWholePdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64 || !file.read(5).startsWith("%PDF-"))
        return false;
    file.seek(file.size() - 64);
    return file.read(64).contains("%%EOF");
}

} // namespace

class TstSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unitsThroughDropsOutagesAndARestart();

private:
    // What the log table says of the units' ends, per session letter.
    struct Ends
    {
        QHash<QString, QHash<quint32, int>> ok;      // unit -> its OK rows
        QHash<QString, QHash<quint32, int>> error;   // unit -> its ERROR rows
        int errors = 0;
        int errorsWithoutReason = 0;
        QString firstReason;
        QSet<quint32> received;   // units with a receipt row
    };
    Ends finalRows() const;

    QTemporaryDir m_work;
    OwnMariaDb m_server;
    std::unique_ptr<AgentRig> m_rig;
    std::unique_ptr<ProgramLink> m_link;
    int m_units = 0;
};

void TstSoak::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    QVERIFY(QFile::exists(QStringLiteral(PELORIN_TORMELTPX)));
    QVERIFY(m_work.isValid());
    m_units = unitsToAnnounce();
    QString error;
    QVERIFY2(m_server.start(m_work.filePath(QStringLiteral("db")), &error), qPrintable(error));
    m_server.takeOverEnvironment();
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
    m_link = std::make_unique<ProgramLink>(*m_rig, kServerId, kRecordKey, QStringLiteral("WS-S"), 81);
    const TestDatabase &db = m_rig->db();
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Soak Label"), ReportFormatWriter::params(1, 0),
                                       ReportFormatWriter::dataV0(QByteArray(kDefinition))));
    QVERIFY(db.insert("Lots", {{"LotID", 81}, {"Number", "L-81"}}));
    for (int from = 0; from < m_units; from += 1000) {
        QStringList rows;
        for (int i = from; i < qMin(m_units, from + 1000); ++i)
            rows << QStringLiteral("(%1, 81, 'ann')").arg(kFirstUnit + quint32(i));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User) VALUES ") + rows.join(QLatin1Char(','))));
    }

    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_work.filePath(QStringLiteral("config")));
    QVERIFY(m_link->saveSettings(m_work.path(), {QStringLiteral("A"), QStringLiteral("B")},
                                 QStringLiteral("Soak Label")));
}

void TstSoak::cleanupTestCase()
{
    m_link.reset();
    m_rig.reset();
}

TstSoak::Ends TstSoak::finalRows() const
{
    Ends ends;
    // A connection of its own each time: the test's others died with the server it stopped.
    QSqlQuery found(m_rig->db().connection(QStringLiteral("soak-reader")));
    if (!found.exec(QStringLiteral("SELECT ErrorCode, UnitID, Status, ErrorMessage FROM Cust_TPXLog")))
        return ends;
    while (found.next()) {
        if (found.value(2).toString() == QLatin1String("RECV")) {
            ends.received << found.value(1).toUInt();
            continue;
        }
        if (found.value(2).toString() == QLatin1String("PRINT"))
            continue;
        const bool ok = found.value(2).toString() == QLatin1String("OK");
        ++(ok ? ends.ok : ends.error)[found.value(0).toString()][found.value(1).toUInt()];
        if (!ok) {
            ++ends.errors;
            if (found.value(3).toString().trimmed().isEmpty())
                ++ends.errorsWithoutReason;
            else if (ends.firstReason.isEmpty())
                ends.firstReason = found.value(3).toString();
        }
    }
    return ends;
}

void TstSoak::unitsThroughDropsOutagesAndARestart()
{
    QElapsedTimer clock;
    clock.start();
    TestQuarrixServer &server = m_rig->server();
    QString why;
    std::unique_ptr<TormelTpxProcess> program = m_link->start(m_work.path(), QStringLiteral("trace-1.txt"), &why);
    QVERIFY2(program, qPrintable(why));

    const int outageAt = (m_units / 2 / kBurst) * kBurst + kBurst;
    const int restartAt = m_units > kLongSoak ? kBurst : (m_units * 3 / 4 / kBurst) * kBurst;
    const int sampleEvery = rssEvery();
    int nextSample = sampleEvery;
    int fresh = 0;
    bool outageDone = false;
    bool restarted = false;
    QList<quint32> again;
    while (fresh < m_units || !again.isEmpty()) {
        QList<quint32> burst = again.mid(0, kBurst);
        again = again.mid(burst.size());
        const int before = fresh;
        while (burst.size() < kBurst && fresh < m_units)
            burst << kFirstUnit + quint32(fresh++);
        m_link->announce(burst);

        if (fresh / kDropEvery != before / kDropEvery && fresh < m_units) {
            // The link goes before the server has seen every acknowledgement: it announces those units again.
            QTest::qWait(5);
            server.closeConnection();
            QVERIFY2(m_link->acceptNext(*program), qPrintable(program->dump()));
            again << m_link->unacknowledged();
            continue;
        }
        QVERIFY2(m_link->waitForAcknowledgements(30000),
                 qPrintable(QStringLiteral("%1 units not acknowledged").arg(m_link->unacknowledged().size())));

        if (!outageDone && fresh >= outageAt) {
            // Units keep coming while the database is away: they are acknowledged at once all the same.
            outageDone = true;
            QVERIFY(m_server.shutdown());
            QElapsedTimer outage;
            outage.start();
            for (int i = 0; i < 3 && fresh < m_units; ++i) {
                QList<quint32> during;
                while (during.size() < kBurst && fresh < m_units)
                    during << kFirstUnit + quint32(fresh++);
                m_link->announce(during);
                QVERIFY2(m_link->waitForAcknowledgements(20000),
                         "units were not acknowledged while the database was away");
            }
            QTest::qWait(int(qMax<qint64>(0, kOutageMs - outage.elapsed())));
            QVERIFY(m_server.startAgain());
        }
        if (!restarted && fresh >= restartAt) {
            // Ended by the system as File > Exit does; the next start prints what the journal kept.
            restarted = true;
            QVERIFY(::kill(pid_t(program->process().processId()), SIGTERM) == 0);
            QVERIFY(program->process().waitForFinished(60000));
            QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(program->process().exitCode(), 0);
            program = m_link->start(m_work.path(), QStringLiteral("trace-2.txt"), &why);
            QVERIFY2(program, qPrintable(why));
        }
        if (sampleEvery > 0 && fresh >= nextSample && again.isEmpty()) {
            // Memory at rest: once what was taken is printed, not a backlog still held.
            nextSample += sampleEvery;
            TqcUnitJournal journal(program->journalPath());
            QVERIFY(journal.open());
            QVERIFY2(QTest::qWaitFor([&] { return journal.unitCount() == 0; }, qMax(240000, m_units * 20)),
                     "the program did not catch up with the units it took");
            std::printf("soak: RSS at unit %d: %.1f MB\n", fresh,
                        double(residentKiB(program->process().processId())) / 1024.0);
            std::fflush(stdout);
        }
    }
    QVERIFY(restarted && outageDone);

    // Every acknowledged unit (that is every unit) ends in both sessions; then the journal has nothing left.
    const QList<quint32> acknowledgedList = server.acknowledgedUnitIds();
    const QSet<quint32> acknowledged(acknowledgedList.cbegin(), acknowledgedList.cend());
    const QStringList letters = {QStringLiteral("A"), QStringLiteral("B")};
    const auto allEnded = [&] {
        const Ends ends = finalRows();
        for (const QString &letter : letters) {
            QSet<quint32> ended;
            for (auto it = ends.ok.value(letter).cbegin(); it != ends.ok.value(letter).cend(); ++it)
                ended << it.key();
            for (auto it = ends.error.value(letter).cbegin(); it != ends.error.value(letter).cend(); ++it)
                ended << it.key();
            if (!acknowledged.isEmpty() && !ended.contains(acknowledged))
                return false;
        }
        return true;
    };
    // Printing may trail the announcements by a while at plant scale.
    const bool ended = QTest::qWaitFor(allEnded, qMax(240000, m_units * 100));
    TqcUnitJournal journal(program->journalPath());
    QVERIFY(journal.open());
    const bool emptied = QTest::qWaitFor([&] { return journal.unitCount() == 0 && journal.logRowCount() == 0; }, 60000);
    QVERIFY(::kill(pid_t(program->process().processId()), SIGTERM) == 0);
    QVERIFY(program->process().waitForFinished(60000));
    QCOMPARE(program->process().exitCode(), 0);

    // What each session did with each unit: an OK row and its whole PDF, or an ERROR row with its reason and no
    // PDF; once, unless the server announced the unit again.
    const Ends ends = finalRows();
    QSet<quint32> lost;
    QSet<quint32> twice;
    QStringList wrong;
    int printed = 0;
    for (const QString &letter : letters) {
        const QDir folder(m_work.filePath(letter));
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            if (!name.endsWith(QLatin1String(".pdf")))
                wrong << QStringLiteral("%1/%2 left").arg(letter, name);
            else if (name.contains(QLatin1Char('_')))
                twice << name.section(QLatin1Char('_'), 0, 0).toUInt();
        }
        for (quint32 unit : acknowledged) {
            const int ok = ends.ok.value(letter).value(unit);
            const int failed = ends.error.value(letter).value(unit);
            const QString pdf = folder.filePath(QStringLiteral("%1.pdf").arg(unit));
            if (ok + failed == 0)
                lost << unit;
            if (ok > 1)
                twice << unit;
            printed += ok > 0 ? 1 : 0;
            if (ok > 0 && !isWholePdf(pdf))
                wrong << QStringLiteral("%1: OK without a whole PDF").arg(pdf);
            if (ok == 0 && QFile::exists(pdf))
                wrong << QStringLiteral("%1: a PDF without an OK row").arg(pdf);
        }
    }
    QSet<quint32> announcedAgain;
    int announcements = 0;
    for (auto it = m_link->announced().cbegin(); it != m_link->announced().cend(); ++it) {
        announcements += it.value();
        if (it.value() > 1)
            announcedAgain << it.key();
    }
    const QString summary =
        QStringLiteral("soak: units announced %1 (%2 announcements), acknowledged %3, printed OK %4, ERROR %5, "
                       "printed twice %6, lost %7, seconds %8")
            .arg(m_units)
            .arg(announcements)
            .arg(acknowledged.size())
            .arg(printed)
            .arg(ends.errors)
            .arg(twice.size())
            .arg(lost.size())
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1);
    std::printf("%s\n", qPrintable(summary));
    std::fflush(stdout);

    QVERIFY2(ended, qPrintable(summary + QLatin1Char('\n') + QString::fromUtf8(program->dump())));
    QVERIFY2(emptied, qPrintable(QStringLiteral("the journal still holds %1 unit(s) and %2 log row(s)")
                                     .arg(journal.unitCount())
                                     .arg(journal.logRowCount())));
    QCOMPARE(acknowledged.size(), m_units);
    QVERIFY2(lost.isEmpty(), qPrintable(summary));
    // Also those taken while the database was away have their receipt rows.
    QVERIFY2(ends.received.contains(acknowledged),
             qPrintable(QStringLiteral("%1 acknowledged units without a receipt row")
                            .arg((acknowledged - ends.received).size())));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QLatin1String("; "))));
    QCOMPARE(ends.errorsWithoutReason, 0);
    // Every unit is in the database and its format prints: nothing here is an error.
    QVERIFY2(ends.errors == 0, qPrintable(ends.firstReason));
    QVERIFY2((twice - announcedAgain).isEmpty(), qPrintable(summary));
}

QTEST_MAIN(TstSoak)
#include "tst_soak.moc"
