/*
 * Copies one unit's host columns out of a query record and serves them back by column number.
 */
#include "unitsources/unithostrow.h"

#include <QSqlRecord>

#include "unitsources/unitsourcehelpers.h"

void UnitHostRow::readUnit(const QSqlRecord &unit, const QString &sServerID, bool bSerialNumber)
{
    serverID = sServerID;
    unitID = recordUInt(unit, QStringLiteral("UnitID"));
    lotID = recordUInt(unit, QStringLiteral("LotID"));
    assetTag = recordText(unit, QStringLiteral("AssetTag"));
    productType = recordText(unit, QStringLiteral("ProductType"));
    // With the flag off the field keeps what it held: empty in a fresh row, the old text in a
    // reused one.
    if (bSerialNumber)
        serialNumber = recordText(unit, QStringLiteral("SerialNumber"));
    manufacturer = recordText(unit, QStringLiteral("Manufacturer"));
    model = recordText(unit, QStringLiteral("Model"));
}

QVariant UnitHostRow::hostValue(int column) const
{
    // Case numbers are column positions, so ColumnCount must follow any change here.
    switch (column) {
    case 0: return serverID;
    case 1: return unitID;
    case 2: return lotID;
    case 3: return assetTag;
    case 4: return productType;
    case 5: return serialNumber;
    case 6: return manufacturer;
    case 7: return model;
    default: return QVariant();
    }
}
