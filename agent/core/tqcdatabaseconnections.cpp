#include "agent/core/tqcdatabaseconnections.h"

#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcsecrets.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <sys/socket.h>
#define PELORIN_HAS_DLFCN 1
#endif

namespace {

std::atomic<int> g_databaseOpens{0};
// Prints waiting for room on the server.
std::atomic<int> g_roomWanted{0};
#ifdef PELORIN_TEST_SEAMS
std::atomic<bool> g_keepsConnections{true};
#endif

bool isMySql(const QString &driver)
{
    return driver == QLatin1String("QMYSQL");
}

// A function of the client library the driver itself loaded, by name: the program links no client library of
// its own. Null where there is none.
void *clientFunction(const QSqlDriver *driver, const char *name)
{
#ifdef PELORIN_HAS_DLFCN
    // The driver's meta-object lives in its plugin; the plugin's dependencies hold the client library.
    Dl_info info{};
    if (!driver || !dladdr(static_cast<const void *>(driver->metaObject()), &info) || !info.dli_fname)
        return nullptr;
    void *plugin = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!plugin)
        return nullptr;
    void *symbol = dlsym(plugin, name);
    // The driver keeps the plugin loaded; this only gives back the count taken above.
    dlclose(plugin);
    return symbol;
#else
    Q_UNUSED(driver)
    Q_UNUSED(name)
    return nullptr;
#endif
}

