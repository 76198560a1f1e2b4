#ifndef RZWIPEDATADS_H
#define RZWIPEDATADS_H

#include <QByteArray>
#include <QString>

#include "unitsources/jsonrecorddatasource.h"
#include "unitsources/wipedatarow.h"

// Erasure rows from the JSON erasure records stored with each unit: one row per erased storage
// device (device record of Type 9 carrying a "wipe" part) of the units its query lists.
// Made by UnitDataSourceFactory for the id "ErasureDataNew". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class RZWipeDataDs : public JsonRecordDataSource<WipeDataRow>
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = WipeDataRow::ColumnCount;

    explicit RZWipeDataDs(PXReportDef *def);

    bool open() override;
    void evaluate(PXReportRenderContext *evaluator) override;

    // The unit's erased Type 9 devices (see JsonRecordDataSource::loadUnitDevices).
    bool loadUnitDevices(quint32 unitID, WipeDataRow &workingRow) override;
};

#endif // RZWIPEDATADS_H
