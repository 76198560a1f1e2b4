#ifndef PELORIN_SHELL_TQXTESTHOOK_H
#define PELORIN_SHELL_TQXTESTHOOK_H

#include <QString>

class TqcGlobal;
class TqxMainWindow;

// For tests that run the program as a process, and for nothing else: built only with the test seams
// (PELORIN_TEST_SEAMS) and reached from main() alone, so the program a plant runs has none of it. It does nothing
// unless the environment names a trace file in TORMELTPX_TEST_TRACE. Then the program appends a line to that file
// for its start, each status line, each modal box or dialog and its end, and answers every modal window itself (a
// box with Yes or OK, a dialog accepted), so that a program without an operator never waits on one.
// TORMELTPX_TEST_DATABASE and TORMELTPX_TEST_DATABASE_USER stand in for the deployment's schema and user,
// TORMELTPX_TEST_PROBE_PORT for the port of the local-address probe, TORMELTPX_TEST_RECONNECT_TICK_MS for the
// length of a second of the reconnection's countdown.
//
// A line is "<kind>\t<text>" with line breaks in the text written as "\n": start (the process id), status, box
// (the box's text), dialog (its object name), print and printed (a print's unit as it starts and as it ends), exit
// (the exit code).
class TqxTestHook
{
public:
    static bool isActive();
    // After the application object exists: notes the start and begins answering modal windows.
    static void install();
    // Once the frame is built, before the event loop runs: puts the stand-ins into its TqcGlobal and traces its
    // status line.
    static void watch(TqxMainWindow &frame);
    static void note(const QString &kind, const QString &text);
    // The stand-ins for the fixed connection values, where the environment gives them.
    static void applyTo(TqcGlobal &global);
    // The single-instance key: with the hook active, one of the program's temporary folder (TMPDIR), so that
    // programs of tests that run side by side on one machine do not take each other for a running Pelorin.
    static QString instanceKey(const QString &key);
};

#endif
