#include "agent/core/tqcprintjobs.h"

#include "agent/core/tqcprintconnection.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxsessionstore.h"
#include "engine/pxreportstagedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// Ids stay unique across owners, so that a request is known by its id alone.
std::atomic<quint64> g_lastRequestId{0};

constexpr int kJoinSliceMs = 20;
constexpr double kDefaultRetryMinutes = 10;

QPointer<TqcPrintJobs> g_owner;

} // namespace

TqcPrintJobs *TqcPrintJobs::instance()
{
    if (!g_owner)
        g_owner = new TqcPrintJobs(QCoreApplication::instance());
    return g_owner;
}

QString TqcPrintJobs::partKey(const TqxAuditData &unit, const QString &journalSession)
{
    return TqcUnitJournal::unitKey(unit) + QLatin1Char('\n') + journalSession;
}

void TqcPrintJobs::printAloneFirst(const QSet<QString> &parts)
{
    m_aloneFirst += parts;
}

void TqcPrintJobs::partEnded(const TqxAuditData &unit, const QString &journalSession)
{
    if (g_owner && !g_owner->m_aloneFirst.isEmpty() && !journalSession.isEmpty()) {
        const QString key = partKey(unit, journalSession);
        g_owner->releaseAloneFirst([&key](const QString &part) { return part == key; });
    }
}

void TqcPrintJobs::sessionEnded(const QString &journalSession)
{
    if (g_owner && !g_owner->m_aloneFirst.isEmpty()) {
        const QString tail = QLatin1Char('\n') + journalSession;
        g_owner->releaseAloneFirst([&tail](const QString &part) { return part.endsWith(tail); });
    }
}

void TqcPrintJobs::releaseAloneFirst(const std::function<bool(const QString &)> &which)
{
    const int before = m_aloneFirst.size();
    for (auto it = m_aloneFirst.begin(); it != m_aloneFirst.end();) {
        if (which(*it))
            it = m_aloneFirst.erase(it);
        else
            ++it;
    }
    // From the event loop: this may be told from within a report.
    if (m_aloneFirst.size() != before)
        QMetaObject::invokeMethod(this, [this] { startWhileRoom(); }, Qt::QueuedConnection);
}

TqcPrintJobs::TqcPrintJobs(QObject *parent) : QObject(parent)
{
    m_clock.start();
    TqcPrintRequest::registerMetaType();
    // No print thread outlives the event loop, however the program leaves it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopAndJoin(0); });
}

TqcPrintJobs::~TqcPrintJobs()
{
    stopAndJoin(0);
    for (const QMetaObject::Connection &connection : qAsConst(m_watched))
        disconnect(connection);
}

QString TqcPrintJobs::settingKey()
{
    return TqcSettingsKeys::MaxRenders;
}

int TqcPrintJobs::defaultLimit()
{
    return std::max(2, 2 * QThread::idealThreadCount());
}

int TqcPrintJobs::limit()
{
    bool ok = false;
    const int value = TqcSettings::settingsValue(settingKey(), QVariant()).toInt(&ok);
    return ok && value >= 1 ? value : defaultLimit();
}

