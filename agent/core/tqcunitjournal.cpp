/*
 * Every change to units, their session parts and queued log rows is built as a Step and run by
 * apply(), which opens one transaction and picks a helper by the step's kind. The first helper
 * that fails ends the batch. The helpers work on two tables, units and unit_sessions
 * (unit_sessions.unit holds units.id), and pass a step's log row to the outbox on the same
 * connection. Each step yields an Outcome, which the single-step methods reduce to a result code,
 * a bool or a count. Reading back goes past the steps: pendingUnits joins both tables and groups
 * the rows by unit.
 */
#include "agent/core/tqcunitjournal.h"

#include "agent/core/tqcunitway.h"
#include "agent/core/tqxsessionstore.h"

#include <QAtomicPointer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <atomic>

#include <signal.h>

namespace {

// Not owned: install() only swaps the pointer. Its release store pairs with the acquire loads, so
// a thread that gets the journal here also sees what was done to it before it was installed.
QAtomicPointer<TqcUnitJournal> g_installed;

// The states that still owe something, as SQL.
const QString kUnfinished = QStringLiteral("(0, 2, 3, 4)");

// The text of the conf column, read back by confOf. A key that occurs twice in the list keeps its
// last value, since insert replaces.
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
    // Text that does not parse gives an empty object, so fromKeyValues then gets an empty map and
    // no error is raised.
    TqxSessionConf conf = TqxSessionStore::fromKeyValues(QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap());
    // Set last, so the session column decides the name whatever the saved keys gave.
    conf.sName = name;
    return conf;
}

// An invalid time becomes a typed null, stored as SQL NULL, and timeOf makes it an invalid time
// again. A plain 0 would come back as a valid moment in 1970.
QVariant msecsOf(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant(QVariant::LongLong);
}

QDateTime timeOf(const QVariant &msecs)
{
    return msecs.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs.toLongLong());
}

} // namespace

bool TqcUnitJournal::isFinal(State state)
{
    // The counterpart of kUnfinished: 1, 5 and 6 are final here, 0, 2, 3 and 4 are listed there. A
    // new state must go into exactly one of them. If a final state were in the SQL list as well,
    // its unit would never be deleted and its part would be handed out again by pendingUnits.
    return state == Declined || state == Ok || state == Error;
}

// m_outbox is built on m_file, so m_file must stay declared before it in the class: members are
// constructed in that order, whatever the order here.
TqcUnitJournal::TqcUnitJournal(const QString &path, Durability durability, QObject *parent)
    : QObject(parent), m_durability(durability), m_file(path, durability == Durable, this), m_outbox(m_file)
{
}

TqcUnitJournal::~TqcUnitJournal()
{
    // Only its own installation is undone; a journal installed in its place since then stays. This
    // comes before the connections close, so that instance() no longer hands out a journal that is
    // shutting down.
    if (g_installed.loadAcquire() == this)
        install(nullptr);
    m_file.closeAllConnections();
}

QString TqcUnitJournal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/unitjournal.db");
}

void TqcUnitJournal::install(TqcUnitJournal *journal)
{
    // Two stores, not one atomic switch: for a moment instance() already gives the new value while
    // TqcUnitWay has not been told of it.
    g_installed.storeRelease(journal);
    TqcUnitWay::install(journal);
}

TqcUnitJournal *TqcUnitJournal::instance()
{
    return g_installed.loadAcquire();
}

bool TqcUnitJournal::open(QString *message)
{
    return m_file.open(message);
}

bool TqcUnitJournal::isOpen() const
{
    return m_file.isOpen();
}

QString TqcUnitJournal::lastError() const
{
    return m_file.lastError();
}

void TqcUnitJournal::closeThreadConnection()
{
    m_file.closeThreadConnection();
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

// Copies the row, so the caller's pointer need not outlive this call. A null pointer leaves
// withRow false, and rowWithin goes by that flag, not by what row holds.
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
    // A plain move to Accepted, without message or retry time, so moveWithin empties both columns.
    // Not being final and having no row, it does not make its commit wait for the disk.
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
    // A move to Printing alone gives false; the same move with a row, or a move to Ok, gives true.
    // Steps of the other kinds count as durable even when they end up changing nothing, because
    // this is decided before they run.
    return step.kind != Step::Move || isFinal(step.state) || step.withRow;
}

