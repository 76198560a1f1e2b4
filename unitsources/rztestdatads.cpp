/*
 * Fills one working row per device from Units_Devices and passes the device's decoded JSON record
 * to the inherited parseDeviceData. evaluate has to run before the units are loaded, because the
 * option it stores decides which devices loadUnitDevices selects. The device columns come from the
 * table first and the record is parsed afterwards on top of them.
 */
#include "unitsources/rztestdatads.h"

#include <QSqlQuery>

RZTestDataDs::RZTestDataDs(PXReportDef *def) : JsonRecordDataSource(def)
{
}

void RZTestDataDs::evaluate(PXReportRenderContext *evaluator)
{
    m_printNotTested = evaluateQuery(evaluator, true) != 0;
}

bool RZTestDataDs::open()
{
    // An empty result is a failure whatever the definition allows.
    return openUnits(tr(kUnitSpecEmptyMessage), false, QString::fromLatin1(kUnitNoDataMessage));
}

bool RZTestDataDs::loadUnitDevices(quint32 unitID, TestDataRow &workingRow)
{
    // The option replaces the type filter instead of adding to it: a Type 5 device with Tested 2
    // is selected only when the option is on.
    const QString condition = m_printNotTested ? QStringLiteral("Tested <> 0") : QStringLiteral("Type=9");
    const QString statement =
        QStringLiteral("SELECT Category, Size, Speed, Info1, Info2, Info3, Tested, Didx, Refurbished, Type, Data "
                       "FROM Units_Devices WHERE UnitID=%1 AND Refurbished=%2 AND %3 ")
            .arg(unitID)
            .arg(quint32(refurbCycle()))
            .arg(condition);
    return forEachDeviceRow(statement, [&](const QSqlQuery &device) {
        // The indexes follow the SELECT list, so value(6) is Tested and value(9) is Type; a column
        // inserted there shifts all later ones.
        workingRow[TestDataRow::DCategory] = device.value(0).toString();
        workingRow[TestDataRow::DSize] = device.value(1).toString();
        workingRow[TestDataRow::DSpeed] = device.value(2).toString();
        workingRow[TestDataRow::DInfo1] = device.value(3).toString();
        workingRow[TestDataRow::DInfo2] = device.value(4).toString();
        workingRow[TestDataRow::DInfo3] = device.value(5).toString();
        workingRow[TestDataRow::TResult] = deviceTestStateText(device.value(6).toUInt());
        workingRow[TestDataRow::GIndex] = device.value(7).toInt();
        workingRow[TestDataRow::DRefurb] = device.value(8).toInt();
        const int type = device.value(9).toInt();
        // Only Type 9 records are read here; other devices that PrintNotTested selects give no row.
        const QByteArray record = type == 9 ? QByteArray::fromBase64(device.value(10).toByteArray()) : QByteArray();
        parseDeviceData(type, record, workingRow);
    });
}
