#ifndef TQBTSTDATADS_H
#define TQBTSTDATADS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"
#include "unitsources/tstdatarow.h"
#include "unitsources/unitrowlist.h"

class PXReportDef;

// Test rows of the units its query lists, from their stored binary or JSON test records.
// Created by the definition reader for the id "TestData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQBTstDataDs : public PXReportDataSource
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 25;

    explicit TQBTstDataDs(PXReportDef *def);
    ~TQBTstDataDs() override;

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

    // Appends the rows of one unit's devices; true when the device statement ran and gave a row.
    bool loadUnitDevices(quint32 unitID, TstDataRow rowTemplate, bool bMobile);
    // Appends a row when the device's bytes hold a test record; true when it appended.
    bool parseDeviceData(int rowType, const QByteArray &bytes, TstDataRow row, bool bMobile);

    // The fields of a plain binary test record into the row (no database involved); the row's device
    // index takes part in the category of version 2 records. A record that ends early leaves 0 and
    // empty texts for its missing fields.
    static void readTestRecord(QByteArray record, TstDataRow &row, bool bMobile);
    // Whether the unit query's product type marks a mobile device.
    static bool isMobileProductType(const QString &productType);

    static QString pcCategoryText(quint32 code);
    static QString mobileCategoryText(quint32 code);
    static QString categoryTextV2(quint32 code, bool bMobile, int deviceIndex);
    static QString testStateText(quint32 code);

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

    // Set by each evaluation of the specification from its options.
    bool printNotTested() const { return m_printNotTested; }

private:
    void loadUnits();

    UnitRowList<TstDataRow> m_rows{*this};
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
    bool m_printNotTested = false;
};

#endif // TQBTSTDATADS_H