// The client library's handle of an open MySQL connection, null for another driver.
void *mysqlHandle(const QSqlDatabase &db)
{
    if (!isMySql(db.driverName()) || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

// The session of an open MySQL connection made as fresh as a new connection's, the link kept: the client
// library's change to the same login (COM_CHANGE_USER: user variables, temporary tables, the session's settings
// and prepared statements go), then utf8mb4 again (the change goes back to the handshake's character set). Not
// its reset of a connection (COM_RESET_CONNECTION), which does the same in as many round trips but leaves the
// connection out of the server's count of the account's connections (MariaDB): the account's connection limit
// would no longer hold the kept ones. False where it cannot be had or the link does not answer: the connection
// is then good only for closing.
bool resetSession(QSqlDatabase &db, const TqcDatabaseConnections::Values &values)
{
    void *mysql = mysqlHandle(db);
    using ChangeUser = char (*)(void *, const char *, const char *, const char *);
    const auto change = reinterpret_cast<ChangeUser>(clientFunction(db.driver(), "mysql_change_user"));
    if (!mysql || !change)
        return false;
    const QByteArray user = values.user.toUtf8();
    QByteArray password = values.password.toUtf8();
    const QByteArray database = values.database.toUtf8();
    const bool changed = change(mysql, user.constData(), password.constData(),
                                database.isEmpty() ? nullptr : database.constData())
                         == 0;
    password.fill('\0');
    if (!changed)
        return false;
    QSqlQuery names(db);
    return names.exec(QStringLiteral("SET NAMES utf8mb4"));
}

// The socket of an open MySQL connection, -1 when it cannot be had.
int mysqlSocket(const QSqlDatabase &db)
{
    void *mysql = mysqlHandle(db);
    using GetSocket = int (*)(void *);
    const auto socket = reinterpret_cast<GetSocket>(clientFunction(db.driver(), "mysql_get_socket"));
    return mysql && socket ? socket(mysql) : -1;
}

// Ends the link under a reset that waits for a server that does not answer: the reset fails at once.
void interruptSocket(int socket)
{
#ifdef PELORIN_HAS_DLFCN
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
#else
    Q_UNUSED(socket)
#endif
}

// The print threads' spare connections. A spare is opened on a thread of its own (the opener), never on the
// print thread: the thread's next print would wait behind the connect, and so would the thread's end. Once open
// it waits on another thread (the keeper, which never waits for the server), and a print takes it from there.
// Nothing waits for the opener, which lives as long as the process: a connect in flight at the end holds neither
// a print thread nor the exit. The keeper closes the spares as the application ends.
//
// A print's own connection is kept the same way for the thread's next print: handed to a resetter (a small pool,
// so that the threads' resets never queue behind one another), which resets its session (nothing of the last
// unit's statements stays for the next document), then waiting on the keeper like a spare. A thread that has one
// wants no spare; a print that comes while its connection is being reset waits for that, a short while.
class SpareConnections
{
public:
    using Values = TqcDatabaseConnections::Values;

    static SpareConnections &instance()
    {
        static SpareConnections *spares = new SpareConnections;
        return *spares;
    }

    // A spare for that thread, opened a moment from now unless a print of the thread comes first.
    void request(QThread *thread, const Values &values)
    {
        QMutexLocker locker(&m_lock);
        if (m_exiting)
            return;
        // The thread kept its last print's connection for these values: that one serves.
        const auto resetting = resettingOf(thread);
        if (resetting != m_resetting.end() && resetting->second.values == values)
            return;
        // It replaces one the thread has.
        const auto old = m_ready.find(thread);
        if (old != m_ready.end() && old->second.values == values)
            return;
        closeReady(locker, thread);
        const quint64 token = ++m_lastToken;
        m_wanted[thread] = token;
        Request request{thread, values, token, QElapsedTimer()};
        request.since.start();
        m_requests.push_back(request);
        m_wake.wakeAll();
    }

    // The calling thread's spare when it fits, now the caller's; a connect still in flight is left to close
    // itself (the print does not wait for it).
#ifdef PELORIN_TEST_SEAMS
    bool waiting() const
    {
        QMutexLocker locker(&m_lock);
        return m_ready.count(QThread::currentThread()) != 0;
    }
    int waitingCount() const
    {
        QMutexLocker locker(&m_lock);
        return int(m_ready.size());
    }
#endif

    // The print's connection `name`, owned by the calling thread, for the thread's next print; false when it is
    // not taken (the program is ending), and the caller closes it.
    bool keep(const QString &name, const Values &values)
    {
        QThread *thread = QThread::currentThread();
        QMutexLocker locker(&m_lock);
        if (m_exiting || g_roomWanted.load() > 0)
            return false;
#ifdef PELORIN_TEST_SEAMS
        if (!g_keepsConnections)
            return false;
#endif
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid() || !db.isOpen())
            return false;
        // Reset by a resetter of its own, which takes it from no thread: the threads' resets do not wait for one
        // another, and a burst's next print waits only for its own thread's.
        QSqlDriver *driver = db.driver();
        driver->moveToThread(nullptr);
        closeReady(locker, thread);
        m_resetting[name] = Resetting{thread, values, true, driver, -1};
        // Started from the keeper: a thread the pool makes bears its maker's name until it runs, and a print
        // thread's name would count it among the print threads.
        QMetaObject::invokeMethod(
            m_context, [this, name] { m_resetters->start([this, name] { reset(name); }); }, Qt::QueuedConnection);
        return true;
    }

    QString take(const Values &values)
    {
        QThread *thread = QThread::currentThread();
        Ready ready;
        {
            QMutexLocker locker(&m_lock);
            m_wanted.erase(thread);
            // The thread's last connection is being reset: a round trip or two, shorter than opening another.
            const QDeadlineTimer resetDeadline(kResetWaitMs);
            for (auto resetting = resettingOf(thread); resetting != m_resetting.end();
                 resetting = resettingOf(thread)) {
                if (resetDeadline.hasExpired()) {
                    // The server does not answer it: the print opens its own, this one is closed.
                    resetting->second.wanted = false;
                    interruptSocket(resetting->second.socket);
                    return QString();
                }
                m_wake.wait(&m_lock, resetDeadline);
            }
            const auto it = m_ready.find(thread);
            if (it == m_ready.end())
                return QString();
            ready = it->second;
            m_ready.erase(it);
        }
        if (ready.values != values || ready.age.elapsed() >= TqcDatabaseConnections::kSpareLifeMs) {
            closeOnKeeper({ready.name});
            return QString();
        }
        onKeeper([name = ready.name, thread] {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.driver()->moveToThread(thread);
        });
        if (!QSqlDatabase::database(ready.name, false).isOpen()) {
            TqcDatabaseConnections::closeCopy(ready.name);
            return QString();
        }
        return ready.name;
    }

    // The calling thread's spare closed, and one in flight for it closed as it opens.
    void drop()
    {
        QThread *thread = QThread::currentThread();
        QStringList names;
        {
            QMutexLocker locker(&m_lock);
            m_wanted.erase(thread);
            const auto it = m_ready.find(thread);
            if (it != m_ready.end()) {
                names << it->second.name;
                m_ready.erase(it);
            }
            // One being reset closes as its reset ends.
            const auto resetting = resettingOf(thread);
            if (resetting != m_resetting.end())
                resetting->second.wanted = false;
        }
        closeOnKeeper(names);
    }

    // Every spare of the process closed now; those in flight close as they open. Returns how many were open.
    int dropAll()
    {
        QStringList names;
        QStringList resetting;
        {
            QMutexLocker locker(&m_lock);
            m_wanted.clear();
            for (const auto &entry : m_ready)
                names << entry.second.name;
            m_ready.clear();
            for (auto &entry : m_resetting) {
                if (entry.second.wanted)
                    resetting << entry.first;
                entry.second.wanted = false;
            }
            // Those being reset close as their reset ends, a round trip from now: the room is wanted now.
            const QDeadlineTimer deadline(kResetWaitMs);
            const auto stillThere = [&] {
                return std::any_of(resetting.begin(), resetting.end(),
                                   [&](const QString &name) { return m_resetting.count(name) != 0; });
            };
            while (stillThere() && !deadline.hasExpired())
                m_wake.wait(&m_lock, deadline);
        }
        closeOnKeeper(names);
        return names.size() + resetting.size();
    }

private:
    struct Request
    {
        QThread *thread = nullptr;
        Values values;
        quint64 token = 0;
        QElapsedTimer since;
    };
    struct Ready
    {
        QString name;
        Values values;
        QElapsedTimer age;
    };
    struct Resetting
    {
        QThread *thread = nullptr;
        Values values;
        bool wanted = true;   // false: closed once its reset ends
        QSqlDriver *driver = nullptr;
        int socket = -1;      // while its reset waits for the server
    };

    // Locked: the thread's kept connection still wanted and waiting for its reset, or the end.
    std::map<QString, Resetting>::iterator resettingOf(QThread *thread)
    {
        return std::find_if(m_resetting.begin(), m_resetting.end(), [thread](const auto &entry) {
            return entry.second.thread == thread && entry.second.wanted;
        });
    }

    SpareConnections()
    {
        m_keeper = new QThread;
        m_keeper->setObjectName(QStringLiteral("pelorin-spares"));
        m_context = new QObject;
        m_context->moveToThread(m_keeper);
        m_keeper->start();
        m_opener = QThread::create([this] { openLoop(); });
        m_opener->setObjectName(QStringLiteral("pelorin-spareopen"));
        m_opener->start();
        m_resetters = new QThreadPool;
        m_resetters->setMaxThreadCount(kResetters);
        // The connections go before the program does; the opener touches none afterwards.
        qAddPostRoutine([] { instance().exiting(); });
    }

    void exiting()
    {
        {
            QMutexLocker locker(&m_lock);
            m_exiting = true;
            // A reset in flight ends at once; a connect in flight is given its short time-out below.
            for (const auto &entry : m_resetting)
                interruptSocket(entry.second.socket);
            m_wake.wakeAll();
        }
        dropAll();
        // A connect in flight should not outlive Qt's SQL state, which goes after this: the exit gives it its
        // short connect time-out, which it waits only when a server does not answer.
        m_opener->wait(QDeadlineTimer(TqcDatabaseConnections::kSpare.connectSeconds * 1000 + 500));
        m_keeper->quit();
        m_keeper->wait();
        // No reset starts after the keeper's end; those under way end at once.
        m_resetters->waitForDone(int(kResetWaitMs));
        QMutexLocker locker(&m_lock);
        m_keeperGone = true;
    }

    // On the keeper's thread, waited for: it never waits for a server, so it answers at once.
    void onKeeper(const std::function<void()> &call)
    {
        {
            // After the end of the event loops nothing is left to close.
            QMutexLocker locker(&m_lock);
            if (m_keeperGone)
                return;
        }
        if (QThread::currentThread() == m_keeper)
            call();
        else
            QMetaObject::invokeMethod(m_context, call, Qt::BlockingQueuedConnection);
    }

    // Locked: the thread's spare waiting to be taken is closed.
    void closeReady(QMutexLocker &locker, QThread *thread)
    {
        const auto ready = m_ready.find(thread);
        if (ready == m_ready.end())
            return;
        const QString name = ready->second.name;
        m_ready.erase(ready);
        locker.unlock();
        closeOnKeeper({name});
        locker.relock();
    }

    void closeOnKeeper(const QStringList &names)
    {
        if (names.isEmpty())
            return;
        onKeeper([names] {
            for (const QString &name : names)
                TqcDatabaseConnections::closeCopy(name);
        });
    }

    // On the keeper: closed once it is kSpareLifeMs old unless taken.
    void closeWhenOld(const QString &name)
    {
        {
            QMutexLocker locker(&m_lock);
            const auto it = std::find_if(m_ready.begin(), m_ready.end(),
                                         [&name](const auto &entry) { return entry.second.name == name; });
            if (it == m_ready.end())
                return;
            m_ready.erase(it);
        }
        TqcDatabaseConnections::closeCopy(name);
    }

    void openLoop()
    {
        for (;;) {
            Request request;
            {
                QMutexLocker locker(&m_lock);
                for (;;) {
                    if (m_exiting)
                        return;
                    // A print of that thread came meanwhile, a later request replaced this one, or the thread
                    // kept its last print's connection.
                    while (!m_requests.empty()) {
                        QThread *thread = m_requests.front().thread;
                        const auto wanted = m_wanted.find(thread);
                        if (wanted != m_wanted.end() && wanted->second == m_requests.front().token
                            && m_ready.count(thread) == 0)
                            break;
                        m_requests.pop_front();
                    }
                    if (m_requests.empty()) {
                        m_wake.wait(&m_lock);
                        continue;
                    }
                    // A burst's next print follows at once on the same thread: it opens its own.
                    const qint64 left = kSpareDelayMs - m_requests.front().since.elapsed();
                    if (left > 0) {
                        m_wake.wait(&m_lock, QDeadlineTimer(left));
                        continue;
                    }
                    break;
                }
                request = m_requests.front();
                m_requests.pop_front();
            }
            const QString name = QUuid::createUuid().toString(QUuid::Id128);
            const bool opened = TqcDatabaseConnections::openCopy(request.values, name, TqcDatabaseConnections::kSpare);
            // A spare serves a print, whose report's child statements may go to the server together.
            if (opened)
                PXReportSQLDataSource::allowStatementBatches(QSqlDatabase::database(name, false));
            QMutexLocker locker(&m_lock);
            if (m_exiting)
                return;
            if (!opened)
                continue;
            const auto wanted = m_wanted.find(request.thread);
            if (wanted == m_wanted.end() || wanted->second != request.token || m_ready.count(request.thread) != 0) {
                locker.unlock();
                TqcDatabaseConnections::closeCopy(name);
                continue;
            }
            m_wanted.erase(wanted);
            makeReady(request.thread, Ready{name, request.values, request.since});
        }
    }

    // On the opener or a resetter, locked: the connection it owns waits on the keeper to be taken, closed when old.
    void makeReady(QThread *thread, const Ready &ready)
    {
        QSqlDatabase::database(ready.name, false).driver()->moveToThread(m_keeper);
        m_ready[thread] = ready;
        const QString name = ready.name;
        const qint64 lifeLeft = std::max<qint64>(0, TqcDatabaseConnections::kSpareLifeMs - ready.age.elapsed());
        QMetaObject::invokeMethod(
            m_context,
            [this, name, lifeLeft] {
                QTimer::singleShot(int(lifeLeft) + 100, m_context, [this, name] { closeWhenOld(name); });
            },
            Qt::QueuedConnection);
    }

    // On a resetter: resets the kept connection `name`, which it takes from no thread. One that does not answer,
    // or whose session cannot be reset, is closed: the thread's next print opens its own, or takes a spare.
    void reset(const QString &name)
    {
        QSqlDriver *driver = nullptr;
        {
            QMutexLocker locker(&m_lock);
            const auto entry = m_resetting.find(name);
            if (entry == m_resetting.end())
                return;
            driver = entry->second.driver;
        }
        driver->moveToThread(QThread::currentThread());
        bool reset = false;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            const int socket = mysqlSocket(db);
            QMutexLocker locker(&m_lock);
            auto entry = m_resetting.find(name);
            if (entry->second.wanted && !m_exiting) {
                entry->second.socket = socket;
                const Values values = entry->second.values;
                locker.unlock();
                reset = resetSession(db, values);
                locker.relock();
                entry = m_resetting.find(name);
                entry->second.socket = -1;
            }
        }
        QMutexLocker locker(&m_lock);
        const auto done = m_resetting.find(name);
        QThread *thread = done->second.thread;
        const Values values = done->second.values;
        reset = reset && done->second.wanted && !m_exiting;
        m_resetting.erase(done);
        if (reset) {
            QElapsedTimer age;
            age.start();
            makeReady(thread, Ready{name, values, age});
        } else {
            locker.unlock();
            TqcDatabaseConnections::closeCopy(name);
            locker.relock();
        }
        // The print waiting for it.
        m_wake.wakeAll();
    }

    // How long a spare waits before it is opened.
    static constexpr qint64 kSpareDelayMs = 200;
    // How long a print waits for its thread's last connection to be reset before it opens its own.
    static constexpr qint64 kResetWaitMs = 2000;
    // Resets at once: about as many as prints run at once.
    static constexpr int kResetters = 8;

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    std::deque<Request> m_requests;
    std::map<QThread *, quint64> m_wanted;   // each thread's request still wanted
    std::map<QThread *, Ready> m_ready;      // open, on the keeper's thread
    std::map<QString, Resetting> m_resetting;   // kept, by name, on no thread or a resetter's until reset
    quint64 m_lastToken = 0;
    bool m_exiting = false;
    bool m_keeperGone = false;
    QThread *m_keeper = nullptr;
    QObject *m_context = nullptr;   // lives on the keeper
    QThread *m_opener = nullptr;
    QThreadPool *m_resetters = nullptr;
};

} // namespace

