#ifndef TESTDATABASE_H
#define TESTDATABASE_H

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A fresh database of its own on the test MariaDB server, for one test (function or case), so that
// tests running in parallel never see each other's rows.
//
//     PELORIN_REQUIRE_SERVICE("mariadb");
//     TestDatabase db;                               // the Quarrix schema (quarrix.sql) loaded
//     QVERIFY2(db.isValid(), qPrintable(db.errorText()));
//     QVERIFY(db.insert("Units", {{"UnitID", 7}, {"LotID", 3}, {"User", "ann"}}));
//     QSqlDatabase tpx = db.connection("TPX");       // what the agent would have opened
//
// The server comes from the environment that scripts/test sets: PELORIN_TEST_DB_HOST,
// PELORIN_TEST_DB_PORT, PELORIN_TEST_DB_USER and PELORIN_TEST_DB_PASSWORD (TCP, a user with every
// privilege). Without them the object is not valid and touches nothing.
//
// The database is named "t_" + process id + counter + random digits, created with utf8mb4, and
// dropped again by the destructor. Everything but connection() runs on an admin connection of the
// object's own and must be called on the thread that constructed it.
//
// Fixture files are in tests/fixtures (or given by an absolute path). Their statements are separated
// by lines holding only ";;" (so that a stored routine may hold ';' in its body); lines whose first
// non-blank characters are "--" are dropped, and pieces left empty are skipped. Each statement goes
// to the server on its own, as QSqlQuery::exec sends it.
class TestDatabase
{
public:
    explicit TestDatabase(const QStringList &fixtures = {QStringLiteral("quarrix.sql")});
    ~TestDatabase();

    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // False when the server is not configured or unreachable, or a fixture failed; errorText() says why.
    bool isValid() const;
    QString errorText() const;

    QString databaseName() const;
    QString host() const;
    int port() const;
    QString user() const;
    QString password() const;

    // The owner whose defect-code table Clients_Errors_<owner> quarrix.sql creates.
    static QString errorTableOwner();

    // Adds a QMYSQL connection of that name to this database on the calling thread (replacing one of
    // the same name), opens it and runs SET NAMES utf8mb4 (the driver talks utf8mb3 otherwise). Check
    // isOpen(). Any thread may call it; use the connection on that thread only. The destructor closes
    // and removes every name given here that still exists; a test that ends a thread first should
    // close and remove the thread's connections on that thread.
    QSqlDatabase connection(const QString &connectionName) const;

    // One statement on the admin connection.
    bool exec(const QString &statement, QString *error = nullptr) const;
    // INSERT of one row with bound values (a null QVariant is NULL). Table and column names are
    // the test's own.
    bool insert(const QString &table, const QVariantMap &values, QString *error = nullptr) const;
    // The rows of a query, each as its values in column order; empty on failure (see error).
    QList<QVariantList> select(const QString &statement, QString *error = nullptr) const;

    // Runs the statements of a fixture file; stops at the first that fails. The error names the
    // file, the statement's first line and the server's message.
    bool loadFixture(const QString &fileName, QString *error = nullptr) const;

private:
    QSqlDatabase adminConnection() const;

    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_databaseName;
    QString m_adminName;
    QString m_errorText;
    bool m_created = false;
    bool m_valid = false;

    mutable QMutex m_mutex;
    mutable QStringList m_connectionNames;
};

#endif // TESTDATABASE_H
