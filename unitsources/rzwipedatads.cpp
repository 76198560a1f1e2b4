/*
 * Selects a unit's erased Type 9 devices of the current refurbishment cycle and hands each decoded
 * JSON record to the inherited parseDeviceData, with the device index and cycle already in the
 * working row.
 */
#include "unitsources/rzwipedatads.h"

#include <QSqlQuery>

RZWipeDataDs::RZWipeDataDs(PXReportDef *def) : JsonRecordDataSource(def)
{
}

void RZWipeDataDs::evaluate(PXReportRenderContext *evaluator)
{
    // The number evaluateQuery returns is dropped, since no option changes which devices are read
    // here.
    evaluateQuery(evaluator, true);
}

bool RZWipeDataDs::open()
{
    return openUnits(tr(kUnitSpecEmptyMessage), true, QString::fromLatin1(kUnitNoErasureMessage));
}

bool RZWipeDataDs::loadUnitDevices(quint32 unitID, WipeDataRow &workingRow)
{
    // The Erased list is the same as in TQBErsDataDs, so a change to one makes the two erasure
    // sources select different devices.
    const QString statement = QStringLiteral("SELECT Didx, Refurbished, Type, Data FROM Units_Devices WHERE "
                                             "UnitID=%1 AND Refurbished=%2 AND Erased IN (3,4,5,6,8) AND Type=9")
                                  .arg(unitID)
                                  .arg(quint32(refurbCycle()));
    return forEachDeviceRow(statement, [&](const QSqlQuery &device) {
        workingRow[WipeDataRow::GIndex] = device.value(0).toInt();
        workingRow[WipeDataRow::SRefurb] = device.value(1).toInt();
        const int type = device.value(2).toInt();
        const QByteArray record = type == 9 ? QByteArray::fromBase64(device.value(3).toByteArray()) : QByteArray();
        parseDeviceData(type, record, workingRow);
    });
}
