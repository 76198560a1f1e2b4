/*
 * Produces test rows from the stored records of a unit's devices and decodes the binary test
 * record in its numbered versions. loadUnit prepares the host columns; loadUnitDevices adds the
 * device table's columns for each device and calls parseDeviceData, which reads the record and
 * appends the row. The return values steer what happens without a record: the device may still be
 * listed from the table alone, and a unit with no selected device gets a bare host row. evaluate
 * must come first, as m_printNotTested affects both the query and that decision.
 */
#include "unitsources/tqbtstdatads.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "service/fieldcodec.h"
#include "unitsources/unitsourcehelpers.h"

namespace {

// Entries 8 to 24 correspond to the case numbers in columnValue, and 0 to 7 are the host columns.
// Moving an entry without its case puts values under the wrong heading.
const UnitColumn kColumns[TQBTstDataDs::ColumnCount] = {
    {"ServerID", "Main Server ID"},
    {"UnitID", "Unit ID of the host machine"},
    {"LotID", "Lot ID of the host machine"},
    {"AssetTag", "Asset tag of the host machine"},
    {"ProductType", "Product type of the host machine"},
    {"SerialNumber", "Serial number of the host machine"},
    {"Manufacturer", "Manufacturer of the host machine"},
    {"Model", "Model of the host machine"},
    {"edDeviceCategory", "Device category"},
    {"edDeviceSize", "Device size"},
    {"edDeviceSpeed", "Device speed"},
    {"edDeviceInfo1", "Device info1"},
    {"edDeviceInfo2", "Device info2"},
    {"edDeviceInfo3", "Device info3"},
    {"edDeviceTested", "Device tested"},
    {"edDeviceDidx", "Device didx"},
    {"edDeviceRefurb", "Device refurbished"},
    {"etDeviceType", "Device type"},
    {"etDeviceModel", "Device model"},
    {"etDeviceSerial", "Serial number of the device"},
    {"etTestResult", "Test result"},
    {"etTestTime", "Timestamp of the test"},
    {"etTestComments", "User comments for the test"},
    {"etTestUser", "Operator who performed the test"},
    {"etTestFullUser", "Full name of operator who performed the test"},
};

} // namespace

TQBTstDataDs::TQBTstDataDs(PXReportDef *def) : UnitDataSource(def, kColumns, ColumnCount)
{
}

void TQBTstDataDs::evaluate(PXReportRenderContext *evaluator)
{
    m_printNotTested = evaluateQuery(evaluator, true) != 0;
}

bool TQBTstDataDs::open()
{
    return openUnits(tr(kUnitSpecEmptyMessage), true, tr(kUnitNoDataMessage));
}

bool TQBTstDataDs::update()
{
    return reloadUnits();
}

void TQBTstDataDs::loadUnit(const QSqlRecord &unit)
{
    TstDataRow row;
    // With true the host's serial number is taken from the unit query; TQBErsDataDs passes false
    // because its records supply it.
    row.readUnit(unit, serverID(), true);
    // A unit without device rows still gets a row of its own.
    if (!loadUnitDevices(row.unitID, row, isMobileProductType(row.productType)))
        appendRow(row);
}

bool TQBTstDataDs::loadUnitDevices(quint32 unitID, TstDataRow rowTemplate, bool bMobile)
{
    // With the option on, Type no longer matters and any device whose Tested is not 0 is selected;
    // without it the three types are read whatever their Tested says.
    const QString condition = m_printNotTested ? QStringLiteral(" Tested <> 0 ") : QStringLiteral(" Type IN ( 6, 7, 9 )");
    const QString statement = QStringLiteral("SELECT Category, Size, Speed, Info1, Info2, Info3, Tested, Didx, "
                                             "Refurbished, Type, Data FROM Units_Devices WHERE UnitID=%1 AND "
                                             "Refurbished=%2 AND %3 ")
                                  .arg(unitID)
                                  .arg(quint32(refurbCycle()))
                                  .arg(condition);
    // Tells whether the query selected a device, not whether a row was appended. With the option
    // off, a unit whose devices hold no test records therefore gives no row at all.
    bool bAnyDevice = false;
    forEachDeviceRow(statement, [&](const QSqlQuery &device) {
        bAnyDevice = true;
        // The template is overwritten for each device, so every table column has to be set here or
        // it would keep the previous device's value. The host columns stay as loadUnit filled
        // them.
        rowTemplate.deviceCategory = device.value(0).toString();
        rowTemplate.deviceSize = device.value(1).toString();
        rowTemplate.deviceSpeed = device.value(2).toString();
        rowTemplate.deviceInfo1 = device.value(3).toString();
        rowTemplate.deviceInfo2 = device.value(4).toString();
        rowTemplate.deviceInfo3 = device.value(5).toString();
        rowTemplate.deviceTested = testStateText(device.value(6).toUInt());
        rowTemplate.deviceDidx = device.value(7).toInt();
        rowTemplate.deviceRefurb = device.value(8).toInt();
        const int type = device.value(9).toInt();
        const QByteArray bytes = decodeDeviceData(type, device.value(10).toByteArray());
        // parseDeviceData runs for each device and appends its own row on success. Only when it
        // returns false and the option is on is the template appended, with the table's columns
        // filled and the record's columns, such as etTestTime, still blank.
        if (!parseDeviceData(type, bytes, rowTemplate, bMobile) && m_printNotTested)
            appendRow(rowTemplate);
    });
    return bAnyDevice;
}

