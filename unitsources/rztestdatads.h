#ifndef RZTESTDATADS_H
#define RZTESTDATADS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"
#include "unitsources/testdatarow.h"
#include "unitsources/unitrowlist.h"

class PXReportDef;

// Test rows from the JSON test records stored with each unit: one row per tested device (device
// record of Type 9 carrying a "test" part) of the units its query lists, with the device table's
// description of the device and its test state.
// Created by the definition reader for the id "TestDataNew". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class RZTestDataDs : public PXReportDataSource
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = TestDataRow::ColumnCount;

    explicit RZTestDataDs(PXReportDef *def);
    ~RZTestDataDs() override;

    int columnCount() override;
    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    bool update() override;
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    void evaluate(PXReportEvaluator *evaluator) override;
    std::vector<PXReportDataFieldInfo> fieldInfoList() override;
    QString columnName(int i) override;

    // Appends a row for each of the unit's devices of the current refurbishment cycle whose record
    // gives one: all its Type 9 devices, or with PrintNotTested the devices whose Tested is not 0. The
    // working row carries the unit's values; the device table's columns are set anew for each
    // device. False when the device statement failed.
    bool loadUnitDevices(quint32 unitID, TestDataRow &workingRow);
    // Deciphers one device's record (device type 9 only) and, when it holds a test part, fills the
    // working row from it, looks up the operator and appends a copy. True when a row was appended.
    bool parseDeviceData(int deviceType, const QByteArray &recordBytes, TestDataRow &workingRow);
    // Fills the working row from a plain (deciphered) record's "test" part; false, the row untouched,
    // when the record is no version 1 JSON object of type 1 or 3 with a non-empty part. No database.
    static bool readRecord(const QByteArray &plain, TestDataRow &workingRow);
    // The text of a device's test state (the Tested column): empty outside 0 to 4.
    static QString testStateText(quint32 tested);

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

    // Set by each evaluation of the specification from its options.
    bool printNotTested() const { return m_printNotTested; }

private:
    // Runs the query and loads every unit it lists.
    void loadUnits();

    UnitRowList<TestDataRow> m_rows{*this};
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
    bool m_printNotTested = false;
};

#endif // RZTESTDATADS_H