QStringList TqcPrintJobs::removeLeftoverFiles(const TqcUnitJournal *journal)
{
    QList<TqxSessionConf> sessions = TqxSessionStore::load();
    if (journal) {
        const QList<TqcUnitJournal::Unit> units = journal->pendingUnits();
        for (const TqcUnitJournal::Unit &unit : units) {
            for (const TqcUnitJournal::SessionPart &part : unit.sessions)
                sessions.append(part.conf);
        }
    }
    QStringList folders;
    for (const TqxSessionConf &conf : qAsConst(sessions)) {
        const QString folder = QDir::cleanPath(conf.sPrinter);
        if (!conf.bIsPrinter && !conf.sPrinter.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    QStringList removed;
    for (const QString &folder : qAsConst(folders)) {
        for (const QString &name : PXReportStagedFiles::removeLeftovers(folder))
            removed.append(QDir(folder).filePath(name));
    }
    return removed;
}

QString TqcPrintJobs::notStartedMessage()
{
    return QStringLiteral("The print was dropped before it started.");
}

QString TqcPrintJobs::retrySettingKey()
{
    return TqcSettingsKeys::DatabaseRetryMinutes;
}

double TqcPrintJobs::retryMinutes()
{
    bool ok = false;
    const double value = TqcSettings::settingsValue(retrySettingKey(), QVariant()).toDouble(&ok);
    return ok && value >= 0 ? value : kDefaultRetryMinutes;
}

#ifdef PELORIN_TEST_SEAMS
void TqcPrintJobs::setRetryPauses(int firstMs, int longestMs)
{
    m_firstRetryMs = std::max(1, firstMs);
    m_longestRetryMs = std::max(m_firstRetryMs, longestMs);
}
#endif

quint64 TqcPrintJobs::start(TqcPrintRequest request, QObject *session, quint32 delayMs)
{
    const quint64 id = ++g_lastRequestId;
    request.nId = id;
    Job &job = m_jobs[id];
    job.request = std::move(request);
    job.session = session;
    job.sessionKey = session;
    if (session)
        watchSession(session);

    if (delayMs == 0) {
        enqueue(id);
        return id;
    }
    job.delay = new QTimer(this);
    job.delay->setSingleShot(true);
    connect(job.delay, &QTimer::timeout, this, [this, id] { enqueue(id); });
    job.delay->start(int(std::min<quint32>(delayMs, quint32(std::numeric_limits<int>::max()))));
    return id;
}

void TqcPrintJobs::watchSession(QObject *session)
{
    if (m_watched.contains(session))
        return;
    m_watched.insert(session, connect(session, &QObject::destroyed, this, [this, session] {
                         m_watched.remove(session);
                         dropGone(session);
                     }));
}

void TqcPrintJobs::dropGone(const QObject *session)
{
    // The session is half destroyed and may itself listen to printFinished: its prints are taken off at once
    // and reported from the event loop.
    bool any = false;
    for (auto &entry : m_jobs) {
        Job &job = entry.second;
        if (job.sessionKey != session || (job.state != State::Delayed && job.state != State::Queued))
            continue;
        delete job.delay;
        job.delay = nullptr;
        job.state = State::Dropped;
        any = true;
    }
    if (!any)
        return;
    QMetaObject::invokeMethod(
        this, [this] { dropJobs([](const Job &job) { return job.state == State::Dropped; }); },
        Qt::QueuedConnection);
}

void TqcPrintJobs::enqueue(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    if (job.delay) {
        job.delay->deleteLater();
        job.delay = nullptr;
    }
    // Handed over while the prints are being stopped (from a slot of a report): it would start once that is
    // over, after the exit was promised that nothing runs.
    if (m_stopping) {
        report(job, NotStarted, notStartedMessage());
        m_jobs.erase(it);
        return;
    }
    job.state = State::Queued;
    m_queue.push_back(id);
    startWhileRoom();
}

void TqcPrintJobs::startWhileRoom()
{
    // The setting is read only when someone waits, so that a change applies from the next start on; a print
    // with none running starts whatever it says (it is at least 1), without reading it.
    if (m_stopping || m_queue.empty())
        return;
    if (!m_aloneFirst.isEmpty()) {
        // One at a time, in their order; the others wait behind them.
        if (m_running > 0)
            return;
        for (auto at = m_queue.begin(); at != m_queue.end(); ++at) {
            const auto it = m_jobs.find(*at);
            if (it != m_jobs.end() && it->second.state == State::Queued
                && m_aloneFirst.contains(partKey(it->second.request.pUnit, it->second.request.sJournalSession))) {
                m_queue.erase(at);
                launch(it->second);
                return;
            }
        }
        return;
    }
    int bound = 0;   // read once it matters
    while (!m_queue.empty()) {
        if (m_running > 0) {
            if (bound == 0)
                bound = limit();
            if (m_running >= bound)
                break;
        }
        const quint64 id = m_queue.front();
        m_queue.pop_front();
        const auto it = m_jobs.find(id);
        if (it != m_jobs.end() && it->second.state == State::Queued)
            launch(it->second);
    }
}

void TqcPrintJobs::launch(Job &job)
{
    const quint64 id = job.request.nId;
    job.state = State::Running;
    job.stop = std::make_shared<std::atomic<bool>>(false);
    job.ended = std::make_shared<QSemaphore>();
    job.thread = takeThread();
    auto *worker = new TqcSessionWorker(job.request, job.stop);
    worker->moveToThread(job.thread);

    // Deleted on its thread once it has told its end, with its report, output and connection.
    connect(worker, &TqcSessionWorker::finished, worker, &QObject::deleteLater);
    // The print is over when its worker is gone: this object hears it queued, after the results; stopAndJoin
    // waits for it on the print's thread. Connected in this order, so that the queued call is posted before
    // the wait ends.
    connect(worker, &QObject::destroyed, this, [this, id] { onPrintEnded(id); });
    const std::shared_ptr<QSemaphore> ended = job.ended;
    connect(worker, &QObject::destroyed, [ended] { ended->release(); });
    // Posted to this object from the print's thread, in the order they happen there.
    connect(worker, &TqcSessionWorker::logPreIntent, this, [this, id] { onPrintIntent(id); });
    // Before reportFinished, from the same thread: it arrives first.
    connect(worker, &TqcSessionWorker::databaseUnreachable, this, [this, id] {
        const auto it = m_jobs.find(id);
        if (it != m_jobs.end())
            it->second.unreachable = true;
    });
    connect(worker, &TqcSessionWorker::reportFinished, this,
            [this, id](uint, uint, uint, uint, bool bSuccess, const QString &sErrMsg) {
                onWorkerResult(id, bSuccess, sErrMsg);
            });

    ++m_running;
    TqcUnitWay::printStarted(job.request);
    emit printStarted(job.session.data(), job.request);
    QMetaObject::invokeMethod(worker, &TqcSessionWorker::OnRunReport, Qt::QueuedConnection);
}

QThread *TqcPrintJobs::takeThread()
{
    if (!m_idle.empty()) {
        QThread *thread = m_idle.back().thread;
        m_idle.pop_back();
        return thread;
    }
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("pelorin-print"));
    thread->start();
    return thread;
}

void TqcPrintJobs::keepThread(QThread *thread)
{
    m_idle.push_back({thread, m_clock.elapsed()});
    if (int(m_idle.size()) <= kKeptThreads)
        return;
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setInterval(kIdleThreadMs / 2);
        connect(m_idleTimer, &QTimer::timeout, this, [this] { endIdleThreads(kIdleThreadMs); });
    }
    if (!m_idleTimer->isActive())
        m_idleTimer->start();
}

