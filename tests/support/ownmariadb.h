#ifndef PELORIN_TESTS_OWNMARIADB_H
#define PELORIN_TESTS_OWNMARIADB_H

#include "tests/support/testdatabase.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// A MariaDB server of the test's own (scripts/services), which it stops, starts again and freezes without
// disturbing the server the other tests share.
//
//     OwnMariaDb server;
//     QVERIFY2(server.start(dir.filePath("db"), &error), qPrintable(error));
//     const std::unique_ptr<TestDatabase> db = server.database();
//     QVERIFY(server.shutdown());   // ... and server.startAgain(), on the same port and data
class OwnMariaDb
{
public:
    OwnMariaDb() = default;
    ~OwnMariaDb();
    OwnMariaDb(const OwnMariaDb &) = delete;
    OwnMariaDb &operator=(const OwnMariaDb &) = delete;

    bool start(const QString &dir, QString *error);

    // The values scripts/services prints for it: PELORIN_TEST_DB_HOST, _PORT, _SOCKET, _USER, _PASSWORD.
    QString value(const char *name) const { return m_environment.value(QLatin1String(name)); }
    int port() const { return value("PELORIN_TEST_DB_PORT").toInt(); }

    // Points what the test makes from now on (TestDatabase, AgentRig) at this server: everything of the test on
    // the server it stops.
    void takeOverEnvironment() const;

    // A fresh database on it (TestDatabase reads its server from the environment, put back afterwards).
    std::unique_ptr<TestDatabase> database(const QStringList &fixtures = {QStringLiteral("quarrix.sql")}) const;

    bool shutdown();
    bool startAgain();
    bool freeze();
    bool thaw();

private:
    bool admin(const QString &command) const;
    qint64 readPid() const;

    QString m_dir;
    QHash<QString, QString> m_environment;
    QStringList m_commandLine;
    qint64 m_pid = 0;
};

#endif
