#include "unitsources/tqcersdataddds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "engine/pxreportdef.h"
#include "engine/pxreportevaluator.h"
#include "service/fieldcodec.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

// Columns 0 to 9: the unit, the device, the report's product and host machine; 10 to 57: "wd" and
// the key of the drive's operation object in the report.
const UnitColumn kColumns[] = {
    {"tqbServerID", "Main server ID"},
    {"tqbUnitID", "Unit ID of the host machine"},
    {"tqbLotID", "Lot ID of the host machine"},
    {"tqbIndex", "Index of storage device"},
    {"wdProduct", "WipeDrive product version"},
    {"wdAssettag", "Asset tag of the host machine"},
    {"wdChassisType", "Chassis type of the host machine"},
    {"wdComputerManufacturer", "Manufacturer of the host machine"},
    {"wdComputerModel", "Model of the host machine"},
    {"wdComputerSerial", "Serial number of the host machine"},
    {"wdSecurityCode", "SecurityCode"},
    {"wdUUID", "UUID"},
    {"wdMethod", "Method"},
    {"wdMethodFullName", "MethodFullName"},
    {"wdMethodValue", "MethodValue"},
    {"wdStartTime", "StartTime"},
    {"wdStartTimeUTC", "wdStartTimeUTC"},
    {"wdDuration", "Duration"},
    {"wdActionResultIndex", "ActionResultIndex"},
    {"wdActionResult", "ActionResult"},
    {"wdDirtySectors", "DirtySectors"},
    {"wdDriveErrorsDetected", "DriveErrorsDetected"},
    {"wdSecurityLocked", "SecurityLocked"},
    {"wdSecurityFrozen", "SecurityFrozen"},
    {"wdSecurityFrozenRemoved", "SecurityFrozenRemoved"},
    {"wdDCOLocked", "DCOLocked"},
    {"wdDCOLockRemoved", "DCOLockRemoved"},
    {"wdDCOLockedMessage", "DCOLockedMessage"},
    {"wdDCOFound", "DCOFound"},
    {"wdDCORemoved", "DCORemoved"},
    {"wdHPAFound", "HPAFound"},
    {"wdHPARemoved", "HPARemoved"},
    {"wdAMAXFound", "AMAXFound"},
    {"wdAMAXRemoved", "AMAXRemoved"},
    {"wdFailureReason", "FailureReason"},
    {"wdPasses", "Passes"},
    {"wdSecureErasePasses", "SecureErasePasses"},
    {"wdSanitizeDeviceCryptoErasePasses", "SanitizeDeviceCryptoErasePasses"},
    {"wdSanitizeDeviceBlockErasePasses", "SanitizeDeviceBlockErasePasses"},
    {"wdSanitizeDeviceOverwritePasses", "SanitizeDeviceOverwritePasses"},
    {"wdOPALCryptoErasePasses", "OPALCryptoErasePasses"},
    {"wdTrimPasses", "TrimPasses"},
    {"wdSectorsOverwritten", "SectorsOverwritten"},
    {"wdSectorsNotOverwritten", "SectorsNotOverwritten"},
    {"wdSectorsVerified", "SectorsVerified"},
    {"wdNISTMethodType", "NISTMethodType"},
    {"wdNISTRequiredMethodType", "NISTRequiredMethodType"},
    {"wdNISTMethodTypeReason", "NISTMethodTypeReason"},
    {"wdManufacturer", "Manufacturer"},
    {"wdModel", "Model"},
    {"wdSerial", "Serial"},
    {"wdGigabytes", "Gigabytes"},
    {"wdBytes", "Bytes"},
    {"wdIsSSD", "IsSSD"},
    {"wdSSDPercentageOfLifeUsed", "SSDPercentageOfLifeUsed"},
    {"wdDriveMediaType", "DriveMediaType"},
    {"wdPreWipeSMARTStatus", "PreWipeSMARTStatus"},
    {"wdPostWipeSMARTStatus", "PostWipeSMARTStatus"},
};
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));
static_assert(kColumnCount == TQCErsDatadDs::ColumnCount, "58 columns");
static_assert(WdErsDataRow::FirstTextColumn + WdErsDataRow::TextCount == TQCErsDatadDs::ColumnCount,
              "one text per column from the device index on");

constexpr int kIndexColumn = 3;
constexpr int kProductColumn = 4;
constexpr int kFirstHardwareColumn = 5;
constexpr int kFirstOperationColumn = 10;

const char *const kHardwareKeys[] = {"AssetTag", "ChassisType", "ComputerManufacturer", "ComputerModel",
                                     "ComputerSerial"};

// The report key of an operation column: its name without "wd".
QLatin1String operationKey(int column)
{
    return QLatin1String(kColumns[column].name + 2);
}

} // namespace

TQCErsDatadDs::TQCErsDatadDs(PXReportDef *def) : PXReportDataSource(def)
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

TQCErsDatadDs::~TQCErsDatadDs() = default;

int TQCErsDatadDs::columnCount()
{
    return ColumnCount;
}

void TQCErsDatadDs::evaluate(PXReportEvaluator *evaluator)
{
    int unused = 0;
    m_query = stripSpecOptions(specification(), unused, false);
    evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::ParameterReference, m_connectionName);
}

