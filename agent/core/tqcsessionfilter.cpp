#include "agent/core/tqcsessionfilter.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqxauditdata.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <chrono>

namespace {

const QString kKavrithSeparator = QStringLiteral("$__$");

// The agent's statement limits are whole seconds: a statement that took less was not ended for its time.
constexpr qint64 kShortestLimitMs = 1000;

// The session's statement limit in milliseconds, 0 for none: MariaDB's in seconds, MySQL's in milliseconds.
qint64 statementLimitMs(const QHash<QString, QString> &session)
{
    bool ok = false;
    const double seconds = session.value(QStringLiteral("max_statement_time")).toDouble(&ok);
    if (ok && seconds > 0)
        return qint64(seconds * 1000 + 0.5);
    const qint64 ms = session.value(QStringLiteral("max_execution_time")).toLongLong(&ok);
    return ok && ms > 0 ? ms : 0;
}

} // namespace

TqcSessionFilter::TqcSessionFilter(const TqxSessionConf &conf, const QString &connectionName)
    : m_conf(conf), m_connectionName(connectionName)
{
    if (m_conf.sUser != QLatin1String("All"))
        m_userFilter = m_conf.sUser;
    m_lotFilter = m_conf.nLotID;
}

void TqcSessionFilter::splitKavrithUser(const QString &field, QString *user, QString *plugin)
{
    *user = field;
    plugin->clear();
    if (!field.contains(kKavrithSeparator))
        return;
    const QStringList pieces = field.split(kKavrithSeparator, Qt::KeepEmptyParts);
    if (pieces.size() == 2) {
        *user = pieces.at(0);
        *plugin = pieces.at(1);
    }
}

QString TqcSessionFilter::conditionStatement(const QString &condition, quint32 unitId, quint32 auditNumber)
{
    if (condition.isEmpty())
        return QString();
    if (condition.contains(QLatin1String("Units_Devices"))) {
        // A unit without an audit number looks for cycle 4294967295, which no device row has.
        return QStringLiteral("SELECT COUNT(*) FROM Units INNER JOIN Units_Devices ON Units_Devices.UnitID = "
                              "Units.UnitID  WHERE Units.UnitID = %1 AND (%2) AND Units_Devices.Refurbished = %3 ")
            .arg(QString::number(unitId), condition, QString::number(quint32(auditNumber - 1u)));
    }
    // Filled in one pass: a condition such as "Model LIKE '%1'" stays as the operator typed it.
    return QStringLiteral("SELECT COUNT(*) FROM Units  WHERE Units.UnitID = %1 AND (%2) ")
        .arg(QString::number(unitId), condition);
}

TqcSessionFilter::Verdict TqcSessionFilter::check(TqxAuditData &unit, bool doubleAuditing) const
{
    const Verdict verdict = precheck(unit, doubleAuditing);
    return verdict == Accepted ? databaseCheck(unit) : verdict;
}

TqcSessionFilter::Verdict TqcSessionFilter::precheck(const TqxAuditData &unit, bool doubleAuditing) const
{
    // 1. A unit sent to one session by name reaches only that session.
    if (unit.sTarget.contains(QLatin1String("Session")) && unit.sTarget != m_conf.sName)
        return OtherTarget;

    // 2. Kavrith units only in Kavrith sessions, and the other way round.
    QString user = unit.sUser;
    if (unit.nSource == TqxAuditData::FromKavrithPacket) {
        if (!m_conf.bTDXSession)
            return OtherOrigin;
        QString plugin;
        splitKavrithUser(unit.sUser, &user, &plugin);
        if (!m_conf.sTDXPluginName.trimmed().isEmpty() && plugin != m_conf.sTDXPluginName)
            return OtherPlugin;
    } else if (m_conf.bTDXSession) {
        return OtherOrigin;
    }

    // 3. The audit pass counts only with double auditing.
    if (doubleAuditing
        && ((unit.nAuditNumber == 1 && m_conf.nAudit == 2) || (unit.nAuditNumber == 2 && m_conf.nAudit == 1)))
        return OtherAudit;

    // 4. and 5.
    if (m_conf.sUser != QLatin1String("All") && user != m_userFilter)
        return OtherUser;
    if (m_lotFilter != 0 && unit.nLotID != m_lotFilter)
        return OtherLot;
    return Accepted;
}

