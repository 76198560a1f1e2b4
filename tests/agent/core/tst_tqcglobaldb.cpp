// The agent's connection "TPX" against the real MariaDB server, with its password from the real keyring.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcglobal.h"

#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

// Opens, fails, reopens, closes and copies the connection TPX against a live server. On its first
// run init prepares a test database, a user with a random password, and credential services
// holding the right password and a wrong one, plus the name of one that holds none. makeGlobal
// ties a TqcGlobal to one of these services, and the test then calls openDatabase with a host and
// port. cleanup removes TPX after each test function or row, so the next starts without it, and
// cleanupTestCase takes away the user and the stored secrets.
class TstTqcGlobalDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void openSucceeds();
    void openFailures_data();
    void openFailures();
    void reopenKeepsBoundModelsWorking();
    void closeDatabase();
    void copiesWhileTheConnectionIsOpenedAgain();

private:
    // A TqcGlobal whose secrets come from `service`, pointed at the test database and user.
    std::unique_ptr<TqcGlobal> makeGlobal(const QString &service) const;

    QTemporaryDir m_settingsDir;
    // Null until init has run past its service checks; cleanupTestCase takes null to mean that
    // there is nothing to remove.
    std::unique_ptr<TestDatabase> m_db;
    QString m_user;
    // Name of a database the user has rights on but which is never created.
    QString m_missingDb;
    QByteArray m_password;
    QString m_goodService;
    QString m_wrongService;
    // Nothing is written under this name, so looking up the password there finds no secret.
    QString m_emptyService;
};

void TstTqcGlobalDb::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TstTqcGlobalDb::init()
{
    // Both checks stand ahead of the early return, so they are made before each test function and
    // row, not just the first.
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    if (m_db)
        return;
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));

    // The agent's own user, with a password that exists only in the keyring.
    const QString suffix = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->bounded(100000));
    // The process ID and a random number keep the user, database and service names of parallel
    // runs apart, since the server and the keyring are shared.
    m_user = QStringLiteral("tpx_") + suffix;
    // Base 36 gives only digits and lower-case letters, so the password can stand between quotes
    // in the SQL text below without escaping.
    m_password = "pw-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    QString error;
    // The host wildcard is a percent sign with no digit after it, so arg leaves it as it is.
    QVERIFY2(m_db->exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'")
                            .arg(m_user, QString::fromLatin1(m_password)), &error), qPrintable(error));
    m_missingDb = QStringLiteral("tpx_missing_") + suffix;
    // The missing database is granted too: without rights on it the server would answer that
    // access is denied, not error 1049 for an unknown database, which openFailures expects.
    for (const QString &database : {m_db->databaseName(), m_missingDb}) {
        QVERIFY2(m_db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%'").arg(database, m_user), &error),
                 qPrintable(error));
    }

    m_goodService = QStringLiteral("TormelTPX-test-db-good-") + suffix;
    m_wrongService = QStringLiteral("TormelTPX-test-db-wrong-") + suffix;
    m_emptyService = QStringLiteral("TormelTPX-test-db-empty-") + suffix;
    QVERIFY2(TqcCredentialStore(m_goodService).write(TqcCredentialStore::databasePasswordKey(), m_password, &error),
             qPrintable(error));
    // A secret that exists but does not match, so the open gets as far as the server and is
    // refused there.
    QVERIFY2(TqcCredentialStore(m_wrongService).write(TqcCredentialStore::databasePasswordKey(), "not-it", &error),
             qPrintable(error));
}

void TstTqcGlobalDb::cleanup()
{
    // Runs after failed tests as well. The test function's own queries and handles are gone by
    // now, as removeDatabase requires.
    if (QSqlDatabase::contains(QStringLiteral("TPX")))
        QSqlDatabase::removeDatabase(QStringLiteral("TPX"));
}

void TstTqcGlobalDb::cleanupTestCase()
{
    if (!m_db)
        return;
    // The third service never had a secret, so only two are removed.
    TqcCredentialStore(m_goodService).remove(TqcCredentialStore::databasePasswordKey());
    TqcCredentialStore(m_wrongService).remove(TqcCredentialStore::databasePasswordKey());
    // Goes through the test database's connection, so it has to come before the reset.
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_user));
    m_db.reset();
}

std::unique_ptr<TqcGlobal> TstTqcGlobalDb::makeGlobal(const QString &service) const
{
    // Host and port are left out here, because each test hands them to openDatabase. m_db must
    // have been set up by init.
    auto global = std::make_unique<TqcGlobal>(service);
    global->database().setDatabaseName(m_db->databaseName());
    global->database().setDatabaseUser(m_user);
    return global;
}

