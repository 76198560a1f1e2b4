#ifndef PELORIN_AGENT_CORE_TQCSESSIONFILTER_H
#define PELORIN_AGENT_CORE_TQCSESSIONFILTER_H

#include "agent/core/tqxsessionconf.h"

#include <QHash>
#include <QString>

#include <functional>

class QObject;
class QSqlQuery;
class TqxAuditData;

// Decides whether a released unit is for one session: target, origin and Kavrith plugin, audit pass, user,
// lot, removed disks and the operator's SQL condition, in that order; an accepted unit carries its lot's
// number. A rejected unit leaves no trace. The tests without the database (precheck) are for the GUI thread;
// those that ask it (databaseCheck) run on a connection of their own off it (TqcDatabaseLane::filters, one
// stream per session). A query whose database did not answer decides nothing (Unanswered): the unit is filtered
// again later. A query that fails on a connection that answers, also one the server ended for running past the
// lane's statement limit (even where it said nothing of it), is that test's failure: the removed-disks test
// rejects, the lot number stays as it is, the condition passes.
class TqcSessionFilter
{
public:
    // The first test that failed, or Accepted.
    enum Verdict {
        Accepted,
        OtherTarget,
        OtherOrigin,
        OtherPlugin,
        OtherAudit,
        OtherUser,
        OtherLot,
        NoRemovedDisks,
        ConditionNotMet,
        Unanswered      // a query could not reach the database: not decided
    };

    explicit TqcSessionFilter(const TqxSessionConf &conf, const QString &connectionName = QStringLiteral("TPX"));

    // The session's user filter (empty for "All") and lot filter (0 for all lots).
    QString userFilter() const { return m_userFilter; }
    quint32 lotFilter() const { return m_lotFilter; }

    // Runs the tests on the unit; sets its lot number from the database on the way.
    Verdict check(TqxAuditData &unit, bool doubleAuditing) const;
    bool accept(TqxAuditData &unit, bool doubleAuditing) const { return check(unit, doubleAuditing) == Accepted; }
    // The tests that need no database (target, origin and plugin, audit, user, lot), and the others (removed
    // disks, lot number, condition) in that order.
    Verdict precheck(const TqxAuditData &unit, bool doubleAuditing) const;
    Verdict databaseCheck(TqxAuditData &unit) const;

    // databaseCheck (only the lot number when `filtersFirst` is false) for the session `conf` on the filters'
    // lane (TqcDatabaseLane::filters, in the session's stream), until the database answers; then `decided` gets
    // the unit, with its lot number, and the verdict on the caller's (GUI) thread, in the order of the calls for
    // one session, while `receiver` lives.
    static void decideOffThread(QObject *receiver, const TqxSessionConf &conf, const TqxAuditData &unit,
                                bool filtersFirst, std::function<void(const TqxAuditData &, bool)> decided);

    // A Kavrith unit's user field "user$__$plugin": exactly two pieces split it, anything else leaves the
    // user whole and the plugin empty.
    static void splitKavrithUser(const QString &field, QString *user, QString *plugin);

    // The statement that tests the operator's condition for the unit (empty condition: none).
    static QString conditionStatement(const QString &condition, quint32 unitId, quint32 auditNumber);

    // The lot's number, when the database has the lot (check does it on the way); false when the database did
    // not answer. The number of the unit looked up last on this thread is not asked for again, so that the
    // sessions after the first one take it from there.
    bool fillLotNumber(TqxAuditData &unit) const;

    // How a filter's statement on the connection ended: Ran (its rows on query), Failed (refused, or ended by
    // the server for running past the session's statement limit), or Unanswered (the database did not answer).
    enum class StatementEnd { Ran, Failed, Unanswered };
    static StatementEnd runStatement(QSqlQuery &query, const QString &statement, const QString &connectionName);
    // Whether the server ended a statement for its time: by its error (MariaDB's 1969, MySQL's 3024), or, for one
    // that gave no error but took at least the session's limit, by the session's count of statements it ended
    // so: MySQL's SLEEP() ends early and returns 1 without an error, MariaDB's DO ends without one. `session`
    // holds the session's values by name, as SHOW SESSION VARIABLES and SHOW SESSION STATUS give them.
    static bool endedForTime(const QString &nativeError, qint64 elapsedMs, const QHash<QString, QString> &session);

private:
    enum class Answer { Yes, No, Unanswered };
    Answer hasRemovedDisks(quint32 unitId) const;
    Answer meetsCondition(const TqxAuditData &unit) const;

    TqxSessionConf m_conf;
    QString m_connectionName;
    QString m_userFilter;
    quint32 m_lotFilter = 0;
};

#endif
