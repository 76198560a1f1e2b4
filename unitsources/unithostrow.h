#ifndef UNITHOSTROW_H
#define UNITHOSTROW_H

#include <QString>
#include <QVariant>
#include <QtGlobal>

class QSqlRecord;

// The host unit's columns that the ErasureData and TestData rows start with (columns 0 to 7).
struct UnitHostRow
{
    static constexpr int ColumnCount = 8;

    QString serverID;
    quint32 unitID = 0;
    quint32 lotID = 0;
    QString assetTag;
    QString productType;
    QString serialNumber;
    QString manufacturer;
    QString model;

    // The server ID and the unit query's columns of one unit; its SerialNumber only with
    // bSerialNumber (ErasureData takes the host's serial from each erasure record instead).
    void readUnit(const QSqlRecord &unit, const QString &sServerID, bool bSerialNumber);
    // Column 0 to 7: the ids as unsigned integers, the rest as text.
    QVariant hostValue(int column) const;
};

#endif // UNITHOSTROW_H
