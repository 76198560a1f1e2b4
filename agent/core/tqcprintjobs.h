#ifndef PELORIN_AGENT_CORE_TQCPRINTJOBS_H
#define PELORIN_AGENT_CORE_TQCPRINTJOBS_H

#include "agent/core/tqcprintrequest.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSemaphore;
class QThread;
class TqcUnitJournal;
class QTimer;

// The one owner of the prints of the process. A print request it is handed waits its start delay, then its
// turn: at most limit() prints run at once, across all sessions, each on a thread of its own with a database
// connection of its own (a burst of units would otherwise open connections until the server refuses them),
// and the waiting ones start in the order their delays ended. A print thread that has ended its print waits
// for the next one rather than ending: a new thread pays again for its fonts (Qt keeps their caches per
// thread), several milliseconds a unit; idle ones beyond kKeptThreads end after a minute without work. Every
// request is reported exactly once, through printFinished: printed, failed, stopped while it ran, or dropped
// before it started.
//
// A print that could not reach the database (TqcSessionWorker::databaseUnreachable) is not failed at once: it
// waits (printWaiting), without a render slot, and starts again after a pause that grows from 5 s to 60 s,
// until "SessionOpts/dbRetryMinutes" (10 by default) have passed since its first such failure; only then is it
// Failed. A request the unit journal holds (sJournalSession) is marked there as it goes (TqcUnitWay): Printing
// when its print starts, Waiting with the time of its next try, Ok or Error at its end. Stopped and NotStarted
// leave it as it was: the unit is printed again at the next start.
//
// After an unclean end the parts whose prints it cut off print one at a time, before any other print
// (printAloneFirst): should one of them end the program, it is then the one printing, and the next start can
// tell it from the others.
//
// It lives on the application's thread, and so do its calls and signals.
class TqcPrintJobs : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Printed,      // "OK"
        Failed,       // "ERROR" with the print's message
        Stopped,      // "ERROR": stopped while it ran (stopAndJoin)
        NotStarted    // dropped before its thread started (dropWaiting, stopAndJoin)
    };
    Q_ENUM(Outcome)

    // The process's owner, made on first use as a child of the application.
    static TqcPrintJobs *instance();

    explicit TqcPrintJobs(QObject *parent = nullptr);
    // Stops and joins what still runs; nothing is waited for.
    ~TqcPrintJobs() override;

    // "SessionOpts/maxRenders": prints at once. Missing, not a whole number or below 1: the default.
    static QString settingKey();
    // Two per processor core, at least 2.
    static int defaultLimit();
    static int limit();

    // The message of a print dropped before it started.
    static QString notStartedMessage();

    // At the start, before any print: removes what prints of a killed instance left half written in the PDF
    // folders of the saved sessions and of the sessions the journal still holds units for (only files of the
    // program's own staged-name pattern, from before this process started). Returns the paths removed.
    static QStringList removeLeftoverFiles(const TqcUnitJournal *journal);

    // "SessionOpts/dbRetryMinutes": how long a print waits for the database in all. Missing, not a number or
    // below 0: the default; 0: not at all.
    static QString retrySettingKey();
    static double retryMinutes();
#ifdef PELORIN_TEST_SEAMS
    // The first and the longest pause between the tries of a print waiting for the database.
    void setRetryPauses(int firstMs, int longestMs);
#endif

    // Takes the request of a session: it starts after delayMs and its turn. Its outcome is reported with the
    // session; when the session is destroyed first, its prints that have not started are dropped and those
    // that run go on, reported without a session. Returns the id given to the request (its nId).
    quint64 start(TqcPrintRequest request, QObject *session, quint32 delayMs = 0);

    // Drops the prints of that session (of every session when null) that have not started yet: waiting for
    // their delay or their turn. Each is reported NotStarted. Returns how many were dropped.
    int dropWaiting(const QObject *session = nullptr);

    // The parts of the journal (partKey) whose prints run one at a time before any other print starts: each
    // leaves the set as its request is reported, waits for the database, or its part ends otherwise (partEnded,
    // sessionEnded).
    void printAloneFirst(const QSet<QString> &parts);
    static QString partKey(const TqxAuditData &unit, const QString &journalSession);
    // A part ended without its print (it could not start; its session closed): no longer waited for.
    static void partEnded(const TqxAuditData &unit, const QString &journalSession);
    static void sessionEnded(const QString &journalSession);
    int aloneFirstLeft() const { return m_aloneFirst.size(); }

    // Prints whose thread has started and not yet ended.
    int running() const { return m_running; }
    // Prints that have not started: waiting for their delay or their turn.
    int waiting() const;
    // Requests printed again from the unit journal (bResumed) that have not been reported yet.
    int resumedLeft() const;

    // For the exit: drops every waiting print, waits up to waitMs for the running ones to end, asks the rest to
    // stop (each at its run's next step; the file it was writing is removed) and joins every thread. When it
    // returns no print thread runs and every request has been reported. Prints handed over afterwards start
    // as usual.
    void stopAndJoin(int waitMs);

