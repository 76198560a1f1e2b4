#ifndef TESTDATAROW_H
#define TESTDATAROW_H

#include <QVariant>
#include <array>

#include "unitsources/jsonrecordcolumn.h"

// One row of TestDataNew: the host unit, one tested device, its test and the operator. The values are
// typed as their columns (texts, unsigned ids, signed indexes, one flag).
struct TestDataRow
{
    enum Column {
        GVer, GSID, GLotID, GUnitID, GAssetTag, GType, GManuf, GModel, GSerial, GIndex,
        DIndex, DCategory, DManuf, DModel, DSerial, DType, DSize, DSpeed, DInfo1, DInfo2, DInfo3, DMobile, DRefurb,
        TComment, TExtra, TTime, TResult,
        UUser, UName, UEmail,
        ColumnCount
    };

    // The columns in column order; the record's "test" members carry the same names.
    static const std::array<JsonRecordColumn, ColumnCount> &columns();

    // The record member that holds the row's part, and the two record types that carry it.
    static constexpr const char *RecordPart = "test";
    static constexpr int RecordTypeA = 1;
    static constexpr int RecordTypeB = 3;

    // Every text empty, every number 0, the flag false.
    TestDataRow();

    QVariant &operator[](Column column) { return values[std::size_t(column)]; }
    const QVariant &operator[](Column column) const { return values[std::size_t(column)]; }

    std::array<QVariant, ColumnCount> values;
};

#endif // TESTDATAROW_H
