#ifndef PELORIN_SHELL_TQXSINGLEINSTANCEGUARD_H
#define PELORIN_SHELL_TQXSINGLEINSTANCEGUARD_H

#include <QString>

#ifdef Q_OS_WIN
#include <QSharedMemory>
#include <QSystemSemaphore>
#endif

// Keeps a second copy of the program from running on the machine: the running one holds a small system-wide
// shared-memory segment. Lives on main's stack; the destructor gives the mark up.
//
// Windows: a segment and a semaphore of Qt's (kernel objects: they go with the last process that has them
// open, however it ends); the semaphore serialises the attach, create and detach steps of instances that start
// at the same time.
//
// Elsewhere: one System V segment whose key is taken from the derived key's digest (not from a file, as Qt's
// objects are, whose keys clash for unrelated files). The kernel counts the processes attached to it, whichever
// way they end: a segment nobody is attached to, made by a process that is gone, is a leftover of an instance
// that was killed or crashed, and the next start removes it. No semaphore and no files are used. What an
// earlier version of the program left (Qt's segment, its two semaphores and their qipc_* files) is removed by
// the first start that finds no instance of either version running.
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
    bool holdsMark() const;

    // The program's own key.
    static QString programKey();
    // 40 lower-case hex digits of SHA-1 over the key's and the suffix's UTF-8 bytes.
    static QString deriveKey(const QString &key, const QString &suffix);

    QString semaphoreKey() const { return m_semaphoreKey; }
    QString sharedMemoryKey() const { return m_sharedMemoryKey; }

#ifndef Q_OS_WIN
    // The System V key of a derived key: its first 32 bits (IPC_PRIVATE, 0, is never one).
    static int systemKey(const QString &derivedKey);
    // The files an earlier version kept for Qt's objects of a derived key: the segment's, the semaphore's.
    static QString legacySegmentFile(const QString &derivedKey);
    static QString legacySemaphoreFile(const QString &derivedKey);
#endif

private:
    const QString m_key;
    const QString m_semaphoreKey;
    const QString m_sharedMemoryKey;
#ifdef Q_OS_WIN
    bool isAnotherRunning();

    QSharedMemory m_sharedMemory;
    QSystemSemaphore m_semaphore;
#else
    // An instance of an earlier version holds its segment.
    bool legacyInstanceRunning() const;
    void removeLegacyLeftovers() const;

    int m_segment = -1;
    void *m_address = nullptr;
#endif
};

#endif