bool TQCErsDatadDs::open()
{
    if (m_query.isEmpty()) {
        setUnitSourceError(*this, QString::fromLatin1(kUnitSpecEmptyMessage));
        return false;
    }
    queryRefurbCycle(m_connectionName, m_refurbCycle);
    m_rows.clear();

    const QList<QSqlRecord> units = selectUnitRecords(m_connectionName, m_query);
    for (const QSqlRecord &unit : units) {
        WdErsDataRow unitRow;
        unitRow.serverID = m_serverID;
        unitRow.unitID = recordUInt(unit, QStringLiteral("UnitID"));
        unitRow.lotID = recordUInt(unit, QStringLiteral("LotID"));
        loadUnitDevices(unitRow.unitID, unitRow);
    }
    return finishUnitOpen(*this, m_rows.size(), false, QString::fromLatin1(kUnitNoErasureMessage));
}

void TQCErsDatadDs::loadUnitDevices(quint32 unitID, const WdErsDataRow &unitRow)
{
    const QString statement =
        QStringLiteral("SELECT Didx, Type, Data FROM Units_Devices WHERE UnitID=%1 AND Refurbished=%2 AND Type=8 ")
            .arg(unitID)
            .arg(quint32(m_refurbCycle));
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.setForwardOnly(true);
    if (!query.exec(statement))
        return;
    while (query.next()) {
        // Each drive's row starts from the unit's ids: a value its own report lacks stays empty
        // instead of showing the previous drive's.
        WdErsDataRow row = unitRow;
        row.text(kIndexColumn) = query.value(0).toString();
        const int type = query.value(1).toInt();
        const QByteArray decoded = decodeDeviceData(type, query.value(2).toByteArray());
        if (decoded.isEmpty() || type != 8)
            continue;
        QString deviceSerial;
        QByteArray report;
        if (!readContainer(decipherStoredRecord(m_dataKey, decoded, true), deviceSerial, report))
            continue;
        parseReport(report, deviceSerial, row);
        m_rows.append(row);
    }
    query.finish();
}

bool TQCErsDatadDs::readContainer(const QByteArray &container, QString &deviceSerial, QByteArray &report)
{
    QByteArray rest = container;
    bool complete = false;
    if (readUInt32(rest, &complete) != 1 || !complete)
        return false;
    readString16(rest);
    deviceSerial = readString16(rest);
    readString16(rest);
    readUInt32(rest);
    readUInt32(rest);
    readString16(rest);
    readUInt32(rest);
    report = readString16(rest).toUtf8();
    return true;
}

void TQCErsDatadDs::parseReport(const QByteArray &report, const QString &deviceSerial, WdErsDataRow &row)
{
    if (report.isEmpty())
        return;
    const QJsonObject root = parseJsonObject(report);
    if (!root.isEmpty())
        row.text(kProductColumn) = jsonValueText(root, QStringLiteral("Product"));

    const QJsonObject hardware = root.value(QLatin1String("Hardware")).toObject();
    if (!hardware.isEmpty()) {
        int column = kFirstHardwareColumn;
        for (const char *key : kHardwareKeys) {
            const QJsonValue value = hardware.value(QLatin1String(key));
            row.text(column++) = value.isString() ? value.toString() : QString();
        }
    }

    const QJsonArray jobs = root.value(QLatin1String("Jobs")).toArray();
    for (const QJsonValue &job : jobs) {
        if (parseOperation(job.toObject(), deviceSerial, row))
            break;
    }
}

bool TQCErsDatadDs::parseOperation(const QJsonObject &job, const QString &deviceSerial, WdErsDataRow &row)
{
    const QJsonArray operations = job.value(QLatin1String("Operations")).toArray();
    for (const QJsonValue &element : operations) {
        const QJsonObject operation = element.toObject();
        if (jsonValueText(operation, QStringLiteral("Serial")) != deviceSerial)
            continue;
        for (int column = kFirstOperationColumn; column < kColumnCount; ++column)
            row.text(column) = jsonValueText(operation, operationKey(column));
        return true;
    }
    return false;
}

QString TQCErsDatadDs::jsonValueText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    case QJsonValue::Double:
        // Qt's own %g: six significant digits and a point, whatever the process's C locale says.
        return QString::asprintf("%g", value.toDouble());
    case QJsonValue::String:
        return value.toString();
    default:
        return QString();
    }
}

bool TQCErsDatadDs::close()
{
    return m_rows.close();
}

bool TQCErsDatadDs::first()
{
    return m_rows.first();
}

bool TQCErsDatadDs::last()
{
    return m_rows.last();
}

bool TQCErsDatadDs::next()
{
    return m_rows.next();
}

bool TQCErsDatadDs::previous()
{
    return m_rows.previous();
}

bool TQCErsDatadDs::hasNext()
{
    return m_rows.hasNext();
}

bool TQCErsDatadDs::seek(int row)
{
    return m_rows.seek(row);
}

int TQCErsDatadDs::size()
{
    return m_rows.size();
}

QVariant TQCErsDatadDs::value(int column, bool *, int)
{
    const WdErsDataRow *row = m_rows.current();
    if (!row || column < 0 || column >= ColumnCount)
        return QVariant();
    switch (column) {
    case 0:
        return row->serverID;
    case 1:
        return row->unitID;
    case 2:
        return row->lotID;
    default:
        return row->text(column);
    }
}

QVariant TQCErsDatadDs::value(const QString &column, bool *ok, int role)
{
    return unitValueByName(*this, column, ok, role);
}

bool TQCErsDatadDs::isValid()
{
    return true;
}

std::vector<PXReportDataFieldInfo> TQCErsDatadDs::fieldInfoList()
{
    return unitFieldInfoList(kColumns, kColumnCount);
}

QString TQCErsDatadDs::columnName(int i)
{
    return unitColumnName(kColumns, kColumnCount, i);
}
