#ifndef PELORIN_TESTS_ROUTERRIG_H
#define PELORIN_TESTS_ROUTERRIG_H

// Header only (the agent's core): for the tests of the unit router and of the main window, which drive the real
// Quarrix database, keyring and a test Quarrix server.
#include "agent/core/tqcagentconnection.h"
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsessionnames.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitrouter.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testquarrixserver.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTest>
#include <QTime>
#include <QUuid>

#include <memory>
#include <vector>

// What a main window under test talks to: a fresh Quarrix database with a MariaDB user of its own whose password
// is the one the keyring holds for the agent, the test Quarrix server on loopback with the agent's channel keys,
// and a probe port that refuses at once (the local-address probe never leaves the machine).
//
//     AgentRig rig;                                   // after QSettings::setPath to a private folder
//     QVERIFY2(rig.prepare(), qPrintable(rig.error()));
//     rig.writeDatabaseSettings();
//     int delay = 0;
//     TqcMainWindow window(nullptr, delay, false);
//     rig.attach(window);                             // before the event loop runs: the views start after 100 ms
//
// A unit router without a window: rig.attach(global, router) before router.start().
class AgentRig
{
public:
    AgentRig() = default;
    ~AgentRig()
    {
        if (m_db && m_db->isValid() && !m_user.isEmpty())
            m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_user));
    }
    AgentRig(const AgentRig &) = delete;
    AgentRig &operator=(const AgentRig &) = delete;

    bool prepare(const QStringList &fixtures = {QStringLiteral("quarrix.sql")})
    {
        const TqcCredentialStore store;
        const QHash<QString, TqcCredentialStore::Secret> secrets = store.read(TqcCredentialStore::allKeys());
        const auto secret = [&](const QString &key) { return secrets.value(key).value; };
        if (secret(TqcCredentialStore::databasePasswordKey()).isEmpty()
            || secret(TqcCredentialStore::channelSendKey()).isEmpty()
            || secret(TqcCredentialStore::channelReceiveKey()).isEmpty())
            return fail(QStringLiteral("the keyring does not hold the agent's test secrets"));
        m_server = std::make_unique<TestQuarrixServer>(secret(TqcCredentialStore::channelSendKey()),
                                                       secret(TqcCredentialStore::channelReceiveKey()));
        if (!m_server->listen())
            return fail(QStringLiteral("the test Quarrix server does not listen"));

        m_db = std::make_unique<TestDatabase>(fixtures);
        if (!m_db->isValid())
            return fail(m_db->errorText());
        m_user = QStringLiteral("tpx_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString password = QString::fromUtf8(secret(TqcCredentialStore::databasePasswordKey()));
        password.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
        QString error;
        if (!m_db->exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(m_user, password), &error)
            || !m_db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%'")
                               .arg(m_db->databaseName(), m_user),
                           &error))
            return fail(error);

        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost))
            return fail(QStringLiteral("no free loopback port"));
        m_closedPort = closed.serverPort();
        closed.close();
        return true;
    }

    QString error() const { return m_error; }
    TestDatabase &db() const { return *m_db; }
    TestQuarrixServer &server() const { return *m_server; }
    QString user() const { return m_user; }
    quint16 closedPort() const { return m_closedPort; }

    // The settings the agent reads at start: the database server, and the probe's servers.
    void writeDatabaseSettings(int port = -1) const
    {
        TqcSettings::setSettingsValue(QStringLiteral("dbserver/address"), m_db->host());
        TqcSettings::setSettingsValue(QStringLiteral("dbserver/port"),
                                    QString::number(port < 0 ? m_db->port() : port));
        TqcSettings::setSettingsValue(QStringLiteral("network/probeservers"), QStringList{QStringLiteral("127.0.0.1")});
    }

    // The deployment's schema, user and service port are fixed; the tests' are not. `window` is the main window
    // (a template, so that a test of the core needs no widget).
    template<typename Window>
    void attach(Window &window) const
    {
        attach(*window.global(), *window.router());
    }
    // A router that runs without a window, on its own TqcGlobal.
    void attach(TqcGlobal &global, TqcUnitRouter &router) const
    {
        global.database().setDatabaseName(m_db->databaseName());
        global.database().setDatabaseUser(m_user);
        global.localAddress().setProbePort(m_closedPort);
        router.serviceClient()->setPort(m_server->port());
    }

    // The router's database opened as the program opens it (prepared, when asked, as at the start), quietly;
    // waits for the connection's owner to answer.
    static bool openDatabase(TqcUnitRouter &router, bool prepare = false, int timeoutMs = 30000)
    {
        auto answer = std::make_shared<int>(-1);
        router.connectDatabase(true, prepare, [answer](bool opened) { *answer = opened ? 1 : 0; });
        return QTest::qWaitFor([&] { return *answer >= 0; }, timeoutMs) && *answer == 1;
    }

