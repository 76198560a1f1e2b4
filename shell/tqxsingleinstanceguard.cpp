#include "shell/tqxsingleinstanceguard.h"

#include <QCryptographicHash>

namespace {
constexpr int kSegmentSize = 8;
}

TqxSingleInstanceGuard::TqxSingleInstanceGuard(const QString &key)
    : m_key(key),
      m_semaphoreKey(deriveKey(key, QStringLiteral("_memLockKey"))),
      m_sharedMemoryKey(deriveKey(key, QStringLiteral("_sharedmemKey"))),
      m_sharedMemory(m_sharedMemoryKey),
      m_semaphore(m_semaphoreKey, 1, QSystemSemaphore::Open)
{
    // A segment left behind by an instance that crashed would keep every later start out: attaching and
    // detaching once lets the system remove a segment nobody is attached to.
    m_semaphore.acquire();
    {
        QSharedMemory leftover(m_sharedMemoryKey);
        leftover.attach();
    }
    m_semaphore.release();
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
