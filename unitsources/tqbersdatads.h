#ifndef TQBERSDATADS_H
#define TQBERSDATADS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"
#include "unitsources/ersdatarow.h"
#include "unitsources/unitrowlist.h"

class PXReportDef;
class QSqlRecord;

// Erasure rows of the units its query lists, from their stored binary or JSON erasure records.
// Created by the definition reader for the id "ErasureData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQBErsDataDs : public PXReportDataSource
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 20;

    explicit TQBErsDataDs(PXReportDef *def);
    ~TQBErsDataDs() override;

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

    // Appends the rows of one unit's erased devices.
    void loadUnitDevices(quint32 unitID, const ErsDataRow &rowTemplate);
    // Appends a row when the device's bytes hold an erasure record; true when it appended.
    bool parseDeviceData(int rowType, const QByteArray &bytes, ErsDataRow row);

    // The fields of a plain binary erasure record into the row (no database involved). A record that
    // ends early leaves 0 and empty texts for its missing fields.
    static void readErasureRecord(QByteArray record, ErsDataRow &row);
    // The unique erasure ID of a storage serial and erasure time.
    static QString erasureID(const QString &storSerial, const QString &storTime);

    static QString erasureStatusText(quint32 code);
    static QString erasureMethodText(quint32 code);
    static QString storageTypeText(quint32 code);

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

private:
    void loadUnits();

    UnitRowList<ErsDataRow> m_rows{*this};
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
};

// CRC-32 of ISO 3309 / IEEE 802.3 (zlib's crc32) over the bytes.
quint32 textCrc32(const QByteArray &bytes);

#endif // TQBERSDATADS_H
