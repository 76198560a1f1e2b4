// The agent's log table on the real MariaDB: its creation, receipt rows and print rows, over a connection
// opened the way the agent opens "TPX" (driver defaults, automatic reconnection).
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QDateTime>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the log table's code against a real server over two connections: the one named here, which
// the code under test uses, and m_db's own, which prepares the data, disturbs the server and reads
// the results back. Before a test, init clears the settings, drops the log table, empties the unit
// and lot tables and opens the first connection; cleanup removes it again. A test therefore
// creates the log table itself before it writes. Print rows go in both by the direct call and by
// the log writer's way, and two tests put a journal in front of the table.
const QString kConnection = QStringLiteral("TPX");
// The expected rows below follow this order, with Model ahead of Manufacturer although the table
// has them the other way round. ID and Time are left out because they differ from run to run.
// Counted from 0, User is column 10.
const QString kRowColumns = QStringLiteral("Status, ErrorCode, ErrorMessage, UnitID, LotID, LotNumber, ProductType, "
                                           "Model, Manufacturer, SerialNumber, User");
// Outside the BMP: four bytes in UTF-8, which a utf8mb3 connection cannot carry.
const QString kRocket = QString::fromUtf8("\xF0\x9F\x9A\x80");

} // namespace

class TstTqcLogTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void createsTheMissingTable();
    void keepsAnExistingTable();
    void receiptRows_data();
    void receiptRows();
    void printRows_data();
    void printRows();
    void noPrintRowWithoutUnitAndLot_data();
    void noPrintRowWithoutUnitAndLot();
    void aPrintRowHoldsNoLockOnItsUnit();
    void printRowAfterTheServerDroppedTheConnection();
    void fitted_data();
    void fitted();
    void rowsWaitInTheJournalWhileOneIsInstalled();
    void rowIsWrittenAtOnceWhenTheJournalFails();

private:
    // The agent's connection as TqcGlobal opens it: no character set of its own, reconnecting.
    bool openAgentConnection();
    QList<QVariantList> logRows() const;

    QTemporaryDir m_settingsDir;
    std::unique_ptr<TestDatabase> m_db;
};

void TstTqcLogTable::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Applies to QSettings objects made afterwards, so it comes before init makes the first one.
    // The user's real settings stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
}

void TstTqcLogTable::init()
{
    // Some tests switch receipt logging on; without this the setting would carry over into the
    // next test or data row.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    for (const char *statement : {"DROP TABLE IF EXISTS Cust_TPXLog", "DELETE FROM Units", "DELETE FROM Lots"})
        QVERIFY(m_db->exec(QLatin1String(statement)));
    QVERIFY(openAgentConnection());
}

void TstTqcLogTable::cleanup()
{
    if (QSqlDatabase::contains(kConnection))
        QSqlDatabase::removeDatabase(kConnection);
}

// The pointer may still be empty here, when initTestCase ended before it made the database; reset
// accepts that.
void TstTqcLogTable::cleanupTestCase()
{
    m_db.reset();
}

// The options are set before open, since they have no effect on a connection that is already open.
// The test that kills the connection depends on the reconnect option.
bool TstTqcLogTable::openAgentConnection()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), kConnection);
    db.setHostName(m_db->host());
    db.setPort(m_db->port());
    db.setDatabaseName(m_db->databaseName());
    db.setUserName(m_db->user());
    db.setPassword(m_db->password());
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
    return db.open();
}

// Reads through m_db and not through the connection under test, so a row shows up here once it is
// committed. Ordering by ID gives the rows in the order of their insertion.
QList<QVariantList> TstTqcLogTable::logRows() const
{
    return m_db->select(QStringLiteral("SELECT %1 FROM Cust_TPXLog ORDER BY ID").arg(kRowColumns));
}

// The false argument fetches the connection without opening it, so it is still closed when
// ensureLogTable is called.
void TstTqcLogTable::createsTheMissingTable()
{
    // A closed connection is opened first.
    QSqlDatabase::database(kConnection, false).close();
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());

    // Ordered by position, the comparison fixes the order of the columns as well as their names
    // and types.
    QCOMPARE(m_db->select(QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE "
                                         "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Cust_TPXLog' "
                                         "ORDER BY ORDINAL_POSITION")),
             (QList<QVariantList>{{"ID", "int(11)"},           {"Time", "datetime"},
                                  {"Status", "varchar(8)"},    {"ErrorCode", "varchar(20)"},
                                  {"ErrorMessage", "varchar(250)"}, {"UnitID", "int(11)"},
                                  {"LotID", "int(11)"},        {"LotNumber", "varchar(30)"},
                                  {"ProductType", "varchar(20)"}, {"Manufacturer", "varchar(30)"},
                                  {"Model", "varchar(60)"},    {"SerialNumber", "varchar(30)"},
                                  {"User", "varchar(16)"}}));
    // The second start finds it.
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
}

