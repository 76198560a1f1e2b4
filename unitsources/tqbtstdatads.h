#ifndef TQBTSTDATADS_H
#define TQBTSTDATADS_H

#include <QByteArray>
#include <QString>

#include "unitsources/tstdatarow.h"
#include "unitsources/unitdatasource.h"

// Test rows of the units its query lists, from their stored binary or JSON test records.
// Made by UnitDataSourceFactory for the id "TestData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQBTstDataDs : public UnitDataSource<TstDataRow>
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 25;

    explicit TQBTstDataDs(PXReportDef *def);

    bool open() override;
    bool update() override;
    void evaluate(PXReportRenderContext *evaluator) override;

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

    // Set by each evaluation of the specification from its options.
    bool printNotTested() const { return m_printNotTested; }

protected:
    QVariant columnValue(const TstDataRow &row, int column) const override;
    void loadUnit(const QSqlRecord &unit) override;

private:
    bool m_printNotTested = false;
};

#endif // TQBTSTDATADS_H