TqcSessionFilter::Verdict TqcSessionFilter::databaseCheck(TqxAuditData &unit) const
{
    // 6. Labels for removed disks need an erased storage drive with a stored record.
    if (m_conf.bPrintForRemoved) {
        const Answer removed = hasRemovedDisks(unit.nUnitID);
        if (removed != Answer::Yes)
            return removed == Answer::No ? NoRemovedDisks : Unanswered;
    }

    // 7.
    if (!fillLotNumber(unit))
        return Unanswered;

    // 8.
    if (!m_conf.sSQLQuery.isEmpty()) {
        const Answer met = meetsCondition(unit);
        if (met != Answer::Yes)
            return met == Answer::No ? ConditionNotMet : Unanswered;
    }
    return Accepted;
}

void TqcSessionFilter::decideOffThread(QObject *receiver, const TqxSessionConf &conf, const TqxAuditData &unit,
                                       bool filtersFirst, std::function<void(const TqxAuditData &, bool)> decided)
{
    // Each session in a stream of its own: one session's slow condition never holds another's units.
    TqcDatabaseLane::filters()->post(
        conf.sName, receiver, [conf, unit, filtersFirst, decided](const QString &connection) -> TqcDatabaseLane::Answer {
            const TqcSessionFilter filter(conf, connection);
            TqxAuditData checked = unit;
            bool accepted = true;
            if (filtersFirst) {
                const Verdict verdict = filter.databaseCheck(checked);
                if (verdict == Unanswered)
                    return std::nullopt;
                accepted = verdict == Accepted;
            } else if (!filter.fillLotNumber(checked)) {
                return std::nullopt;
            }
            return std::function<void()>([decided, checked, accepted] { decided(checked, accepted); });
        });
}

bool TqcSessionFilter::endedForTime(const QString &nativeError, qint64 elapsedMs,
                                    const QHash<QString, QString> &session)
{
    const QString code = nativeError.trimmed();
    if (code == QLatin1String("1969") || code == QLatin1String("3024"))
        return true;
    const qint64 limitMs = statementLimitMs(session);
    if (!code.isEmpty() || limitMs == 0 || elapsedMs < limitMs)
        return false;
    // It took the whole limit without an error: ended, unless the server says it ended none of the session's.
    for (const QString &name :
         {QStringLiteral("Max_statement_time_exceeded"), QStringLiteral("Max_execution_time_exceeded")}) {
        const auto count = session.constFind(name);
        if (count != session.constEnd())
            return count->toLongLong() > 0;
    }
    return true;
}

TqcSessionFilter::StatementEnd TqcSessionFilter::runStatement(QSqlQuery &query, const QString &statement,
                                                              const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QElapsedTimer clock;
    clock.start();
    if (!query.exec(statement)) {
        const QSqlError error = query.lastError();
        const bool failed =
            endedForTime(error.nativeErrorCode(), clock.elapsed(), {}) || !TqcLogTable::isPassingFailure(error, db);
        return failed ? StatementEnd::Failed : StatementEnd::Unanswered;
    }
    const qint64 elapsedMs = clock.elapsed();
    if (elapsedMs < kShortestLimitMs)
        return StatementEnd::Ran;
    // Long enough to have been ended by the limit: the session's values tell.
    QHash<QString, QString> session;
    QSqlQuery ask(db);
    for (const QString &show :
         {QStringLiteral("SHOW SESSION VARIABLES WHERE Variable_name IN ('max_statement_time', 'max_execution_time')"),
          QStringLiteral("SHOW SESSION STATUS WHERE Variable_name IN "
                         "('Max_statement_time_exceeded', 'Max_execution_time_exceeded')")}) {
        if (!ask.exec(show))
            return TqcLogTable::isPassingFailure(ask.lastError(), db) ? StatementEnd::Unanswered : StatementEnd::Ran;
        while (ask.next())
            session.insert(ask.value(0).toString(), ask.value(1).toString());
    }
    return endedForTime(QString(), elapsedMs, session) ? StatementEnd::Failed : StatementEnd::Ran;
}

