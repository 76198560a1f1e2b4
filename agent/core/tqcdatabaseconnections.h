#ifndef PELORIN_AGENT_CORE_TQCDATABASECONNECTIONS_H
#define PELORIN_AGENT_CORE_TQCDATABASECONNECTIONS_H

#include <QString>

#include <functional>

class QSqlDatabase;
class QSqlError;
class TqcSecrets;

// The agent's database connections. The object holds the agent's own connection "TPX" (the Quarrix database,
// opened and used on the GUI thread; its password is one of the secrets). The static part is the one policy for
// the copies of that connection that work off the GUI thread opens: the
// filters' and look-ups' lanes, the log writer, the prints and the spare connections opened ahead for the print
// threads' next prints. A copy has the values of the agent's connection "TPX" under a name of its own, time-outs for
// connecting, reading and writing (a frozen server holds the copy's work, not the program), no automatic
// reconnection (a link the driver opened again behind the caller's back would hide a broken link in the middle of
// its work and lose what lives in the session), and talks utf8mb4. Each call is for the calling thread's
// connections.
class TqcDatabaseConnections
{
public:
    explicit TqcDatabaseConnections(const TqcSecrets &secrets);

    QString connectionName() const { return m_connectionName; }
    QString databaseName() const { return m_databaseName; }
    QString databaseUser() const { return m_databaseUser; }
    // The host of the last successful open.
    QString dbHost() const { return m_dbHost; }
    void setDbHost(const QString &host);
    // The deployment's schema and user are fixed; another name serves a test database or a renamed schema.
    void setDatabaseName(const QString &name);
    void setDatabaseUser(const QString &user);

    // Opens the connection "TPX" to host:port. An existing "TPX" connection is reopened with the new values,
    // so queries and models bound to it keep working. On failure the error text is meant for the operator.
    bool openDatabase(const QString &host, int port, QString &errorText);
    // Successful opens of the agent's connection in the process (any thread): a clone made before the last one
    // may point at another server.
    static int databaseOpens();
    // Closes and removes an open named connection; false when no valid connection has that name.
    static bool closeDatabase(const QString &connectionName);
    // The operator's text for a failed open, from the driver's error text and native error code.
    static QString openErrorText(const QString &driverErrorText, const QString &nativeErrorCode);

    // Seconds a copy waits for the server's greeting, and for an answer to a statement.
    struct Timeouts
    {
        int connectSeconds;
        int readWriteSeconds;
    };
    // A filter's check or a unit's look-up must not hold the lane (and every unit behind it) long: a server that
    // does not answer within this is taken as not answering, and the work runs again once it does.
    static constexpr Timeouts kLane{5, 10};
    // The log writer's rows wait in the journal's outbox: no reason to wait longer than the lane does.
    static constexpr Timeouts kLogWriter{5, 10};
    // A print's statements may run long (a large report reads many rows): it gives up only on a server that
    // froze, and then holds a print and the program's end for a minute, not for ever.
    static constexpr Timeouts kPrint{10, 60};

    // A print thread's spare connection: it gives up on a server that does not greet it soon (it is only a
    // head start), and reads as a print does.
    static constexpr Timeouts kSpare{2, 60};

    // How long a print thread keeps its spare connection: short, as an idle link through a firewall may be
    // dropped without a word and a statement on it would wait for the read time-out. One per thread.
    static constexpr int kSpareLifeMs = 30000;

    // What makes a connection: enough to open a copy on another thread.
    struct Values
    {
        QString driver = QStringLiteral("QMYSQL");
        QString host;
        int port = 0;
        QString database;
        QString user;
        QString password;
        QString options;

        bool operator==(const Values &other) const;
        bool operator!=(const Values &other) const { return !(*this == other); }
    };

    // The options of a copy: without automatic reconnection and, for MySQL, with the time-outs the options do
    // not set themselves.
    static QString copyOptions(const QString &driver, const QString &options, Timeouts timeouts);
    // Registers the copy `name` with those values and the copy's options, not opened yet (an existing connection
    // of that name is replaced).
    static QSqlDatabase addCopy(const Values &values, const QString &name, Timeouts timeouts);
    // After a copy opened: its character set.
    static void prepareOpened(QSqlDatabase &db);
    // After a copy opened: the server ends each of its statements after that many seconds with an error of its
    // own (MariaDB's max_statement_time, MySQL's max_execution_time), so that a query that runs too long is
    // told from a server that does not answer. False when the server knows neither.
    static bool limitStatements(QSqlDatabase &db, int seconds);
    // Opens the copy `name`, once; nothing stays registered when it does not open.
    static bool openCopy(const Values &values, const QString &name, Timeouts timeouts);
    // The same as a clone of the connection `source`, which may belong to another thread (false when there is
    // none).
    static bool openClone(const QString &source, const QString &name, Timeouts timeouts);
    // Closes and removes the copy `name`, when there is one.
    static void closeCopy(const QString &name);

    // The calling print thread's spare connection for its next print with those values: opened a moment later
    // on a thread of its own (one try), never on the print thread, and not at all when the thread's next print
    // comes first; it replaces an earlier one and is closed once it is kSpareLifeMs old unless taken.
    static void openSpare(const Values &values);
    // The name of the calling thread's spare connection when it is open, fits those values and is young enough,
    // now the caller's to close; empty otherwise (an unfit one is closed, one still opening closes itself).
    static QString takeSpare(const Values &values);
    // Keeps the calling print thread's connection `name`, open with those values and done with (nothing of the
    // thread uses it any more), for the thread's next print, as a spare is kept: its session is reset off the
    // thread, so that the next print sees it as a new connection's; one whose session cannot be reset (another
    // driver, a client library without the reset, a link that does not answer) is closed. takeSpare gives it,
    // waiting a short while for a reset in flight. False when it is not kept (the program is ending): the
    // caller closes it.
    static bool keepConnection(const QString &name, const Values &values);
#ifdef PELORIN_TEST_SEAMS
    // Whether the calling thread's spare is open and waiting to be taken.
    static bool spareWaiting();
    // Spare and kept connections of the process that are open and waiting to be taken.
    static int sparesWaiting();
    // Whether a print's connection is kept for the thread's next print (true by default).
    static void setKeepsConnections(bool keeps);
#endif
    // Closes the calling thread's spare connection, if it has one (before the thread ends); never waits for
    // one still opening.
    static void dropSpare();
    // Closes every spare connection of the process (a print the server refused for too many connections
    // needs the room); returns how many were open.
    static int dropSpares();
    // While a print waits for room after the server refused it for too many connections, an ending print's
    // connection is closed rather than kept: the room goes to the waiting print. One call with true and one
    // with false for each such wait.
    static void roomWanted(bool wanted);
    // The server refused a connection because it has too many.
    static bool isTooManyConnections(const QSqlError &error);

private:
    // Opens the connection `registered` gives under `name`; removes it again when it does not open.
    static bool openRegistered(const QString &name, const std::function<QSqlDatabase()> &registered);

    const TqcSecrets &m_secrets;
    const QString m_connectionName = QStringLiteral("TPX");
    QString m_databaseName = QStringLiteral("tqbc_db");
    QString m_databaseUser = QStringLiteral("tqbcprinter");
    QString m_dbHost;
};

#endif
