// The unit journal on its own (no database server): units through their states until they leave, what is left
// after the process was killed, duplicates, damaged files, files of other versions, the outbox's order, and the
// units of a burst through the way (TqcUnitWay) sharing their commits.
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitresumer.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using State = TqcUnitJournal::State;

// startChild hands a path to the child program in one of these variables. The child slots are test
// functions like the others, so a plain run of the program calls them too; they find their
// variable empty there and skip.
const char kChildJournalVariable[] = "PELORIN_JOURNAL_CHILD_PATH";
const char kChildLockVariable[] = "PELORIN_JOURNAL_LOCK_PATH";

// Starts this test program as a child that runs `function` with the path in `variable`, and waits until it says
// `word`; false when it does not.
bool startChild(QProcess &child, const char *variable, const QString &path, const QString &function, const char *word)
{
    // setProcessEnvironment replaces the child's whole environment, so the variable is added to a
    // copy of this process's own. From an empty one the child would start without the settings it
    // needs to find its libraries and plugins.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), path);
    child.setProcessEnvironment(environment);
    // The slot's name as the one argument makes Qt Test run that slot alone. init() and cleanup()
    // still run around it, so the child also opens a journal in a temporary directory of its own,
    // apart from the file named in the variable.
    child.start(QCoreApplication::applicationFilePath(), {function});
    if (!child.waitForStarted(10000))
        return false;
    // Output is collected over several reads, because the word can arrive in pieces and Qt Test
    // prints its own lines to the same stream. Hence also the search with contains() instead of a
    // comparison.
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // Ends on the word, after 30 seconds, or when the child is gone. Each wait is at most 100 ms,
    // so a child that ends early or stays silent is noticed without waiting for output that never
    // comes.
    while (!said.contains(word) && clock.elapsed() < 30000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    return said.contains(word);
}

// Units made here differ in their unit id alone, so two calls with the same id give the same
// journal key and two ids give two units. The numbers after the unit id are audit number 2,
// overwrite 3, audit status 4 and audit type 5, all different, so that mixed-up columns show in
// compareUnits.
TqxAuditData unit(quint32 unitId = 1001)
{
    return TqxAuditData(QStringLiteral("S-7"), QStringLiteral("Session B"), QStringLiteral("HW-12"),
                        QStringLiteral("ann$__$wipe"), QStringLiteral("L-2024-07"), 41, unitId, 2, 3, 4, 5,
                        TqxAuditData::FromKavrithPacket);
}

// A session with nearly every field set to a value of its own, so that a field lost on the way
// through the file shows. The report definition and the transform id are set for the opposite
// reason: keepsWhatAPrintNeedsAgain expects them back empty and 0.
TqxSessionConf printerSession(const QString &name)
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = true;
    conf.sPrinter = QStringLiteral("Label printer 2");
    conf.sLayout = QStringLiteral("Drive Label");
    conf.nCopies = 3;
    conf.bPrintForRemoved = true;
    conf.nLotID = 41;
    conf.sLotNumber = QStringLiteral("L-2024-07");
    conf.sUser = QStringLiteral("ann");
    conf.nAudit = 2;
    conf.sReportDef = QStringLiteral("<PXReport/>");
    conf.nTransformID = 9;
    conf.sSQLQuery = QStringLiteral("HwID NOT LIKE 'RZ-%'");
    conf.bTDXSession = true;
    conf.sTDXPluginName = QStringLiteral("wipe");
    return conf;
}

// The counterpart of printerSession: what is not set here keeps the default of TqxSessionConf,
// such as the user "All" that keepsWhatAPrintNeedsAgain reads back. With bIsPrinter false,
// sPrinter holds a directory instead of a printer's name.
TqxSessionConf pdfSession(const QString &name)
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = QStringLiteral("/srv/certificates");
    conf.sLayout = QStringLiteral("Erasure Certificate");
    return conf;
}

// Turns the state words of the data rows into the journal's states. A word that is not in the
// table reads as Taken, so a new state used in a row needs an entry here as well.
State stateNamed(const QString &name)
{
    static const QHash<QString, State> states = {
        {QStringLiteral("Taken"), TqcUnitJournal::Taken},       {QStringLiteral("Declined"), TqcUnitJournal::Declined},
        {QStringLiteral("Accepted"), TqcUnitJournal::Accepted}, {QStringLiteral("Printing"), TqcUnitJournal::Printing},
        {QStringLiteral("Waiting"), TqcUnitJournal::Waiting},   {QStringLiteral("Ok"), TqcUnitJournal::Ok},
        {QStringLiteral("Error"), TqcUnitJournal::Error}};
    return states.value(name, TqcUnitJournal::Taken);
}

// "Session A Printing, Session B Taken" for what is left of the first pending unit; "" when none is left.
QString leftOver(const TqcUnitJournal &journal)
{
    // Parts that have ended are not in pendingUnits(), so they are missing from the text too: with
    // Session B declined and Session A accepted, it reads "Session A Accepted". Units after the
    // first are not looked at; tests with several units check the count or the order themselves.
    const QList<TqcUnitJournal::Unit> units = journal.pendingUnits();
    if (units.isEmpty())
        return QString();
    // Indexed by the state's number, so the order must be that of TqcUnitJournal::State. The same
    // numbers are stored in the file: the rows of writeOlderJournal with states 3 and 4 read as
    // Printing and Waiting. A state added in the middle would shift the names here and the meaning
    // of existing files.
    static const char *const names[] = {"Taken", "Declined", "Accepted", "Printing", "Waiting", "Ok", "Error"};
    QStringList parts;
    for (const TqcUnitJournal::SessionPart &part : units.first().sessions)
        parts << part.conf.sName + QLatin1Char(' ') + QLatin1String(names[part.state]);
    return parts.join(QStringLiteral(", "));
}

