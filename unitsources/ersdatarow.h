#ifndef ERSDATAROW_H
#define ERSDATAROW_H

#include <QString>

#include "unitsources/unithostrow.h"

// One row of the ErasureData source: one erased storage device of a unit, with the unit's columns.
struct ErsDataRow : UnitHostRow
{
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