TqcSessionFilter::Answer TqcSessionFilter::hasRemovedDisks(quint32 unitId) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    const StatementEnd end = runStatement(query,
                                          QStringLiteral("SELECT Count(*) FROM Units_Devices WHERE UnitID = %1 AND "
                                                         "Category = 'STORAGE' AND Erased = 4 AND Length(Data) > 0 ")
                                              .arg(unitId),
                                          m_connectionName);
    if (end != StatementEnd::Ran)
        return end == StatementEnd::Unanswered ? Answer::Unanswered : Answer::No;
    bool found = false;
    qlonglong count = 0;
    while (query.next()) {
        found = true;
        count = query.value(0).toLongLong();
    }
    return found && count > 0 ? Answer::Yes : Answer::No;
}

bool TqcSessionFilter::fillLotNumber(TqxAuditData &unit) const
{
    // Every session that takes a unit, and every unit of a lot that comes in the same moment, asks for the same
    // number: one look-up answers them all. A lot renumbered meanwhile shows its new number a moment later, as
    // if its units had been announced before the change.
    struct Known
    {
        std::chrono::steady_clock::time_point at;
        bool found = false;
        QString number;
    };
    constexpr auto kSameMoment = std::chrono::seconds(1);
    static QMutex lock;
    static QHash<QString, Known> known;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QString key = QStringLiteral("%1:%2/%3/%4")
                            .arg(db.hostName(), QString::number(db.port()), db.databaseName(),
                                 QString::number(unit.nLotID));
    const auto now = std::chrono::steady_clock::now();
    {
        QMutexLocker locker(&lock);
        const auto it = known.constFind(key);
        if (it != known.constEnd() && now - it->at < kSameMoment) {
            if (it->found)
                unit.sLotNumber = it->number;
            return true;
        }
    }
    QSqlQuery query(db);
    const StatementEnd end = runStatement(
        query, QStringLiteral("SELECT Number FROM Lots WHERE LotID = %1 ").arg(unit.nLotID), m_connectionName);
    if (end != StatementEnd::Ran)
        return end == StatementEnd::Failed;
    Known answer{now, query.next(), QString()};
    if (answer.found) {
        answer.number = query.value(0).toString();
        unit.sLotNumber = answer.number;
    }
    QMutexLocker locker(&lock);
    // Only the lots of the last moment are worth keeping.
    for (auto it = known.begin(); it != known.end();) {
        if (now - it->at >= kSameMoment)
            it = known.erase(it);
        else
            ++it;
    }
    known.insert(key, answer);
    return true;
}

TqcSessionFilter::Answer TqcSessionFilter::meetsCondition(const TqxAuditData &unit) const
{
    const QString statement = conditionStatement(m_conf.sSQLQuery, unit.nUnitID, unit.nAuditNumber);
    // The operator's condition is a filter: a text that would add a statement of its own, or change data,
    // is not run, like a condition that fails to run.
    if (!PXReportSQLDataSource::isReadOnlyStatement(statement))
        return Answer::Yes;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    const StatementEnd end = runStatement(query, statement, m_connectionName);
    if (end != StatementEnd::Ran)
        return end == StatementEnd::Unanswered ? Answer::Unanswered : Answer::Yes;
    while (query.next()) {
        if (query.value(0).toLongLong() == 0)
            return Answer::No;
    }
    return Answer::Yes;
}
