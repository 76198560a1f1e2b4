#include "agent/core/tqcunitjournal.h"

#include "agent/core/tqcunitway.h"
#include "agent/core/tqxsessionstore.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>

#include <signal.h>

namespace {

QAtomicPointer<TqcUnitJournal> g_installed;
QAtomicInt g_instances;

// Bumped when the tables change; a file of a later version is not this program's to read.
constexpr int kSchemaVersion = 1;

// SQLite's result codes for a file that is damaged.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
// How long a statement waits for a file another connection holds: on the thread that opens and reads the journal
// (tried again while another program holds it), and on the threads that write it.
constexpr int kOpenBusyMs = 250;
constexpr int kWriterBusyMs = 5000;
// Bytes of the write-ahead log kept after a checkpoint; the file and its log together, beyond which an empty
// journal gives the disk back.
constexpr qint64 kLogSizeLimit = 1024 * 1024;
constexpr qint64 kShrinkBytes = 512 * 1024;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS units ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " unit_key TEXT NOT NULL UNIQUE,"
    " received_ms INTEGER NOT NULL,"
    " server_id TEXT NOT NULL, target TEXT NOT NULL, hw_id TEXT NOT NULL, user TEXT NOT NULL,"
    " lot_number TEXT NOT NULL, lot_id INTEGER NOT NULL, unit_id INTEGER NOT NULL, audit_number INTEGER NOT NULL,"
    " overwrite INTEGER NOT NULL, audit_stat INTEGER NOT NULL, audit_type INTEGER NOT NULL,"
    " source INTEGER NOT NULL)",
    // attempts: the part's cut-offs (SessionPart::cutOffs).
    "CREATE TABLE IF NOT EXISTS unit_sessions ("
    " unit INTEGER NOT NULL REFERENCES units(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " session TEXT NOT NULL,"
    " conf TEXT NOT NULL,"
    " state INTEGER NOT NULL,"
    " retry_ms INTEGER,"
    " message TEXT NOT NULL DEFAULT '',"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (unit, session)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS unit_sessions_by_session ON unit_sessions (session, state)",
    "CREATE TABLE IF NOT EXISTS outbox ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " kind INTEGER NOT NULL,"
    " time_ms INTEGER NOT NULL,"
    " status TEXT NOT NULL,"
    " error_code TEXT NOT NULL,"
    " error_message TEXT NOT NULL,"
    " unit_id INTEGER NOT NULL,"
    " lot_id INTEGER NOT NULL,"
    " remote_id INTEGER)",
};

// The states that still owe something, as SQL.
const QString kUnfinished = QStringLiteral("(0, 2, 3, 4)");

QString confText(const TqxSessionConf &conf)
{
    QJsonObject object;
    const QList<QPair<QString, QVariant>> values = TqxSessionStore::keyValues(conf);
    for (const auto &value : values)
        object.insert(value.first, QJsonValue::fromVariant(value.second));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TqxSessionConf confOf(const QString &name, const QString &text)
{
    TqxSessionConf conf = TqxSessionStore::fromKeyValues(QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap());
    conf.sName = name;
    return conf;
}

QVariant msecsOf(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant(QVariant::LongLong);
}

QDateTime timeOf(const QVariant &msecs)
{
    return msecs.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs.toLongLong());
}

QString queryError(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

bool TqcUnitJournal::isFinal(State state)
{
    return state == Declined || state == Ok || state == Error;
}

TqcUnitJournal::TqcUnitJournal(const QString &path, Durability durability, QObject *parent)
    : QObject(parent), m_path(path), m_durability(durability), m_instance(g_instances.fetchAndAddRelaxed(1))
{
}

TqcUnitJournal::~TqcUnitJournal()
{
    if (g_installed.loadAcquire() == this)
        install(nullptr);
    closeAllConnections();
}

QString TqcUnitJournal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/unitjournal.db");
}

void TqcUnitJournal::install(TqcUnitJournal *journal)
{
    g_installed.storeRelease(journal);
    TqcUnitWay::install(journal);
}

TqcUnitJournal *TqcUnitJournal::instance()
{
    return g_installed.loadAcquire();
}

