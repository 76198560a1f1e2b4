#include "unitsources/rztestdatads.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "engine/pxreportdef.h"
#include "engine/pxreportevaluator.h"
#include "unitsources/unitsourcehelpers.h"

RZTestDataDs::RZTestDataDs(PXReportDef *def) : PXReportDataSource(def)
{
    setDataSourceType(CustomType);
    setSourceKind(StaticSource);
    if (def) {
        m_serverID = def->serverID();
        m_dataKey = def->dataKey();
        m_connectionName = def->connectionName();
    }
    m_refurbCycle = 0;
    m_printNotTested = false;
    currentRowRef() = 0;
    if (m_connectionName.isEmpty())
        m_connectionName = QStringLiteral("QMG");
}

RZTestDataDs::~RZTestDataDs() = default;

int RZTestDataDs::columnCount()
{
    return ColumnCount;
}

void RZTestDataDs::evaluate(PXReportEvaluator *evaluator)
{
    int printNotTested = 0;
    m_query = stripSpecOptions(specification(), printNotTested, false);
    m_printNotTested = printNotTested != 0;
    evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::ParameterReference, m_connectionName);
    evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::DataSourceReference, m_connectionName);
}

bool RZTestDataDs::open()
{
    if (m_query.isEmpty()) {
        setUnitSourceError(*this, tr(kUnitSpecEmptyMessage));
        return false;
    }
    queryRefurbCycle(m_connectionName, m_refurbCycle);
    m_rows.clear();
    loadUnits();
    // An empty result is a failure whatever the definition allows.
    return finishUnitOpen(*this, m_rows.size(), false, QString::fromLatin1(kUnitNoDataMessage));
}

bool RZTestDataDs::update()
{
    if (!isOpened())
        return open();
    // The refurbishment cycle of the last open stays. The unit's own columns are read as an open reads
    // them, so a row shows the same host values whichever way the engine reached it.
    m_rows.clear();
    loadUnits();
    return true;
}

void RZTestDataDs::loadUnits()
{
    const QList<QSqlRecord> units = selectUnitRecords(m_connectionName, m_query);
    for (const QSqlRecord &unit : units) {
        TestDataRow row;
        const quint32 unitID = recordUInt(unit, QStringLiteral("UnitID"));
        row[TestDataRow::GSID] = m_serverID;
        row[TestDataRow::GUnitID] = unitID;
        row[TestDataRow::GLotID] = recordUInt(unit, QStringLiteral("LotID"));
        row[TestDataRow::GAssetTag] = recordText(unit, QStringLiteral("AssetTag"));
        row[TestDataRow::GType] = recordText(unit, QStringLiteral("ProductType"));
        row[TestDataRow::GManuf] = recordText(unit, QStringLiteral("Manufacturer"));
        row[TestDataRow::GModel] = recordText(unit, QStringLiteral("Model"));
        loadUnitDevices(unitID, row);
    }
}

bool RZTestDataDs::loadUnitDevices(quint32 unitID, TestDataRow &workingRow)
{
    const QString condition = m_printNotTested ? QStringLiteral("Tested <> 0") : QStringLiteral("Type=9");
    const QString statement =
        QStringLiteral("SELECT Category, Size, Speed, Info1, Info2, Info3, Tested, Didx, Refurbished, Type, Data "
                       "FROM Units_Devices WHERE UnitID=%1 AND Refurbished=%2 AND %3 ")
            .arg(unitID)
            .arg(quint32(m_refurbCycle))
            .arg(condition);
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.setForwardOnly(true);
    if (!query.exec(statement))
        return false;
    while (query.next()) {
        workingRow[TestDataRow::DCategory] = query.value(0).toString();
        workingRow[TestDataRow::DSize] = query.value(1).toString();
        workingRow[TestDataRow::DSpeed] = query.value(2).toString();
        workingRow[TestDataRow::DInfo1] = query.value(3).toString();
        workingRow[TestDataRow::DInfo2] = query.value(4).toString();
        workingRow[TestDataRow::DInfo3] = query.value(5).toString();
        workingRow[TestDataRow::TResult] = testStateText(query.value(6).toUInt());
        workingRow[TestDataRow::GIndex] = query.value(7).toInt();
        workingRow[TestDataRow::DRefurb] = query.value(8).toInt();
        const int type = query.value(9).toInt();
        // Only Type 9 records are read here; other devices that PrintNotTested selects give no row.
        const QByteArray record = type == 9 ? QByteArray::fromBase64(query.value(10).toByteArray()) : QByteArray();
        parseDeviceData(type, record, workingRow);
    }
    query.finish();
    return true;
}

bool RZTestDataDs::parseDeviceData(int deviceType, const QByteArray &recordBytes, TestDataRow &workingRow)
{
    if (deviceType != 9 || recordBytes.isEmpty())
        return false;
    if (!readRecord(decipherStoredRecord(m_dataKey, recordBytes, false), workingRow))
        return false;
    // The operator's name and e-mail belong to this record's user: a record without one must not show
    // the previous device's operator.
    const QString user = workingRow[TestDataRow::UUser].toString();
    QString name;
    QString email;
    lookupUserNameEmail(m_connectionName, user, name, email);
    workingRow[TestDataRow::UName] = name;
    workingRow[TestDataRow::UEmail] = email;
    m_rows.append(workingRow);
    return true;
}

bool RZTestDataDs::readRecord(const QByteArray &plain, TestDataRow &workingRow)
{
    const QJsonObject part = jsonRecordPart(plain, QStringLiteral("test"), 1, 3);
    if (part.isEmpty())
        return false;
    fillFromRecordPart(part, TestDataRow::columns().data(), ColumnCount, workingRow.values.data());
    return true;
}

QString RZTestDataDs::testStateText(quint32 tested)
{
    switch (tested) {
    case 0:
        return QStringLiteral("N/A");
    case 1:
        return QStringLiteral("Not tested");
    case 2:
        return QStringLiteral("Pass");
    case 3:
        return QStringLiteral("Fail");
    case 4:
        return QStringLiteral("No driver");
    default:
        return QString();
    }
}

bool RZTestDataDs::close()
{
    return m_rows.close();
}

bool RZTestDataDs::first()
{
    return m_rows.first();
}

bool RZTestDataDs::last()
{
    return m_rows.last();
}

bool RZTestDataDs::next()
{
    return m_rows.next();
}

bool RZTestDataDs::previous()
{
    return m_rows.previous();
}

bool RZTestDataDs::hasNext()
{
    return m_rows.hasNext();
}

bool RZTestDataDs::seek(int row)
{
    return m_rows.seek(row);
}

int RZTestDataDs::size()
{
    return m_rows.size();
}

QVariant RZTestDataDs::value(int column, bool *, int)
{
    const TestDataRow *row = m_rows.current();
    if (!row || column < 0 || column >= ColumnCount)
        return QVariant();
    return row->values[std::size_t(column)];
}

QVariant RZTestDataDs::value(const QString &column, bool *ok, int role)
{
    return unitValueByName(*this, column, ok, role);
}

bool RZTestDataDs::isValid()
{
    return true;
}

std::vector<PXReportDataFieldInfo> RZTestDataDs::fieldInfoList()
{
    std::vector<PXReportDataFieldInfo> list;
    list.reserve(ColumnCount);
    for (const JsonRecordColumn &column : TestDataRow::columns())
        list.emplace_back(QLatin1String(column.name), QLatin1String(column.description), QString());
    return list;
}

QString RZTestDataDs::columnName(int i)
{
    return i >= 0 && i < ColumnCount ? QLatin1String(TestDataRow::columns()[std::size_t(i)].name) : QString();
}
