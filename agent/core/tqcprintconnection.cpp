#include "agent/core/tqcprintconnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <map>
#include <memory>

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <sys/socket.h>
#define PELORIN_HAS_DLFCN 1
#endif

namespace {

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
    if (db.driverName() != QLatin1String("QMYSQL") || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

// The functions of the client library the connections use, looked up once, with the first MySQL driver, in the
// library the driver loaded.
struct ClientLibrary
{
    using ChangeUser = char (*)(void *, const char *, const char *, const char *);
    using GetSocket = int (*)(void *);
    ChangeUser changeUser = nullptr;
    GetSocket getSocket = nullptr;
};

const ClientLibrary &clientLibrary(const QSqlDriver *mysqlDriver)
{
    static const ClientLibrary library = [mysqlDriver] {
        ClientLibrary found;
        found.changeUser =
            reinterpret_cast<ClientLibrary::ChangeUser>(clientFunction(mysqlDriver, "mysql_change_user"));
        found.getSocket = reinterpret_cast<ClientLibrary::GetSocket>(clientFunction(mysqlDriver, "mysql_get_socket"));
        return found;
    }();
    return library;
}

// The socket of an open MySQL connection, -1 when it cannot be had or the client library has ended its link.
// Asked on the connection's own thread.
int mysqlSocket(const QSqlDatabase &db)
{
    void *mysql = mysqlHandle(db);
    const ClientLibrary::GetSocket socket = mysql ? clientLibrary(db.driver()).getSocket : nullptr;
    return socket ? socket(mysql) : -1;
}

// The session of an open MySQL connection made as fresh as a new connection's, the link kept: the client
// library's change to the same login (COM_CHANGE_USER: user variables, temporary tables, the session's settings
// and prepared statements go), then utf8mb4 again (the change goes back to the handshake's character set). Not
// its reset of a connection (COM_RESET_CONNECTION), which does the same in as many round trips but leaves the
// connection out of the server's count of the account's connections (MariaDB 10.11): the account's connection
// limit would no longer hold the kept ones. False where it cannot be had or the link does not answer: the
// connection is then good only for closing.
bool resetSession(QSqlDatabase &db, const TqcDatabaseConnections::Values &values)
{
    void *mysql = mysqlHandle(db);
    // The client library writes the change into the buffer of a link it has ended (a statement found it gone)
    // after freeing it: such a connection is good only for closing.
    if (!mysql || mysqlSocket(db) < 0)
        return false;
    const ClientLibrary::ChangeUser change = clientLibrary(db.driver()).changeUser;
    if (!change)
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

// Ends the link of a connection that another thread waits on: its reads and writes fail at once. The socket
// stays the connection's until its thread closes it.
void interruptSocket(int socket)
{
#ifdef PELORIN_HAS_DLFCN
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
#else
    Q_UNUSED(socket)
#endif
}

// How long dropIdle waits for the threads to close theirs: they answer at once unless a reset waits for a
// server that does not answer.
constexpr int kDropWaitMs = 2000;

std::atomic<bool> g_keeps{true};
std::atomic<int> g_keptLifeMs{TqcDatabaseConnections::kKeptLifeMs};
std::atomic<bool> g_exiting{false};

class Owner;

// Every thread's owner, and what other threads may know of it: under the lock, written by the owner's thread.
QMutex g_lock;
struct Entry
{
    Owner *owner = nullptr;
    int socket = -1;     // the link while its connection is open; closed only once it is -1 again
    bool open = false;   // a connection is open
    bool lent = false;   // ... and a print holds it
    bool fresh = false;  // ... or it waits for a print, fresh
};
std::map<QThread *, Entry> g_owners;

// The calling thread's connection and its state. Lives on that thread; only that thread touches it, and deletes
// it as the thread ends.
class Owner : public QObject
{
public:
    using Values = TqcDatabaseConnections::Values;
    enum class State { None, Lent, GivenBack, Fresh };

    // The calling thread's; made with create.
    static Owner *current(bool create)
    {
        QThread *thread = QThread::currentThread();
        {
            QMutexLocker locker(&g_lock);
            const auto it = g_owners.find(thread);
            if (it != g_owners.end())
                return it->second.owner;
            if (!create)
                return nullptr;
        }
        auto *owner = new Owner;
        {
            QMutexLocker locker(&g_lock);
            g_owners[thread].owner = owner;
        }
        // Whatever is given back as the application ends is closed; so is the application thread's own.
        static const bool once = [] {
            qAddPostRoutine([] {
                g_exiting = true;
                ended();
            });
            return true;
        }();
        Q_UNUSED(once)
        // Other threads close theirs on the thread itself as it ends, after its last event.
        if (!QCoreApplication::instance() || thread != QCoreApplication::instance()->thread())
            QObject::connect(thread, &QThread::finished, [] { ended(); });
        return owner;
    }

    // The thread ends: its connection goes, whatever holds it.
    static void ended()
    {
        Owner *owner = current(false);
        if (!owner)
            return;
        owner->closeHeld();
        {
            QMutexLocker locker(&g_lock);
            g_owners.erase(QThread::currentThread());
        }
        // Posted calls to it go with it.
        delete owner;
    }

    State state() const { return m_state; }
    const QString &name() const { return m_name; }

    void lend(const QString &name, const Values &values)
    {
        if (m_state != State::None && m_name != name)
            closeHeld();
        m_idle.stop();
        m_name = name;
        m_values = values;
        m_state = State::Lent;
        const int socket = mysqlSocket(QSqlDatabase::database(name, false));
        QMutexLocker locker(&g_lock);
        Entry &entry = g_owners[QThread::currentThread()];
        entry.socket = socket;
        entry.open = true;
        entry.lent = true;
        entry.fresh = false;
    }

    // The lent connection comes back: made fresh once the print's result is out, from this thread's event
    // loop; the print's thread takes no other print before.
    bool giveBack()
    {
        if (m_state != State::Lent)
            return false;
        if (!g_keeps.load() || g_exiting.load() || TqcDatabaseConnections::isRoomWanted()
            || !QSqlDatabase::database(m_name, false).isOpen() || TqcPrintConnection::linkEnded(m_name)) {
            closeHeld();
            return false;
        }
        m_state = State::GivenBack;
        setShared(false, false);
        QMetaObject::invokeMethod(this, [this] { freshen(); }, Qt::QueuedConnection);
        return true;
    }

    void freshen()
    {
        if (m_state != State::GivenBack)
            return;
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        const bool fresh = resetSession(db, m_values);
        if (!fresh || g_exiting.load() || TqcDatabaseConnections::isRoomWanted()) {
            closeHeld();
            return;
        }
        m_state = State::Fresh;
        m_freshSince.start();
        m_idle.start(g_keptLifeMs.load());
        setShared(false, true);
    }

    // The fresh connection for a print with those values, or none (one that does not fit is closed).
    bool fits(const Values &values)
    {
        // Its reset was still to come: the print waits for it, a round trip.
        if (m_state == State::GivenBack)
            freshen();
        if (m_state != State::Fresh)
            return false;
        if (m_values != values || m_freshSince.elapsed() >= g_keptLifeMs.load() || g_exiting.load()
            || !QSqlDatabase::contains(m_name)) {
            closeHeld();
            return false;
        }
        return true;
    }

    // Forgets it, without closing it: its name is someone else's now.
    QString forget()
    {
        const QString name = m_name;
        {
            QMutexLocker locker(&g_lock);
            Entry &entry = g_owners[QThread::currentThread()];
            entry.socket = -1;
            entry.open = entry.lent = entry.fresh = false;
        }
        m_idle.stop();
        m_name.clear();
        m_state = State::None;
        return name;
    }

    void closeHeld()
    {
        if (m_state == State::None)
            return;
        TqcDatabaseConnections::closeCopy(forget());
    }

private:
    Owner()
    {
        m_idle.setSingleShot(true);
        // Not taken within its life: an idle link may be dropped by a firewall without a word.
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_state == State::Fresh)
                closeHeld();
        });
    }