void TqcPrintJobs::endIdleThreads(qint64 idleMs)
{
    // The longest idle come first; the most recently used are kept, their caches warm.
    const size_t keep = idleMs < 0 ? 0 : size_t(kKeptThreads);
    while (m_idle.size() > keep && (idleMs < 0 || m_clock.elapsed() - m_idle.front().sinceMs >= idleMs)) {
        QThread *thread = m_idle.front().thread;
        m_idle.erase(m_idle.begin());
        // It closes its connection as it ends.
        thread->quit();
        thread->wait();
        delete thread;
    }
    if (m_idleTimer && m_idle.size() <= size_t(kKeptThreads))
        m_idleTimer->stop();
}

void TqcPrintJobs::onPrintIntent(quint64 id)
{
    const auto it = m_jobs.find(id);
    // One "PRINT" row for the print, however often it is tried.
    if (it == m_jobs.end() || it->second.intentTold)
        return;
    it->second.intentTold = true;
    TqcUnitWay::printIntent(it->second.request);
    emit printIntent(it->second.session.data(), it->second.request);
}

void TqcPrintJobs::onWorkerResult(quint64 id, bool success, const QString &message)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    const bool stopped = job.stop && job.stop->load();
    if (!success && job.unreachable && !stopped) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (job.firstOutageMs < 0)
            job.firstOutageMs = now;
        if (double(now - job.firstOutageMs) < retryMinutes() * 60000.0) {
            // Tried again once the thread is gone.
            job.retry = true;
            job.retryMessage = message;
            return;
        }
    }
    Outcome outcome = Printed;
    if (!success)
        outcome = stopped ? Stopped : Failed;
    report(job, outcome, success ? QString() : message);
}

void TqcPrintJobs::waitForRetry(quint64 id, Job &job)
{
    job.retry = false;
    job.unreachable = false;
    const qint64 left =
        qint64(retryMinutes() * 60000.0) - (QDateTime::currentMSecsSinceEpoch() - job.firstOutageMs);
    job.pauseMs = job.pauseMs == 0 ? m_firstRetryMs : std::min(job.pauseMs * 2, m_longestRetryMs);
    // The last try comes when the time is up, not a pause after it.
    const int pause = int(std::max<qint64>(0, std::min<qint64>(job.pauseMs, left)));
    const QDateTime retryAt = QDateTime::currentDateTime().addMSecs(pause);
    job.state = State::Delayed;
    job.delay = new QTimer(this);
    job.delay->setSingleShot(true);
    connect(job.delay, &QTimer::timeout, this, [this, id] { enqueue(id); });
    job.delay->start(pause);
    // Its wait for the database holds no other print.
    partEnded(job.request.pUnit, job.request.sJournalSession);
    TqcUnitWay::printWaiting(job.request, job.retryMessage, retryAt);
    emit printWaiting(job.session.data(), job.request, job.retryMessage, retryAt);
}

