#ifndef TQCERSDATADDDS_H
#define TQCERSDATADDDS_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "unitsources/unitdatasource.h"
#include "unitsources/wdersdatarow.h"

// Erasure rows from an outside erasure tool's report stored with each unit: one row per stored
// report (device record of Type 8) of the units its query lists, with the drive's operation found
// in the report by its serial number.
// Made by UnitDataSourceFactory for the id "WDErasureData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQCErsDatadDs : public UnitDataSource<WdErsDataRow>
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 58;

    explicit TQCErsDatadDs(PXReportDef *def);

    bool open() override;
    void evaluate(PXReportRenderContext *evaluator) override;

    // Fills the unit's rows from its stored reports of the current refurbishment cycle; each
    // device's row starts from the unit's row (ids only).
    void loadUnitDevices(quint32 unitID, const WdErsDataRow &unitRow);
    // The drive's serial and the report from a deciphered container; false when it is empty or its
    // version is not a complete 1. Fields missing at its end read as empty.
    static bool readContainer(const QByteArray &container, QString &deviceSerial, QByteArray &report);
    // The product and host columns from the report, and the operation columns from the first job
    // that holds an operation on the drive with that serial. False for a report that is there but is
    // no JSON object (an empty report sets nothing and is no failure).
    static bool parseReport(const QByteArray &report, const QString &deviceSerial, WdErsDataRow &row);
    // The first operation of the job on the drive with that serial (exact match) fills the
    // operation columns; false when the job has none.
    static bool parseOperation(const QJsonObject &job, const QString &deviceSerial, WdErsDataRow &row);
    // A report value as text: booleans "Yes"/"No", numbers as printf's %g, strings as they are,
    // anything else empty.
    static QString jsonValueText(const QJsonObject &object, const QString &key);

protected:
    QVariant columnValue(const WdErsDataRow &row, int column) const override;
    void loadUnit(const QSqlRecord &unit) override;
};

#endif // TQCERSDATADDDS_H
