/*
 * Turns wipe reports stored with units into report rows, one per device record of Type 8. The
 * inherited open sends the query that evaluate prepared and calls loadUnit for each unit found,
 * which passes a row holding the unit's ids to loadUnitDevices. There each record is decoded,
 * deciphered, split into a drive serial and a JSON report, and matched to the drive's operation by
 * that serial. The column table ties these steps together: its positions index the row's texts,
 * and its names supply the JSON keys of the operation columns.
 */
#include "unitsources/tqcersdataddds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSqlQuery>
#include <QSqlRecord>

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

// Positions in kColumns. Inserting or moving a column there means adjusting these, as no assertion
// checks them.
constexpr int kIndexColumn = 3;
constexpr int kProductColumn = 4;
constexpr int kFirstHardwareColumn = 5;
constexpr int kFirstOperationColumn = 10;

// In the order of columns 5 to 9, because parseReport fills those columns by counting up while it
// walks this list.
const char *const kHardwareKeys[] = {"AssetTag", "ChassisType", "ComputerManufacturer", "ComputerModel",
                                     "ComputerSerial"};

// The report key of an operation column: its name without "wd".
QLatin1String operationKey(int column)
{
    // Skips two characters without checking them, so it suits columns from 10 on: column 15,
    // "wdStartTime", gives "StartTime". The result points into the literal in kColumns and copies
    // nothing.
    return QLatin1String(kColumns[column].name + 2);
}

} // namespace

TQCErsDatadDs::TQCErsDatadDs(PXReportDef *def) : UnitDataSource(def, kColumns, kColumnCount)
{
}

void TQCErsDatadDs::evaluate(PXReportRenderContext *evaluator)
{
    // With false, parameter references in the query are replaced but data-source references are
    // not.
    evaluateQuery(evaluator, false);
}

bool TQCErsDatadDs::open()
{
    // Needs an earlier evaluate, since an empty query fails with the first message. The false
    // means that the source's allow-empty setting is not consulted: a query that yields no rows
    // fails with the second message.
    return openUnits(QString::fromLatin1(kUnitSpecEmptyMessage), false, QString::fromLatin1(kUnitNoErasureMessage));
}

void TQCErsDatadDs::loadUnit(const QSqlRecord &unit)
{
    WdErsDataRow unitRow;
    unitRow.serverID = serverID();
    unitRow.unitID = recordUInt(unit, QStringLiteral("UnitID"));
    unitRow.lotID = recordUInt(unit, QStringLiteral("LotID"));
    loadUnitDevices(unitRow.unitID, unitRow);
}

void TQCErsDatadDs::loadUnitDevices(quint32 unitID, const WdErsDataRow &unitRow)
{
    // The cycle was read by the base class just before the units were loaded. Without an ORDER BY,
    // the rows come in whatever order the database returns them.
    const QString statement =
        QStringLiteral("SELECT Didx, Type, Data FROM Units_Devices WHERE UnitID=%1 AND Refurbished=%2 AND Type=8 ")
            .arg(unitID)
            .arg(quint32(refurbCycle()));
    // A return inside this handler leaves just the current device. The loop itself ends early once
    // failDevice has recorded a fault, and the base class then drops the rows gathered so far.
    forEachDeviceRow(statement, [&](const QSqlQuery &device) {
        // Each drive's row starts from the unit's ids: a value its own report lacks stays empty
        // instead of showing the previous drive's.
        WdErsDataRow row = unitRow;
        // Set before any decoding so that the failure messages below can name the device.
        row.text(kIndexColumn) = device.value(0).toString();
        const int type = device.value(1).toInt();
        const QByteArray decoded = decodeDeviceData(type, device.value(2).toByteArray());
        if (decoded.isEmpty() || type != 8)
            return;
        RecordFault fault = RecordFault::None;
        const QByteArray container = decipherStoredRecord(dataKey(), decoded, true, &fault);
        // An empty container with no fault set is skipped quietly, because failDevice ignores
        // RecordFault::None.
        if (container.isEmpty()) {
            failDevice(unitID, row.text(kIndexColumn), fault);
            return;
        }
        QString deviceSerial;
        QByteArray report;
        // A container of another version is passed over without failing the open, unlike a report
        // that cannot be parsed.
        if (!readContainer(container, deviceSerial, report))
            return;
        if (!parseReport(report, deviceSerial, row)) {
            failDevice(unitID, row.text(kIndexColumn), RecordFault::NotParsed);
            return;
        }
        // Also reached when no operation matched the serial; the row then keeps empty operation
        // columns.
        appendRow(row);
    });
}