#ifdef PELORIN_TEST_SEAMS
    // Whether the agent's connection "TPX" is open and answers a statement, asked of its owner on its thread:
    // empty when it does, else why not.
    static QString agentConnectionAnswers(int timeoutMs = 20000)
    {
        auto answer = std::make_shared<QVariant>();
        QObject receiver;
        TqcAgentConnection::instance()->ask(
            &receiver,
            [](const QString &name) -> QVariant {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                if (!db.isOpen())
                    return QStringLiteral("not open");
                QSqlQuery query(db);
                return query.exec(QStringLiteral("SELECT 1")) ? QString() : query.lastError().text();
            },
            [answer](const QVariant &value) { *answer = value; });
        if (!QTest::qWaitFor([&] { return answer->isValid(); }, timeoutMs))
            return QStringLiteral("its owner did not answer");
        return answer->toString();
    }
#endif

    static CNSVPacket::AcceptAnswer acceptAnswer(const QString &serverId, const QByteArray &recordKey)
    {
        CNSVPacket::AcceptAnswer answer;
        answer.sText1 = QStringLiteral("welcome");
        answer.nStatus = 1;
        answer.nCount = 1;
        answer.sServerId = serverId;
        answer.sText3 = QStringLiteral("service text");
        answer.baRecordKey = recordKey;
        answer.baServiceBlock = QByteArray("service block");
        answer.nMinVersion = 0;
        return answer;
    }

    // A unit announced by `serverId` for the workstation `target`: audit number 1, or 0 for unit 0 (as a test
    // packet has it).
    static CNSVPacket::UnitPacket unitPacket(const QString &serverId, const QString &target, const QString &user,
                                             quint32 lot, quint32 unit)
    {
        CNSVPacket::UnitPacket packet;
        packet.sTarget = target;
        packet.sServerId = serverId;
        packet.sHwId = QStringLiteral("HW-") + QString::number(unit);
        packet.sUser = user;
        packet.nLotId = lot;
        packet.nUnitId = unit;
        packet.nAuditNumber = unit == 0 ? 0 : 1;
        return packet;
    }

    // Waits until the agent has made its n-th connection (1 for the first), then accepts it.
    bool accept(int connection, const QString &serverId, const QByteArray &recordKey, int timeoutMs = 20000) const
    {
        if (m_server->connectionCount() < connection && !m_server->waitForConnection(timeoutMs, connection - 1))
            return false;
        return m_server->sendAcceptAnswer(acceptAnswer(serverId, recordKey));
    }

private:
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    std::unique_ptr<TestQuarrixServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    QString m_user;
    quint16 m_closedPort = 0;
    QString m_error;
};


