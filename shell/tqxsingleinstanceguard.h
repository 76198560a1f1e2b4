#ifndef PELORIN_SHELL_TQXSINGLEINSTANCEGUARD_H
#define PELORIN_SHELL_TQXSINGLEINSTANCEGUARD_H

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a second copy of the program from running on the machine: the running one holds a small system-wide
// shared-memory segment; a system-wide semaphore serialises the attach, create and detach steps of instances
// that start at the same time. Lives on main's stack; the destructor gives the mark up.
class TqxSingleInstanceGuard
{
public:
    explicit TqxSingleInstanceGuard(const QString &key);
    ~TqxSingleInstanceGuard();

    TqxSingleInstanceGuard(const TqxSingleInstanceGuard &) = delete;
    TqxSingleInstanceGuard &operator=(const TqxSingleInstanceGuard &) = delete;

    // True when no other instance holds the mark and this guard now holds it (or already held it).
    bool tryToRun();
    // Gives the mark up before the guard goes (a restart hands over to a new instance).
    void giveUp();

    // The program's own key.
    static QString programKey();
    // 40 lower-case hex digits of SHA-1 over the key's and the suffix's UTF-8 bytes.
    static QString deriveKey(const QString &key, const QString &suffix);

    QString semaphoreKey() const { return m_semaphoreKey; }
    QString sharedMemoryKey() const { return m_sharedMemoryKey; }

private:
    bool isAnotherRunning();

    const QString m_key;
    const QString m_semaphoreKey;
    const QString m_sharedMemoryKey;
    QSharedMemory m_sharedMemory;
    QSystemSemaphore m_semaphore;
};

#endif