bool TQCErsDatadDs::readContainer(const QByteArray &container, QString &deviceSerial, QByteArray &report)
{
    QByteArray rest = container;
    bool complete = false;
    // The read must stay left of the check, as it is what sets complete.
    if (readUInt32(rest, &complete) != 1 || !complete)
        return false;
    // The fields have no names, just an order, so the unused ones must still be read to move rest
    // forward. Dropping one would take the serial or the report from the wrong place.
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

bool TQCErsDatadDs::parseReport(const QByteArray &report, const QString &deviceSerial, WdErsDataRow &row)
{
    // Returning true here still gives the drive a row, with its ids and index alone.
    if (report.isEmpty())
        return true;
    bool bParsed = false;
    const QJsonObject root = parseJsonObject(report, &bParsed);
    if (!root.isEmpty())
        row.text(kProductColumn) = jsonValueText(root, QStringLiteral("Product"));

    const QJsonObject hardware = root.value(QLatin1String("Hardware")).toObject();
    if (!hardware.isEmpty()) {
        int column = kFirstHardwareColumn;
        for (const char *key : kHardwareKeys) {
            // Only strings are taken here; a number or boolean leaves the column empty, whereas
            // jsonValueText would convert it.
            const QJsonValue value = hardware.value(QLatin1String(key));
            row.text(column++) = value.isString() ? value.toString() : QString();
        }
    }

    const QJsonArray jobs = root.value(QLatin1String("Jobs")).toArray();
    for (const QJsonValue &job : jobs) {
        // Stops at the first job that matches, so a later job on the same drive does not overwrite
        // its values.
        if (parseOperation(job.toObject(), deviceSerial, row))
            break;
    }
    return bParsed;
}

bool TQCErsDatadDs::parseOperation(const QJsonObject &job, const QString &deviceSerial, WdErsDataRow &row)
{
    const QJsonArray operations = job.value(QLatin1String("Operations")).toArray();
    for (const QJsonValue &element : operations) {
        const QJsonObject operation = element.toObject();
        // An operation without a Serial compares as empty text, and so matches only an empty
        // device serial.
        if (jsonValueText(operation, QStringLiteral("Serial")) != deviceSerial)
            continue;
        // Writes every column from 10 to 57; a key that the operation lacks gives an empty text.
        for (int column = kFirstOperationColumn; column < kColumnCount; ++column)
            row.text(column) = jsonValueText(operation, operationKey(column));
        return true;
    }
    return false;
}

QString TQCErsDatadDs::jsonValueText(const QJsonObject &object, const QString &key)
{
    // A missing key yields an undefined value, which ends in the default branch as an empty text.
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    // For example, 0.5 gives "0.5" and 123456 gives "123456", but 1000000 gives "1e+06".
    case QJsonValue::Double:
        // Qt's own %g: six significant digits and a point, whatever the process's C locale says.
        return QString::asprintf("%g", value.toDouble());
    case QJsonValue::String:
        return value.toString();
    default:
        return QString();
    }
}

QVariant TQCErsDatadDs::columnValue(const WdErsDataRow &row, int column) const
{
    // The three ids keep their own types; columns from 3 on are texts, numbers from the report
    // included. The base class's value has already checked the column's range.
    switch (column) {
    case 0:
        return row.serverID;
    case 1:
        return row.unitID;
    case 2:
        return row.lotID;
    default:
        return row.text(column);
    }
}