    void setShared(bool lent, bool fresh)
    {
        QMutexLocker locker(&g_lock);
        Entry &entry = g_owners[QThread::currentThread()];
        entry.lent = lent;
        entry.fresh = fresh;
    }

    State m_state = State::None;
    QString m_name;
    Values m_values;
    QElapsedTimer m_freshSince;
    QTimer m_idle;
};

} // namespace

TqcPrintConnection::Lease::Lease(const QString &name, const Values &values, bool wasKept)
    : m_name(name), m_values(values), m_wasKept(wasKept)
{
}

TqcPrintConnection::Lease::~Lease()
{
    close();
}

TqcPrintConnection::Lease::Lease(Lease &&other) noexcept
    : m_name(std::move(other.m_name)), m_values(std::move(other.m_values)), m_wasKept(other.m_wasKept)
{
    other.m_name.clear();
}

TqcPrintConnection::Lease &TqcPrintConnection::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        close();
        m_name = std::move(other.m_name);
        m_values = std::move(other.m_values);
        m_wasKept = other.m_wasKept;
        other.m_name.clear();
    }
    return *this;
}

TqcPrintConnection::Lease TqcPrintConnection::Lease::take(const Values &values)
{
    Owner *owner = Owner::current(true);
    if (!owner->fits(values))
        return Lease();
    const QString name = owner->name();
    owner->lend(name, values);
    return Lease(name, values, true);
}

