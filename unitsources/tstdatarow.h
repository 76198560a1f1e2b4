#ifndef TSTDATAROW_H
#define TSTDATAROW_H

#include <QString>

#include "unitsources/unithostrow.h"

// One row of the TestData source: one tested device of a unit (or the unit alone), with the unit's
// columns, the device table's description and the stored test record's values.
struct TstDataRow : UnitHostRow
{
    QString deviceCategory;
    QString deviceSize;
    QString deviceSpeed;
    QString deviceInfo1;
    QString deviceInfo2;
    QString deviceInfo3;
    QString deviceTested;
    int deviceDidx = 0;
    int deviceRefurb = 0;
    QString deviceType;
    QString deviceModel;
    QString deviceSerial;
    QString testResult;
    QString testTime;
    QString testComments;
    QString testUser;
    QString testFullUser;
};

#endif // TSTDATAROW_H