bool TQBTstDataDs::parseDeviceData(int rowType, const QByteArray &bytes, TstDataRow row, bool bMobile)
{
    // False tells the caller that no row was appended; returning it after an append would list the
    // device twice.
    if (bytes.isEmpty())
        return false;
    RecordFault fault = RecordFault::None;
    const QByteArray record = extractDeviceRecord(rowType, bytes, StoredRecordKind::Test, dataKey(), &fault);
    // Passed on before the empty check, so that an extraction fault is not lost when the device
    // gives no row. deviceDidx must already be set, as it identifies the device here.
    failDevice(row.unitID, QString::number(row.deviceDidx), fault);
    if (record.isEmpty())
        return false;
    readTestRecord(record, row, bMobile);
    QString sEmail;
    // testUser comes from the record, so the lookup cannot be moved ahead of readTestRecord. The
    // e-mail result is not shown by any column.
    lookupUserNameEmail(connectionName(), row.testUser, row.testFullUser, sEmail, this);
    appendRow(row);
    return true;
}

// Works on its own copy of the record, from which each read takes the next field. The row's
// deviceDidx must be filled beforehand, because version 2 uses it to name a camera.
void TQBTstDataDs::readTestRecord(QByteArray record, TstDataRow &row, bool bMobile)
{
    const quint32 version = readUInt32(record);
    const bool bLongTexts = version == 3;
    const auto text = [&record, bLongTexts] { return bLongTexts ? readString32(record) : readString16(record); };

    // Skips a number that the row has no place for; without this read the category would be taken
    // from the wrong bytes.
    readUInt32(record);
    // Versions 1 and 3 use separate category numbers for PCs and mobile devices and store the
    // result as a text. Version 2 has one common numbering and stores the result as a state code.
    // Any other version reads neither field and goes straight on to the comments.
    if (version == 1 || version == 3) {
        const quint32 category = readUInt32(record);
        row.deviceType = bMobile ? mobileCategoryText(category) : pcCategoryText(category);
        row.testResult = text();
    } else if (version == 2) {
        row.deviceType = categoryTextV2(readUInt32(record), bMobile, row.deviceDidx);
        row.testResult = testStateText(readUInt32(record));
    }
    row.testComments = text().simplified();
    // Unused text, read to get to the test time; the two calls before testUser do the same for the
    // operator.
    text();
    row.testTime = text();
    row.deviceModel = text();
    row.deviceSerial = text();
    text();
    text();
    // Leading, trailing and repeated white space is removed before the name is used for the
    // lookup.
    row.testUser = text().simplified();
}

bool TQBTstDataDs::isMobileProductType(const QString &productType)
{
    // An exact, case-sensitive match on the same two product types that
    // TQBExpCodesDs::codeCategory files under "MBA".
    return productType == QLatin1String("SMARTPHONE") || productType == QLatin1String("TABLET");
}