// The extra column and its row stand for a table that somebody has extended. Both would be gone
// had ensureLogTable dropped and recreated the table, so reading them back shows that it was left
// alone.
void TstTqcLogTable::keepsAnExistingTable()
{
    QVERIFY(m_db->exec(TqcLogTable::createStatement(QStringLiteral("Cust_TPXLog"))));
    QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE Cust_TPXLog ADD COLUMN Station VARCHAR(10) NULL")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Cust_TPXLog (Status, Station) VALUES ('RECV', 'bench 2')")));

    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    QCOMPARE(m_db->select(QStringLiteral("SELECT Status, Station FROM Cust_TPXLog")),
             (QList<QVariantList>{{"RECV", "bench 2"}}));
}

void TstTqcLogTable::receiptRows_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<TqxAuditData>("unit");
    QTest::addColumn<QList<QVariantList>>("rows");
    // Of the numbers, 41 comes back as LotID and 1001 as UnitID. The user "ann" and the lot number
    // "L-1" are not expected in the log: a receipt row leaves those columns NULL.
    const TqxAuditData unit(QStringLiteral("S-1"), QString(), QStringLiteral("HW"), QStringLiteral("ann"),
                            QStringLiteral("L-1"), 41, 1001, 1, 0, 0, 0, 0);
    // A null value of type string, which is how the driver returns NULL from a text column.
    const QVariant none(QVariant::String);
    QTest::newRow("receipt logging off") << false << unit << QList<QVariantList>{};
    QTest::newRow("receipt logging on")
        << true << unit << QList<QVariantList>{{"RECV", "", "", 1001, 41, none, none, none, none, none, none}};
    // A unit without IDs still gets its receipt row, with 0 in both ID columns and not NULL.
    const TqxAuditData test(QStringLiteral("S-1"), QString(), QString(), QStringLiteral("test"), QString(), 0, 0, 0,
                            0, 0, 0, 0);
    QTest::newRow("test unit") << true << test
                               << QList<QVariantList>{{"RECV", "", "", 0, 0, none, none, none, none, none, none}};
}

void TstTqcLogTable::receiptRows()
{
    QFETCH(bool, logging);
    QFETCH(TqxAuditData, unit);
    QFETCH(QList<QVariantList>, rows);
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), logging);

    // The column holds whole seconds. A row written at 12:00:05.7 can read back as 12:00:05, which
    // is earlier than the moment the test began, so the range is a second wider at both ends.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The result tells whether a row was written: with the setting off, logReceipt returns false
    // and the table stays empty.
    QCOMPARE(TqcLogTable(kConnection).logReceipt(unit), logging);
    QCOMPARE(logRows(), rows);
    if (logging) {
        const QDateTime time =
            m_db->select(QStringLiteral("SELECT Time FROM Cust_TPXLog")).value(0).value(0).toDateTime();
        QVERIFY2(time >= before && time <= QDateTime::currentDateTime().addSecs(1), qPrintable(time.toString()));
    }
}

