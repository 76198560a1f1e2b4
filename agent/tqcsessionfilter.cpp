#include "agent/tqcsessionfilter.h"

#include "agent/tqxauditdata.h"
#include "engine/datasources/pxreportsqldatasource.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const QString kKavrithSeparator = QStringLiteral("$__$");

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

    // 6. Labels for removed disks need an erased storage drive with a stored record.
    if (m_conf.bPrintForRemoved && !hasRemovedDisks(unit.nUnitID))
        return NoRemovedDisks;

    // 7.
    fillLotNumber(unit);

    // 8.
    if (!m_conf.sSQLQuery.isEmpty() && !meetsCondition(unit))
        return ConditionNotMet;
    return Accepted;
}

bool TqcSessionFilter::hasRemovedDisks(quint32 unitId) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(QStringLiteral("SELECT Count(*) FROM Units_Devices WHERE UnitID = %1 AND Category = 'STORAGE' "
                                   "AND Erased = 4 AND Length(Data) > 0 ")
                        .arg(unitId)))
        return false;
    bool found = false;
    qlonglong count = 0;
    while (query.next()) {
        found = true;
        count = query.value(0).toLongLong();
    }
    return found && count > 0;
}

void TqcSessionFilter::fillLotNumber(TqxAuditData &unit) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(QStringLiteral("SELECT Number FROM Lots WHERE LotID = %1 ").arg(unit.nLotID)))
        return;
    if (query.next())
        unit.sLotNumber = query.value(0).toString();
}

bool TqcSessionFilter::meetsCondition(const TqxAuditData &unit) const
{
    const QString statement = conditionStatement(m_conf.sSQLQuery, unit.nUnitID, unit.nAuditNumber);
    // The operator's condition is a filter: a text that would add a statement of its own, or change data,
    // is not run, like a condition that fails to run.
    if (!PXReportSQLDataSource::isReadOnlyStatement(statement))
        return true;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(statement))
        return true;
    while (query.next()) {
        if (query.value(0).toLongLong() == 0)
            return false;
    }
    return true;
}