TqcDatabaseConnections::TqcDatabaseConnections(const TqcSecrets &secrets) : m_secrets(secrets)
{
}

void TqcDatabaseConnections::setDbHost(const QString &host) { m_dbHost = host; }
void TqcDatabaseConnections::setDatabaseName(const QString &name) { m_databaseName = name; }
void TqcDatabaseConnections::setDatabaseUser(const QString &user) { m_databaseUser = user; }

QString TqcDatabaseConnections::openErrorText(const QString &driverErrorText, const QString &nativeErrorCode)
{
    if (driverErrorText.contains(QLatin1String("Access denied for user"), Qt::CaseInsensitive))
        return QStringLiteral("ERROR: 1000\nPlease contact Tormel support");
    // MySQL's client library and MariaDB's word the same failure differently.
    if (driverErrorText.contains(QLatin1String("Can't connect to MySQL server on"), Qt::CaseInsensitive)
        || driverErrorText.contains(QLatin1String("Can't connect to server on"), Qt::CaseInsensitive))
        return QStringLiteral("Incorrect MySQL Server IP Address and/or Port");
    if (driverErrorText.contains(QLatin1String("Driver not loaded"), Qt::CaseInsensitive))
        return QStringLiteral("Unable to load MySQL driver");
    bool numeric = false;
    const qlonglong code = nativeErrorCode.trimmed().toLongLong(&numeric);
    return QStringLiteral("ERROR: 1001, MySQL error code: %1\nPlease contact Tormel support")
        .arg(numeric ? QString::number(code) : nativeErrorCode);
}