void TstTqcLogTable::printRows_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("preAction");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("messageColumn");   // 0: as created; else ErrorMessage widened to that size
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("stored");

    // The text before the x's has 44 characters, so the whole is 44 + 236 = 280, which is 30 more
    // than ErrorMessage holds as created. Cut to 250, it keeps the 44 and 206 of the x's.
    const QString longError = QStringLiteral("Cannot open datasource \"ErasureData\"\nError: ") + QString(236, 'x');
    QCOMPARE(longError.size(), 280);
    QTest::newRow("before the report") << "Session A" << true << true << "" << 0 << "A" << "PRINT" << "";
    // A message is stored for a failure alone: here it is passed in, and the column is expected
    // empty.
    QTest::newRow("success") << "Session A" << false << true << "ignored" << 0 << "A" << "OK" << "";
    QTest::newRow("failure") << "Session C" << false << false << "No default printer assigned to user ann" << 0
                             << "C" << "ERROR" << "No default printer assigned to user ann";
    // The error code is the last letter of the session's name, so "Session AB" gives B and not A
    // or AB.
    QTest::newRow("two-letter session") << "Session AB" << false << true << "" << 0 << "B" << "OK" << "";
    // A strict server refuses the whole row for a text longer than its column: the row goes in cut.
    QTest::newRow("error longer than its column")
        << "Session A" << false << false << longError << 0 << "A" << "ERROR" << longError.left(250);
    // Shows that the limit comes from the table as it stands: with the column at 400, the 280
    // characters go in uncut.
    QTest::newRow("widened column keeps the whole error")
        << "Session A" << false << false << longError << 400 << "A" << "ERROR" << longError;
    // 249 y's and the rocket are 250 characters for the server but 251 UTF-16 units in a QString.
    // Counted in characters the text fits whole; a cut after 250 units would split the rocket's
    // surrogate pair.
    QTest::newRow("cut between the halves of a character")
        << "Session A" << false << false << QString(249, 'y') + kRocket << 0 << "A" << "ERROR"
        << QString(249, 'y') + kRocket;
    // The values are the statement's data, whatever they hold.
    QTest::newRow("quotes, backslashes and a statement")
        << "Session A" << false << false << "It's \"C:\\temp\\\"'); DROP TABLE Units; -- \\' \x1a" << 0 << "A"
        << "ERROR" << "It's \"C:\\temp\\\"'); DROP TABLE Units; -- \\' \x1a";
    QTest::newRow("characters outside the BMP")
        << "Session A" << false << false << "Unable to rename " + kRocket + ".pdf" << 0 << "A" << "ERROR"
        << "Unable to rename " + kRocket + ".pdf";
}

void TstTqcLogTable::printRows()
{
    QFETCH(QString, session);
    QFETCH(bool, preAction);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(int, messageColumn);
    QFETCH(QString, errorCode);
    QFETCH(QString, status);
    QFETCH(QString, stored);
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    // Widened before the first write on this connection, so that the new size is there when the
    // text is fitted to the column.
    if (messageColumn > 0)
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE Cust_TPXLog MODIFY ErrorMessage VARCHAR(%1) NULL")
                               .arg(messageColumn)));
    // The print row copies its lot number from here and the other descriptive columns from the
    // unit. AssetTag has no column in the log and must not turn up in the result.
    QVERIFY(m_db->insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}}));
    QVERIFY(m_db->insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}, {"User", "ann"},
                                                   {"ProductType", "Server"}, {"Model", "Rack " + kRocket},
                                                   {"Manufacturer", "Contoso"}, {"AssetTag", "AT-9"},
                                                   {"SerialNumber", "SN-ABC-123"}}));

    QVERIFY(TqcLogTable(kConnection).writePrintRow(session, 1001, preAction, success, message));
    const QList<QVariantList> rows = logRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), (QVariantList{status, errorCode, stored, 1001, 41, "L-2024-07", "Server", "Rack " + kRocket,
                                         "Contoso", "SN-ABC-123", "ann"}));

    // The log writer's way, the unit read by the insert, writes the same row.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    // Passing a Session selects the writer's way. The first row was deleted, so the table holds
    // what this way wrote, and since logRows omits ID and Time, the two results can be compared
    // directly.
    TqcLogTable::Session own;
    const TqcLogTable::Row row = TqcLogTable::printRow(session, 1001, preAction, success, message);
    QCOMPARE(TqcLogTable(kConnection, &own).writeRow(row), TqcLogTable::Outcome::Written);
    QCOMPARE(logRows(), rows);
}

void TstTqcLogTable::noPrintRowWithoutUnitAndLot_data()
{
    QTest::addColumn<bool>("unitRow");
    QTest::addColumn<bool>("lotRow");
    QTest::newRow("unit unknown") << false << true;
    QTest::newRow("lot unknown") << true << false;
}

