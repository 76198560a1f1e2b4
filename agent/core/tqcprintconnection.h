#ifndef PELORIN_AGENT_CORE_TQCPRINTCONNECTION_H
#define PELORIN_AGENT_CORE_TQCPRINTCONNECTION_H

#include "agent/core/tqcdatabaseconnections.h"

#include <QList>
#include <QString>

class QThread;

// The database connection a print thread owns from one print to the next, so that a stream of units does not
// open a connection for each. It is opened, used, made fresh and closed on that thread alone: never in another
// thread's hands. A print leases it (Lease::take) when it is open with the print's values and fresh; a print that
// finds none opens its own and leases that (Lease::adopt). Given back by a print whose database answered, it is
// kept: once the print's result is out, the thread makes its session as fresh as a new connection's (the client
// library's change to the same login: user variables, temporary tables, the session's settings and prepared
// statements go), then waits for the thread's next print; one that waits kKeptLifeMs without a print is closed,
// by a timer of the thread's own event loop that each print cancels. A connection whose session cannot be made
// fresh, whose link a statement found gone, or that a print failed on, is closed, never made fresh: the client
// library would write the change into the freed buffer of the ended link. One that died while it waited is found
// dead by the next print's first statement, which then opens another. Nothing of it outlives its thread.
//
// Other threads reach these connections only through dropIdle (the room a print waits for on a full server) and
// interrupt (the exit), and never wait for a thread without a bound.
class TqcPrintConnection
{
public:
    using Values = TqcDatabaseConnections::Values;

    // A print's hold on a connection of its thread. Let go without giveBack, the connection is closed.
    class Lease
    {
    public:
        Lease() = default;
        ~Lease();
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // The calling thread's connection when it is open with those values and fresh; an empty lease when not
        // (one that does not fit is closed).
        static Lease take(const Values &values);
        // The connection the print opened itself on the calling thread under `name`, with those values.
        static Lease adopt(const QString &name, const Values &values);

        bool isValid() const { return !m_name.isEmpty(); }
        QString name() const { return m_name; }
        // Kept by the thread from an earlier print (it may have died meanwhile).
        bool wasKept() const { return m_wasKept; }
        // Done with it (nothing of the print uses it any more) and it answered: the thread keeps it for its
        // next print; false when it is not kept and was closed (the program is ending, a print waits for room
        // on the server, a connection that is not open).
        bool giveBack();
        // Closes it now.
        void close();
        // No longer the thread's: the name is the caller's, to close.
        QString release();

    private:
        Lease(const QString &name, const Values &values, bool wasKept);

        QString m_name;
        Values m_values;
        bool m_wasKept = false;
    };

    // The calling thread's connection `name`, open with those values and done with, kept for the thread's next
    // print as a lease's giveBack keeps it; false when it is not kept: the caller closes it.
    static bool keep(const QString &name, const Values &values);
    // The MySQL connection `name` of the calling thread has lost its link: a statement met it gone, and the client
    // library ended it. What follows is good only for closing it.
    static bool linkEnded(const QString &name);
    // The calling thread's fresh connection with those values, now the caller's to close; empty when there is
    // none.
    static QString takeAway(const Values &values);
    // Closes the calling thread's connection when no print holds it.
    static void drop();
    // Closes every thread's connection that no print holds, each on its own thread, waiting for them a short
    // while at most; returns how many were closed.
    static int dropIdle();
    // Ends the links of those threads' connections at once: a statement or a reset waiting for a server that
    // does not answer fails now. Their threads close them.
    static void interrupt(const QList<QThread *> &threads);

#ifdef PELORIN_TEST_SEAMS
    static bool waiting();
    static int waitingCount();
    static void setKeeps(bool keeps);
    static void setKeptLifeMs(int ms);
#endif
};

#endif