int TqcDatabaseConnections::databaseOpens()
{
    return g_databaseOpens.load();
}

bool TqcDatabaseConnections::openDatabase(const QString &host, int port, QString &errorText)
{
    errorText.clear();
    const QString passwordKey = TqcCredentialStore::databasePasswordKey();
    if (!m_secrets.hasSecret(passwordKey)) {
        errorText =
            QStringLiteral("The database password is not available: %1").arg(m_secrets.secretError(passwordKey));
        return false;
    }

    // Reopen an existing connection rather than replace it: queries and models bound to it stay usable.
    QSqlDatabase db;
    if (QSqlDatabase::contains(m_connectionName)) {
        db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    }
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(m_databaseName);
    db.setUserName(m_databaseUser);
    db.setPassword(m_secrets.databasePassword());
    db.setConnectOptions();
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));

    const bool opened = db.open();
    const QSqlError error = db.lastError();
    if (opened) {
        prepareOpened(db);
        m_dbHost = host;
        errorText.clear();
        g_databaseOpens.fetch_add(1);
        return true;
    }
    errorText = openErrorText(error.text(), error.nativeErrorCode());
    return false;
}

bool TqcDatabaseConnections::closeDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, true);
        if (!db.isValid())
            return false;
        if (!db.isOpen())
            return true;
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return true;
}

