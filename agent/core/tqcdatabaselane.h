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
#include <optional>

// Database work that the GUI thread hands over and never waits for: run in the order it was posted, on a
// thread and a connection of its own (a copy of the agent's "TPX", TqcDatabaseConnections::openClone with the
// lane's time-outs, so that a frozen server holds the lane, not the program). Work whose database does not answer is
// run again once the connection opens again, after a pause that grows from 0.5 s to 5 s (retryNow ends it):
// nothing posted after it overtakes it. Its answer runs on the thread that made the lane, in the same order,
// and not at all once the receiver it was posted with is gone.
//
//     lane.post(view, [unit](const QString &connection) -> TqcDatabaseLane::Answer {
//         ...                                  // queries on `connection`, on the lane's thread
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

    // The lane of the session filters, made on first use as a child of the application; it stops as the
    // event loop ends.
    static TqcDatabaseLane *filters();

    // From the thread that made the lane.
    void post(QObject *receiver, Work work);
    // Ends a pause at once (the database is known to answer again).
    void retryNow();
    // Stops the thread after the work in hand; posted work is dropped from now on.
    void stop();
    bool stopped() const;
    // Work posted and not yet answered (or dropped).
    int pending() const;

    // Before the first post: the first and the longest pause, in milliseconds.
    void setRetryPauses(int firstMs, int longestMs);

signals:
    // The lane's connection opened after its database had not answered.
    void databaseAnswers();

private:
    struct Item
    {
        QPointer<QObject> receiver;
        Work work;
    };
    void run();
    bool openConnection();
    void closeConnection();
    // Waits ms, or until retryNow or stop; false when stopped.
    bool pause(int ms);

    const QString m_source;
    const QString m_connectionName;
    QThread *m_thread = nullptr;
    int m_firstPauseMs = 500;
    int m_longestPauseMs = 5000;
    bool m_connected = false;   // the lane's thread only
    int m_opensSeen = 0;        // TqcDatabaseConnections::databaseOpens when the clone was made

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    std::deque<Item> m_items;
    int m_pending = 0;
    bool m_stop = false;
    bool m_retryNow = false;
};

#endif
