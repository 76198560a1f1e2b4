/*
 * Turns the stored erasure records of Type 5, 7 and 9 devices into report rows and decodes the
 * binary record with its number codes. loadUnit puts the host's values into a template row,
 * loadUnitDevices runs the device query on it, and parseDeviceData extracts a record, reads it,
 * looks up the operator and appends the row. The record is consumed from front to back, so the
 * order of the read calls is the record's layout.
 */
#include "unitsources/tqbersdatads.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <zlib.h>

#include "service/fieldcodec.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

// The position is the column number that columnValue receives: entry 8, "ecStorIndex", is answered
// by case 8 there. Entries 0 to 7 are the host columns that the row answers itself through
// hostValue.
const UnitColumn kColumns[TQBErsDataDs::ColumnCount] = {
    {"ServerID", "Main Server ID"},
    {"UnitID", "Unit ID of the host machine"},
    {"LotID", "Lot ID of the host machine"},
    {"AssetTag", "Asset tag of the host machine"},
    {"ProductType", "Product type of the host machine"},
    {"SerialNumber", "Serial number of the host machine"},
    {"Manufacturer", "Manufacturer of the host machine"},
    {"Model", "Model of the host machine"},
    {"ecStorIndex", "Index of storage device"},
    {"ecStorType", "Type of storage device"},
    {"ecStorModel", "Model of storage device"},
    {"ecStorSize", "Size of storage device "},
    {"ecStorSerial", "Serial number of storage device"},
    {"ecStorResult", "Erasure result"},
    {"ecStorTime", "Erasure timestamp"},
    {"ecStorMethod", "Erasure method"},
    {"ecStorPass", "Number of passes"},
    {"ecStorUser", "Erasure operator"},
    {"ecStorUID", "Unique Erasure ID"},
    {"ecStorFullUser", "Erasure operator full user name"},
};

} // namespace

TQBErsDataDs::TQBErsDataDs(PXReportDef *def) : UnitDataSource(def, kColumns, ColumnCount)
{
}

void TQBErsDataDs::evaluate(PXReportRenderContext *evaluator)
{
    evaluateQuery(evaluator, true);
}

bool TQBErsDataDs::open()
{
    return openUnits(tr(kUnitSpecEmptyMessage), true, QString::fromLatin1(kUnitNoErasureMessage));
}

bool TQBErsDataDs::update()
{
    return reloadUnits();
}

void TQBErsDataDs::loadUnit(const QSqlRecord &unit)
{
    ErsDataRow row;
    // The host serial number comes from each erasure record, not from the unit query.
    row.readUnit(unit, serverID(), false);
    loadUnitDevices(row.unitID, row);
}

void TQBErsDataDs::loadUnitDevices(quint32 unitID, const ErsDataRow &rowTemplate)
{
    const QString statement = QStringLiteral("SELECT Didx, Type, Data FROM Units_Devices WHERE UnitID=%1 AND "
                                             "Refurbished=%2 AND Erased IN (3,4,5,6,8) AND Type IN ( 5, 7, 9)")
                                  .arg(unitID)
                                  .arg(quint32(refurbCycle()));
    // One copy serves all devices of the unit. Only storIndex is changed in it, and
    // parseDeviceData takes the row by value, so fields read from one device's record cannot show
    // up in the next device's row.
    ErsDataRow row = rowTemplate;
    forEachDeviceRow(statement, [&](const QSqlQuery &device) {
        row.storIndex = device.value(0).toString();
        const int type = device.value(1).toInt();
        parseDeviceData(type, decodeDeviceData(type, device.value(2).toByteArray()), row);
    });
}

bool TQBErsDataDs::parseDeviceData(int rowType, const QByteArray &bytes, ErsDataRow row)
{
    if (bytes.isEmpty())
        return false;
    RecordFault fault = RecordFault::None;
    const QByteArray record = extractDeviceRecord(rowType, bytes, StoredRecordKind::Erasure, dataKey(), &fault);
    // Comes before the empty check so that the fault of a record that could not be extracted is
    // passed on with its unit and device, although no row follows.
    failDevice(row.unitID, row.storIndex, fault);
    if (record.isEmpty())
        return false;
    readErasureRecord(record, row);
    QString sEmail;
    // Needs storUser, so it has to follow readErasureRecord. sEmail only receives the second
    // result of the lookup, as this source has no e-mail column.
    lookupUserNameEmail(connectionName(), row.storUser, row.storFullUser, sEmail, this);
    appendRow(row);
    return true;
}