bool TqcDatabaseConnections::Values::operator==(const Values &other) const
{
    return driver == other.driver && host == other.host && port == other.port && database == other.database
           && user == other.user && password == other.password && options == other.options;
}

QString TqcDatabaseConnections::copyOptions(const QString &driver, const QString &options, Timeouts timeouts)
{
    QStringList parts = PXReportSQLDataSource::withoutReconnect(options).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!isMySql(driver))
        return parts.join(QLatin1Char(';'));
    const auto has = [&parts](const QString &name) {
        for (const QString &part : qAsConst(parts)) {
            if (part.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    const QList<QPair<QString, int>> limits = {
        {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT"), timeouts.connectSeconds},
        {QStringLiteral("MYSQL_OPT_READ_TIMEOUT"), timeouts.readWriteSeconds},
        {QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT"), timeouts.readWriteSeconds}};
    for (const auto &limit : limits) {
        if (!has(limit.first))
            parts << QStringLiteral("%1=%2").arg(limit.first).arg(limit.second);
    }
    return parts.join(QLatin1Char(';'));
}

QSqlDatabase TqcDatabaseConnections::addCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(values.driver, name);
    db.setHostName(values.host);
    db.setPort(values.port);
    db.setDatabaseName(values.database);
    db.setUserName(values.user);
    db.setPassword(values.password);
    db.setConnectOptions();
    db.setConnectOptions(copyOptions(values.driver, values.options, timeouts));
    return db;
}

void TqcDatabaseConnections::prepareOpened(QSqlDatabase &db)
{
    // The driver settles on utf8mb3 with MariaDB's client library: names and lot numbers outside the BMP
    // would come back as '?'.
    if (!isMySql(db.driverName()))
        return;
    QSqlQuery names(db);
    names.exec(QStringLiteral("SET NAMES utf8mb4"));
}

bool TqcDatabaseConnections::limitStatements(QSqlDatabase &db, int seconds)
{
    if (!isMySql(db.driverName()))
        return false;
    QSqlQuery limit(db);
    return limit.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(seconds))
           || limit.exec(QStringLiteral("SET SESSION max_execution_time = %1").arg(qint64(seconds) * 1000));
}

bool TqcDatabaseConnections::openRegistered(const QString &name, const std::function<QSqlDatabase()> &registered)
{
    bool opened = false;
    {
        QSqlDatabase db = registered();
        opened = db.isValid() && db.open();
        if (opened)
            prepareOpened(db);
    }
    // Nothing uses a connection that never opened; left registered, every failed open would add one.
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

bool TqcDatabaseConnections::openCopy(const Values &values, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    return openRegistered(name, [&] { return addCopy(values, name, timeouts); });
}

bool TqcDatabaseConnections::openClone(const QString &source, const QString &name, Timeouts timeouts)
{
    closeCopy(name);
    if (!QSqlDatabase::contains(source))
        return false;
    return openRegistered(name, [&] {
        // A clone may be made on any thread; the source itself belongs to the thread that opened it.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        if (db.isValid())
            db.setConnectOptions(copyOptions(db.driverName(), db.connectOptions(), timeouts));
        return db;
    });
}

void TqcDatabaseConnections::closeCopy(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TqcDatabaseConnections::openSpare(const Values &values)
{
    SpareConnections::instance().request(QThread::currentThread(), values);
}

bool TqcDatabaseConnections::keepConnection(const QString &name, const Values &values)
{
    return SpareConnections::instance().keep(name, values);
}

QString TqcDatabaseConnections::takeSpare(const Values &values)
{
    return SpareConnections::instance().take(values);
}

#ifdef PELORIN_TEST_SEAMS
bool TqcDatabaseConnections::spareWaiting()
{
    return SpareConnections::instance().waiting();
}

int TqcDatabaseConnections::sparesWaiting()
{
    return SpareConnections::instance().waitingCount();
}

void TqcDatabaseConnections::setKeepsConnections(bool keeps)
{
    g_keepsConnections = keeps;
}
#endif

void TqcDatabaseConnections::dropSpare()
{
    SpareConnections::instance().drop();
}

int TqcDatabaseConnections::dropSpares()
{
    return SpareConnections::instance().dropAll();
}

void TqcDatabaseConnections::roomWanted(bool wanted)
{
    g_roomWanted.fetch_add(wanted ? 1 : -1);
}

bool TqcDatabaseConnections::isTooManyConnections(const QSqlError &error)
{
    // The server's limit, the user's global limit, the account's own limit.
    static const QStringList codes = {QStringLiteral("1040"), QStringLiteral("1203"), QStringLiteral("1226")};
    return codes.contains(error.nativeErrorCode().trimmed());
}