bool TqcUnitJournal::recordWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    // Set before the check below, so a step without sessions reports Recorded with changed false.
    // Its row is not queued either, as the return comes before rowWithin.
    outcome->record = Recorded;
    if (step.sessions.isEmpty())
        return true;
    const TqxAuditData &unit = step.unit;
    const QString key = unitKey(unit);
    // Texts are never NULL: an empty one reads back as empty.
    auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    QSqlQuery &known = m_file.statement(db, QStringLiteral("SELECT 1 FROM units WHERE unit_key = ?"));
    if (!m_file.run(known, {key}))
        return false;
    const bool duplicate = known.next();
    // Ends the read after its one row, so the statement is not left active while the inserts and
    // the commit follow.
    known.finish();
    // A duplicate is a success, not a failure: the other steps of the batch go on. The return
    // skips rowWithin, so no second receipt row is queued for the same unit.
    if (duplicate) {
        outcome->record = Duplicate;
        return true;
    }
    QSqlQuery &insert =
        m_file.statement(db, QStringLiteral("INSERT INTO units (unit_key, received_ms, server_id, target, hw_id, user, "
                                            "lot_number, lot_id, unit_id, audit_number, overwrite, audit_stat, "
                                            "audit_type, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values are bound by position and must follow the column list above, where source comes last.
    // received_ms is the clock at this write. The fields are stored beside the key because
    // pendingUnits rebuilds the unit from them.
    if (!m_file.run(insert, {key, QDateTime::currentMSecsSinceEpoch(), text(unit.sServerID), text(unit.sTarget),
                             text(unit.sHwID), text(unit.sUser), text(unit.sLotNumber), unit.nLotID, unit.nUnitID,
                             unit.nAuditNumber, unit.nOverwrite, unit.nAuditStat, unit.nAuditType, unit.nSource}))
        return false;
    // The new units.id, taken before another insert can replace it. It links the parts to their
    // unit and later becomes Unit::entry.
    const qint64 entry = insert.lastInsertId().toLongLong();
    QSqlQuery &part = m_file.statement(db, QStringLiteral("INSERT INTO unit_sessions (unit, position, session, conf, "
                                                          "state) VALUES (?, ?, ?, ?, ?)"));
    // The list index becomes position, by which pendingUnits sorts: three sessions give parts 0, 1
    // and 2. Each part has its own copy of the configuration, so later changes to the session do
    // not reach it.
    for (int i = 0; i < step.sessions.size(); ++i) {
        if (!m_file.run(part, {entry, i, text(step.sessions.at(i).sName), confText(step.sessions.at(i)), int(Taken)}))
            return false;
    }
    outcome->changed = true;
    // One wait for the disk for the unit and its receipt.
    return rowWithin(db, step, outcome);
}

bool TqcUnitJournal::moveWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    if (!step.session.isEmpty()) {
        const QString key = unitKey(step.unit);
        // The condition on state is what keeps a final state from changing. It does not check the
        // order of the moves: any unfinished state may go to any other. For a key no longer in the
        // journal the inner SELECT gives NULL, which matches no part.
        QSqlQuery &query = m_file.statement(
            db, QStringLiteral("UPDATE unit_sessions SET state = ?, message = ?, retry_ms = ?, "
                               "attempts = attempts + ? "
                               "WHERE unit = (SELECT id FROM units WHERE unit_key = ?) AND session = ? AND state IN %1")
                    .arg(kUnfinished));
        // Each move overwrites message and retry_ms. A part going from Waiting to Printing thus
        // loses its retry time, and its message too unless the step brings one. attempts grows
        // only by steps that count a cut-off.
        if (!m_file.run(query, {int(step.state), step.message.isNull() ? QStringLiteral("") : step.message,
                                step.state == Waiting ? msecsOf(step.retryAt) : QVariant(QVariant::LongLong),
                                step.countsCutOff ? 1 : 0, key, step.session}))
            return false;
        // No matching part is not an error: changed stays false, and the step's row is still
        // queued below.
        outcome->changed = query.numRowsAffected() > 0;
        // The last outcome takes the unit with it (its parts go by the foreign key), in the same commit.
        if (outcome->changed && isFinal(step.state)) {
            // Runs after the update, so it sees the new state. With parts A and B, A going to Ok
            // leaves the unit while B is Printing; when B then goes to Error no unfinished part is
            // left and the unit is deleted.
            QSqlQuery &finished =
                m_file.statement(db, QStringLiteral("DELETE FROM units WHERE unit_key = ? AND NOT EXISTS (SELECT 1 "
                                                    "FROM unit_sessions WHERE unit = units.id AND state IN %1)")
                                         .arg(kUnfinished));
            if (!m_file.run(finished, {key}))
                return false;
        }
    }
    // The row that tells of the step goes with it: neither is ever without the other.
    return rowWithin(db, step, outcome);
}

