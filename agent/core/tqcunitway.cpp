#include "agent/core/tqcunitway.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcretrypause.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<TqcUnitWay> g_way;

// Pauses after a commit that failed: short, as a file another program holds for a moment is the common case.
constexpr int kFirstPauseMs = 100;
constexpr int kLongestPauseMs = 2000;

} // namespace

TqcUnitWay::TqcUnitWay(TqcUnitJournal *journal, QObject *parent) : QObject(parent), m_journal(journal)
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("pelorin-journal"));
    m_thread->start();
}

TqcUnitWay::~TqcUnitWay()
{
    // What the journal does not take in time stays as it was there: the next start prints those units again.
    flush(kFinalWaitMs);
    {
        QMutexLocker locker(&m_lock);
        m_stop = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
    // A row alone has no unit to be taken again with: said where a plant's service manager keeps what the program
    // says.
    const int lost = m_rowsWaiting + m_rowsRefused;
    if (lost > 0) {
        std::fprintf(stderr, "TormelTPX: %d log row(s) for Cust_TPXLog were lost: the unit journal %s could not take "
                             "them.\n",
                     lost, qPrintable(QDir::toNativeSeparators(m_journal->path())));
        std::fflush(stderr);
    }
}

void TqcUnitWay::install(TqcUnitJournal *journal)
{
    TqcLogTable::setRowQueue(nullptr);
    g_way.reset();
    if (journal) {
        g_way = std::make_unique<TqcUnitWay>(journal);
        TqcLogTable::setRowQueue(g_way.get());
    }
}

TqcUnitWay *TqcUnitWay::instance()
{
    return g_way.get();
}

// --- asked on the GUI thread ---------------------------------------------------------------------------------

void TqcUnitWay::post(Pending pending)
{
    QMutexLocker locker(&m_lock);
    m_pending.push_back(std::move(pending));
    m_wake.wakeAll();
}

void TqcUnitWay::post(const TqcUnitJournal::Step &step)
{
    if (TqcUnitWay *way = instance()) {
        Pending pending;
        pending.step = step;
        way->post(std::move(pending));
    }
}

void TqcUnitWay::record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions,
                        const TqcLogTable::Row *receipt, QObject *context, const Recorded &done)
{
    Pending pending;
    pending.step = TqcUnitJournal::Step::record(unit, sessions, receipt);
    pending.context = context;
    pending.done = done;
    pending.answers = true;
    post(std::move(pending));
}

bool TqcUnitWay::enqueueLogRow(const TqcLogTable::Row &row, const QString &connectionName)
{
    Pending pending;
    pending.step = TqcUnitJournal::Step::queueRow(row);
    pending.rowConnection = connectionName;
    // Its connection's values as they are now, as its owner gave them (the agent's connection is another
    // thread's), else read on the thread it belongs to: should the way end before the journal takes the row, the
    // connection itself may be gone.
    TqcDatabaseConnections::Values values;
    bool owned = TqcDatabaseConnections::givenValues(connectionName, &values);
    if (!owned && QThread::currentThread() == thread() && QSqlDatabase::contains(connectionName)) {
        const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        owned = db.isValid();
        values = {db.driverName(), db.hostName(), db.port(),       db.databaseName(),
                  db.userName(),   db.password(), db.connectOptions()};
    }
    QMutexLocker locker(&m_lock);
    if (owned)
        m_rowSources.insert(connectionName, values);
    if (m_rowsWaiting >= kMostRowsWaiting) {
        ++m_rowsRefused;
        return false;
    }
    ++m_rowsWaiting;
    m_pending.push_back(std::move(pending));
    m_wake.wakeAll();
    return true;
}

void TqcUnitWay::move(const TqxAuditData &unit, const QString &journalSession, TqcUnitJournal::State state,
                      const QString &message, const QDateTime &retryAt)
{
    if (!journalSession.isEmpty())
        post(TqcUnitJournal::Step::move(unit, journalSession, state, message, retryAt));
}

