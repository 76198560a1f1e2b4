#include "shell/tqxsingleinstanceguard.h"

#include <QCryptographicHash>

#ifndef Q_OS_WIN
#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>
#endif

namespace {
constexpr int kSegmentSize = 8;
}

TqxSingleInstanceGuard::~TqxSingleInstanceGuard()
{
    giveUp();
}

QString TqxSingleInstanceGuard::programKey()
{
    return QStringLiteral("Tormel.Quarrix.Pelorin.TormelTPX.single-instance");
}

QString TqxSingleInstanceGuard::deriveKey(const QString &key, const QString &suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

#ifdef Q_OS_WIN

TqxSingleInstanceGuard::TqxSingleInstanceGuard(const QString &key)
    : m_key(key),
      m_semaphoreKey(deriveKey(key, QStringLiteral("_memLockKey"))),
      m_sharedMemoryKey(deriveKey(key, QStringLiteral("_sharedmemKey"))),
      m_sharedMemory(m_sharedMemoryKey),
      m_semaphore(m_semaphoreKey, 1, QSystemSemaphore::Open)
{
}

bool TqxSingleInstanceGuard::isAnotherRunning()
{
    if (m_sharedMemory.isAttached())
        return false;
    m_semaphore.acquire();
    const bool running = m_sharedMemory.attach();
    if (running)
        m_sharedMemory.detach();
    m_semaphore.release();
    return running;
}

bool TqxSingleInstanceGuard::tryToRun()
{
    // Asking twice must not give up a mark this guard holds.
    if (m_sharedMemory.isAttached())
        return true;
    if (isAnotherRunning())
        return false;

    m_semaphore.acquire();
    const bool created = m_sharedMemory.create(kSegmentSize);
    m_semaphore.release();
    if (!created) {
        // A key clash with a segment of another program counts as a running instance as well.
        giveUp();
        return false;
    }
    return true;
}

void TqxSingleInstanceGuard::giveUp()
{
    m_semaphore.acquire();
    if (m_sharedMemory.isAttached())
        m_sharedMemory.detach();
    m_semaphore.release();
}

bool TqxSingleInstanceGuard::holdsMark() const
{
    return m_sharedMemory.isAttached();
}

#else

namespace {

// A creator that is alive and has not attached yet is an instance starting; after this long a segment nobody is
// attached to is a leftover, whatever process its creator's id names by now.
constexpr time_t kStartingSeconds = 10;
// How long a start waits, at most, for a gone holder's attachment to end: 40 times 50 ms.
constexpr int kSettleWaits = 40;
constexpr useconds_t kSettleWaitUs = 50000;

bool processAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

#ifdef Q_OS_LINUX
// Seconds since the epoch at which the system started, from /proc/stat; 0 when it cannot be read.
qint64 bootTime()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}
#endif

// Whether the process that made an object at `made` may still be the one its id names: alive, not a zombie, and
// (where the system tells) started no later than the object was made. A killed instance's id may already be a
// new process's on a busy machine, or its parent may not have collected it yet.
bool creatorAlive(pid_t pid, time_t made)
{
    if (!processAlive(pid))
        return false;
#ifdef Q_OS_LINUX
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = file.readAll();
    // The name in parentheses may hold spaces; the fields after it are the state (3rd) ... the start (22nd).
    const int nameEnd = line.lastIndexOf(')');
    const QList<QByteArray> fields = nameEnd < 0 ? QList<QByteArray>() : line.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20)
        return true;
    if (fields.at(0) == "Z" || fields.at(0) == "X")
        return false;
    const qint64 boot = bootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    if (boot > 0 && ticks > 0 && ok && boot + start / ticks > qint64(made) + 1)
        return false;
#else
    Q_UNUSED(made)
#endif
    return true;
}

// Made by this program: Qt's objects and ours are this user's, readable and writable by the user only.
bool ownObject(const ipc_perm &perm)
{
    return perm.cuid == ::geteuid() && (perm.mode & 0777) == 0600;
}

// The file name Qt's objects of a key are made from (QSharedMemory and QSystemSemaphore alike).
QString qtKeyFile(const QString &prefix, const QString &key)
{
    QString name = prefix;
    for (const QChar ch : key) {
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))
            name += ch;
    }
    name += QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir::tempPath() + QLatin1Char('/') + name;
}

// The key Qt took from the file; -1 when the file is gone.
key_t qtSystemKey(const QString &file)
{
    return ::ftok(QFile::encodeName(file).constData(), 'Q');
}

union SemaphoreArgument
{
    int val;
    semid_ds *buf;
    unsigned short *array;
};

} // namespace

TqxSingleInstanceGuard::TqxSingleInstanceGuard(const QString &key)
    : m_key(key),
      m_semaphoreKey(deriveKey(key, QStringLiteral("_memLockKey"))),
      m_sharedMemoryKey(deriveKey(key, QStringLiteral("_sharedmemKey")))
{
}

int TqxSingleInstanceGuard::systemKey(const QString &derivedKey)
{
    bool ok = false;
    const quint32 bits = derivedKey.left(8).toUInt(&ok, 16);
    if (!ok || bits == quint32(IPC_PRIVATE))
        return 1;
    return int(bits);
}