bool TqcUnitJournal::rowWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    if (!step.withRow)
        return true;
    // A failed insert fails the step and with it the batch, so a part never moves while its row is
    // lost.
    outcome->rowQueued = m_outbox.insert(db, step.row);
    return outcome->rowQueued;
}

bool TqcUnitJournal::closeSessionWithin(const QSqlDatabase &db, const Step &step, Outcome *outcome)
{
    QSqlQuery &update =
        m_file.statement(db, QStringLiteral("UPDATE unit_sessions SET state = ?, message = ?, retry_ms = NULL "
                                            "WHERE session = ? AND state IN %1")
                                 .arg(kUnfinished));
    if (!m_file.run(update, {int(Error), step.message.isNull() ? QStringLiteral("") : step.message, step.session}))
        return false;
    // Parts in all units are counted together; 0 means the session had nothing unfinished, which
    // is still a success.
    outcome->ended = update.numRowsAffected();
    // The update does not tell which units it touched, so this looks at all of them. A unit with
    // an unfinished part of another session stays.
    QSqlQuery &finished = m_file.statement(db, QStringLiteral("DELETE FROM units WHERE NOT EXISTS (SELECT 1 FROM "
                                                              "unit_sessions WHERE unit = units.id AND state IN %1)")
                                                   .arg(kUnfinished));
    return m_file.run(finished, {});
}

