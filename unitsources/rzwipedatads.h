#ifndef RZWIPEDATADS_H
#define RZWIPEDATADS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"
#include "unitsources/unitrowlist.h"
#include "unitsources/wipedatarow.h"

class PXReportDef;

// Erasure rows from the JSON erasure records stored with each unit: one row per erased storage
// device (device record of Type 9 carrying a "wipe" part) of the units its query lists.
// Created by the definition reader for the id "ErasureDataNew". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class RZWipeDataDs : public PXReportDataSource
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = WipeDataRow::ColumnCount;

    explicit RZWipeDataDs(PXReportDef *def);
    ~RZWipeDataDs() override;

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

    // Appends a row for each of the unit's erased devices of the current refurbishment cycle whose
    // record gives one. The working row carries the unit's values; what one device's record sets in
    // it stays for the unit's next device unless that record sets it again. False when the device
    // statement failed.
    bool loadUnitDevices(quint32 unitID, WipeDataRow &workingRow);
    // Deciphers one device's record (device type 9 only) and, when it holds an erasure part, fills the
    // working row from it, looks up the operator and appends a copy. True when a row was appended.
    bool parseDeviceData(int deviceType, const QByteArray &recordBytes, WipeDataRow &workingRow);
    // Fills the working row from a plain (deciphered) record's "wipe" part; false, the row untouched,
    // when the record is no version 1 JSON object of type 2 or 3 with a non-empty part. No database.
    static bool readRecord(const QByteArray &plain, WipeDataRow &workingRow);

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

private:
    // Runs the query and loads every unit it lists.
    void loadUnits();

    UnitRowList<WipeDataRow> m_rows{*this};
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
};

#endif // RZWIPEDATADS_H
