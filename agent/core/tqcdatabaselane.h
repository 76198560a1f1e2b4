#ifndef PELORIN_AGENT_CORE_TQCDATABASELANE_H
#define PELORIN_AGENT_CORE_TQCDATABASELANE_H

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

// Database work that the GUI thread hands over and never waits for, each piece on a thread and a connection of
// its own (a copy of the agent's "TPX", TqcDatabaseConnections::openClone with the lane's time-outs, so that a
// frozen server holds the lane, not the program). Work is posted to a stream, one per session for the filters:
// a stream runs its work in the order it was posted, on its own thread and connection, so that one session's
// slow query never holds another session's units. Work posted without a stream is a barrier: it runs after
// everything posted before it, in every stream, and everything posted after it waits for it. Work whose
// database does not answer is run again once the connection opens again, after a pause that grows from 0.5 s to
// 5 s (retryNow ends it): nothing posted after it in its stream overtakes it. Its answer runs on the thread that
// made the lane, in the order the work ended, and not at all once the receiver it was posted with is gone. A
// stream that has had no work for a while closes its connection (it opens again with the next piece).
//
//     lane.post(session, view, [unit](const QString &connection) -> TqcDatabaseLane::Answer {
//         ...                                  // queries on `connection`, on the stream's thread
//         if (unreachable) return std::nullopt;   // run again later
//         return [unit] { ... };               // on the receiver's thread
//     });
class TqcDatabaseLane : public QObject
{
    Q_OBJECT

public:
    using Answer = std::optional<std::function<void()>>;
    using Work = std::function<Answer(const QString &connectionName)>;

    explicit TqcDatabaseLane(const QString &purpose, const QString &sourceConnection = QStringLiteral("TPX"),
                             QObject *parent = nullptr);
    // Stops after the work in hand (at most about the time-outs); what was not run is dropped.
    ~TqcDatabaseLane() override;

    // The lane of the session filters, made on first use as a child of the application, each of its statements
    // limited to kFilterStatementSeconds; it stops as the event loop ends.
    static TqcDatabaseLane *filters();
    // Longer than a filter's query on one unit ever takes; a query past it is that query's failure, not the
    // database's absence, and well within the read time-out, which is left for a server that does not answer.
    static constexpr int kFilterStatementSeconds = 8;
    // The lane of the forms' lists and checks, made on first use as a child of the application like filters(),
    // its statements limited as the filters' are; it stops as the event loop ends.
    static TqcDatabaseLane *forms();

    // From the thread that made the lane. A barrier, without a stream.
    void post(QObject *receiver, Work work);
    // In the stream of that name (an empty name: a barrier).
    void post(const QString &stream, QObject *receiver, Work work);
    // Ends a pause at once (the database is known to answer again).
    void retryNow();
    // Stops the threads after the work in hand; posted work is dropped from now on.
    void stop();
    bool stopped() const;
    // Work posted and not yet answered (or dropped).
    int pending() const;

    // Before the first post: the first and the longest pause, in milliseconds.
    void setRetryPauses(int firstMs, int longestMs);
    // Before the first post: the server ends each statement of the lane's connections after that many seconds
    // (0: no limit), with an error on a connection that still answers.
    void setStatementLimit(int seconds);
    // Before the first post: how long a stream without work keeps its connection.
    void setIdleCloseMs(int ms);

signals:
    // A connection of the lane opened after its database had not answered.
    void databaseAnswers();

private:
    struct Item
    {
        quint64 seq = 0;
        QPointer<QObject> receiver;
        Work work;
    };
    struct Stream
    {
        QString name;
        QString connectionName;
        QThread *thread = nullptr;
        std::deque<Item> items;
        bool retryNow = false;
        // The stream's thread only.
        bool connected = false;
        int opensSeen = 0;   // TqcDatabaseConnections::databaseOpens when the clone was made
    };
    void run(Stream *stream);
    // Under the lock: the stream's first piece may run now.
    bool startable(const Stream &stream) const;
    bool openConnection(Stream *stream);
    void closeConnection(Stream *stream);
    // Waits ms, or until retryNow or stop; false when stopped.
    bool pause(Stream *stream, int ms);

    const QString m_purpose;
    const QString m_source;

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    std::map<QString, std::unique_ptr<Stream>> m_streams;
    std::set<quint64> m_unfinished;   // posted work not yet ended, in the order of posting
    std::set<quint64> m_barriers;     // the same, of the work without a stream
    quint64 m_lastSeq = 0;
    int m_pending = 0;
    int m_firstPauseMs = 500;
    int m_longestPauseMs = 5000;
    int m_statementSeconds = 0;
    int m_idleCloseMs = 10000;
    bool m_stop = false;
};

#endif
