#ifndef JSONRECORDDATASOURCE_H
#define JSONRECORDDATASOURCE_H

#include <QByteArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QString>

#include "unitsources/jsonrecordcolumn.h"
#include "unitsources/unitdatasource.h"
#include "unitsources/unitsourcehelpers.h"

// What the two sources over the JSON device records (ErasureDataNew, TestDataNew) share besides the
// unit data source body: the unit's working row, the reading of a device's record into it, the
// operator look-up and the values as the row holds them. A source adds its device statement.
//
// Row holds its values in column order and names its columns (Row::columns()), the record member
// that carries its part (Row::RecordPart) and the two record types that carry that part.
template <typename Row>
class JsonRecordDataSource : public UnitDataSource<Row, JsonRecordColumn>
{
public:
    // The unit's own columns are read as an open reads them, so that a row shows the same host values
    // whichever way the engine reached it.
    bool update() override { return this->reloadUnits(); }

    // Appends a row for each of the unit's devices of the current refurbishment cycle whose record
    // gives one. The working row carries the unit's values; what one device's record sets in it stays
    // for the unit's next device unless that record sets it again. False when the device statement
    // failed.
    virtual bool loadUnitDevices(quint32 unitID, Row &workingRow) = 0;

    // Deciphers one device's record (device type 9 only) and, when it holds the source's part, fills
    // the working row from it, looks up the operator and appends a copy. True when a row was appended.
    bool parseDeviceData(int deviceType, const QByteArray &recordBytes, Row &workingRow)
    {
        if (deviceType != 9 || recordBytes.isEmpty())
            return false;
        RecordFault fault = RecordFault::None;
        const QByteArray plain = decipherStoredRecord(this->dataKey(), recordBytes, false, &fault);
        const bool read = readRecord(plain, workingRow, &fault);
        this->failDevice(workingRow[Row::GUnitID].toUInt(), workingRow[Row::GIndex].toString(), fault);
        if (!read)
            return false;
        // The operator's name and e-mail belong to this record's user: a record without one must not
        // show the previous device's operator.
        const QString user = workingRow[Row::UUser].toString();
        QString name;
        QString email;
        lookupUserNameEmail(this->connectionName(), user, name, email, this);
        workingRow[Row::UName] = name;
        workingRow[Row::UEmail] = email;
        this->appendRow(workingRow);
        return true;
    }

    // Fills the working row from a plain (deciphered) record's part; false, the row untouched, when the
    // record is no version 1 JSON object of one of the row's two types with a non-empty part. A text that
    // is no JSON object sets *fault (when given) to NotParsed. No database.
    static bool readRecord(const QByteArray &plain, Row &workingRow, RecordFault *fault = nullptr)
    {
        bool notParsed = false;
        const QJsonObject part =
            jsonRecordPart(plain, QLatin1String(Row::RecordPart), Row::RecordTypeA, Row::RecordTypeB, &notParsed);
        if (notParsed && fault)
            *fault = RecordFault::NotParsed;
        if (part.isEmpty())
            return false;
        fillFromRecordPart(part, Row::columns().data(), Row::ColumnCount, workingRow.values.data());
        return true;
    }

protected:
    explicit JsonRecordDataSource(PXReportDef *def)
        : UnitDataSource<Row, JsonRecordColumn>(def, Row::columns().data(), Row::ColumnCount)
    {
    }

    QVariant columnValue(const Row &row, int column) const override { return row.values[std::size_t(column)]; }

    // The unit's working row: the server ID and the unit query's columns, every other column blank.
    void loadUnit(const QSqlRecord &unit) override
    {
        Row row;
        const quint32 unitID = recordUInt(unit, QStringLiteral("UnitID"));
        row[Row::GSID] = this->serverID();
        row[Row::GUnitID] = unitID;
        row[Row::GLotID] = recordUInt(unit, QStringLiteral("LotID"));
        row[Row::GAssetTag] = recordText(unit, QStringLiteral("AssetTag"));
        row[Row::GType] = recordText(unit, QStringLiteral("ProductType"));
        row[Row::GManuf] = recordText(unit, QStringLiteral("Manufacturer"));
        row[Row::GModel] = recordText(unit, QStringLiteral("Model"));
        loadUnitDevices(unitID, row);
    }
};

#endif // JSONRECORDDATASOURCE_H
