#ifndef PELORIN_AGENT_TQCSESSIONFILTER_H
#define PELORIN_AGENT_TQCSESSIONFILTER_H

#include "agent/tqxsessionconf.h"

#include <QString>

class TqxAuditData;

// Decides whether a released unit is for one session: target, origin and Kavrith plugin, audit pass, user,
// lot, removed disks and the operator's SQL condition, in that order; an accepted unit carries its lot's
// number. Queries run on the agent's connection (GUI thread). A rejected unit leaves no trace.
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
        ConditionNotMet
    };

    explicit TqcSessionFilter(const TqxSessionConf &conf, const QString &connectionName = QStringLiteral("TPX"));

    // The session's user filter (empty for "All") and lot filter (0 for all lots).
    QString userFilter() const { return m_userFilter; }
    quint32 lotFilter() const { return m_lotFilter; }

    // Runs the tests on the unit; sets its lot number from the database on the way.
    Verdict check(TqxAuditData &unit, bool doubleAuditing) const;
    bool accept(TqxAuditData &unit, bool doubleAuditing) const { return check(unit, doubleAuditing) == Accepted; }

    // A Kavrith unit's user field "user$__$plugin": exactly two pieces split it, anything else leaves the
    // user whole and the plugin empty.
    static void splitKavrithUser(const QString &field, QString *user, QString *plugin);

    // The statement that tests the operator's condition for the unit (empty condition: none).
    static QString conditionStatement(const QString &condition, quint32 unitId, quint32 auditNumber);

    // The lot's number, when the database has the lot (check does it on the way).
    void fillLotNumber(TqxAuditData &unit) const;

private:
    bool hasRemovedDisks(quint32 unitId) const;
    bool meetsCondition(const TqxAuditData &unit) const;

    TqxSessionConf m_conf;
    QString m_connectionName;
    QString m_userFilter;
    quint32 m_lotFilter = 0;
};

#endif
