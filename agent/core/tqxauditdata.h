#ifndef PELORIN_AGENT_CORE_TQXAUDITDATA_H
#define PELORIN_AGENT_CORE_TQXAUDITDATA_H

#include <QList>
#include <QMetaType>
#include <QString>

// One unit to print. A plain value: copied whole through queued signals, the packet queue and the sessions.
class TqxAuditData
{
public:
    TqxAuditData() = default;
    TqxAuditData(const QString &serverId, const QString &target, const QString &hwId, const QString &user,
                 const QString &lotNumber, quint32 lotId, quint32 unitId, quint32 auditNumber, quint32 overwrite,
                 quint32 auditStat, quint32 auditType, quint32 source);

    // Origins (nSource).
    enum Source : quint32 { FromServicePacket = 0, FromKavrithPacket = 1, FromManualFile = 2 };

    // A test announcement: acknowledged and shown, never queued.
    bool isTestUnit() const;

    // Registers the type under its own name for queued connections; safe to call more than once.
    static int registerMetaType();

    QString sServerID;
    QString sTarget;
    QString sHwID;
    QString sUser;
    QString sLotNumber;
    quint32 nLotID = 0;
    quint32 nUnitID = 0;
    quint32 nAuditNumber = 0;
    quint32 nOverwrite = 0;
    quint32 nAuditStat = 0;
    quint32 nAuditType = 0;
    quint32 nSource = 0;
};

Q_DECLARE_METATYPE(TqxAuditData)

#endif