// A print row takes its columns from the unit and its lot together, so with either one missing
// there is nothing to insert. The direct call reports this as false; the writer's way has an
// outcome of its own for it, which keeps it apart from an unreachable database.
void TstTqcLogTable::noPrintRowWithoutUnitAndLot()
{
    QFETCH(bool, unitRow);
    QFETCH(bool, lotRow);
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    if (lotRow)
        QVERIFY(m_db->insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}}));
    // The unit refers to lot 41, which is absent in the "lot unknown" case.
    if (unitRow)
        QVERIFY(m_db->insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}}));
    QVERIFY(!TqcLogTable(kConnection).writePrintRow(QStringLiteral("Session A"), 1001, false, false,
                                                     QStringLiteral("failed")));
    QVERIFY(logRows().isEmpty());
    TqcLogTable::Session own;
    const TqcLogTable::Row row = TqcLogTable::printRow(QStringLiteral("Session A"), 1001, false, false,
                                                       QStringLiteral("failed"));
    QCOMPARE(TqcLogTable(kConnection, &own).writeRow(row), TqcLogTable::Outcome::NothingToWrite);
    QVERIFY(logRows().isEmpty());
}

// The log writer's insert reads the unit's rows as a plain read does: until its commit the plant may change
// the unit and its lot (a link lost before the commit leaves the server's session open for minutes).
void TstTqcLogTable::aPrintRowHoldsNoLockOnItsUnit()
{
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    QVERIFY(m_db->insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}}));
    QVERIFY(m_db->insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}, {"User", "ann"}}));
    // Set on m_db's session, which makes the updates below. The insert's transaction stays open
    // until the callback returns, so an update blocked by it could not get through by waiting.
    // With this limit it fails after a second instead of after the server's much longer default.
    QVERIFY(m_db->exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    TqcLogTable::Session own(1);
    const TqcLogTable table(kConnection, &own);
    QString error;
    // The callback runs after the inserts and before the commit, which is just when a lock taken
    // by the inserts would still be held. Returning true lets the commit go ahead. Should an
    // update fail, the second is not tried and the server's message stays in error.
    const TqcLogTable::Outcome outcome = table.writeRows(
        {TqcLogTable::receiptRow(TqxAuditData(QStringLiteral("S-1"), QString(), QStringLiteral("HW"),
                                              QStringLiteral("ann"), QString(), 41, 1001, 1, 0, 0, 0, 0)),
         TqcLogTable::printRow(QStringLiteral("Session A"), 1001, true, true, QString())},
        [&](qint64) {
            return m_db->exec(QStringLiteral("UPDATE Lots SET Status = 1 WHERE LotID = 41"), &error)
                   && m_db->exec(QStringLiteral("UPDATE Units SET User = 'bob' WHERE UnitID = 1001"), &error);
        });
    // Checked ahead of the outcome, so that a lock time-out is reported in the server's words.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(outcome, TqcLogTable::Outcome::Written);
    QCOMPARE(logRows().size(), 2);
    // The unit's user was already "bob" when the log row was committed, but the insert had read
    // "ann" before that.
    QCOMPARE(logRows().at(1).at(10), QVariant("ann"));
}

void TstTqcLogTable::printRowAfterTheServerDroppedTheConnection()
{
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    QVERIFY(m_db->insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}}));
    QVERIFY(m_db->insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}, {"User", "ann"}}));
    // Shows that the connection works and puts it to use, so that the write after the kill runs on
    // a connection with a session behind it.
    QVERIFY(TqcLogTable(kConnection).writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString()));

    // As a server's idle time-out does: the connection ends under the agent, which only learns of it on use.
    QSqlQuery id(QSqlDatabase::database(kConnection, false));
    // The ID has to be asked for on the agent's connection, since a query through m_db would
    // return m_db's own. The kill then goes through m_db.
    QVERIFY(id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next());
    QVERIFY(m_db->exec(QStringLiteral("KILL %1").arg(id.value(0).toLongLong())));

    // A new server session starts without what was set in the old one. The rocket in the text
    // shows that characters of four bytes still get through after the reconnect.
    const QString message = QStringLiteral("Printer \"Label ") + kRocket + QStringLiteral("\" is not available.");
    QVERIFY(TqcLogTable(kConnection).writePrintRow(QStringLiteral("Session A"), 1001, false, false, message));
    const QList<QVariantList> rows = logRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).mid(0, 3), (QVariantList{"ERROR", "A", message}));
}