bool TqcUnitWay::decide(const TqxAuditData &unit, const QString &journalSession, bool accepted)
{
    if (!instance() || journalSession.isEmpty())
        return false;
    move(unit, journalSession, accepted ? TqcUnitJournal::Accepted : TqcUnitJournal::Declined);
    if (!accepted)
        TqcPrintJobs::partEnded(unit, journalSession);
    return true;
}

void TqcUnitWay::end(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                     bool printed, const QString &message)
{
    const bool logged = TqcLogTable::printLoggingOn();
    const TqcLogTable::Row row = TqcLogTable::printRow(rowSession, unit.nUnitID, false, printed, message);
    if (instance() && !journalSession.isEmpty()) {
        TqcPrintJobs::partEnded(unit, journalSession);
        post(TqcUnitJournal::Step::move(unit, journalSession, printed ? TqcUnitJournal::Ok : TqcUnitJournal::Error,
                                        printed ? QString() : message, QDateTime(), logged ? &row : nullptr));
        return;
    }
    // Nothing in the journal to go with: the row alone.
    if (logged)
        TqcLogTable().writePrintRow(rowSession, unit.nUnitID, false, printed, message);
}

void TqcUnitWay::endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                                const QString &message)
{
    end(unit, journalSession, rowSession, false, message);
}

void TqcUnitWay::printStarted(const TqcPrintRequest &request)
{
    move(request.pUnit, request.sJournalSession, TqcUnitJournal::Printing);
}

void TqcUnitWay::printIntent(const TqcPrintRequest &request)
{
    if (TqcLogTable::printLoggingOn())
        TqcLogTable().writePrintRow(request.sSessionName, request.pUnit.nUnitID, true, true, QString());
}

void TqcUnitWay::printWaiting(const TqcPrintRequest &request, const QString &message, const QDateTime &retryAt)
{
    move(request.pUnit, request.sJournalSession, TqcUnitJournal::Waiting, message, retryAt);
}

void TqcUnitWay::printEnded(const TqcPrintRequest &request, bool printed, const QString &message)
{
    end(request.pUnit, request.sJournalSession, request.sSessionName, printed, message);
}

void TqcUnitWay::printStopped(const TqcPrintRequest &request, const QString &message)
{
    if (request.sJournalSession.isEmpty() && TqcLogTable::printLoggingOn())
        TqcLogTable().writePrintRow(request.sSessionName, request.pUnit.nUnitID, false, false, message);
}

void TqcUnitWay::cutOff(const TqxAuditData &unit, const QString &journalSession, bool counted)
{
    post(TqcUnitJournal::Step::cutOff(unit, journalSession, counted));
}

void TqcUnitWay::sessionClosed(const QString &sessionName, const QString &message)
{
    TqcPrintJobs::sessionEnded(sessionName);
    post(TqcUnitJournal::Step::closeSession(sessionName, message));
}

bool TqcUnitWay::flush(int timeoutMs)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (!m_pending.empty()) {
        if (!m_written.wait(&m_lock, deadline))
            return m_pending.empty();
    }
    return true;
}

int TqcUnitWay::waiting() const
{
    QMutexLocker locker(&m_lock);
    return int(m_pending.size());
}

// --- the way's thread ----------------------------------------------------------------------------------------

bool TqcUnitWay::pause(int ms)
{
    bool retryNow = false;
    return TqcRetryPause::wait(m_lock, m_wake, m_stop, retryNow, ms);
}