QString TQBTstDataDs::pcCategoryText(quint32 code)
{
    // Numbers without a case, such as 16 to 19, give an empty text.
    switch (code) {
    case 1: return QStringLiteral("CMOS");
    case 2: return QStringLiteral("SPEAKERS");
    case 3: return QStringLiteral("USB PORTS");
    case 4: return QStringLiteral("LAN PORT");
    case 5: return QStringLiteral("OPTICAL");
    case 6: return QStringLiteral("LCD");
    case 7: return QStringLiteral("KEYBOARD");
    case 8: return QStringLiteral("TOUCHPAD");
    case 9: return QStringLiteral("WIFI");
    case 10: return QStringLiteral("BATTERY");
    case 11: return QStringLiteral("WEBCAM");
    case 12: return QStringLiteral("TOUCHSCREEN");
    case 13: return QStringLiteral("MICROPHONE");
    case 14: return QStringLiteral("BLUETOOTH");
    case 15: return QStringLiteral("HEADPHONES");
    case 20: return QStringLiteral("CUSTOM");
    case 30: return QStringLiteral("HARDDRIVE");
    default: return QString();
    }
}

QString TQBTstDataDs::mobileCategoryText(quint32 code)
{
    // The numbering differs from the PC one: 9 is "LCD" here but "WIFI" there, so the bMobile flag
    // must fit the unit.
    switch (code) {
    case 1: return QStringLiteral("BATTERY");
    case 2: return QStringLiteral("TOUCHSCREEN");
    case 3: return QStringLiteral("TELEPHONY");
    case 4: return QStringLiteral("MICROPHONE");
    case 5: return QStringLiteral("SPEAKERS");
    case 6: return QStringLiteral("HEADPHONES");
    case 7: return QStringLiteral("BUTTONS");
    case 8: return QStringLiteral("VIBRATION");
    case 9: return QStringLiteral("LCD");
    case 10: return QStringLiteral("FCAMERA");
    case 11: return QStringLiteral("BCAMERA");
    case 12: return QStringLiteral("FLASHLIGHT");
    case 13: return QStringLiteral("PROXIMITY");
    case 14: return QStringLiteral("ACCELEROM");
    case 15: return QStringLiteral("WIFI");
    case 16: return QStringLiteral("BLUETOOTH");
    case 30: return QStringLiteral("STORAGE");
    default: return QString();
    }
}

QString TQBTstDataDs::categoryTextV2(quint32 code, bool bMobile, int deviceIndex)
{
    // Only 11 and 30 depend on bMobile; the numbers from 50 on name parts that the PC table lacks.
    switch (code) {
    case 11:
        if (!bMobile)
            return QStringLiteral("WEBCAM");
        // A mobile unit's device index 0 is the front camera text and any other index the back
        // one, so code 11 with index 1 gives "BCAMERA".
        return deviceIndex == 0 ? QStringLiteral("FCAMERA") : QStringLiteral("BCAMERA");
    case 30: return bMobile ? QStringLiteral("STORAGE") : QStringLiteral("HARDDRIVE");
    case 50: return QStringLiteral("BUTTONS");
    case 51: return QStringLiteral("FLASHLIGHT");
    case 52: return QStringLiteral("TELEPHONY");
    case 53: return QStringLiteral("VIBRATION");
    case 54: return QStringLiteral("PROXIMITY");
    case 55: return QStringLiteral("ACCELEROM");
    default:
        // 1 to 10, 12 to 15 and 20 as on a PC.
        return pcCategoryText(code);
    }
}

QString TQBTstDataDs::testStateText(quint32 code)
{
    // RZTestDataDs calls the same function, which keeps the state texts of both test sources
    // alike.
    return deviceTestStateText(code);
}

QVariant TQBTstDataDs::columnValue(const TstDataRow &row, int column) const
{
    // deviceTested (14) is the table's state, while testResult (20) comes from the record; the two
    // can differ for one device.
    switch (column) {
    case 8: return row.deviceCategory;
    case 9: return row.deviceSize;
    case 10: return row.deviceSpeed;
    case 11: return row.deviceInfo1;
    case 12: return row.deviceInfo2;
    case 13: return row.deviceInfo3;
    case 14: return row.deviceTested;
    case 15: return row.deviceDidx;
    case 16: return row.deviceRefurb;
    case 17: return row.deviceType;
    case 18: return row.deviceModel;
    case 19: return row.deviceSerial;
    case 20: return row.testResult;
    case 21: return row.testTime;
    case 22: return row.testComments;
    case 23: return row.testUser;
    case 24: return row.testFullUser;
    default: return row.hostValue(column);
    }
}
