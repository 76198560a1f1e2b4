#ifndef TQBERSDATADS_H
#define TQBERSDATADS_H

#include <QByteArray>
#include <QString>

#include "unitsources/ersdatarow.h"
#include "unitsources/unitdatasource.h"

// Erasure rows of the units its query lists, from their stored binary or JSON erasure records.
// Made by UnitDataSourceFactory for the id "ErasureData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQBErsDataDs : public UnitDataSource<ErsDataRow>
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 20;

    explicit TQBErsDataDs(PXReportDef *def);

    bool open() override;
    bool update() override;
    void evaluate(PXReportRenderContext *evaluator) override;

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

protected:
    QVariant columnValue(const ErsDataRow &row, int column) const override;
    void loadUnit(const QSqlRecord &unit) override;
};

// CRC-32 of ISO 3309 / IEEE 802.3 (zlib's crc32) over the bytes.
quint32 textCrc32(const QByteArray &bytes);

#endif // TQBERSDATADS_H