// The record is taken by value because each read removes its bytes from the front; the caller's
// array stays whole.
void TQBErsDataDs::readErasureRecord(QByteArray record, ErsDataRow &row)
{
    const quint32 version = readUInt32(record);
    const bool bLongTexts = version == 3;
    // The lambda captures the record by reference, so text fields and numbers advance through the
    // same bytes. Version 3 stores its texts in the readString32 form, all other versions in the
    // readString16 form.
    const auto text = [&record, bLongTexts] { return bLongTexts ? readString32(record) : readString16(record); };

    row.storResult = erasureStatusText(readUInt32(record));
    // The value is not used, but it must be read to reach the method field behind it.
    readUInt32(record);
    // Versions 1 and 3 store the method as a number, version 2 as a text. With any other version
    // no method is read, storMethod keeps its value and the pass count is taken from the very next
    // bytes.
    if (version == 1 || version == 3)
        row.storMethod = erasureMethodText(readUInt32(record));
    else if (version == 2)
        row.storMethod = readString16(record);
    row.storPass = QString::number(readUInt32(record));
    row.storType = storageTypeText(readUInt32(record));
    row.storTime = text();
    row.storModel = text();
    row.storSerial = text();
    row.serialNumber = text();
    row.storSize = text();
    row.storUser = text().simplified();
    // Has to come after both texts are read, since the ID is computed from them.
    row.storUID = erasureID(row.storSerial, row.storTime);
}

QString TQBErsDataDs::erasureID(const QString &storSerial, const QString &storTime)
{
    // Both arguments are filled in one pass, so a "%2" inside the serial is not replaced. The ID
    // depends on this exact form, serial, one blank, time, in Latin-1; any change to it gives
    // existing erasures new IDs.
    QByteArray bytes = QStringLiteral("%1 %2").arg(storSerial, storTime).toLatin1();
    // Only the bytes before the first zero byte count. A serial "AB", zero byte, "C" is hashed as
    // "AB", and the time then has no part in the ID.
    const int nZero = bytes.indexOf('\0');
    if (nZero >= 0)
        bytes.truncate(nZero);
    return QString::number(textCrc32(bytes));
}

quint32 textCrc32(const QByteArray &bytes)
{
    // The first call yields zlib's start value, so empty input gives 0. The text "123456789" gives
    // 3421780262 (hex CBF43926), a handy check if the library is replaced.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return quint32(crc);
}

QString TQBErsDataDs::erasureStatusText(quint32 code)
{
    // Codes 3 and 8 share one text, so a report cannot tell them apart. An unknown code gives an
    // empty text.
    switch (code) {
    case 0: return QStringLiteral("NA");
    case 1: return QStringLiteral("Not erased");
    case 2: return QStringLiteral("Fail");
    case 3: return QStringLiteral("Erased");
    case 4: return QStringLiteral("Removed");
    case 5: return QStringLiteral("Degaussed");
    case 6: return QStringLiteral("Destroyed");
    case 7: return QStringLiteral("Absent");
    case 8: return QStringLiteral("Erased");
    default: return QString();
    }
}

QString TQBErsDataDs::erasureMethodText(quint32 code)
{
    // Several codes share a text: 34, 38 and 43 all read "sanitize overwrite". Unlisted codes,
    // such as 8 to 19, give an empty text.
    switch (code) {
    case 1: return QStringLiteral("Zeros");
    case 2: return QStringLiteral("Random");
    case 3: return QStringLiteral("SE");
    case 4: return QStringLiteral("ESE");
    case 5: return QStringLiteral("iOS");
    case 6: return QStringLiteral("MDM");
    case 7: return QStringLiteral("iOS CFR");
    case 20: return QStringLiteral("Degaussed");
    case 21: return QStringLiteral("Destroyed");
    case 31: return QStringLiteral("overwrite with zeros");
    case 32: return QStringLiteral("security erase");
    case 33: return QStringLiteral("enhanced security erase");
    case 34: case 38: case 43: return QStringLiteral("sanitize overwrite");
    case 35: case 39: case 44: return QStringLiteral("sanitize block erase");
    case 36: case 40: case 45: return QStringLiteral("sanitize crypto erase");
    case 37: return QStringLiteral("format unit");
    case 41: return QStringLiteral("format block erase");
    case 42: return QStringLiteral("format crypto erase");
    case 46: return QStringLiteral("cryptographic erase");
    default: return QString();
    }
}

QString TQBErsDataDs::storageTypeText(quint32 code)
{
    switch (code) {
    case 1: return QStringLiteral("HDD");
    case 2: return QStringLiteral("SSD");
    case 3: return QStringLiteral("NVME");
    case 4: return QStringLiteral("INTEGRATED FLASH");
    case 5: return QStringLiteral("SSHD");
    case 6: return QStringLiteral("UFS");
    case 7: return QStringLiteral("MMC");
    default: return QString();
    }
}

QVariant TQBErsDataDs::columnValue(const ErsDataRow &row, int column) const
{
    // The case numbers are positions in kColumns, so both have to change together.
    switch (column) {
    case 8: return row.storIndex;
    case 9: return row.storType;
    case 10: return row.storModel;
    case 11: return row.storSize;
    case 12: return row.storSerial;
    case 13: return row.storResult;
    case 14: return row.storTime;
    case 15: return row.storMethod;
    case 16: return row.storPass;
    case 17: return row.storUser;
    case 18: return row.storUID;
    case 19: return row.storFullUser;
    default: return row.hostValue(column);
    }
}
