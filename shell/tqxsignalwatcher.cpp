#include "shell/tqxsignalwatcher.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>

#ifdef Q_OS_WIN
#include <QGuiApplication>
#include <QMetaObject>

#include <mutex>

#include <windows.h>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<TqxSignalWatcher *> g_active{nullptr};

#ifdef Q_OS_WIN

// The console handler runs on a thread of the system's: the watcher must not go while it posts to it.
std::mutex g_activeLock;

// The system ends the process a few seconds after these events, or when the handler returns.
constexpr int kCloseGraceMs = 4500;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    const int signalNumber = (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) ? SIGINT : SIGTERM;
    {
        std::lock_guard<std::mutex> lock(g_activeLock);
        TqxSignalWatcher *watcher = g_active.load();
        if (!watcher)
            return FALSE;
        QMetaObject::invokeMethod(watcher, "terminationRequested", Qt::QueuedConnection, Q_ARG(int, signalNumber));
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // Returning lets the system end the process at once: the orderly end gets the time it allows, until
        // the watcher goes with the end of main.
        for (int waited = 0; waited < kCloseGraceMs && g_active.load(); waited += 50)
            Sleep(50);
    }
    return TRUE;
}

#else

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

#ifdef PELORIN_TEST_SEAMS
std::atomic<int> g_testSignals[kSignalCount] = {{SIGTERM}, {SIGINT}};
std::atomic<void (*)()> g_testHandlerHook{nullptr};
#endif

int watchedSignal(int index)
{
#ifdef PELORIN_TEST_SEAMS
    return g_testSignals[index].load();
#else
    return kSignals[index];
#endif
}

// The pipe of every watcher of the process, made by the first and never closed: a handler that read its write
// end just before a watcher went would otherwise write into whatever descriptor the number was given to next.
// The handler reads the write end through a lock-free atomic, safe in a signal handler.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_writeEnd{-1};

void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
#ifdef PELORIN_TEST_SEAMS
    if (void (*hook)() = g_testHandlerHook.load())
        hook();
#endif
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;   // a full pipe already holds a request
    }
    errno = savedErrno;
}

bool makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Called by the one watcher being made (the others stay inactive).
bool processPipe()
{
    if (g_pipe[0] >= 0)
        return true;
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0)
        return false;
    if (!makeNonBlocking(ends[0]) || !makeNonBlocking(ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    g_pipe[0] = ends[0];
    g_pipe[1] = ends[1];
    return true;
}

// What a handler of an earlier watcher wrote after that watcher had gone is no request to this one.
void drainPipe()
{
    unsigned char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

#endif

} // namespace

struct TqxSignalWatcher::Private
{
    bool active = false;
#ifndef Q_OS_WIN
    QSocketNotifier *notifier = nullptr;
    struct sigaction previous[kSignalCount] = {};
    bool installed[kSignalCount] = {};

    void restoreHandlers()
    {
        for (int i = 0; i < kSignalCount; ++i) {
            if (installed[i])
                ::sigaction(watchedSignal(i), &previous[i], nullptr);
            installed[i] = false;
        }
    }
#endif
};

TqxSignalWatcher::TqxSignalWatcher(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    TqxSignalWatcher *none = nullptr;
    if (!g_active.compare_exchange_strong(none, this))
        return;

#ifdef Q_OS_WIN
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        g_active.store(nullptr);
        return;
    }
#ifndef QT_NO_SESSIONMANAGER
    // The end of the session reaches a program with windows as a request to save its data.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { deliver(SIGTERM); });
#endif
    d->active = true;
#else
    if (!processPipe()) {
        g_active.store(nullptr);
        return;
    }
    drainPipe();

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on: a read of the service socket is no reason to fail.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        d->installed[i] = ::sigaction(watchedSignal(i), &action, &d->previous[i]) == 0;
        if (!d->installed[i]) {
            // Half a watcher would take one request the orderly way and let the other end the process: none.
            d->restoreHandlers();
            g_active.store(nullptr);
            return;
        }
    }
    g_writeEnd.store(g_pipe[1]);
    d->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[64];
        ssize_t count = 0;
        while ((count = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                deliver(bytes[i]);
        }
    });
    d->active = true;
#endif
}

TqxSignalWatcher::~TqxSignalWatcher()
{
    if (g_active.load() != this)
        return;
#ifdef Q_OS_WIN
    {
        std::lock_guard<std::mutex> lock(g_activeLock);
        g_active.store(nullptr);
    }
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    // The handlers go first; one already running on another thread writes into the pipe, which stays open.
    d->restoreHandlers();
    g_writeEnd.store(-1);
    delete d->notifier;
    g_active.store(nullptr);
#endif
}

bool TqxSignalWatcher::isActive() const
{
    return d->active;
}

void TqxSignalWatcher::deliver(int nSignal)
{
    emit terminationRequested(nSignal);
}

#if defined(PELORIN_TEST_SEAMS) && !defined(Q_OS_WIN)
void TqxSignalWatcher::setWatchedSignalsForTest(int first, int second)
{
    g_testSignals[0].store(first);
    g_testSignals[1].store(second);
}

void TqxSignalWatcher::setHandlerHookForTest(void (*hook)())
{
    g_testHandlerHook.store(hook);
}
#endif
