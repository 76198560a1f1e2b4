#ifndef PELORIN_SHELL_TQXSIGNALWATCHER_H
#define PELORIN_SHELL_TQXSIGNALWATCHER_H

#include <QObject>

#include <memory>

// Turns the system's requests to end the program into one Qt signal on the thread that made the watcher (the
// GUI thread), so that they end it the orderly way, as File > Exit does: SIGTERM and SIGINT; on Windows also
// the console's control events (Ctrl+C, Ctrl+Break, the console closed, log-off, shut-down) and the end of the
// user's session. Without a watcher those end the process on the spot, and what was in hand is lost.
//
//     TqxSignalWatcher watcher;                     // after the application object, on the GUI thread
//     QObject::connect(&watcher, &TqxSignalWatcher::terminationRequested, &window, [&] { /* File > Exit */ });
//
// The handler only writes the signal's number into a pipe (async-signal-safe); the watcher reads it on its
// thread's event loop. Every request gives one emission, so the receiver's exit path must bear being asked
// again while it runs. One watcher is active in a process at a time: a second one made while the first lives
// stays inactive, and so does one whose handlers could not all be installed (then none is). The destructor puts
// back the handlers that were there before.
class TqxSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TqxSignalWatcher(QObject *parent = nullptr);
    ~TqxSignalWatcher() override;

    // False when another watcher is active or the handlers could not be installed.
    bool isActive() const;

#if defined(PELORIN_TEST_SEAMS) && !defined(Q_OS_WIN)
    // For the tests: the two signals watchers made from now on handle (one that cannot be caught makes the
    // installation fail), and a function the handler calls between reading the pipe's end and writing to it.
    static void setWatchedSignalsForTest(int first, int second);
    static void setHandlerHookForTest(void (*hook)());
#endif

signals:
    // nSignal: SIGTERM or SIGINT (on Windows SIGINT for Ctrl+C and Ctrl+Break, SIGTERM for the rest).
    void terminationRequested(int nSignal);

private:
    void deliver(int nSignal);

    struct Private;
    std::unique_ptr<Private> d;
};

#endif