QString TqxSingleInstanceGuard::legacySegmentFile(const QString &derivedKey)
{
    return qtKeyFile(QStringLiteral("qipc_sharedmemory_"), derivedKey);
}

QString TqxSingleInstanceGuard::legacySemaphoreFile(const QString &derivedKey)
{
    return qtKeyFile(QStringLiteral("qipc_systemsem_"), derivedKey);
}

bool TqxSingleInstanceGuard::tryToRun()
{
    // Asking twice must not give up a mark this guard holds.
    if (m_address)
        return true;
    if (legacyInstanceRunning())
        return false;

    const key_t key = systemKey(m_sharedMemoryKey);
    // Each round either holds the mark, meets a live holder, or removes one leftover: a few rounds are plenty.
    int settleWaits = 0;
    for (int round = 0; round < 4; ++round) {
        const int created = ::shmget(key, kSegmentSize, IPC_CREAT | IPC_EXCL | 0600);
        if (created >= 0) {
            void *address = ::shmat(created, nullptr, 0);
            if (address != reinterpret_cast<void *>(-1)) {
                m_segment = created;
                m_address = address;
                removeLegacyLeftovers();
                return true;
            }
            ::shmctl(created, IPC_RMID, nullptr);
            continue;
        }
        if (errno != EEXIST)
            return false;
        const int existing = ::shmget(key, 0, 0);
        if (existing < 0) {
            if (errno == ENOENT)
                continue;   // removed in the meantime
            return false;   // another user's object: a key clash counts as a running instance
        }
        shmid_ds info{};
        if (::shmctl(existing, IPC_STAT, &info) != 0) {
            if (errno == EINVAL || errno == EIDRM)
                continue;
            return false;
        }
        if (!ownObject(info.shm_perm) || info.shm_segsz != size_t(kSegmentSize))
            return false;
        if (info.shm_nattch > 0) {
            // A holder killed a moment ago can stay attached until the system has torn its memory down: while
            // the last process that attached is gone, the count is given a little time to fall.
            if (++settleWaits > kSettleWaits || creatorAlive(info.shm_lpid, std::time(nullptr)))
                return false;
            ::usleep(kSettleWaitUs);
            --round;
            continue;
        }
        if (creatorAlive(info.shm_cpid, info.shm_ctime) && std::time(nullptr) - info.shm_ctime < kStartingSeconds)
            return false;
        // Left by an instance that was killed or crashed: nobody is attached, its maker is gone.
        ::shmctl(existing, IPC_RMID, nullptr);
    }
    return false;
}

void TqxSingleInstanceGuard::giveUp()
{
    if (!m_address)
        return;
    // Marked first, the segment goes with the detach: a later start finds nothing of this instance.
    ::shmctl(m_segment, IPC_RMID, nullptr);
    ::shmdt(m_address);
    m_address = nullptr;
    m_segment = -1;
}

bool TqxSingleInstanceGuard::holdsMark() const
{
    return m_address != nullptr;
}

bool TqxSingleInstanceGuard::legacyInstanceRunning() const
{
    const key_t key = qtSystemKey(legacySegmentFile(m_sharedMemoryKey));
    if (key == -1)
        return false;
    const int id = ::shmget(key, 0, 0);
    shmid_ds info{};
    if (id < 0 || ::shmctl(id, IPC_STAT, &info) != 0)
        return false;
    return ownObject(info.shm_perm) && info.shm_segsz == size_t(kSegmentSize) && info.shm_nattch > 0;
}

void TqxSingleInstanceGuard::removeLegacyLeftovers() const
{
    // Called while this guard holds the mark and no earlier instance is attached to its segment: whatever of
    // Qt's objects is left for these keys is a leftover.
    const QString segmentFile = legacySegmentFile(m_sharedMemoryKey);
    const key_t segmentKey = qtSystemKey(segmentFile);
    if (segmentKey != -1) {
        const int id = ::shmget(segmentKey, 0, 0);
        shmid_ds info{};
        if (id >= 0 && ::shmctl(id, IPC_STAT, &info) == 0 && ownObject(info.shm_perm)
            && info.shm_segsz == size_t(kSegmentSize) && info.shm_nattch == 0)
            ::shmctl(id, IPC_RMID, nullptr);
        QFile::remove(segmentFile);
    }
    // The guard's own semaphore, and the one Qt's segment kept for its locking.
    for (const QString &derived : {m_semaphoreKey, m_sharedMemoryKey}) {
        const QString file = legacySemaphoreFile(derived);
        const key_t key = qtSystemKey(file);
        if (key == -1)
            continue;
        const int id = ::semget(key, 0, 0);
        semid_ds info{};
        SemaphoreArgument argument{};
        argument.buf = &info;
        if (id >= 0 && ::semctl(id, 0, IPC_STAT, argument) == 0 && ownObject(info.sem_perm) && info.sem_nsems == 1)
            ::semctl(id, 0, IPC_RMID);
        QFile::remove(file);
    }
}

#endif