// A limit of -1 means none. Characters are counted as code points and bytes in UTF-8, and the text
// is cut at the end to what fits both limits.
void TstTqcLogTable::fitted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << "abc" << 3 << -1 << "abc";
    QTest::newRow("too many characters") << "abcd" << 3 << -1 << "abc";
    // The rocket takes two UTF-16 units but counts as one character: a, b and the rocket make
    // three, and the c is dropped.
    QTest::newRow("a pair counts once") << "ab" + kRocket + "c" << 3 << -1 << "ab" + kRocket;
    QTest::newRow("never half a pair") << "ab" + kRocket << 2 << -1 << "ab";
    // Each é takes two bytes. The second would end at byte 4, past the limit of 3, so one is kept
    // and the third byte stays unused.
    QTest::newRow("bytes") << QString::fromUtf8("\xC3\xA9\xC3\xA9") << -1 << 3 << QString::fromUtf8("\xC3\xA9");
    QTest::newRow("no limits") << "abc" << -1 << -1 << "abc";
}

void TstTqcLogTable::fitted()
{
    QFETCH(QString, text);
    QFETCH(int, chars);
    QFETCH(int, bytes);
    QFETCH(QString, expected);
    QCOMPARE(TqcLogTable::fitted(text, chars, bytes), expected);
}

// With a journal, the calls do not touch the database: the rows wait in its outbox for the writer.
void TstTqcLogTable::rowsWaitInTheJournalWhileOneIsInstalled()
{
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    QVERIFY(m_db->insert(QStringLiteral("Lots"), {{"LotID", 41}, {"Number", "L-2024-07"}, {"Status", 0}}));
    QVERIFY(m_db->insert(QStringLiteral("Units"), {{"UnitID", 1001}, {"LotID", 41}, {"User", "ann"}}));
    // logReceipt depends on this setting, and init has cleared it.
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    QTemporaryDir dir;
    TqcUnitJournal journal(dir.filePath(QStringLiteral("unitjournal.db")));
    QVERIFY(journal.open());
    TqcUnitJournal::install(&journal);
    const TqxAuditData unit(QStringLiteral("S-1"), QString(), QStringLiteral("HW"), QStringLiteral("ann"), QString(),
                            41, 1001, 1, 0, 0, 0, 0);
    // The results are kept in variables and checked further down, because a failing check here
    // would return with the journal still installed.
    const bool receipt = TqcLogTable(kConnection).logReceipt(unit);
    const bool print = TqcLogTable(kConnection).writePrintRow(QStringLiteral("Session A"), 1001, true, true, QString());
    // The journal is a local object while the installed pointer is shared by the program. It is
    // taken out before anything can leave this function, or later calls would use a destroyed
    // journal.
    TqcUnitJournal::install(nullptr);
    QVERIFY(receipt);
    QVERIFY(print);
    QCOMPARE(journal.logRowCount(), 2);
    QVERIFY(logRows().isEmpty());
    // Uninstalled, the table is written at once again.
    QVERIFY(TqcLogTable(kConnection).logReceipt(unit));
    // One row, from the call just made: taking the journal out does not move its two queued rows
    // into the table.
    QCOMPARE(logRows().size(), 1);
}

// A journal that cannot take a row (its disk full, its file broken) must not lose it.
void TstTqcLogTable::rowIsWrittenAtOnceWhenTheJournalFails()
{
    QVERIFY(TqcLogTable(kConnection).ensureLogTable());
    QTemporaryDir dir;
    TqcUnitJournal journal(dir.filePath(QStringLiteral("unitjournal.db")));
    QVERIFY(journal.open());
    {
        // A second connection to the journal's file drops the table behind the open journal, so
        // that queuing a row fails. The braces end the life of this handle before removeDatabase,
        // which must not run while one is in use.
        QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
        side.setDatabaseName(journal.path());
        QVERIFY(side.open());
        QVERIFY(QSqlQuery(side).exec(QStringLiteral("DROP TABLE outbox")));
        side.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("side"));
    TqcUnitJournal::install(&journal);
    const TqxAuditData unit(QStringLiteral("S-1"), QString(), QStringLiteral("HW"), QStringLiteral("ann"), QString(),
                            41, 1001, 1, 0, 0, 0, 0);
    // The journal is installed but has no outbox to take the row, so true has to mean that the row
    // went straight into the log table. The count at the end confirms it.
    const bool written = TqcLogTable(kConnection).writeReceiptRow(unit);
    TqcUnitJournal::install(nullptr);
    QVERIFY(written);
    QCOMPARE(logRows().size(), 1);
}

QTEST_MAIN(TstTqcLogTable)
#include "tst_tqclogtable.moc"