void TstTqcGlobalDb::openSucceeds()
{
    auto global = makeGlobal(m_goodService);
    // Starts with old text to show that a successful open clears it.
    QString error = QStringLiteral("stale");
    QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
    QCOMPARE(error, QString());
    QCOMPARE(global->database().dbHost(), m_db->host());

    QSqlDatabase tpx = QSqlDatabase::database(QStringLiteral("TPX"));
    QCOMPARE(tpx.driverName(), QStringLiteral("QMYSQL"));
    // The driver's reconnection, and the time-outs of every connection the agent makes.
    const TqcDatabaseConnections::Timeouts limits = TqcDatabaseConnections::kAgent;
    // The second placeholder occurs twice and one arg call fills both, so reading and writing
    // share the same limit in seconds.
    QCOMPARE(tpx.connectOptions(), QStringLiteral("MYSQL_OPT_RECONNECT=1;MYSQL_OPT_CONNECT_TIMEOUT=%1;"
                                                  "MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
                                       .arg(limits.connectSeconds)
                                       .arg(limits.readWriteSeconds));
    QSqlQuery query(tpx);
    QVERIFY2(query.exec(QStringLiteral("SELECT DATABASE(), CURRENT_USER()")), qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), m_db->databaseName());
    // The server gives the account as user@host pattern, so only the part up to the at sign is
    // compared.
    QVERIFY(query.value(1).toString().startsWith(m_user + QLatin1Char('@')));
    // Texts outside the BMP (a lot named with an emoji) come back whole.
    QVERIFY2(query.exec(QStringLiteral("SELECT @@character_set_client, CONCAT('lot ', _utf8mb4 0xF09F93A6)")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    // The emoji takes four bytes in UTF-8, and MySQL's older three-byte utf8 set cannot hold it,
    // hence the check on the client character set.
    QCOMPARE(query.value(0).toString(), QStringLiteral("utf8mb4"));
    QCOMPARE(query.value(1).toString(), QStringLiteral("lot ") + QString::fromUtf8("\xF0\x9F\x93\xA6"));
}

void TstTqcGlobalDb::openFailures_data()
{
    QTest::addColumn<QString>("service");    // "good", "wrong", "empty"
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("database");   // empty: the test database; else one granted but not created
    QTest::addColumn<QString>("expected");   // empty: the error must name the missing secret
    QTest::newRow("wrong password") << "wrong" << false << "" << "ERROR: 1000\nPlease contact Tormel support";
    QTest::newRow("closed port") << "good" << true << "" << "Incorrect MySQL Server IP Address and/or Port";
    QTest::newRow("no such database") << "good" << false << "missing"
                                      << "ERROR: 1001, MySQL error code: 1049\nPlease contact Tormel support";
    QTest::newRow("password not in the store") << "empty" << false << "" << "";
}

void TstTqcGlobalDb::openFailures()
{
    QFETCH(QString, service);
    QFETCH(bool, closedPort);
    QFETCH(QString, database);
    QFETCH(QString, expected);

    int port = m_db->port();
    if (closedPort) {
        // Port 0 lets the system choose a free port. The listener closes as this block ends, so a
        // later connection to that number is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(m_db->host()), 0));
        port = probe.serverPort();
    }
    auto global = makeGlobal(service == QLatin1String("good") ? m_goodService
                             : service == QLatin1String("wrong") ? m_wrongService
                                                                 : m_emptyService);
    if (!database.isEmpty())
        global->database().setDatabaseName(m_missingDb);
    // A marker value: openDatabase may store the new host only on success, so it must still be
    // there after the failure.
    global->database().setDbHost(QStringLiteral("before"));

    QString error;
    QVERIFY(!global->database().openDatabase(m_db->host(), port, error));
    if (expected.isEmpty())
        QVERIFY2(error.contains(QLatin1String("\"databasePassword\"")), qPrintable(error));
    else
        QCOMPARE(error, expected);
    QCOMPARE(global->database().dbHost(), QStringLiteral("before"));

    // The failed connection stays registered and opens once the values are right.
    if (!expected.isEmpty() && service == QLatin1String("good") && database.isEmpty()) {
        // Only the closed-port row gets here: the others have a wrong service, a missing database
        // or an empty expected text. The same object is used again, now with the right port.
        QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
        QCOMPARE(error, QString());
    }
}

void TstTqcGlobalDb::reopenKeepsBoundModelsWorking()
{
    QString error;
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number, Status, Owner) VALUES (1, 'L1', 0, 'own'), "
                                       "(2, 'L2', 0, 'own')"), &error), qPrintable(error));
    auto global = makeGlobal(m_goodService);
    QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));

    // As the new-session form's lot list: a model bound to "TPX", and a prepared statement kept for later.
    QSqlQueryModel lots;
    // Ordering by LotID fixes the rows, so row 1, column 1 is L2 in the check after the reopening.
    lots.setQuery(QSqlQuery(QStringLiteral("SELECT LotID, Number FROM Lots ORDER BY LotID"),
                            QSqlDatabase::database(QStringLiteral("TPX"))));
    QCOMPARE(lots.rowCount(), 2);
    QSqlQuery prepared(QSqlDatabase::database(QStringLiteral("TPX")));
    QVERIFY(prepared.prepare(QStringLiteral("SELECT Number FROM Lots WHERE LotID = :id")));

    // The reconnection opens the database again.
    QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
    QCOMPARE(QSqlDatabase::connectionNames().count(QStringLiteral("TPX")), 1);

    // The copy still refers to the connection it was made on. Had the reopening removed TPX and
    // added it anew, the query would have lost its driver and exec would fail; running it again
    // and handing it back refreshes the model.
    QSqlQuery again = lots.query();
    QVERIFY2(again.exec(), qPrintable(again.lastError().text()));
    lots.setQuery(again);
    QCOMPARE(lots.rowCount(), 2);
    QCOMPARE(lots.data(lots.index(1, 1)).toString(), QStringLiteral("L2"));

    // A prepared statement ends with its server session, so the text is prepared again after the
    // reopening, on the same query object.
    QVERIFY(prepared.prepare(QStringLiteral("SELECT Number FROM Lots WHERE LotID = :id")));
    prepared.bindValue(QStringLiteral(":id"), 1);
    QVERIFY2(prepared.exec(), qPrintable(prepared.lastError().text()));
    QVERIFY(prepared.next());
    QCOMPARE(prepared.value(0).toString(), QStringLiteral("L1"));
}