#ifdef PELORIN_TEST_SEAMS
void TqcUnitJournal::killAfterFinalState(const QList<Step> &steps, const QList<Outcome> &outcomes)
{
    // TORMELTPX_TEST_KILL_AFTER_FINAL_STATE=N: the process dies as by SIGKILL right after the commit that gives
    // the N-th part a final state.
    static std::atomic<int> left{qEnvironmentVariableIntValue("TORMELTPX_TEST_KILL_AFTER_FINAL_STATE")};
    // The count runs over all calls in the process. The order of the conditions matters: left is
    // lowered only for a part that really became final. With N=2 the first such part takes it to
    // 1, the second to 0 and the process ends. Unset, it is 0 and nothing happens.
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
    QSqlDatabase db = m_file.connection();
    if (!db.isOpen())
        return false;
    // One durable step is enough for the whole batch: two moves to Printing do not wait for the
    // disk, a move to Printing with one to Ok does. A journal opened as Normal never asks for it.
    const bool durable = m_durability == Durable && std::any_of(steps.cbegin(), steps.cend(), isDurable);
    bool rows = false;
    // Steps run in list order on one connection, so a later step sees what earlier ones wrote: a
    // unit recorded first can be moved by the next step.
    const bool committed = m_file.inTransaction(db, durable, [&]() {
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
                ok = rowWithin(db, step, &outcome);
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
    // Handed over only after the commit. On failure the caller's list is left as it was, since
    // done may then describe steps that did not last.
    if (outcomes)
        *outcomes = done;
    // Emitted after the commit, so that a receiver on another connection finds the rows. One
    // signal stands for the whole batch, however many rows it queued; a receiver must read until
    // nothing is left.
    if (rows)
        emit logRowQueued();
    return true;
}

// ok must not be null. On success there is exactly one outcome; on failure the default one is
// returned, whose record is Failed.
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
    // Set first, so the early returns below leave a defined value.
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

// A failed read gives false as well. The answer holds only for the moment it is given;
// recordWithin asks again inside its own transaction, and that check decides.
bool TqcUnitJournal::isDuplicate(const TqxAuditData &unit) const
{
    QSqlDatabase db = m_file.connection();
    QSqlQuery &known = m_file.statement(db, QStringLiteral("SELECT 1 FROM units WHERE unit_key = ?"));
    if (!m_file.run(known, {unitKey(unit)}))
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
    // Stays false until the last row is read, so an empty list with ok true means that nothing is
    // owed.
    if (ok)
        *ok = false;
    QSqlDatabase db = m_file.connection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The join leaves out finished parts, and so units without an unfinished one. Sorting by u.id
    // first keeps the rows of a unit together, which the grouping below relies on.
    if (!query.exec(QStringLiteral("SELECT u.id, u.received_ms, u.server_id, u.target, u.hw_id, u.user, u.lot_number, "
                                   "u.lot_id, u.unit_id, u.audit_number, u.overwrite, u.audit_stat, u.audit_type, "
                                   "u.source, s.session, s.conf, s.state, s.retry_ms, s.message, s.attempts "
                                   "FROM units u JOIN unit_sessions s ON s.unit = u.id WHERE s.state IN %1 "
                                   "ORDER BY u.id, s.position")
                        .arg(kUnfinished))) {
        // This query does not go through m_file.run, so its error is noted here for lastError().
        m_file.setError(TqcUnitJournalFile::queryError(query));
        return units;
    }
    while (query.next()) {
        const qint64 entry = query.value(0).toLongLong();
        // A new unit starts when the id changes: rows with ids 7, 7, 9 give two units, the first
        // with two sessions.
        if (units.isEmpty() || units.last().entry != entry) {
            Unit unit;
            unit.entry = entry;
            unit.received = timeOf(query.value(1));
            // Columns 2 to 13 in the order of the SELECT, which must match the constructor's
            // parameters; a column added in between shifts all the indexes after it.
            unit.data = TqxAuditData(query.value(2).toString(), query.value(3).toString(), query.value(4).toString(),
                                     query.value(5).toString(), query.value(6).toString(), query.value(7).toUInt(),
                                     query.value(8).toUInt(), query.value(9).toUInt(), query.value(10).toUInt(),
                                     query.value(11).toUInt(), query.value(12).toUInt(), query.value(13).toUInt());
            units << unit;
        }
        SessionPart part;
        part.conf = confOf(query.value(14).toString(), query.value(15).toString());
        // The WHERE clause lets only 0, 2, 3 and 4 through, so the cast gives a named state.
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
    return m_file.sizeOnDisk();
}

bool TqcUnitJournal::shrinkWhenEmpty()
{
    return m_file.shrinkWhenEmpty();
}

int TqcUnitJournal::unitCount() const
{
    QSqlQuery query(m_file.connection());
    // Gives -1 when the count cannot be read, so that a failure is not taken for an empty journal.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM units")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// --- log rows ------------------------------------------------------------------------------------------------

bool TqcUnitJournal::enqueueLogRow(const TqcLogTable::Row &row)
{
    bool ok = false;
    // Goes through apply() like the other steps, which makes the commit durable in a Durable
    // journal and emits logRowQueued.
    applyOne(Step::queueRow(row), &ok);
    return ok;
}

bool TqcUnitJournal::nextLogRow(LogRow *row, bool *ok) const
{
    // With an empty list the caller's row is left untouched.
    const QList<LogRow> rows = nextLogRows(1, ok);
    if (rows.isEmpty())
        return false;
    *row = rows.first();
    return true;
}

QList<TqcUnitJournal::LogRow> TqcUnitJournal::nextLogRows(int limit, bool *ok) const
{
    return m_outbox.next(limit, ok);
}

bool TqcUnitJournal::markLogRowSent(qint64 id, qint64 remoteId)
{
    // Marks and removals go straight to the outbox, not through apply(), so they emit no
    // logRowQueued.
    return m_outbox.markSent(id, remoteId);
}

bool TqcUnitJournal::markLogRowsSent(const QList<qint64> &ids, qint64 remoteId)
{
    return m_outbox.markSent(ids, remoteId);
}

bool TqcUnitJournal::removeLogRow(qint64 id)
{
    return m_outbox.remove(id);
}

bool TqcUnitJournal::removeLogRows(const QList<qint64> &ids)
{
    return m_outbox.remove(ids);
}

int TqcUnitJournal::logRowCount() const
{
    return m_outbox.count();
}
