#ifndef RZTESTDATADS_H
#define RZTESTDATADS_H

#include <QByteArray>
#include <QString>

#include "unitsources/jsonrecorddatasource.h"
#include "unitsources/testdatarow.h"

// Test rows from the JSON test records stored with each unit: one row per tested device (device
// record of Type 9 carrying a "test" part) of the units its query lists, with the device table's
// description of the device and its test state.
// Made by UnitDataSourceFactory for the id "TestDataNew". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class RZTestDataDs : public JsonRecordDataSource<TestDataRow>
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = TestDataRow::ColumnCount;

    explicit RZTestDataDs(PXReportDef *def);

    bool open() override;
    void evaluate(PXReportRenderContext *evaluator) override;

    // All the unit's Type 9 devices, or with PrintNotTested the devices whose Tested is not 0; the
    // device table's columns are set anew for each device (see JsonRecordDataSource::loadUnitDevices).
    bool loadUnitDevices(quint32 unitID, TestDataRow &workingRow) override;

    // Set by each evaluation of the specification from its options.
    bool printNotTested() const { return m_printNotTested; }

private:
    bool m_printNotTested = false;
};

#endif // RZTESTDATADS_H