void TqcUnitWay::run()
{
    int pauseMs = kFirstPauseMs;
    bool failing = false;
    for (;;) {
        QList<TqcUnitJournal::Step> steps;
        {
            QMutexLocker locker(&m_lock);
            while (m_pending.empty() && !m_stop)
                m_wake.wait(&m_lock);
            if (m_stop)
                break;
            // Everything asked for while the last commit ran goes into this one.
            m_inCommit = int(std::min<size_t>(m_pending.size(), size_t(kStepsPerCommit)));
            for (int i = 0; i < m_inCommit; ++i)
                steps << m_pending.at(size_t(i)).step;
        }
        QList<TqcUnitJournal::Outcome> outcomes;
        const bool committed = m_journal->apply(steps, &outcomes);
        // An end may have been the journal's last unit: the disk it took goes back before anyone waits on it.
        if (committed && std::any_of(steps.cbegin(), steps.cend(), [](const TqcUnitJournal::Step &step) {
                return step.kind == TqcUnitJournal::Step::CloseSession
                       || (step.kind == TqcUnitJournal::Step::Move && TqcUnitJournal::isFinal(step.state));
            }))
            m_journal->shrinkWhenEmpty();
        QList<Pending> answered;
        QList<TqcUnitJournal::Outcome> answers;
        {
            QMutexLocker locker(&m_lock);
            if (committed) {
                for (int i = 0; i < m_inCommit; ++i) {
                    Pending &pending = m_pending.front();
                    if (pending.step.kind == TqcUnitJournal::Step::QueueRow)
                        --m_rowsWaiting;
                    if (pending.answers) {
                        answered << pending;
                        answers << outcomes.at(i);
                    }
                    m_pending.pop_front();
                }
            }
            // Else every step is tried again, the units unanswered and the rows kept here until then.
            m_inCommit = 0;
            m_written.wakeAll();
        }
        if (!answered.isEmpty()) {
            QMetaObject::invokeMethod(
                this,
                [answered, answers] {
                    for (int i = 0; i < answered.size(); ++i) {
                        if (answered.at(i).context)
                            answered.at(i).done(answers.at(i).record, answers.at(i).rowQueued);
                    }
                },
                Qt::QueuedConnection);
        }
        if (committed) {
            if (failing) {
                failing = false;
                emit commitsAgain();
            }
            pauseMs = kFirstPauseMs;
            continue;
        }
        failing = true;
        emit commitFailed(m_journal->lastError());
        if (!pause(pauseMs))
            break;
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
    writeRowsLeft();
    m_journal->closeThreadConnection();
}

void TqcUnitWay::writeRowsLeft()
{
    // Only a row alone: a unit not taken is announced again, and a part not ended is printed again, each with its
    // row.
    QHash<QString, QList<TqcLogTable::Row>> left;
    QStringList connections;
    QHash<QString, TqcDatabaseConnections::Values> sources;
    {
        QMutexLocker locker(&m_lock);
        sources = m_rowSources;
        for (const Pending &pending : m_pending) {
            if (pending.step.kind != TqcUnitJournal::Step::QueueRow)
                continue;
            if (!left.contains(pending.rowConnection))
                connections << pending.rowConnection;
            left[pending.rowConnection] << pending.step.row;
        }
    }
    // The journal never took them: they go to the table now, once, or not at all, on a connection of this thread
    // that gives up on a server that does not answer.
    const QString name = QStringLiteral("pelorin-way-rows-%1").arg(quintptr(this), 0, 16);
    for (const QString &source : qAsConst(connections)) {
        const QList<TqcLogTable::Row> rows = left.value(source);
        // As the log writer's: a row the database refuses is dropped, one of a unit it lacks writes nothing.
        bool done = false;
        const auto values = sources.constFind(source);
        const bool opened =
            values != sources.constEnd()
                ? TqcDatabaseConnections::openCopy(*values, name, TqcDatabaseConnections::kLogWriter)
                : TqcDatabaseConnections::openClone(source, name, TqcDatabaseConnections::kLogWriter);
        if (opened) {
            TqcLogTable::Session session;
            done = TqcLogTable(name, &session).writeRows(rows) != TqcLogTable::Outcome::Unreachable;
        }
        TqcDatabaseConnections::closeCopy(name);
        QMutexLocker locker(&m_lock);
        if (done)
            m_rowsWaiting -= rows.size();
    }
}