// Another program's hold on a journal: its exclusive lock until release(), so that no commit goes through.
class JournalLock
{
public:
    explicit JournalLock(const QString &path)
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        other.setDatabaseName(path);
        m_held = other.open() && QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~JournalLock() { release(); }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    bool held() const { return m_held; }
    bool release()
    {
        if (!QSqlDatabase::contains(kName))
            return false;
        bool released = false;
        {
            QSqlDatabase other = QSqlDatabase::database(kName);
            released = QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(kName);
        return released;
    }

private:
    const QString kName = QStringLiteral("journal-locker");
    bool m_held = false;
};

// A note of the status line as it tells it: "hh:mm:ss " and the text, after `head` (the link's state and its
// separator, or nothing). The time it gives is between `from` and now, to the second; false otherwise.
inline bool isTimedNote(const QString &line, const QString &head, const QString &text, const QTime &from)
{
    const int stampLength = 9;   // "hh:mm:ss "
    if (!line.startsWith(head) || line.size() != head.size() + stampLength + text.size() || !line.endsWith(text))
        return false;
    const QString stamp = line.mid(head.size(), stampLength);
    const QTime said = QTime::fromString(stamp.left(8), QStringLiteral("hh:mm:ss"));
    if (!said.isValid() || stamp.at(8) != QLatin1Char(' '))
        return false;
    const QTime earliest = QTime(from.hour(), from.minute(), from.second());
    const QTime now = QTime::currentTime();
    // Across midnight only the form is checked.
    return now < earliest || (said >= earliest && said <= now);
}

// Stands in for a session view where the router hands units on: notes each unit it is handed, with its own name.
class SessionStandIn : public QObject
{
public:
    SessionStandIn(const QString &name, QStringList &road) : m_name(name), m_road(road) {}

    void OnReceiveDataPacket(TqxAuditData pData) { m_road << m_name + QLatin1Char(' ') + QString::number(pData.nUnitID); }

private:
    QString m_name;
    QStringList &m_road;
};

// The window's part for the restore and the journal: session names, as many as `capacity` at once, and the open
// sessions.
class SessionNames : public TqcSessionHost
{
public:
    QString newSessionName() const override
    {
        for (int index = 0; index < capacity; ++index) {
            const QString name = QStringLiteral("Session ") + TqcSessionNames::sessionLetters(index);
            if (!open.contains(name))
                return name;
        }
        return QString();
    }
    int sessionIndex(const QString &sessionName) const override { return qMax(0, open.indexOf(sessionName)); }
    QList<TqcSession *> sessions() const override { return views; }

    int capacity = 52;
    QStringList open;
    QList<TqcSession *> views;
};

// A router with a unit journal of its own installed and sessions open for it (`Session`, made from its
// configuration: the sessions the router records units for and resumes through; the units it hands on go to the
// test's stand-ins).
template<typename Session>
class JournalRouter
{
public:
    JournalRouter(const QString &path, const QList<TqxSessionConf> &sessions, const AgentRig &rig)
        : journal(path), router(&global, &names, false)
    {
        opened = journal.open();
        TqcUnitJournal::install(&journal);
        for (const TqxSessionConf &conf : sessions) {
            views.push_back(std::make_unique<Session>(conf));
            names.views << views.back().get();
        }
        rig.attach(global, router);
    }
    ~JournalRouter() { TqcUnitJournal::install(nullptr); }

    TqcUnitJournal journal;
    bool opened = false;
    TqcGlobal global;
    SessionNames names;
    std::vector<std::unique_ptr<Session>> views;
    TqcUnitRouter router;
};

// What a router test sets up once, after the services it needs are there: its settings in a folder of its own, the
// record types, and the rig (null, with the reason, when it cannot be had).
inline std::unique_ptr<AgentRig> routerTestRig(const QString &settingsFolder, QString *error)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
    auto rig = std::make_unique<AgentRig>();
    if (!rig->prepare()) {
        *error = rig->error();
        return nullptr;
    }
    return rig;
}

// A PDF session into `folder`, with a definition (not one that prints anything).
inline TqxSessionConf routerPdfSession(const QString &name, const QString &folder)
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = folder;
    conf.sLayout = QStringLiteral("Session Worker");
    conf.sUser = QStringLiteral("All");
    conf.nCopies = 1;
    conf.sReportDef = QStringLiteral("<PXReport version=\"2.20\"/>");
    return conf;
}

#endif // PELORIN_TESTS_ROUTERRIG_H
