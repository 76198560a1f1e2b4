#ifndef TQCERSDATADDDS_H
#define TQCERSDATADDDS_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "engine/pxreportdatasource.h"
#include "unitsources/unitrowlist.h"
#include "unitsources/wdersdatarow.h"

class PXReportDef;

// Erasure rows from an outside erasure tool's report stored with each unit: one row per stored
// report (device record of Type 8) of the units its query lists, with the drive's operation found
// in the report by its serial number.
// Created by the definition reader for the id "WDErasureData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQCErsDatadDs : public PXReportDataSource
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 58;

    explicit TQCErsDatadDs(PXReportDef *def);
    ~TQCErsDatadDs() override;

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
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    void evaluate(PXReportEvaluator *evaluator) override;
    std::vector<PXReportDataFieldInfo> fieldInfoList() override;
    QString columnName(int i) override;

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

    // Fills the unit's rows from its stored reports of the current refurbishment cycle; each
    // device's row starts from the unit's row (ids only).
    void loadUnitDevices(quint32 unitID, const WdErsDataRow &unitRow);
    // The drive's serial and the report from a deciphered container; false when it is empty or its
    // version is not a complete 1. Fields missing at its end read as empty.
    static bool readContainer(const QByteArray &container, QString &deviceSerial, QByteArray &report);
    // The product and host columns from the report, and the operation columns from the first job
    // that holds an operation on the drive with that serial.
    static void parseReport(const QByteArray &report, const QString &deviceSerial, WdErsDataRow &row);
    // The first operation of the job on the drive with that serial (exact match) fills the
    // operation columns; false when the job has none.
    static bool parseOperation(const QJsonObject &job, const QString &deviceSerial, WdErsDataRow &row);
    // A report value as text: booleans "Yes"/"No", numbers as printf's %g, strings as they are,
    // anything else empty.
    static QString jsonValueText(const QJsonObject &object, const QString &key);

private:
    UnitRowList<WdErsDataRow> m_rows{*this};
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
};

#endif // TQCERSDATADDDS_H
