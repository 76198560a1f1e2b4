/*
 * Fills units field by field, recognises test announcements and registers the unit type with Qt
 * for queued signals.
 */
#include "agent/core/tqxauditdata.h"

TqxAuditData::TqxAuditData(const QString &serverId, const QString &target, const QString &hwId,
                           const QString &user, const QString &lotNumber, quint32 lotId, quint32 unitId,
                           quint32 auditNumber, quint32 overwrite, quint32 auditStat, quint32 auditType,
                           quint32 source)
    : sServerID(serverId), sTarget(target), sHwID(hwId), sUser(user), sLotNumber(lotNumber), nLotID(lotId),
      nUnitID(unitId), nAuditNumber(auditNumber), nOverwrite(overwrite), nAuditStat(auditStat),
      nAuditType(auditType), nSource(source)
{
}

bool TqxAuditData::isTestUnit() const
{
    // Case-sensitive, and all four conditions must hold: "test" with a nonzero lot is an ordinary
    // unit.
    return sUser == QLatin1String("test") && nLotID == 0 && nUnitID == 0 && nAuditNumber == 0;
}

int TqxAuditData::registerMetaType()
{
    // The list needs its own registration; the returned id is the single unit's.
    qRegisterMetaType<QList<TqxAuditData>>("QList<TqxAuditData>");
    return qRegisterMetaType<TqxAuditData>("TqxAuditData");
}