QString TqcUnitJournal::lastError() const
{
    QMutexLocker locker(&m_lock);
    return m_lastError;
}

void TqcUnitJournal::setError(const QString &text) const
{
    QMutexLocker locker(&m_lock);
    m_lastError = text;
}

bool TqcUnitJournal::isOpen() const
{
    QMutexLocker locker(&m_lock);
    return m_open;
}

// --- connections ---------------------------------------------------------------------------------------------

QString TqcUnitJournal::threadConnectionName() const
{
    return QStringLiteral("pelorin-unitjournal-%1-%2")
        .arg(m_instance)
        .arg(quintptr(QThread::currentThread()), 0, 16);
}

QSqlDatabase TqcUnitJournal::connection() const
{
    const QString name = threadConnectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid() && db.isOpen())
            return db;
        // Closed, or left by an ended thread that had the same address.
        db = QSqlDatabase();
        closeConnection(name);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        // The writers' threads take turns at the file, a turn a commit long. The thread that made the journal
        // (the GUI thread) opens it and reads: it never waits long for a file another program holds.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(QThread::currentThread() == thread() ? kOpenBusyMs : kWriterBusyMs));
        if (db.open()) {
            QSqlQuery pragma(db);
            pragma.exec(m_durability == Durable ? QStringLiteral("PRAGMA synchronous=FULL")
                                                : QStringLiteral("PRAGMA synchronous=NORMAL"));
            pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            // The write-ahead log is cut back to this after each checkpoint that empties it.
            pragma.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogSizeLimit));
        } else {
            setError(db.lastError().text());
        }
    }
    {
        QMutexLocker locker(&m_lock);
        if (!m_connections.contains(name))
            m_connections << name;
        m_statements.insert(name, std::make_shared<QHash<QString, QSqlQuery>>());
    }
    return QSqlDatabase::database(name, false);
}

QSqlQuery &TqcUnitJournal::statement(const QSqlDatabase &db, const QString &sql) const
{
    std::shared_ptr<QHash<QString, QSqlQuery>> statements;
    {
        QMutexLocker locker(&m_lock);
        std::shared_ptr<QHash<QString, QSqlQuery>> &slot = m_statements[db.connectionName()];
        if (!slot)
            slot = std::make_shared<QHash<QString, QSqlQuery>>();
        statements = slot;
    }
    auto it = statements->find(sql);
    if (it == statements->end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(sql);
        it = statements->insert(sql, query);
    }
    return it.value();
}

bool TqcUnitJournal::run(QSqlQuery &query, const QVariantList &values) const
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    setError(queryError(query));
    return false;
}