void TqcPrintJobs::onPrintEnded(quint64 id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    keepThread(job.thread);
    job.thread = nullptr;
    job.ended.reset();
    job.stop.reset();
    --m_running;
    if (job.retry && !job.reported) {
        // Not while stopping: that was promised no print would start afterwards. The journal keeps it.
        if (m_stopping) {
            report(job, NotStarted, notStartedMessage());
            m_jobs.erase(it);
        } else {
            waitForRetry(id, job);
        }
        startWhileRoom();
        return;
    }
    // A worker always reports; a unit is never lost without a word should one not.
    if (!job.reported)
        report(job, Failed, QStringLiteral("The print ended without a result."));
    m_jobs.erase(it);
    startWhileRoom();
}

void TqcPrintJobs::report(Job &job, Outcome outcome, const QString &message)
{
    if (job.reported)
        return;
    job.reported = true;
    partEnded(job.request.pUnit, job.request.sJournalSession);
    if (outcome == Printed || outcome == Failed)
        TqcUnitWay::printEnded(job.request, outcome == Printed, message);
    else if (outcome == Stopped)
        TqcUnitWay::printStopped(job.request, message);
    emit printFinished(job.session.data(), job.request, outcome, message);
}

int TqcPrintJobs::dropWaiting(const QObject *session)
{
    return dropJobs([session](const Job &job) {
        return job.state != State::Running && (!session || job.sessionKey == session);
    });
}

int TqcPrintJobs::dropJobs(const std::function<bool(const Job &)> &which)
{
    QList<quint64> dropped;
    for (const auto &entry : m_jobs) {
        if (which(entry.second))
            dropped << entry.first;
    }
    for (quint64 id : qAsConst(dropped)) {
        const auto it = m_jobs.find(id);
        if (it == m_jobs.end())
            continue;
        Job &job = it->second;
        delete job.delay;
        job.delay = nullptr;
        report(job, NotStarted, notStartedMessage());
        m_jobs.erase(id);
    }
    // The queue skips ids it no longer knows; emptied here so that it does not grow with dropped ones.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [this](quint64 id) { return m_jobs.find(id) == m_jobs.end(); }),
                  m_queue.end());
    return dropped.size();
}

int TqcPrintJobs::waiting() const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const auto &entry) {
        return entry.second.state == State::Delayed || entry.second.state == State::Queued;
    }));
}

int TqcPrintJobs::resumedLeft() const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const auto &entry) {
        return entry.second.request.bResumed && !entry.second.reported;
    }));
}

void TqcPrintJobs::deliverPosted()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TqcPrintJobs::stopAndJoin(int waitMs)
{
    if (m_stopping)
        return;
    m_stopping = true;
    dropWaiting(nullptr);

    QElapsedTimer clock;
    clock.start();
    while (m_running > 0 && clock.elapsed() < waitMs) {
        for (const auto &entry : m_jobs) {
            if (entry.second.ended) {
                const int slice = int(std::max<qint64>(1, std::min<qint64>(kJoinSliceMs, waitMs - clock.elapsed())));
                if (entry.second.ended->tryAcquire(1, slice))
                    entry.second.ended->release();
                break;
            }
        }
        deliverPosted();
    }

    QList<QThread *> threads;
    for (const auto &entry : m_jobs) {
        if (entry.second.stop)
            entry.second.stop->store(true);
        if (entry.second.thread)
            threads << entry.second.thread;
    }
    for (const IdleThread &idle : m_idle)
        threads << idle.thread;
    // A print, or an idle thread's making its connection fresh, waiting for a server that does not answer would
    // hold the exit for its read time-out: the links end now, and what waits on them fails at once.
    TqcPrintConnection::interrupt(threads);
    for (const auto &entry : m_jobs) {
        if (entry.second.ended) {
            entry.second.ended->acquire();
            entry.second.ended->release();
        }
    }
    // Each ended print has posted its result and its end by now; then no print thread is left.
    deliverPosted();
    endIdleThreads(-1);
    m_stopping = false;
}