signals:
    // A print's thread has started.
    void printStarted(QObject *session, const TqcPrintRequest &request);
    // The print is about to run its report and print logging is on (its "PRINT" row is on its way); once for a
    // request, also when it is tried again.
    void printIntent(QObject *session, const TqcPrintRequest &request);
    // The end of a request, once for each (its end and its row are on their way into the journal); the message
    // is empty for Printed.
    void printFinished(QObject *session, const TqcPrintRequest &request, int outcome, const QString &message);
    // The print could not reach the database (the message says how) and starts again at retryAt; told again
    // for every try that fails so, until printFinished.
    void printWaiting(QObject *session, const TqcPrintRequest &request, const QString &message,
                      const QDateTime &retryAt);

private:
    // Dropped: gone with its session, its report on the way.
    enum class State { Delayed, Queued, Running, Dropped };
    struct Job
    {
        TqcPrintRequest request;
        QPointer<QObject> session;
        const QObject *sessionKey = nullptr;   // the session's address, also after it is gone
        State state = State::Delayed;
        QTimer *delay = nullptr;
        QThread *thread = nullptr;              // the print thread it runs on
        std::shared_ptr<QSemaphore> ended;      // released as its worker is gone, on that thread
        std::shared_ptr<std::atomic<bool>> stop;
        bool reported = false;
        bool intentTold = false;    // its "PRINT" row is on its way (told once, for its first try that got there)
        bool unreachable = false;   // the run that ends could not reach the database
        bool retry = false;         // ... and is to be tried again once its thread has ended
        QString retryMessage;
        qint64 firstOutageMs = -1;  // when the first such run ended
        int pauseMs = 0;            // the last pause
    };

    void enqueue(quint64 id);
    // Takes the part off the prints that run first; the others may start once none is left.
    void releaseAloneFirst(const std::function<bool(const QString &)> &which);
    void startWhileRoom();
    void launch(Job &job);
    void onWorkerResult(quint64 id, bool success, const QString &message);
    // Puts an ended print whose database did not answer back to wait for its next try.
    void waitForRetry(quint64 id, Job &job);
    void onPrintIntent(quint64 id);
    // The print's worker is gone: its thread is free again.
    void onPrintEnded(quint64 id);
    // A print thread for the next print: an idle one, or a new one.
    QThread *takeThread();
    // The print thread has ended its print: it waits for the next, with the connection it kept.
    void keepThread(QThread *thread);
    // Ends idle print threads: those idle longer than idleMs beyond the kept ones (all of them for -1).
    void endIdleThreads(qint64 idleMs);
    // The one place a request's end is told.
    void report(Job &job, Outcome outcome, const QString &message);
    void watchSession(QObject *session);
    void dropGone(const QObject *session);
    // Reports the jobs that have not started and match as NotStarted, and forgets them.
    int dropJobs(const std::function<bool(const Job &)> &which);
    // Hands the results and ends that the print threads have posted to this object.
    void deliverPosted();

    struct IdleThread
    {
        QThread *thread = nullptr;
        qint64 sinceMs = 0;
    };
    static constexpr int kKeptThreads = 2;
    static constexpr int kIdleThreadMs = 60000;

    std::map<quint64, Job> m_jobs;
    std::vector<IdleThread> m_idle;   // the most recently used last
    QTimer *m_idleTimer = nullptr;
    QElapsedTimer m_clock;
    std::deque<quint64> m_queue;   // waiting for their turn, in arrival order; dropped ids are skipped
    QHash<const QObject *, QMetaObject::Connection> m_watched;
    QSet<QString> m_aloneFirst;
    quint64 m_lastId = 0;
    int m_running = 0;
    bool m_stopping = false;
    int m_firstRetryMs = 5000;
    int m_longestRetryMs = 60000;
};

#endif