void TqcUnitJournal::closeConnection(const QString &name) const
{
    {
        // The statements go first: a connection still used by one is not removed.
        QMutexLocker locker(&m_lock);
        m_connections.removeAll(name);
        m_statements.remove(name);
    }
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TqcUnitJournal::closeThreadConnection()
{
    closeConnection(threadConnectionName());
}

void TqcUnitJournal::closeAllConnections()
{
    QStringList names;
    {
        QMutexLocker locker(&m_lock);
        names = m_connections;
    }
    for (const QString &name : qAsConst(names))
        closeConnection(name);
}

template <typename Work>
bool TqcUnitJournal::inTransaction(const QSqlDatabase &db, bool durable, Work work)
{
    QMutexLocker writing(&m_writeLock);
    // A step on the way alone does not wait for the disk: should the power go before the next durable commit
    // takes it along, the step is taken again (the unit filtered or printed again), nothing is lost; an ended
    // process keeps it either way.
    const QString synchronous =
        durable || m_durability != Durable ? QString() : QStringLiteral("PRAGMA synchronous=NORMAL");
    if (!synchronous.isEmpty() && !run(statement(db, synchronous), {}))
        return false;
    // IMMEDIATE takes the write lock at once: a reader that wanted to write later could not wait for it.
    bool done = run(statement(db, QStringLiteral("BEGIN IMMEDIATE")), {});
    if (done && !work()) {
        statement(db, QStringLiteral("ROLLBACK")).exec();
        done = false;
    }
    if (done && !run(statement(db, QStringLiteral("COMMIT")), {})) {
        statement(db, QStringLiteral("ROLLBACK")).exec();
        done = false;
    }
    if (!synchronous.isEmpty())
        statement(db, QStringLiteral("PRAGMA synchronous=FULL")).exec();
    return done;
}

// --- opening -------------------------------------------------------------------------------------------------

bool TqcUnitJournal::prepare(QString *reason, bool *damaged)
{
    *damaged = false;
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        *reason = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // Only what SQLite finds wrong with the file is damage; a file another program holds, or one that cannot be
    // written now, is waited for.
    auto step = [&](const QString &statement) {
        if (query.exec(statement))
            return true;
        *reason = queryError(query);
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        *damaged = code == kSqliteCorrupt || code == kSqliteNotADatabase;
        return false;
    };
    // An unreadable file fails here already ("file is not a database").
    if (!step(QStringLiteral("PRAGMA user_version")))
        return false;
    if (!query.next()) {
        *reason = QStringLiteral("no version");
        *damaged = true;
        return false;
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        *reason = QStringLiteral("written by a later version (%1)").arg(version);
        *damaged = true;
        return false;
    }
    if (!step(QStringLiteral("PRAGMA quick_check")))
        return false;
    QStringList findings;
    while (findings.size() < 3 && query.next())
        findings << query.value(0).toString().simplified();
    if (findings != QStringList{QStringLiteral("ok")}) {
        *reason = findings.isEmpty() ? QStringLiteral("the check found no answer") : findings.join(QStringLiteral("; "));
        *damaged = true;
        return false;
    }
    if (!step(QStringLiteral("PRAGMA journal_mode=WAL")))
        return false;
    if (!query.next() || query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("the write-ahead log cannot be used");
        return false;
    }
    for (const char *statement : kSchema) {
        if (!step(QLatin1String(statement)))
            return false;
    }
    // Written only when it changes: a file whose writing another program holds for a while still opens.
    return version == kSchemaVersion || step(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
}

bool TqcUnitJournal::open(QString *message)
{
    if (message)
        message->clear();
    const QString nativePath = QDir::toNativeSeparators(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString reason;
    bool damaged = false;
    if (prepare(&reason, &damaged)) {
        QMutexLocker locker(&m_lock);
        m_open = true;
        return true;
    }
    closeAllConnections();
    // Held by another program, or its folder not writable now: what it holds is printed once it opens.
    if (!damaged && QFile::exists(m_path)) {
        const QString text = QStringLiteral("The unit journal %1 cannot be opened now (%2).").arg(nativePath, reason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }

    // Damaged: kept aside for whoever wants to look, and a fresh journal started.
    const QString stamped =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = stamped;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stamped + QLatin1Char('-') + QString::number(n);
    bool moved = QFile::rename(m_path, aside);
    if (moved) {
        for (const char *suffix : {"-wal", "-shm"}) {
            if (QFile::exists(m_path + QLatin1String(suffix)))
                QFile::rename(m_path + QLatin1String(suffix), aside + QLatin1String(suffix));
        }
    }
    if (!moved && QFile::exists(m_path)) {
        const QString text = QStringLiteral("The unit journal %1 cannot be opened (%2), nor moved aside.")
                                 .arg(nativePath, reason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }
    QString freshReason;
    if (!prepare(&freshReason, &damaged)) {
        closeAllConnections();
        const QString text = QStringLiteral("The unit journal %1 cannot be created: %2").arg(nativePath, freshReason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }
    {
        QMutexLocker locker(&m_lock);
        m_open = true;
    }
    if (message) {
        *message = moved ? QStringLiteral("The unit journal %1 was damaged (%2). It was moved aside to %3 and a new "
                                          "one was started; units it held are not printed again by themselves.")
                               .arg(nativePath, reason, QDir::toNativeSeparators(aside))
                         : QString();
    }
    return true;
}

// --- units ---------------------------------------------------------------------------------------------------

QString TqcUnitJournal::unitKey(const TqxAuditData &unit)
{
    // The server id's length first: no text it holds can run into the numbers.
    return QStringLiteral("%1:%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(unit.sServerID.size())
        .arg(unit.sServerID)
        .arg(unit.nSource)
        .arg(unit.nLotID)
        .arg(unit.nUnitID)
        .arg(unit.nAuditNumber)
        .arg(unit.nOverwrite)
        .arg(unit.nAuditStat)
        .arg(unit.nAuditType);
}

TqcUnitJournal::Step TqcUnitJournal::Step::of(Kind kind, const TqcLogTable::Row *row)
{
    Step step;
    step.kind = kind;
    step.withRow = row != nullptr;
    if (row)
        step.row = *row;
    return step;
}

TqcUnitJournal::Step TqcUnitJournal::Step::record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions,
                                                   const TqcLogTable::Row *receipt)
{
    Step step = of(Record, receipt);
    step.unit = unit;
    step.sessions = sessions;
    return step;
}

TqcUnitJournal::Step TqcUnitJournal::Step::move(const TqxAuditData &unit, const QString &session, State state,
                                                 const QString &message, const QDateTime &retryAt,
                                                 const TqcLogTable::Row *row)
{
    Step step = of(Move, row);
    step.unit = unit;
    step.session = session;
    step.state = state;
    step.message = message;
    step.retryAt = retryAt;
    return step;
}

TqcUnitJournal::Step TqcUnitJournal::Step::cutOff(const TqxAuditData &unit, const QString &session, bool counted)
{
    Step step = move(unit, session, Accepted);
    step.countsCutOff = counted;
    return step;
}

TqcUnitJournal::Step TqcUnitJournal::Step::closeSession(const QString &session, const QString &message)
{
    Step step = of(CloseSession, nullptr);
    step.session = session;
    step.message = message;
    return step;
}

TqcUnitJournal::Step TqcUnitJournal::Step::queueRow(const TqcLogTable::Row &row)
{
    return of(QueueRow, &row);
}

bool TqcUnitJournal::isDurable(const Step &step)
{
    return step.kind != Step::Move || isFinal(step.state) || step.withRow;
}

bool TqcUnitJournal::recordWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    outcome->record = Recorded;
    if (step.sessions.isEmpty())
        return true;
    const TqxAuditData &unit = step.unit;
    const QString key = unitKey(unit);
    // Texts are never NULL: an empty one reads back as empty.
    auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    QSqlQuery &known = statement(db, QStringLiteral("SELECT 1 FROM units WHERE unit_key = ?"));
    if (!run(known, {key}))
        return false;
    const bool duplicate = known.next();
    known.finish();
    if (duplicate) {
        outcome->record = Duplicate;
        return true;
    }
    QSqlQuery &insert =
        statement(db, QStringLiteral("INSERT INTO units (unit_key, received_ms, server_id, target, hw_id, user, "
                                     "lot_number, lot_id, unit_id, audit_number, overwrite, audit_stat, "
                                     "audit_type, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    if (!run(insert, {key, QDateTime::currentMSecsSinceEpoch(), text(unit.sServerID), text(unit.sTarget),
                      text(unit.sHwID), text(unit.sUser), text(unit.sLotNumber), unit.nLotID, unit.nUnitID,
                      unit.nAuditNumber, unit.nOverwrite, unit.nAuditStat, unit.nAuditType, unit.nSource}))
        return false;
    const qint64 entry = insert.lastInsertId().toLongLong();
    QSqlQuery &part = statement(db, QStringLiteral("INSERT INTO unit_sessions (unit, position, session, conf, "
                                                   "state) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < step.sessions.size(); ++i) {
        if (!run(part, {entry, i, text(step.sessions.at(i).sName), confText(step.sessions.at(i)), int(Taken)}))
            return false;
    }
    outcome->changed = true;
    // One wait for the disk for the unit and its receipt.
    if (step.withRow) {
        if (!insertLogRow(db, step.row))
            return false;
        outcome->rowQueued = true;
    }
    return true;
}

bool TqcUnitJournal::moveWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    if (!step.session.isEmpty()) {
        const QString key = unitKey(step.unit);
        QSqlQuery &query = statement(
            db, QStringLiteral("UPDATE unit_sessions SET state = ?, message = ?, retry_ms = ?, "
                               "attempts = attempts + ? "
                               "WHERE unit = (SELECT id FROM units WHERE unit_key = ?) AND session = ? AND state IN %1")
                    .arg(kUnfinished));
        if (!run(query, {int(step.state), step.message.isNull() ? QStringLiteral("") : step.message,
                         step.state == Waiting ? msecsOf(step.retryAt) : QVariant(QVariant::LongLong),
                         step.countsCutOff ? 1 : 0, key, step.session}))
            return false;
        outcome->changed = query.numRowsAffected() > 0;
        // The last outcome takes the unit with it (its parts go by the foreign key), in the same commit.
        if (outcome->changed && isFinal(step.state)) {
            QSqlQuery &finished =
                statement(db, QStringLiteral("DELETE FROM units WHERE unit_key = ? AND NOT EXISTS (SELECT 1 FROM "
                                             "unit_sessions WHERE unit = units.id AND state IN %1)")
                                  .arg(kUnfinished));
            if (!run(finished, {key}))
                return false;
        }
    }
    // The row that tells of the step goes with it: neither is ever without the other.
    if (step.withRow) {
        if (!insertLogRow(db, step.row))
            return false;
        outcome->rowQueued = true;
    }
    return true;
}

bool TqcUnitJournal::closeSessionWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    QSqlQuery &update = statement(db, QStringLiteral("UPDATE unit_sessions SET state = ?, message = ?, retry_ms = NULL "
                                                     "WHERE session = ? AND state IN %1")
                                          .arg(kUnfinished));
    if (!run(update, {int(Error), step.message.isNull() ? QStringLiteral("") : step.message, step.session}))
        return false;
    outcome->ended = update.numRowsAffected();
    QSqlQuery &finished = statement(db, QStringLiteral("DELETE FROM units WHERE NOT EXISTS (SELECT 1 FROM "
                                                       "unit_sessions WHERE unit = units.id AND state IN %1)")
                                            .arg(kUnfinished));
    return run(finished, {});
}

#ifdef PELORIN_TEST_SEAMS
void TqcUnitJournal::killAfterFinalState(const QList<Step> &steps, const QList<Outcome> &outcomes)
{
    // TORMELTPX_TEST_KILL_AFTER_FINAL_STATE=N: the process dies as by SIGKILL right after the commit that gives
    // the N-th part a final state.
    static std::atomic<int> left{qEnvironmentVariableIntValue("TORMELTPX_TEST_KILL_AFTER_FINAL_STATE")};
    for (int i = 0; i < steps.size(); ++i) {
        if (steps.at(i).kind == Step::Move && isFinal(steps.at(i).state) && outcomes.at(i).changed
            && left.load() > 0 && --left == 0)
            ::raise(SIGKILL);
    }
}

#endif
bool TqcUnitJournal::apply(const QList<Step> &steps, QList<Outcome> *outcomes)
{
    QList<Outcome> done;
    done.reserve(steps.size());
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return false;
    const bool durable = m_durability == Durable && std::any_of(steps.cbegin(), steps.cend(), isDurable);
    bool rows = false;
    const bool committed = inTransaction(db, durable, [&]() {
        for (const Step &step : steps) {
            Outcome outcome;
            bool ok = false;
            switch (step.kind) {
            case Step::Record:
                ok = recordWithin(db, step, &outcome);
                break;
            case Step::Move:
                ok = moveWithin(db, step, &outcome);
                break;
            case Step::CloseSession:
                ok = closeSessionWithin(db, step, &outcome);
                break;
            case Step::QueueRow:
                ok = insertLogRow(db, step.row);
                outcome.rowQueued = ok;
                break;
            }
            if (!ok)
                return false;
            rows = rows || outcome.rowQueued;
            done << outcome;
        }
        return true;
    });
    if (!committed)
        return false;
    ++m_commits;
#ifdef PELORIN_TEST_SEAMS
    killAfterFinalState(steps, done);
#endif
    if (outcomes)
        *outcomes = done;
    if (rows)
        emit logRowQueued();
    return true;
}

TqcUnitJournal::Outcome TqcUnitJournal::applyOne(const Step &step, bool *ok)
{
    QList<Outcome> outcomes;
    *ok = apply({step}, &outcomes);
    return *ok ? outcomes.first() : Outcome();
}

TqcUnitJournal::RecordResult TqcUnitJournal::recordUnit(const TqxAuditData &unit,
                                                         const QList<TqxSessionConf> &sessions,
                                                         const TqcLogTable::Row *row, bool *rowQueued)
{
    if (rowQueued)
        *rowQueued = false;
    if (sessions.isEmpty())
        return Recorded;
    bool ok = false;
    const Outcome outcome = applyOne(Step::record(unit, sessions, row), &ok);
    if (!ok)
        return Failed;
    if (rowQueued)
        *rowQueued = outcome.rowQueued;
    return outcome.record;
}

bool TqcUnitJournal::isDuplicate(const TqxAuditData &unit) const
{
    QSqlDatabase db = connection();
    QSqlQuery &known = statement(db, QStringLiteral("SELECT 1 FROM units WHERE unit_key = ?"));
    if (!run(known, {unitKey(unit)}))
        return false;
    const bool found = known.next();
    known.finish();
    return found;
}

bool TqcUnitJournal::setState(const TqxAuditData &unit, const QString &sessionName, State state,
                              const QString &message, const QDateTime &retryAt, const TqcLogTable::Row *row)
{
    bool ok = false;
    const Outcome outcome = applyOne(Step::move(unit, sessionName, state, message, retryAt, row), &ok);
    return ok && outcome.changed;
}

int TqcUnitJournal::finishSession(const QString &sessionName, const QString &message)
{
    bool ok = false;
    const Outcome outcome = applyOne(Step::closeSession(sessionName, message), &ok);
    return ok ? outcome.ended : -1;
}

QList<TqcUnitJournal::Unit> TqcUnitJournal::pendingUnits(bool *ok) const
{
    QList<Unit> units;
    if (ok)
        *ok = false;
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT u.id, u.received_ms, u.server_id, u.target, u.hw_id, u.user, u.lot_number, "
                                   "u.lot_id, u.unit_id, u.audit_number, u.overwrite, u.audit_stat, u.audit_type, "
                                   "u.source, s.session, s.conf, s.state, s.retry_ms, s.message, s.attempts "
                                   "FROM units u JOIN unit_sessions s ON s.unit = u.id WHERE s.state IN %1 "
                                   "ORDER BY u.id, s.position")
                        .arg(kUnfinished))) {
        setError(queryError(query));
        return units;
    }
    while (query.next()) {
        const qint64 entry = query.value(0).toLongLong();
        if (units.isEmpty() || units.last().entry != entry) {
            Unit unit;
            unit.entry = entry;
            unit.received = timeOf(query.value(1));
            unit.data = TqxAuditData(query.value(2).toString(), query.value(3).toString(), query.value(4).toString(),
                                     query.value(5).toString(), query.value(6).toString(), query.value(7).toUInt(),
                                     query.value(8).toUInt(), query.value(9).toUInt(), query.value(10).toUInt(),
                                     query.value(11).toUInt(), query.value(12).toUInt(), query.value(13).toUInt());
            units << unit;
        }
        SessionPart part;
        part.conf = confOf(query.value(14).toString(), query.value(15).toString());
        part.state = State(query.value(16).toInt());
        part.retryAt = timeOf(query.value(17));
        part.message = query.value(18).toString();
        part.cutOffs = query.value(19).toInt();
        units.last().sessions << part;
    }
    if (ok)
        *ok = true;
    return units;
}

