#include "unitsources/rzwipedatads.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "engine/pxreportdef.h"
#include "engine/pxreportevaluator.h"
#include "unitsources/unitsourcehelpers.h"

RZWipeDataDs::RZWipeDataDs(PXReportDef *def) : PXReportDataSource(def)
{
    setDataSourceType(CustomType);
    setSourceKind(StaticSource);
    if (def) {
        m_serverID = def->serverID();
        m_dataKey = def->dataKey();
        m_connectionName = def->connectionName();
    }
    m_refurbCycle = 0;
    currentRowRef() = 0;
    if (m_connectionName.isEmpty())
        m_connectionName = QStringLiteral("QMG");
}

RZWipeDataDs::~RZWipeDataDs() = default;

int RZWipeDataDs::columnCount()
{
    return ColumnCount;
}

void RZWipeDataDs::evaluate(PXReportEvaluator *evaluator)
{
    int unused = 0;
    m_query = stripSpecOptions(specification(), unused, false);
    evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::ParameterReference, m_connectionName);
    evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::DataSourceReference, m_connectionName);
}

bool RZWipeDataDs::open()
{
    if (m_query.isEmpty()) {
        setUnitSourceError(*this, tr(kUnitSpecEmptyMessage));
        return false;
    }
    queryRefurbCycle(m_connectionName, m_refurbCycle);
    m_rows.clear();
    loadUnits();
    return finishUnitOpen(*this, m_rows.size(), true, QString::fromLatin1(kUnitNoErasureMessage));
}

bool RZWipeDataDs::update()
{
    if (!isOpened())
        return open();
    // The refurbishment cycle of the last open stays. The unit's own columns are read as an open reads
    // them, so a row shows the same host values whichever way the engine reached it.
    m_rows.clear();
    loadUnits();
    return true;
}

void RZWipeDataDs::loadUnits()
{
    const QList<QSqlRecord> units = selectUnitRecords(m_connectionName, m_query);
    for (const QSqlRecord &unit : units) {
        WipeDataRow row;
        const quint32 unitID = recordUInt(unit, QStringLiteral("UnitID"));
        row[WipeDataRow::GSID] = m_serverID;
        row[WipeDataRow::GUnitID] = unitID;
        row[WipeDataRow::GLotID] = recordUInt(unit, QStringLiteral("LotID"));
        row[WipeDataRow::GAssetTag] = recordText(unit, QStringLiteral("AssetTag"));
        row[WipeDataRow::GType] = recordText(unit, QStringLiteral("ProductType"));
        row[WipeDataRow::GManuf] = recordText(unit, QStringLiteral("Manufacturer"));
        row[WipeDataRow::GModel] = recordText(unit, QStringLiteral("Model"));
        loadUnitDevices(unitID, row);
    }
}

bool RZWipeDataDs::loadUnitDevices(quint32 unitID, WipeDataRow &workingRow)
{
    const QString statement = QStringLiteral("SELECT Didx, Refurbished, Type, Data FROM Units_Devices WHERE "
                                             "UnitID=%1 AND Refurbished=%2 AND Erased IN (3,4,5,6,8) AND Type=9")
                                  .arg(unitID)
                                  .arg(quint32(m_refurbCycle));
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.setForwardOnly(true);
    if (!query.exec(statement))
        return false;
    while (query.next()) {
        workingRow[WipeDataRow::GIndex] = query.value(0).toInt();
        workingRow[WipeDataRow::SRefurb] = query.value(1).toInt();
        const int type = query.value(2).toInt();
        const QByteArray record = type == 9 ? QByteArray::fromBase64(query.value(3).toByteArray()) : QByteArray();
        parseDeviceData(type, record, workingRow);
    }
    query.finish();
    return true;
}

bool RZWipeDataDs::parseDeviceData(int deviceType, const QByteArray &recordBytes, WipeDataRow &workingRow)
{
    if (deviceType != 9 || recordBytes.isEmpty())
        return false;
    if (!readRecord(decipherStoredRecord(m_dataKey, recordBytes, false), workingRow))
        return false;
    // The operator's name and e-mail belong to this record's user: a record without one must not show
    // the previous device's operator.
    const QString user = workingRow[WipeDataRow::UUser].toString();
    QString name;
    QString email;
    lookupUserNameEmail(m_connectionName, user, name, email);
    workingRow[WipeDataRow::UName] = name;
    workingRow[WipeDataRow::UEmail] = email;
    m_rows.append(workingRow);
    return true;
}

bool RZWipeDataDs::readRecord(const QByteArray &plain, WipeDataRow &workingRow)
{
    const QJsonObject part = jsonRecordPart(plain, QStringLiteral("wipe"), 2, 3);
    if (part.isEmpty())
        return false;
    fillFromRecordPart(part, WipeDataRow::columns().data(), ColumnCount, workingRow.values.data());
    return true;
}

bool RZWipeDataDs::close()
{
    return m_rows.close();
}

bool RZWipeDataDs::first()
{
    return m_rows.first();
}

bool RZWipeDataDs::last()
{
    return m_rows.last();
}

bool RZWipeDataDs::next()
{
    return m_rows.next();
}

bool RZWipeDataDs::previous()
{
    return m_rows.previous();
}

bool RZWipeDataDs::hasNext()
{
    return m_rows.hasNext();
}

bool RZWipeDataDs::seek(int row)
{
    return m_rows.seek(row);
}

int RZWipeDataDs::size()
{
    return m_rows.size();
}

QVariant RZWipeDataDs::value(int column, bool *, int)
{
    const WipeDataRow *row = m_rows.current();
    if (!row || column < 0 || column >= ColumnCount)
        return QVariant();
    return row->values[std::size_t(column)];
}

QVariant RZWipeDataDs::value(const QString &column, bool *ok, int role)
{
    return unitValueByName(*this, column, ok, role);
}

bool RZWipeDataDs::isValid()
{
    return true;
}

std::vector<PXReportDataFieldInfo> RZWipeDataDs::fieldInfoList()
{
    std::vector<PXReportDataFieldInfo> list;
    list.reserve(ColumnCount);
    for (const JsonRecordColumn &column : WipeDataRow::columns())
        list.emplace_back(QLatin1String(column.name), QLatin1String(column.description), QString());
    return list;
}

QString RZWipeDataDs::columnName(int i)
{
    return i >= 0 && i < ColumnCount ? QLatin1String(WipeDataRow::columns()[std::size_t(i)].name) : QString();
}
