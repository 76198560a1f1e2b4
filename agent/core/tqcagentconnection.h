#ifndef PELORIN_AGENT_CORE_TQCAGENTCONNECTION_H
#define PELORIN_AGENT_CORE_TQCAGENTCONNECTION_H

#include "agent/core/tqcdatabaseconnections.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>

// The agent's own connection "TPX" and the thread that owns it: the owner opens it, prepares it and keeps it, and
// nothing else touches it (the copies other threads make come from the values it gave before each open,
// TqcDatabaseConnections::givenValues). Made on first use as a child of the application, it closes the
// connection and stops as the application goes. Asked on the GUI thread, it answers there through a queued call,
// in the order it was asked, and never makes the asker wait: a server that does not answer holds the owner alone,
// for the connection's time-outs at most.
class TqcAgentConnection : public QObject
{
    Q_OBJECT

public:
    struct Opened
    {
        bool opened = false;
        QString errorText;             // for the operator, when it did not open
        bool doubleAuditing = false;   // read when it was prepared
    };

    // The program's owner of "TPX".
    static TqcAgentConnection *instance();
    // Waits for the work in hand (the connection's time-outs at most).
    ~TqcAgentConnection() override;

    // Opens "TPX" with those values (an open one is opened again with them); with `prepare`, once it is open,
    // reads the DoubleAuditing flag and makes the log table when it is missing. `done` comes on this object's
    // thread, unless `receiver` has gone by then.
    void open(const TqcDatabaseConnections::Values &values, bool prepare, QObject *receiver,
              std::function<void(const Opened &)> done);
    // Closes and removes "TPX" as TqcDatabaseConnections::closeDatabase does; `done` follows (at once when the
    // owner has stopped).
    void close(QObject *receiver, std::function<void()> done);
    // Work on the live connection `connectionName` from elsewhere (a log row with no journal to wait in), run by
    // its owner on its thread; false when that is not a connection the owner holds, and the caller does the work.
    // Any thread.
    static bool handOver(const QString &connectionName, std::function<void(const QString &)> work);

    // The DoubleAuditing flag as the database holds it, on that connection; false when the query fails.
    static bool readDoubleAuditing(const QString &connectionName);

#ifdef PELORIN_TEST_SEAMS
    // A question about the live connection, asked on its owner's thread; `answer` comes as open()'s `done` does.
    void ask(QObject *receiver, std::function<QVariant(const QString &connectionName)> question,
             std::function<void(const QVariant &)> answer);
#endif

private:
    explicit TqcAgentConnection(QObject *parent);
    // No work is taken from now on; the thread ends after the work in hand, closing the connection.
    void stop();
    // On the owner's thread: work gives what is to run here; false when the owner has stopped.
    using Work = std::function<std::function<void()>()>;
    bool post(QObject *receiver, Work work);
    void answered(quint64 ticket, const std::function<void()> &then);

    QThread m_thread;
    QObject *m_inThread = nullptr;   // lives on m_thread: the owner's work is its queued calls
    QHash<quint64, QPointer<QObject>> m_asks;
    quint64 m_lastAsk = 0;
    bool m_stopped = false;
};

#endif
