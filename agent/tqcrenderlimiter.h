#ifndef PELORIN_AGENT_TQCRENDERLIMITER_H
#define PELORIN_AGENT_TQCRENDERLIMITER_H

#include <QObject>
#include <QString>

#include <functional>

// The bound on the renders that run at once in the process, across all sessions. Each render takes a thread and
// a database connection of its own: a burst of units would otherwise open connections until the server refuses
// them and the rest end as ERROR rows. A start beyond the bound waits behind the earlier ones, in the order
// they asked.
//
// The queue lives on the application's thread: request, and the starts it calls, run there; finished may be
// called from any thread.
class TqcRenderLimiter
{
public:
    // "SessionOpts/maxRenders": renders at once. Missing, not a whole number or below 1: the default.
    static QString settingKey();
    // Two per processor core, at least 2.
    static int defaultLimit();
    static int limit();

    // Calls start now when a render may begin, else once its turn has come. A ticket destroyed before its turn
    // leaves the queue, and its start is never called. Each start called counts as a running render until
    // finished() reports its end.
    static void request(QObject *ticket, std::function<void()> start);
    // A render has ended: the next in line may begin.
    static void finished();

    static int running();
    // Starts waiting for their turn (application's thread).
    static int waiting();
};

#endif
