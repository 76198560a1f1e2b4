#ifndef PELORIN_AGENT_CORE_TQCDATABASECONNECTIONS_H
#define PELORIN_AGENT_CORE_TQCDATABASECONNECTIONS_H

#include <QString>

#include <functional>

class QSqlDatabase;
class QSqlError;
class TqcSecrets;

// The agent's database connections. The object makes the values of the agent's own connection "TPX" (the
// Quarrix database; its password is one of the secrets) and keeps the host of its last successful open; the
// connection itself is opened, prepared and kept by a thread of its own (TqcAgentConnection), its one owner,
// and nothing else touches it. The static part is the one policy for every connection the agent makes: each has
// time-outs for connecting, reading and writing (a frozen server holds its work, not the program for ever). The
// copies of "TPX" that other threads open (the filters' and look-ups' lanes, the log writer, the prints) have
// its values under a name of their own, taken from the values "TPX" was last set to, never from the live
// connection; they have no automatic reconnection (a link the driver opened again behind the caller's back would
// hide a broken link in the middle of its work and lose what lives in the session: a dead connection is closed
// and a new one opened) and talk utf8mb4. A connection belongs to the thread that opened it; each call is for
// the calling thread's connections. The print threads' own connections, kept from one print to the next, are
// TqcPrintConnection's; the forms below for them are kept for their callers.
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

    // Successful opens of the agent's connection in the process (any thread): a clone made before the last one
    // may point at another server.
    static int databaseOpens();
    // Closes and removes an open named connection; false when no valid connection has that name.
    static bool closeDatabase(const QString &connectionName);
    // The operator's text for a failed open, from the driver's error text and native error code.
    static QString openErrorText(const QString &driverErrorText, const QString &nativeErrorCode);

    // Seconds a connection waits for the server's greeting (and the rest of its handshake), and for an answer
    // to a statement.
    struct Timeouts
    {
        int connectSeconds;
        int readWriteSeconds;
    };
    // "TPX" holds only its owner's thread: a server that does not answer keeps it from its next work this long
    // at most (the start's and the reconnection's opens wait for it, the window does not).
    static constexpr Timeouts kAgent{5, 30};
    // A filter's check or a unit's look-up must not hold the lane (and every unit behind it) long: a server that
    // does not answer within this is taken as not answering, and the work runs again once it does.
    static constexpr Timeouts kLane{5, 10};
    // The log writer's rows wait in the journal's outbox: no reason to wait longer than the lane does.
    static constexpr Timeouts kLogWriter{5, 10};
    // A print's statements may run long (a large report reads many rows): it gives up only on a server that
    // froze, and then holds a print for a minute, not for ever. The exit does not wait for it: it ends the
    // print's link.
    static constexpr Timeouts kPrint{10, 60};

    // How long a print thread keeps its connection without a print: short, as an idle link through a firewall
    // may be dropped without a word and a statement on it would wait for the read time-out.
    static constexpr int kKeptLifeMs = 30000;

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

    // The values "TPX" is opened with for host:port; false, with the operator's text, when the password is not
    // available.
    bool agentValues(const QString &host, int port, Values *values, QString &errorText) const;
    // Opens "TPX" to host:port on the calling thread (agentValues, openAgentConnection) and keeps the host.
    bool openDatabase(const QString &host, int port, QString &errorText);
    static QString agentConnectionName() { return QStringLiteral("TPX"); }
    // Opens "TPX" with those values on the calling thread, which holds it from now on: an existing "TPX" of
    // this thread is reopened with the new values, so queries and models bound to it keep working. On failure
    // the error text is meant for the operator.
    static bool openAgentConnection(const Values &values, QString &errorText);
    // Closes and removes "TPX" of the calling thread without opening it, and the values given for it.
    static void removeAgentConnection();

    // The values of the connection `name` as its owner last set them (openAgentConnection for "TPX"), for copies
    // made on any thread; false when none were given.
    static bool givenValues(const QString &name, Values *values);
    // The owner of the connection `name` tells the values it sets it to, before it opens it.
    static void giveValues(const QString &name, const Values &values);

    // The options with the time-outs they do not set themselves (for MySQL).
    static QString withTimeouts(const QString &driver, const QString &options, Timeouts timeouts);
    // The options of a copy: without automatic reconnection and with the time-outs.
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
    // Opens the copy `name` of the connection `source`: of the values its owner gave (givenValues), which the
    // agent's own connection always has; a connection without them (one a test opened) is cloned as it is,
    // which is safe only while nobody sets it. False when there is no such connection.
    static bool openClone(const QString &source, const QString &name, Timeouts timeouts);
    // Closes and removes the copy `name`, when there is one.
    static void closeCopy(const QString &name);

    // The print threads' connections (TqcPrintConnection): the calling thread's connection when it is open with
    // those values and fresh, now the caller's to close; empty otherwise.
    static QString takeSpare(const Values &values);
    // Keeps the calling thread's connection `name`, done with, for the thread's next print; false when it is not
    // kept, and the caller closes it.
    static bool keepConnection(const QString &name, const Values &values);
#ifdef PELORIN_TEST_SEAMS
    // Whether the calling thread's connection is open, fresh and waiting for a print.
    static bool spareWaiting();
    // Print threads' connections of the process that are open, fresh and waiting for a print.
    static int sparesWaiting();
    // Whether a print's connection is kept for the thread's next print (true by default).
    static void setKeepsConnections(bool keeps);
    // How long a kept connection waits for a print (kKeptLifeMs by default).
    static void setKeptLifeMs(int ms);
#endif
    // Closes the calling thread's kept connection, if it has one and no print holds it.
    static void dropSpare();
    // Closes every kept connection of the process that no print holds (a print the server refused for too many
    // connections needs the room); returns how many were closed.
    static int dropSpares();
    // While a print waits for room after the server refused it for too many connections, an ending print's
    // connection is closed rather than kept: the room goes to the waiting print. One call with true and one
    // with false for each such wait.
    static void roomWanted(bool wanted);
    static bool isRoomWanted();
    // The server refused a connection because it has too many.
    static bool isTooManyConnections(const QSqlError &error);

private:
    // The connection's values, with those options in place of any it had.
    static void setValues(QSqlDatabase &db, const Values &values, const QString &options);
    // Opens the connection `registered` gives under `name`; removes it again when it does not open.
    static bool openRegistered(const QString &name, const std::function<QSqlDatabase()> &registered);

    const TqcSecrets &m_secrets;
    const QString m_connectionName = agentConnectionName();
    QString m_databaseName = QStringLiteral("tqbc_db");
    QString m_databaseUser = QStringLiteral("tqbcprinter");
    QString m_dbHost;
};

#endif