// Runs the statements on the file at that path through a connection of its own; the first failure, or empty.
QString runOnFile(const QString &path, const QStringList &statements)
{
    QString failure;
    {
        // The database handle and the query live in this inner block because removeDatabase()
        // below needs them gone; Qt warns of a connection still in use otherwise, and its queries
        // stop working. The name can then be used again by the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        if (!db.open())
            failure = db.lastError().text();
        QSqlQuery query(db);
        // After the first failure, an unsuccessful open included, the remaining statements are
        // skipped. The text returned is therefore the cause and not an error that followed from
        // it, and a fixture written half-way is reported instead of used.
        for (const QString &statement : statements) {
            if (failure.isEmpty() && !query.exec(statement))
                failure = statement + QStringLiteral(": ") + query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return failure;
}

// A journal file as the build before this one wrote it (its tables are every build's so far), marked `version`:
// unit 1001 taken for Session A, whose print had started `attempts` times and was running when that build ended,
// and for Session B, waiting for the database after one start; its receipt row waits in the outbox.
QString writeOlderJournal(const QString &path, int version, int attempts)
{
    // SQLite creates a missing file but not a missing directory, and this file is written before
    // any journal has opened that path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // No session name is in here: the names the tests expect come from the session column. The
    // text has no percent sign either, so once it is filled in for %1 the second arg() below still
    // finds its own %2.
    const QString conf =
        QStringLiteral("{\"IsPrinter\":false,\"Printer\":\"/srv/certificates\",\"Layout\":\"Erasure Certificate\"}");
    // The unit's key must be the one the journal builds for unit(1001), as
    // olderFilePrintsItsPartsAgain asks isDuplicate() for it. Session A has state 3 and no retry
    // time; Session B has state 4 and a retry time of 1767225660000, one minute after the unit's
    // arrival at 1767225600000. The version comes last; SQLite keeps it in the file's header,
    // where it is 0 until set.
    return runOnFile(path, {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("CREATE TABLE units (id INTEGER PRIMARY KEY AUTOINCREMENT, unit_key TEXT NOT NULL UNIQUE, "
                       "received_ms INTEGER NOT NULL, server_id TEXT NOT NULL, target TEXT NOT NULL, hw_id TEXT NOT "
                       "NULL, user TEXT NOT NULL, lot_number TEXT NOT NULL, lot_id INTEGER NOT NULL, unit_id INTEGER "
                       "NOT NULL, audit_number INTEGER NOT NULL, overwrite INTEGER NOT NULL, audit_stat INTEGER NOT "
                       "NULL, audit_type INTEGER NOT NULL, source INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE unit_sessions (unit INTEGER NOT NULL REFERENCES units(id) ON DELETE CASCADE, "
                       "position INTEGER NOT NULL, session TEXT NOT NULL, conf TEXT NOT NULL, state INTEGER NOT NULL, "
                       "retry_ms INTEGER, message TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0, "
                       "PRIMARY KEY (unit, session)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX unit_sessions_by_session ON unit_sessions (session, state)"),
        QStringLiteral("CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, time_ms "
                       "INTEGER NOT NULL, status TEXT NOT NULL, error_code TEXT NOT NULL, error_message TEXT NOT NULL, "
                       "unit_id INTEGER NOT NULL, lot_id INTEGER NOT NULL, remote_id INTEGER)"),
        QStringLiteral("INSERT INTO units VALUES (1, '3:S-7|1|41|1001|2|3|4|5', 1767225600000, 'S-7', 'Session B', "
                       "'HW-12', 'ann$__$wipe', 'L-2024-07', 41, 1001, 2, 3, 4, 5, 1)"),
        QStringLiteral("INSERT INTO unit_sessions VALUES (1, 0, 'Session A', '%1', 3, NULL, '', %2)")
            .arg(conf)
            .arg(attempts),
        QStringLiteral("INSERT INTO unit_sessions VALUES (1, 1, 'Session B', '%1', 4, 1767225660000, "
                       "'Unable to open database connection', 1)")
            .arg(conf),
        QStringLiteral("INSERT INTO outbox VALUES (1, 0, 1767225600000, 'RECV', '', '', 1001, 41, NULL)"),
        QStringLiteral("PRAGMA user_version = %1").arg(version)});
}

// The first value the statement reads from the file; invalid on failure.
QVariant fileValue(const QString &path, const QString &statement)
{
    // Declared outside the block so that it outlives the connection, which has to be gone before
    // removeDatabase(). The value is copied out of the query while the query still stands on its
    // row.
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(statement) && query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return value;
}

// SQLite answers 0 for a file whose version was never set, and an invalid value also converts to
// 0. The tests therefore compare with 1 or 2, which only a file that was really read can give.
int fileVersion(const QString &path)
{
    return fileValue(path, QStringLiteral("PRAGMA user_version")).toInt();
}

// Looks in the directory of the journal, not at the journal itself, so each test that uses it
// keeps its file in a subdirectory of its own. A file moved aside by another test would otherwise
// be counted.
QStringList damagedFiles(const QString &path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
}

// A failed QCOMPARE in here marks the running test as failed but returns from this function alone;
// the calling test goes on with its next line. The source is compared too, as it is part of the
// key that tells duplicates.
void compareUnits(const TqxAuditData &actual, const TqxAuditData &expected)
{
    QCOMPARE(actual.sServerID, expected.sServerID);
    QCOMPARE(actual.sTarget, expected.sTarget);
    QCOMPARE(actual.sHwID, expected.sHwID);
    QCOMPARE(actual.sUser, expected.sUser);
    QCOMPARE(actual.sLotNumber, expected.sLotNumber);
    QCOMPARE(actual.nLotID, expected.nLotID);
    QCOMPARE(actual.nUnitID, expected.nUnitID);
    QCOMPARE(actual.nAuditNumber, expected.nAuditNumber);
    QCOMPARE(actual.nOverwrite, expected.nOverwrite);
    QCOMPARE(actual.nAuditStat, expected.nAuditStat);
    QCOMPARE(actual.nAuditType, expected.nAuditType);
    QCOMPARE(actual.nSource, expected.nSource);
}

} // namespace

// Each test function, and each row of a data-driven one, starts with an empty open journal from
// init(). Tests about what is found in a file at opening leave that one alone and use further
// paths below the same temporary directory, so whatever they damage, lock or move aside goes with
// the directory in cleanup().
class TstTqcUnitJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statesUntilTheUnitLeaves_data();
    void statesUntilTheUnitLeaves();
    void keepsWhatAPrintNeedsAgain();
    void arrivalOrder();
    void duplicates_data();
    void duplicates();
    void closedSessionEndsItsParts();
    void unitWithoutSessionsIsNotKept();
    void survivesAKilledProcess();
    // Run by survivesAKilledProcess in a child process.
    void childRecordsAndWaits();
    void damagedFile_data();
    void damagedFile();
    void lockedFileIsWaitedFor();
    // Run by lockedFileIsWaitedFor in a child process.
    void childHoldsTheFile();
    void fileVersions_data();
    void fileVersions();
    void olderFilePrintsItsPartsAgain();
    void olderFileStepsUpInOneCommit();
    void outboxKeepsOrderAndMarks();
    void durableCommitsAfterSteps();
    void receiptRowGoesWithItsUnit();
    void emptiedJournalGivesTheDiskBack();
#ifdef PELORIN_TEST_SEAMS
    // It counts the journal's commits.
    void burstSharesItsCommits();
#endif

private:
    // Declared before the journal, so that it is destroyed after it: the file must be closed
    // before its directory is removed. cleanup() keeps the same order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TqcUnitJournal> m_journal;
};

void TstTqcUnitJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The subdirectory "data" does not exist yet, so opening the journal has to create it as well
    // as the file.
    m_journal = std::make_unique<TqcUnitJournal>(m_dir->filePath(QStringLiteral("data/unitjournal.db")));
    QString message;
    QVERIFY2(m_journal->open(&message), qPrintable(message));
    // Success alone does not tell that all was well: open() also returns true after it moved a
    // damaged file aside, and then says so in the message. A new file must give no message.
    QCOMPARE(message, QString());
}

// Runs after a failed test too. The installed pointer is taken back first, because some tests
// install m_journal for TqcUnitWay and nothing may reach it once it is deleted. A journal the test
// has already reset is no problem here.
void TstTqcUnitJournal::cleanup()
{
    TqcUnitJournal::install(nullptr);
    m_journal.reset();
    m_dir.reset();
}

void TstTqcUnitJournal::statesUntilTheUnitLeaves_data()
{
    // Both lists have one entry for each step. The letter is put after "Session " to form the
    // name; 1 or 0 is what setState() must return. An empty text in the second list means that the
    // unit has left.
    QTest::addColumn<QStringList>("steps");     // "<session letter> <state> <accepted: 1|0>"
    QTest::addColumn<QStringList>("leftOver");  // what is left after each step

    QTest::newRow("printed by one, declined by the other")
        << QStringList{"A Accepted 1", "B Declined 1", "A Printing 1", "A Ok 1"}
        << QStringList{"Session A Accepted, Session B Taken", "Session A Accepted", "Session A Printing", ""};
    // Waiting is not an end: the part goes back to Printing and the unit stays. The Error of
    // Session B ends B's part and nothing else, so the text shrinks to "Session A Printing", and
    // the unit leaves with A's Ok.
    QTest::newRow("the database away, then printed")
        << QStringList{"A Accepted 1", "A Printing 1", "A Waiting 1", "A Printing 1", "B Accepted 1", "B Error 1",
                       "A Ok 1"}
        << QStringList{"Session A Accepted, Session B Taken", "Session A Printing, Session B Taken",
                       "Session A Waiting, Session B Taken", "Session A Printing, Session B Taken",
                       "Session A Printing, Session B Accepted", "Session A Printing", ""};
    // Declined ended Session A's part, so the later Accepted and Ok for it are refused and change
    // nothing, while Session B can still move from Taken to Accepted.
    QTest::newRow("a final state never changes")
        << QStringList{"A Declined 1", "A Accepted 0", "A Ok 0", "B Accepted 1"}
        << QStringList{"Session B Taken", "Session B Taken", "Session B Taken", "Session B Accepted"};
    // Session C has no part, so its step is refused and adds none. Ok for A and then B ends the
    // unit, although neither was accepted or printing before; the second Ok for B finds no unit
    // and is refused as well.
    QTest::newRow("a session the unit was not recorded with")
        << QStringList{"C Accepted 0", "A Ok 1", "B Ok 1", "B Ok 0"}
        << QStringList{"Session A Taken, Session B Taken", "Session B Taken", "", ""};
}

void TstTqcUnitJournal::statesUntilTheUnitLeaves()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, leftOver);
    QCOMPARE(m_journal->recordUnit(unit(), {printerSession(QStringLiteral("Session A")),
                                            pdfSession(QStringLiteral("Session B"))}),
             TqcUnitJournal::Recorded);
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList step = steps.at(i).split(QLatin1Char(' '));
        // The message and the retry time are given with every state, not just with Waiting, so the
        // rows also show that they do not keep an ended part alive.
        const bool changed = m_journal->setState(unit(), QStringLiteral("Session ") + step.at(0), stateNamed(step.at(1)),
                                                 QStringLiteral("message"), QDateTime::currentDateTime().addSecs(30));
        QVERIFY2(changed == (step.at(2) == QLatin1String("1")), qPrintable(steps.at(i)));
        // The leading :: is needed: QFETCH declared a local variable leftOver, which hides the
        // function of that name.
        QCOMPARE(::leftOver(*m_journal), leftOver.at(i));
    }
    QCOMPARE(m_journal->unitCount(), leftOver.last().isEmpty() ? 0 : 1);
    // A unit counts as a duplicate exactly as long as one of its parts is left; once it has left,
    // the same announcement is new again.
    QCOMPARE(m_journal->isDuplicate(unit()), !leftOver.last().isEmpty());
}

