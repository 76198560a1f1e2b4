#ifndef ERSDATAROW_H
#define ERSDATAROW_H

#include <QString>
#include <QtGlobal>

// One row of the ErasureData source: one erased storage device of a unit, with the unit's columns.
struct ErsDataRow
{
    QString serverID;
    quint32 unitID = 0;
    quint32 lotID = 0;
    QString assetTag;
    QString productType;
    QString serialNumber;
    QString manufacturer;
    QString model;
    QString storIndex;
    QString storType;
    QString storModel;
    QString storSize;
    QString storSerial;
    QString storResult;
    QString storTime;
    QString storMethod;
    QString storPass;
    QString storUser;
    QString storUID;
    QString storFullUser;
};

#endif // ERSDATAROW_H