TqcPrintConnection::Lease TqcPrintConnection::Lease::adopt(const QString &name, const Values &values)
{
    Owner::current(true)->lend(name, values);
    return Lease(name, values, false);
}

bool TqcPrintConnection::Lease::giveBack()
{
    if (!isValid())
        return false;
    Owner *owner = Owner::current(false);
    bool kept = false;
    if (owner && owner->state() == Owner::State::Lent && owner->name() == m_name)
        kept = owner->giveBack();
    else
        TqcDatabaseConnections::closeCopy(m_name);
    m_name.clear();
    return kept;
}

void TqcPrintConnection::Lease::close()
{
    if (!isValid())
        return;
    Owner *owner = Owner::current(false);
    if (owner && owner->name() == m_name)
        owner->closeHeld();
    else
        TqcDatabaseConnections::closeCopy(m_name);
    m_name.clear();
}

QString TqcPrintConnection::Lease::release()
{
    Owner *owner = Owner::current(false);
    if (owner && owner->name() == m_name)
        owner->forget();
    const QString name = m_name;
    m_name.clear();
    return name;
}

bool TqcPrintConnection::keep(const QString &name, const Values &values)
{
    Owner *owner = Owner::current(true);
    if (owner->state() != Owner::State::Lent || owner->name() != name)
        owner->lend(name, values);
    // Not kept, it is closed already: the caller's close finds nothing.
    return owner->giveBack();
}

bool TqcPrintConnection::linkEnded(const QString &name)
{
    const QSqlDatabase db = QSqlDatabase::database(name, false);
    return mysqlHandle(db) && mysqlSocket(db) < 0;
}

QString TqcPrintConnection::takeAway(const Values &values)
{
    return Lease::take(values).release();
}

void TqcPrintConnection::drop()
{
    Owner *owner = Owner::current(false);
    if (owner && owner->state() != Owner::State::Lent)
        owner->closeHeld();
}

int TqcPrintConnection::dropIdle()
{
    struct Room
    {
        QSemaphore answered;
        std::atomic<int> closed{0};
    };
    const auto room = std::make_shared<Room>();
    int asked = 0;
    Owner *own = nullptr;
    {
        QMutexLocker locker(&g_lock);
        for (const auto &entry : g_owners) {
            if (!entry.second.open || entry.second.lent)
                continue;
            if (entry.first == QThread::currentThread()) {
                own = entry.second.owner;
                continue;
            }
            // Answered when the call has run, or when it goes unrun with its thread's end.
            const std::shared_ptr<void> answer(nullptr, [room](void *) { room->answered.release(); });
            QMetaObject::invokeMethod(
                entry.second.owner,
                [owner = entry.second.owner, room, answer] {
                    if (owner->state() != Owner::State::Lent && owner->state() != Owner::State::None) {
                        owner->closeHeld();
                        room->closed.fetch_add(1);
                    }
                },
                Qt::QueuedConnection);
            ++asked;
        }
    }
    if (own && own->state() != Owner::State::Lent && own->state() != Owner::State::None) {
        own->closeHeld();
        room->closed.fetch_add(1);
    }
    room->answered.tryAcquire(asked, kDropWaitMs);
    return room->closed.load();
}

void TqcPrintConnection::interrupt(const QList<QThread *> &threads)
{
    QMutexLocker locker(&g_lock);
    for (QThread *thread : threads) {
        const auto it = g_owners.find(thread);
        if (it != g_owners.end())
            interruptSocket(it->second.socket);
    }
}

#ifdef PELORIN_TEST_SEAMS
bool TqcPrintConnection::waiting()
{
    QMutexLocker locker(&g_lock);
    const auto it = g_owners.find(QThread::currentThread());
    return it != g_owners.end() && it->second.fresh;
}

int TqcPrintConnection::waitingCount()
{
    QMutexLocker locker(&g_lock);
    int count = 0;
    for (const auto &entry : g_owners)
        count += entry.second.fresh ? 1 : 0;
    return count;
}

void TqcPrintConnection::setKeeps(bool keeps)
{
    g_keeps = keeps;
}

void TqcPrintConnection::setKeptLifeMs(int ms)
{
    g_keptLifeMs = ms > 0 ? ms : TqcDatabaseConnections::kKeptLifeMs;
}
#endif