void TstTqcGlobalDb::closeDatabase()
{
    // A name that was never registered gives false.
    QVERIFY(!TqcDatabaseConnections::closeDatabase(QStringLiteral("never-added")));

    auto global = makeGlobal(m_goodService);
    QString error;
    QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
    QVERIFY(TqcDatabaseConnections::closeDatabase(QStringLiteral("TPX")));
    // Closing an open connection also takes it out of Qt's list, while the remembered host stays.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("TPX")));
    QCOMPARE(global->database().dbHost(), m_db->host());

    // Valid but never opening: true, and it stays registered.
    QTcpServer probe;
    // Listening first reserves a port number that is free; it must be read before close, after
    // which serverPort gives 0.
    QVERIFY(probe.listen(QHostAddress(m_db->host()), 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    {
        // The handle lives only in this block, so none is left when the connection is removed at
        // the end.
        QSqlDatabase dead = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("dead"));
        dead.setHostName(m_db->host());
        dead.setPort(closed);
    }
    QVERIFY(TqcDatabaseConnections::closeDatabase(QStringLiteral("dead")));
    QVERIFY(QSqlDatabase::contains(QStringLiteral("dead")));
    // Removed here because cleanup looks only for TPX.
    QSqlDatabase::removeDatabase(QStringLiteral("dead"));
}

// Other threads copy the agent's connection while the reconnection sets it again and again on its own thread:
// each copy opens on the values it was set to, and nothing of the live connection is read while it is set.
void TstTqcGlobalDb::copiesWhileTheConnectionIsOpenedAgain()
{
    auto global = makeGlobal(m_goodService);
    QString error;
    QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
    // Shared by the test's thread and the four workers without a lock, so the flag and both
    // counters are atomic.
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::atomic<int> wrong{0};
    const QString database = m_db->databaseName();
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, because the loop goes on changing it while the thread
        // runs.
        threads << QThread::create([&, i] {
            // Each thread has a name of its own, since a Qt database connection may be used only
            // from the thread that created it.
            const QString name = QStringLiteral("copy-%1").arg(i);
            while (!done.load()) {
                // A copy that does not open is not counted as wrong; the thread simply tries again
                // in the next round.
                if (TqcDatabaseConnections::openClone(QStringLiteral("TPX"), name, TqcDatabaseConnections::kLane)) {
                    // The query ends with this block, before closeCopy takes its connection away.
                    // Passing false asks for the connection without opening it if it is closed.
                    QSqlQuery query(QSqlDatabase::database(name, false));
                    const bool right = query.exec(QStringLiteral("SELECT DATABASE()")) && query.next()
                                       && query.value(0).toString() == database;
                    // An open copy whose query fails or that is on another database counts as
                    // wrong.
                    ++(right ? copies : wrong);
                }
                // Called after a failed open too, so that the name is free for the next round.
                TqcDatabaseConnections::closeCopy(name);
            }
        });
        threads.last()->start();
    }
    int reopened = 0;
    QElapsedTimer clock;
    clock.start();
    // Runs until there are 40 reopenings and 40 good copies, so both sides have overlapped many
    // times, with two minutes as the limit.
    while ((reopened < 40 || copies.load() < 40) && clock.elapsed() < 120000) {
        QVERIFY2(global->database().openDatabase(m_db->host(), m_db->port(), error), qPrintable(error));
        ++reopened;
    }
    // Must be set before the waits below, as the workers loop until they see it.
    done = true;
    for (QThread *thread : qAsConst(threads)) {
        thread->wait();
        delete thread;
    }
    // The loop may also have ended on its time limit, so both counts are checked again here, once
    // the threads have finished.
    QVERIFY(reopened >= 40);
    QVERIFY(copies.load() >= 40);
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TstTqcGlobalDb)
#include "tst_tqcglobaldb.moc"