qint64 TqcUnitJournal::sizeOnDisk() const
{
    return QFileInfo(m_path).size() + QFileInfo(m_path + QStringLiteral("-wal")).size();
}

bool TqcUnitJournal::shrinkWhenEmpty()
{
    if (sizeOnDisk() < kShrinkBytes)
        return true;
    QSqlDatabase db = connection();
    QMutexLocker writing(&m_writeLock);
    QSqlQuery &holds = statement(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM units) OR EXISTS (SELECT 1 FROM outbox)"));
    if (!run(holds, {}) || !holds.next())
        return false;
    const bool empty = !holds.value(0).toBool();
    holds.finish();
    if (!empty)
        return true;
    // Rebuilt small, and its log emptied into it and cut to nothing.
    QSqlQuery shrink(db);
    if (shrink.exec(QStringLiteral("VACUUM")) && shrink.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return true;
    setError(queryError(shrink));
    return false;
}

int TqcUnitJournal::unitCount() const
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM units")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// --- log rows ------------------------------------------------------------------------------------------------

bool TqcUnitJournal::insertLogRow(const QSqlDatabase &db, const TqcLogTable::Row &row)
{
    QSqlQuery &insert = statement(db, QStringLiteral("INSERT INTO outbox (kind, time_ms, status, error_code, "
                                                     "error_message, unit_id, lot_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    return run(insert, {int(row.kind), row.time.toMSecsSinceEpoch(), text(row.status), text(row.errorCode),
                        text(row.errorMessage), row.unitId, row.lotId});
}

bool TqcUnitJournal::enqueueLogRow(const TqcLogTable::Row &row)
{
    bool ok = false;
    applyOne(Step::queueRow(row), &ok);
    return ok;
}

bool TqcUnitJournal::nextLogRow(LogRow *row, bool *ok) const
{
    const QList<LogRow> rows = nextLogRows(1, ok);
    if (rows.isEmpty())
        return false;
    *row = rows.first();
    return true;
}

QList<TqcUnitJournal::LogRow> TqcUnitJournal::nextLogRows(int limit, bool *ok) const
{
    QList<LogRow> rows;
    if (ok)
        *ok = false;
    QSqlQuery &query = statement(connection(), QStringLiteral("SELECT id, kind, time_ms, status, error_code, "
                                                              "error_message, unit_id, lot_id, remote_id FROM outbox "
                                                              "ORDER BY id LIMIT ?"));
    if (!run(query, {qMax(1, limit)}))
        return rows;
    if (ok)
        *ok = true;
    while (query.next()) {
        LogRow row;
        row.id = query.value(0).toLongLong();
        row.row.kind = query.value(1).toInt() == TqcLogTable::Row::Print ? TqcLogTable::Row::Print
                                                                         : TqcLogTable::Row::Receipt;
        row.row.time = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong());
        row.row.status = query.value(3).toString();
        row.row.errorCode = query.value(4).toString();
        row.row.errorMessage = query.value(5).toString();
        row.row.unitId = query.value(6).toUInt();
        row.row.lotId = query.value(7).toUInt();
        row.remoteId = query.value(8).isNull() ? -1 : query.value(8).toLongLong();
        rows << row;
    }
    query.finish();
    return rows;
}