// Everything the unit and its sessions need to be printed again after a restart, without the sessions.
void TstTqcUnitJournal::keepsWhatAPrintNeedsAgain()
{
    // The names are chosen against the alphabet: the sessions are given as C and then AB, while
    // the table's primary key sorts AB first. Session C at index 0 below shows that the order of
    // recording is restored, not the order of the key.
    const TqxSessionConf printer = printerSession(QStringLiteral("Session C"));
    const TqxSessionConf pdf = pdfSession(QStringLiteral("Session AB"));
    QCOMPARE(m_journal->recordUnit(unit(), {printer, pdf}), TqcUnitJournal::Recorded);
    const QDateTime retry = QDateTime::currentDateTime().addSecs(90);
    QVERIFY(m_journal->setState(unit(), QStringLiteral("Session C"), TqcUnitJournal::Accepted));
    QVERIFY(m_journal->setState(unit(), QStringLiteral("Session C"), TqcUnitJournal::Printing));
    QVERIFY(m_journal->setState(unit(), QStringLiteral("Session C"), TqcUnitJournal::Waiting,
                                QStringLiteral("Unable to open database connection"), retry));

    // Read by another journal object, as the next start does.
    m_journal.reset();
    // The first journal object is closed before this one opens, so what is read here comes from
    // the file and not from anything the old object still held.
    TqcUnitJournal again(m_dir->filePath(QStringLiteral("data/unitjournal.db")));
    QVERIFY(again.open());
    bool ok = false;
    const QList<TqcUnitJournal::Unit> units = again.pendingUnits(&ok);
    QVERIFY(ok);
    QCOMPARE(units.size(), 1);
    compareUnits(units.first().data, unit());
    // The journal takes the time of arrival itself when it records the unit, so the test cannot
    // know it exactly and allows a minute. The retry time was given by the test and must come back
    // to the millisecond.
    QVERIFY(qAbs(units.first().received.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(units.first().sessions.size(), 2);

    const TqcUnitJournal::SessionPart waiting = units.first().sessions.at(0);
    QCOMPARE(waiting.state, TqcUnitJournal::Waiting);
    QCOMPARE(waiting.retryAt.toMSecsSinceEpoch(), retry.toMSecsSinceEpoch());
    QCOMPARE(waiting.message, QStringLiteral("Unable to open database connection"));
    // The part went through Printing once and then to Waiting. That is a print which came to a
    // result, so it is not counted as cut off.
    QCOMPARE(waiting.cutOffs, 0);
    const TqxSessionConf &kept = waiting.conf;
    QCOMPARE(kept.sName, printer.sName);
    QCOMPARE(kept.bIsPrinter, printer.bIsPrinter);
    QCOMPARE(kept.sPrinter, printer.sPrinter);
    QCOMPARE(kept.sLayout, printer.sLayout);
    QCOMPARE(kept.nCopies, printer.nCopies);
    QCOMPARE(kept.bPrintForRemoved, printer.bPrintForRemoved);
    QCOMPARE(kept.nLotID, printer.nLotID);
    QCOMPARE(kept.sLotNumber, printer.sLotNumber);
    QCOMPARE(kept.sUser, printer.sUser);
    QCOMPARE(kept.nAudit, printer.nAudit);
    QCOMPARE(kept.sSQLQuery, printer.sSQLQuery);
    QCOMPARE(kept.bTDXSession, printer.bTDXSession);
    QCOMPARE(kept.sTDXPluginName, printer.sTDXPluginName);
    // Loaded again by the format's name, as the restore does.
    QCOMPARE(kept.sReportDef, QString());
    QCOMPARE(kept.nTransformID, 0);

    const TqcUnitJournal::SessionPart taken = units.first().sessions.at(1);
    QCOMPARE(taken.state, TqcUnitJournal::Taken);
    QCOMPARE(taken.conf.sName, QStringLiteral("Session AB"));
    QCOMPARE(taken.conf.bIsPrinter, false);
    QCOMPARE(taken.conf.sPrinter, pdf.sPrinter);
    QCOMPARE(taken.conf.sUser, QStringLiteral("All"));
    // A part that never waited has no retry time, and it must read back as an invalid date instead
    // of some moment a caller would compare with the clock.
    QVERIFY(!taken.retryAt.isValid());
}

void TstTqcUnitJournal::arrivalOrder()
{
    const QList<TqxSessionConf> sessions = {pdfSession(QStringLiteral("Session A"))};
    // The ids arrive neither rising nor falling, so an order by unit id would show. Unit 10 ends
    // and is recorded again, which puts it behind 20: arrivals 30, 10, 20, 10 leave 30, 20, 10.
    for (quint32 id : {30u, 10u, 20u})
        QCOMPARE(m_journal->recordUnit(unit(id), sessions), TqcUnitJournal::Recorded);
    QVERIFY(m_journal->setState(unit(10), QStringLiteral("Session A"), TqcUnitJournal::Ok));
    QCOMPARE(m_journal->recordUnit(unit(10), sessions), TqcUnitJournal::Recorded);
    QList<quint32> order;
    const QList<TqcUnitJournal::Unit> units = m_journal->pendingUnits();
    for (const TqcUnitJournal::Unit &pending : units)
        order << pending.data.nUnitID;
    QCOMPARE(order, (QList<quint32>{30, 20, 10}));
}

void TstTqcUnitJournal::duplicates_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("duplicate");
    // The key.
    for (const char *field : {"server id", "origin", "lot", "unit", "audit number", "overwrite", "audit status",
                              "audit type"})
        QTest::newRow(field) << QString::fromLatin1(field) << false;
    // Not the key: the same unit announced again.
    for (const char *field : {"same", "target", "hardware id", "user", "lot number"})
        QTest::newRow(field) << QString::fromLatin1(field) << true;
}

void TstTqcUnitJournal::duplicates()
{
    QFETCH(QString, field);
    QFETCH(bool, duplicate);
    const TqxAuditData first = unit();
    QCOMPARE(m_journal->recordUnit(first, {pdfSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);

    TqxAuditData again = first;
    // Each entry changes one field of the copy through a reference; just the one named by the row
    // is run. The changed values differ from those of unit(): the audit number goes from 2 to 1,
    // the origin from one packet kind to the other.
    const QHash<QString, std::function<void()>> change = {
        {QStringLiteral("server id"), [&] { again.sServerID += QLatin1Char('x'); }},
        {QStringLiteral("origin"), [&] { again.nSource = TqxAuditData::FromServicePacket; }},
        {QStringLiteral("lot"), [&] { ++again.nLotID; }},
        {QStringLiteral("unit"), [&] { ++again.nUnitID; }},
        {QStringLiteral("audit number"), [&] { again.nAuditNumber = 1; }},
        {QStringLiteral("overwrite"), [&] { ++again.nOverwrite; }},
        {QStringLiteral("audit status"), [&] { ++again.nAuditStat; }},
        {QStringLiteral("audit type"), [&] { ++again.nAuditType; }},
        {QStringLiteral("same"), [] {}},
        {QStringLiteral("target"), [&] { again.sTarget.clear(); }},
        {QStringLiteral("hardware id"), [&] { again.sHwID = QStringLiteral("HW-13"); }},
        {QStringLiteral("user"), [&] { again.sUser = QStringLiteral("bob"); }},
        {QStringLiteral("lot number"), [&] { again.sLotNumber.clear(); }}};
    // A row without an entry would give an empty std::function, and calling that throws. This
    // check makes it a plain test failure.
    QVERIFY(change.contains(field));
    change.value(field)();

    // Asked before recording, since afterwards the changed unit would be in the journal and be a
    // duplicate of itself. isDuplicate() and recordUnit() must agree, and a refused unit must not
    // raise the count.
    QCOMPARE(m_journal->isDuplicate(again), duplicate);
    QCOMPARE(m_journal->recordUnit(again, {pdfSession(QStringLiteral("Session A"))}),
             duplicate ? TqcUnitJournal::Duplicate : TqcUnitJournal::Recorded);
    QCOMPARE(m_journal->unitCount(), duplicate ? 1 : 2);
    // A unit whose every session has ended is gone: announced again, it is printed again.
    QVERIFY(m_journal->setState(first, QStringLiteral("Session A"), TqcUnitJournal::Ok));
    QVERIFY(!m_journal->isDuplicate(first));
    QCOMPARE(m_journal->recordUnit(first, {pdfSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);
}

void TstTqcUnitJournal::closedSessionEndsItsParts()
{
    const QList<TqxSessionConf> both = {pdfSession(QStringLiteral("Session A")), pdfSession(QStringLiteral("Session B"))};
    QCOMPARE(m_journal->recordUnit(unit(1), both), TqcUnitJournal::Recorded);
    QCOMPARE(m_journal->recordUnit(unit(2), both), TqcUnitJournal::Recorded);
    QVERIFY(m_journal->setState(unit(1), QStringLiteral("Session B"), TqcUnitJournal::Declined));
    QVERIFY(m_journal->setState(unit(2), QStringLiteral("Session A"), TqcUnitJournal::Accepted));

    // The return value is the number of parts ended: Session A was Taken for unit 1 and Accepted
    // for unit 2, and both count. It does not count units, of which just one leaves here.
    QCOMPARE(m_journal->finishSession(QStringLiteral("Session A"), QStringLiteral("Session closed")), 2);
    // Unit 1 had nothing else to wait for; unit 2 still waits for Session B.
    const QList<TqcUnitJournal::Unit> units = m_journal->pendingUnits();
    QCOMPARE(units.size(), 1);
    QCOMPARE(units.first().data.nUnitID, 2u);
    QCOMPARE(leftOver(*m_journal), QStringLiteral("Session B Taken"));
    // No open part of Session A is left, so closing it a second time ends nothing, and Session B's
    // part for unit 2 stays.
    QCOMPARE(m_journal->finishSession(QStringLiteral("Session A"), QString()), 0);
}

void TstTqcUnitJournal::unitWithoutSessionsIsNotKept()
{
    // The answer is Recorded and not Duplicate, because the unit was not there before. With no
    // session to wait for, it has ended at once and leaves no row that nothing would ever remove.
    QCOMPARE(m_journal->recordUnit(unit(), {}), TqcUnitJournal::Recorded);
    QCOMPARE(m_journal->unitCount(), 0);
    QVERIFY(!m_journal->isDuplicate(unit()));
}

// A killed process leaves its journal as the last commit had it.
void TstTqcUnitJournal::survivesAKilledProcess()
{
    const QString path = m_dir->filePath(QStringLiteral("killed/unitjournal.db"));
    QProcess child;
    QVERIFY(startChild(child, kChildJournalVariable, path, QStringLiteral("childRecordsAndWaits"), "recorded"));
    // kill() gives the child no chance to close the database, so its last commits may still be in
    // SQLite's write-ahead log beside the file and are picked up by the next opening. The
    // CrashExit below confirms that the child was ended from outside and had not finished on its
    // own.
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    TqcUnitJournal reopened(path);
    QString message;
    QVERIFY2(reopened.open(&message), qPrintable(message));
    QCOMPARE(message, QString());
    const QList<TqcUnitJournal::Unit> units = reopened.pendingUnits();
    QCOMPARE(units.size(), 1);
    compareUnits(units.first().data, unit(77));
    // The change to Printing is there although a step does not wait for the disk: a dead process
    // loses nothing it has handed to the operating system. Just a loss of power could take it.
    QCOMPARE(leftOver(reopened), QStringLiteral("Session A Printing, Session B Taken"));
    TqcUnitJournal::LogRow row;
    QVERIFY(reopened.nextLogRow(&row));
    QCOMPARE(row.row.status, QStringLiteral("PRINT"));
    QCOMPARE(row.row.unitId, 77u);
    QCOMPARE(reopened.logRowCount(), 1);
}

void TstTqcUnitJournal::childRecordsAndWaits()
{
    const QString path = qEnvironmentVariable(kChildJournalVariable);
    if (path.isEmpty())
        QSKIP("runs only as the child process of survivesAKilledProcess");
    TqcUnitJournal journal(path);
    QVERIFY(journal.open());
    QCOMPARE(journal.recordUnit(unit(77), {printerSession(QStringLiteral("Session A")),
                                           pdfSession(QStringLiteral("Session B"))}),
             TqcUnitJournal::Recorded);
    QVERIFY(journal.setState(unit(77), QStringLiteral("Session A"), TqcUnitJournal::Accepted));
    QVERIFY(journal.setState(unit(77), QStringLiteral("Session A"), TqcUnitJournal::Printing));
    // Recording the unit without a receipt and changing its states put no row in the outbox, so
    // this is the single row the parent must find.
    QVERIFY(journal.enqueueLogRow(TqcLogTable::printRow(QStringLiteral("Session A"), 77, true, true, QString())));
    // The parent kills the child as soon as it reads this word, so it must come after the last
    // commit. The flush is needed because output to a pipe is buffered and the word would stay in
    // this process. The child then blocks on its input, which also ends if the parent goes away.
    std::fputs("recorded\n", stdout);
    std::fflush(stdout);
    // Killed here.
    while (std::fgetc(stdin) != EOF) {
    }
}

void TstTqcUnitJournal::damagedFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("pages overwritten") << "pages";
    QTest::newRow("written by a later version") << "later";
}

// A journal that cannot be read is kept aside for a look, and the program goes on with a fresh one.
void TstTqcUnitJournal::damagedFile()
{
    QFETCH(QString, damage);
    const QString path = m_dir->filePath(QStringLiteral("damaged/unitjournal.db"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (damage == QLatin1String("garbage")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has no SQLite header at all, unlike the other two kinds of damage, which start
        // from a real journal.
        file.write(QByteArray(8192, 'x'));
    } else {
        {
            TqcUnitJournal journal(path);
            QVERIFY(journal.open());
            // Two hundred units make the file larger than the 16384 bytes required below, so the
            // overwritten part lies well inside it and hits pages in use.
            for (quint32 id = 1; id <= 200; ++id)
                QCOMPARE(journal.recordUnit(unit(id), {printerSession(QStringLiteral("Session A"))}),
                         TqcUnitJournal::Recorded);
            if (damage == QLatin1String("later")) {
                // The version is set through a second connection while the journal is open. Both
                // are closed at the end of the blocks, so the mark is in the file itself when it
                // is read for comparison.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 99")));
                db.close();
            }
        }
        // Outside the block that held the handle. When the damage is "pages" no such connection
        // was made, and removeDatabase() does nothing for an unknown name.
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
        if (damage == QLatin1String("pages")) {
            // Checkpointed into the file by the last close; its pages after the first are overwritten.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 16384);
            // Bytes 4096 to 12287 are overwritten. The first page with SQLite's header stays as it
            // was, so the file still looks like a database and carries a readable version; the
            // damage is found further in.
            file.seek(4096);
            file.write(QByteArray(8192, '\x5a'));
        }
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Taken after the damage and before the journal sees the file. The copy moved aside must equal
    // it byte for byte, so opening must not repair or alter the file before moving it.
    const QByteArray before = original.readAll();
    original.close();

    TqcUnitJournal journal(path);
    QString message;
    // A damaged file does not make opening fail: it returns true with a fresh journal, and the
    // message is the one sign of what happened. A caller that looks at the result alone would miss
    // it.
    QVERIFY2(journal.open(&message), qPrintable(message));
    QVERIFY2(message.startsWith(QStringLiteral("The unit journal %1 was damaged (").arg(QDir::toNativeSeparators(path))),
             qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("moved aside to")), qPrintable(message));
    const QStringList aside =
        QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("unitjournal.db.damaged-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    QVERIFY(message.contains(QDir::toNativeSeparators(kept.fileName())));

    // The fresh journal works.
    QCOMPARE(journal.unitCount(), 0);
    QCOMPARE(journal.recordUnit(unit(), {pdfSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);
    QCOMPARE(journal.unitCount(), 1);
}

// Another program holds the file (an exclusive lock): that is no damage. The journal does not open while it is
// held, says why and leaves the file as it is; once it is free it opens with every unit it held.
void TstTqcUnitJournal::lockedFileIsWaitedFor()
{
    const QString path = m_dir->filePath(QStringLiteral("locked/unitjournal.db"));
    {
        // The block closes this journal before the child starts; an open connection here would
        // keep the child from getting the file for itself.
        TqcUnitJournal journal(path);
        QVERIFY(journal.open());
        for (quint32 id = 1; id <= 200; ++id)
            QCOMPARE(journal.recordUnit(unit(id), {pdfSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);
    }
    QProcess child;
    QVERIFY(startChild(child, kChildLockVariable, path, QStringLiteral("childHoldsTheFile"), "holding"));

    TqcUnitJournal journal(path);
    QString message;
    // Opening gives up and returns false while the child holds the lock. Treating the lock as
    // damage would move a good file with 200 units aside, which is why the directory is checked
    // for such files next.
    QVERIFY(!journal.open(&message));
    QCOMPARE(message, QStringLiteral("The unit journal %1 cannot be opened now (database is locked).")
                          .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
             QStringList());
    QVERIFY(!journal.isOpen());

    // The child waits for the end of its input, so closing the channel is the signal to let go of
    // the file. Waiting for its exit makes sure that the lock is gone before the next attempt.
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(10000));
    // The same object is opened again: a failed attempt must leave it ready for another. The
    // message still holds the text of the failure at this point, so finding it empty afterwards
    // shows that open() clears it.
    QVERIFY2(journal.open(&message), qPrintable(message));
    QCOMPARE(message, QString());
    QCOMPARE(journal.unitCount(), 200);
}

void TstTqcUnitJournal::childHoldsTheFile()
{
    const QString path = qEnvironmentVariable(kChildLockVariable);
    if (path.isEmpty())
        QSKIP("runs only as the child process of lockedFileIsWaitedFor");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery hold(db);
    // As a tool that opens the file for itself alone does: no other connection reads or writes it meanwhile.
    QVERIFY(hold.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    // In a file with a write-ahead log, BEGIN EXCLUSIVE alone still lets other connections read.
    // The exclusive locking mode set before it closes that gap, and the SELECT makes sure the file
    // has really been used, and so locked, before the parent is told.
    QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(*) FROM units")));
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
}

void TstTqcUnitJournal::fileVersions_data()
{
    QTest::addColumn<int>("version");    // of the file found; -1 for none
    QTest::addColumn<int>("attempts");   // Session A's attempts in it
    QTest::addColumn<bool>("kept");      // its unit is still there
    QTest::addColumn<int>("cutOffs");    // Session A's cut-offs as read
    QTest::newRow("none: a new one") << -1 << 0 << false << 0;
    // Its first opening ended before its version was written.
    QTest::newRow("0") << 0 << 3 << true << 0;
    // Its attempts counted print starts, not cut-offs.
    QTest::newRow("1, the previous build's") << 1 << 3 << true << 0;
    // From version 2 on the attempts column counts cut-offs, so the 2 in the file is read as 2. In
    // versions 0 and 1 the same column held print starts, so their 3 is set to 0 when the file is
    // stepped up.
    QTest::newRow("2, this build's") << 2 << 2 << true << 2;
    // Not this build's to read: moved aside as damaged, and a new one started.
    QTest::newRow("3, a later build's") << 3 << 1 << false << 0;
}

// Whatever version a file had, it opens as this build's.
void TstTqcUnitJournal::fileVersions()
{
    QFETCH(int, version);
    QFETCH(int, attempts);
    QFETCH(bool, kept);
    QFETCH(int, cutOffs);
    const QString path = m_dir->filePath(QStringLiteral("versions/unitjournal.db"));
    // With -1 no file is written, and the journal has to make a new one. The fixture itself must
    // succeed; an empty text means no failure.
    if (version >= 0)
        QCOMPARE(writeOlderJournal(path, version, attempts), QString());

    TqcUnitJournal journal(path);
    QString message;
    QVERIFY2(journal.open(&message), qPrintable(message));
    // Written as a number on purpose of comparison with the file: when the journal's version goes
    // up, this value and the rows above have to follow.
    QCOMPARE(fileVersion(path), 2);
    QCOMPARE(damagedFiles(path).size(), version > 2 ? 1 : 0);
    QCOMPARE(message.contains(QLatin1String("written by a later version (3)")), version > 2);
    if (version <= 2)
        QCOMPARE(message, QString());
    const QList<TqcUnitJournal::Unit> units = journal.pendingUnits();
    QCOMPARE(units.size(), kept ? 1 : 0);
    // The receipt row in the outbox shares the fate of the unit: it stays through a step from 0 or
    // 1 and goes aside with a file of version 3.
    QCOMPARE(journal.logRowCount(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(leftOver(journal), QStringLiteral("Session A Printing, Session B Waiting"));
        QCOMPARE(units.first().sessions.at(0).cutOffs, cutOffs);
    }
    // The fresh or stepped file works.
    QCOMPARE(journal.recordUnit(unit(2002), {pdfSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);
    QCOMPARE(journal.unitCount(), kept ? 2 : 1);
}

// A journal the previous build left, with a print it had started three times running when it ended: its attempts
// said nothing about cut-offs, so the part prints again rather than ending as ERROR unprinted.
void TstTqcUnitJournal::olderFilePrintsItsPartsAgain()
{
    const QString path = m_dir->filePath(QStringLiteral("older/unitjournal.db"));
    QCOMPARE(writeOlderJournal(path, 1, 3), QString());
    {
        TqcUnitJournal journal(path);
        QString message;
        QVERIFY2(journal.open(&message), qPrintable(message));
        QCOMPARE(message, QString());
        QCOMPARE(fileVersion(path), 2);
        const QList<TqcUnitJournal::Unit> units = journal.pendingUnits();
        QCOMPARE(units.size(), 1);
        compareUnits(units.first().data, unit(1001));
        QVERIFY(journal.isDuplicate(unit(1001)));
        const TqcUnitJournal::SessionPart printing = units.first().sessions.at(0);
        QCOMPARE(printing.state, TqcUnitJournal::Printing);
        QCOMPARE(printing.cutOffs, 0);
        // Found cut off as the only print running, it counts one cut-off at this start and is printed.
        QVERIFY(printing.cutOffs + 1 < TqcUnitResumer::kCutOffLimit);
        QCOMPARE(printing.conf.sLayout, QStringLiteral("Erasure Certificate"));
        const TqcUnitJournal::SessionPart waiting = units.first().sessions.at(1);
        QCOMPARE(waiting.state, TqcUnitJournal::Waiting);
        QCOMPARE(waiting.cutOffs, 0);
        QCOMPARE(waiting.message, QStringLiteral("Unable to open database connection"));
        QCOMPARE(waiting.retryAt.toMSecsSinceEpoch(), Q_INT64_C(1767225660000));
        TqcUnitJournal::LogRow row;
        QVERIFY(journal.nextLogRow(&row));
        QCOMPARE(row.row.status, QStringLiteral("RECV"));
        QCOMPARE(row.row.unitId, 1001u);
        // Counts one cut-off for Session A and puts its part from Printing back to Accepted, as
        // the reading after the next opening shows. The count is now written by this version's
        // meaning of the column.
        QVERIFY(journal.apply({TqcUnitJournal::Step::cutOff(unit(1001), QStringLiteral("Session A"), true)}));
    }
    // Stepped once: the cut-off counted since stays counted at the next start.
    TqcUnitJournal again(path);
    // The file is at version 2 by now, so the step that sets the counts to 0 must not run again.
    // If it did, a print that is cut off at every start would never reach the limit.
    QVERIFY(again.open());
    const QList<TqcUnitJournal::Unit> units = again.pendingUnits();
    QCOMPARE(units.size(), 1);
    QCOMPARE(units.first().sessions.at(0).state, TqcUnitJournal::Accepted);
    QCOMPARE(units.first().sessions.at(0).cutOffs, 1);
}

// The step to this version is one commit: one that fails half-way leaves the older file as it was, readable by the
// build that wrote it, and is taken again at the next opening.
void TstTqcUnitJournal::olderFileStepsUpInOneCommit()
{
    const QString path = m_dir->filePath(QStringLiteral("stepping/unitjournal.db"));
    QCOMPARE(writeOlderJournal(path, 1, 3), QString());
    // The trigger lets the step begin and then refuses its first change to unit_sessions. ABORT
    // undoes that one statement but leaves the transaction open, so it is the journal that has to
    // roll the rest back.
    const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON unit_sessions BEGIN "
                                          "SELECT RAISE(ABORT, 'refused'); END");
    QCOMPARE(runOnFile(path, {refuse}), QString());

    TqcUnitJournal journal(path);
    QString message;
    QVERIFY(!journal.open(&message));
    QVERIFY2(message.startsWith(QStringLiteral("The unit journal %1 cannot be opened now (")
                                    .arg(QDir::toNativeSeparators(path))),
             qPrintable(message));
    QVERIFY(!journal.isOpen());
    // A step that fails is not damage: the file stays in its place, with version 1 and the
    // attempts 3 for Session A and 1 for Session B, as read here by a separate connection.
    QCOMPARE(damagedFiles(path), QStringList());
    QCOMPARE(fileVersion(path), 1);
    QCOMPARE(fileValue(path, QStringLiteral("SELECT group_concat(attempts) FROM unit_sessions")).toString(),
             QStringLiteral("3,1"));

    QCOMPARE(runOnFile(path, {QStringLiteral("DROP TRIGGER refuse")}), QString());
    QVERIFY2(journal.open(&message), qPrintable(message));
    QCOMPARE(fileVersion(path), 2);
    QCOMPARE(journal.pendingUnits().first().sessions.at(0).cutOffs, 0);
}

void TstTqcUnitJournal::outboxKeepsOrderAndMarks()
{
    QSignalSpy queued(m_journal.get(), &TqcUnitJournal::logRowQueued);
    const TqcLogTable::Row receipt = TqcLogTable::receiptRow(unit(5));
    // The message has quotation marks in it, and it must come back from the outbox unchanged, so
    // it may not be pasted into a statement.
    const TqcLogTable::Row print =
        TqcLogTable::printRow(QStringLiteral("Session AB"), 5, false, false, QStringLiteral("Printer \"X\" is gone"));
    QVERIFY(m_journal->enqueueLogRow(receipt));
    QVERIFY(m_journal->enqueueLogRow(print));
    QCOMPARE(queued.count(), 2);
    QCOMPARE(m_journal->logRowCount(), 2);

    TqcUnitJournal::LogRow first;
    QVERIFY(m_journal->nextLogRow(&first));
    QCOMPARE(first.row.kind, TqcLogTable::Row::Receipt);
    QCOMPARE(first.row.status, QStringLiteral("RECV"));
    QCOMPARE(first.row.time.toMSecsSinceEpoch(), receipt.time.toMSecsSinceEpoch());
    QCOMPARE(first.row.unitId, 5u);
    QCOMPARE(first.row.lotId, 41u);
    // A row not yet marked as sent has no remote id in the file (NULL) and is read as -1.
    QCOMPARE(first.remoteId, qint64(-1));
    // Marking does not take the row out: the next read gives the same row, now with 1234. It stays
    // at the head of the queue until it is removed, so whoever sends it can tell after an
    // interruption that it had been sent, and the print row behind it cannot overtake it.
    QVERIFY(m_journal->markLogRowSent(first.id, 1234));
    QVERIFY(m_journal->nextLogRow(&first));
    QCOMPARE(first.remoteId, qint64(1234));
    QVERIFY(m_journal->removeLogRow(first.id));

    TqcUnitJournal::LogRow second;
    QVERIFY(m_journal->nextLogRow(&second));
    QCOMPARE(second.row.kind, TqcLogTable::Row::Print);
    QCOMPARE(second.row.status, QStringLiteral("ERROR"));
    QCOMPARE(second.row.errorCode, QStringLiteral("B"));
    QCOMPARE(second.row.errorMessage, QStringLiteral("Printer \"X\" is gone"));
    QVERIFY(m_journal->removeLogRow(second.id));
    // False from nextLogRow() has two meanings, an empty outbox and a failed read. The second
    // argument tells them apart: true here, so the outbox is simply empty.
    bool ok = false;
    QVERIFY(!m_journal->nextLogRow(&second, &ok));
    QVERIFY(ok);
}

// A step on the way is committed without waiting for the disk; the commits after it wait again (a unit
// recorded after a step would otherwise be lost with the power).
void TstTqcUnitJournal::durableCommitsAfterSteps()
{
    QCOMPARE(m_journal->recordUnit(unit(), {printerSession(QStringLiteral("Session A"))}), TqcUnitJournal::Recorded);
    QVERIFY(m_journal->setState(unit(), QStringLiteral("Session A"), TqcUnitJournal::Accepted));
    QVERIFY(m_journal->setState(unit(), QStringLiteral("Session A"), TqcUnitJournal::Printing));
    QStringList names;
    // The synchronous setting belongs to a connection and not to the file, so it must be asked on
    // the journal's own one; a new connection would answer with its own. The full name is not
    // known here, just its beginning, and m_journal is the single journal open in this test.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("pelorin-unitjournal-")))
            names << name;
    }
    QCOMPARE(names.size(), 1);
    // The false keeps Qt from opening the connection if it were closed. The last change was the
    // step to Printing, so this reads the setting as that step left it for the next commit.
    QSqlQuery synchronous(QSqlDatabase::database(names.first(), false));
    QVERIFY(synchronous.exec(QStringLiteral("PRAGMA synchronous")) && synchronous.next());
    QCOMPARE(synchronous.value(0).toInt(), 2);   // FULL
    QCOMPARE(m_journal->recordUnit(unit(78), {printerSession(QStringLiteral("Session A"))}),
             TqcUnitJournal::Recorded);
    QCOMPARE(m_journal->unitCount(), 2);
}

// The receipt row given with a unit is queued in the unit's commit, only when the unit is recorded: a duplicate
// and a unit without sessions leave it to the caller.
void TstTqcUnitJournal::receiptRowGoesWithItsUnit()
{
    QSignalSpy queued(m_journal.get(), &TqcUnitJournal::logRowQueued);
    const TqcLogTable::Row receipt = TqcLogTable::receiptRow(unit(5));
    // Starts false and is true after the first call, so the false expected for the duplicate shows
    // that recordUnit() writes it each time and does not just leave it alone.
    bool rowQueued = false;
    QCOMPARE(m_journal->recordUnit(unit(5), {pdfSession(QStringLiteral("Session A"))}, &receipt, &rowQueued),
             TqcUnitJournal::Recorded);
    QVERIFY(rowQueued);
    QCOMPARE(queued.count(), 1);
    QCOMPARE(m_journal->logRowCount(), 1);
    TqcUnitJournal::LogRow row;
    QVERIFY(m_journal->nextLogRow(&row));
    QCOMPARE(row.row.status, QStringLiteral("RECV"));
    QCOMPARE(row.row.unitId, 5u);
    QCOMPARE(row.row.time.toMSecsSinceEpoch(), receipt.time.toMSecsSinceEpoch());

    QCOMPARE(m_journal->recordUnit(unit(5), {pdfSession(QStringLiteral("Session A"))}, &receipt, &rowQueued),
             TqcUnitJournal::Duplicate);
    QVERIFY(!rowQueued);
    // Recorded is not enough for a caller to know that the receipt is queued: this unit has no
    // sessions and gets Recorded with rowQueued false. The caller has to look at the flag, or the
    // receipt would be lost.
    QCOMPARE(m_journal->recordUnit(unit(6), {}, &receipt, &rowQueued), TqcUnitJournal::Recorded);
    QVERIFY(!rowQueued);
    QCOMPARE(m_journal->logRowCount(), 1);
    QCOMPARE(queued.count(), 1);
}

// Thousands of units through the way, all ended: the journal, holding nothing, takes no more disk than a new one
// (a plant's journal would otherwise keep its largest size for ever).
void TstTqcUnitJournal::emptiedJournalGivesTheDiskBack()
{
    // TqcUnitWay works on the installed journal; cleanup() takes it back. The size is read before
    // the first unit, as the measure for the emptied file.
    TqcUnitJournal::install(m_journal.get());
    const qint64 fresh = m_journal->sizeOnDisk();
    const QList<TqxSessionConf> sessions = {printerSession(QStringLiteral("Session A")),
                                            pdfSession(QStringLiteral("Session B"))};
    QObject context;
    for (quint32 id = 1; id <= 3000; ++id)
        TqcUnitWay::instance()->record(unit(id), sessions, nullptr, &context, [](TqcUnitJournal::RecordResult, bool) {});
    // Records are handed over without waiting, so the size may be read only after the flush. The
    // same holds for the second flush, before the count and the final size.
    QVERIFY(TqcUnitWay::instance()->flush(60000));
    const qint64 full = m_journal->sizeOnDisk();
    // The journal must have grown past 2 MiB first. Without that, the small size at the end would
    // prove nothing about space given back.
    QVERIFY2(full > 2 * 1024 * 1024, qPrintable(QString::number(full)));
    for (quint32 id = 1; id <= 3000; ++id) {
        // A unit leaves when its last part ends, so both sessions are ended for each: 3000 units
        // make 6000 parts.
        for (const TqxSessionConf &session : sessions)
            TqcUnitWay::endBeforeStart(unit(id), session.sName, session.sName, QStringLiteral("gone"));
    }
    QVERIFY(TqcUnitWay::instance()->flush(60000));
    QCOMPARE(m_journal->unitCount(), 0);
    // The limit is the size when new or 64 KiB, whichever is larger, so a few pages more than a
    // fresh file has are allowed, but nothing near the 2 MiB it had.
    QVERIFY2(m_journal->sizeOnDisk() <= qMax<qint64>(fresh, 64 * 1024),
             qPrintable(QStringLiteral("%1 bytes once empty, %2 when new, %3 when full")
                            .arg(m_journal->sizeOnDisk())
                            .arg(fresh)
                            .arg(full)));
}

#ifdef PELORIN_TEST_SEAMS
// Units asked for at once through the way (a burst read in one go) wait for the disk together, not once each, and
// their answers come in order, each after its unit is in the journal.
void TstTqcUnitJournal::burstSharesItsCommits()
{
    constexpr int kUnits = 300;
    TqcUnitJournal::install(m_journal.get());
    const QList<TqxSessionConf> sessions = {pdfSession(QStringLiteral("Session A")),
                                            pdfSession(QStringLiteral("Session B"))};
    // Opening the journal in init() may have committed already, so the commits are counted from
    // here.
    const int before = m_journal->commits();
    QList<quint32> answered;
    QList<int> heldAtAnswer;
    QObject context;
    for (quint32 id = 1; id <= kUnits; ++id) {
        TqcUnitWay::instance()->record(unit(id), sessions, nullptr, &context,
                                       [&, id](TqcUnitJournal::RecordResult result, bool) {
                                           QCOMPARE(result, TqcUnitJournal::Recorded);
                                           answered << id;
                                           heldAtAnswer << m_journal->unitCount();
                                       });
    }
    // Keeps the event loop running while it waits, up to 30 seconds, and goes on as soon as the
    // last answer is in.
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), kUnits, 30000);
    QList<quint32> inOrder;
    for (quint32 id = 1; id <= kUnits; ++id)
        inOrder << id;
    QCOMPARE(answered, inOrder);
    // No unit ends in this test, so the count can only grow. At the answer with index i at least i
    // + 1 units must be held: 1 at the first, 300 at the last. When a commit is shared, the early
    // answers may see far more.
    for (int i = 0; i < kUnits; ++i)
        QVERIFY2(heldAtAnswer.at(i) > i, qPrintable(QStringLiteral("unit %1 answered before it was in the journal")
                                                        .arg(answered.at(i))));
    QCOMPARE(m_journal->unitCount(), kUnits);
    const int commits = m_journal->commits() - before;
    // With a commit for each unit this would be 300. A few are allowed, as the burst may be split
    // into more than one batch.
    QVERIFY2(commits <= 3, qPrintable(QStringLiteral("%1 commits for %2 units").arg(commits).arg(kUnits)));
}
#endif

// The generated main() takes names of test functions as arguments, which startChild() relies on,
// and creates the application object that the SQL plugins and the event loop need.
QTEST_MAIN(TstTqcUnitJournal)
#include "tst_tqcunitjournal.moc"