bool TqcUnitJournal::markLogRowSent(qint64 id, qint64 remoteId)
{
    QSqlQuery &update = statement(connection(), QStringLiteral("UPDATE outbox SET remote_id = ? WHERE id = ?"));
    QMutexLocker writing(&m_writeLock);
    return run(update, {remoteId, id}) && update.numRowsAffected() == 1;
}

bool TqcUnitJournal::markLogRowsSent(const QList<qint64> &ids, qint64 remoteId)
{
    const QSqlDatabase db = connection();
    return inTransaction(db, true, [&] {
        QSqlQuery &update = statement(db, QStringLiteral("UPDATE outbox SET remote_id = ? WHERE id = ?"));
        for (qint64 id : ids) {
            if (!run(update, {remoteId, id}) || update.numRowsAffected() != 1)
                return false;
        }
        return true;
    });
}

bool TqcUnitJournal::removeLogRow(qint64 id)
{
    QSqlQuery &remove = statement(connection(), QStringLiteral("DELETE FROM outbox WHERE id = ?"));
    QMutexLocker writing(&m_writeLock);
    return run(remove, {id});
}

bool TqcUnitJournal::removeLogRows(const QList<qint64> &ids)
{
    const QSqlDatabase db = connection();
    return inTransaction(db, true, [&] {
        QSqlQuery &remove = statement(db, QStringLiteral("DELETE FROM outbox WHERE id = ?"));
        for (qint64 id : ids) {
            if (!run(remove, {id}))
                return false;
        }
        return true;
    });
}

int TqcUnitJournal::logRowCount() const
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) || !query.next())
        return -1;
    return query.value(0).toInt();
}
