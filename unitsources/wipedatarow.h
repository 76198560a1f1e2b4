#ifndef WIPEDATAROW_H
#define WIPEDATAROW_H

#include <QVariant>
#include <array>

#include "unitsources/jsonrecordcolumn.h"

// One row of ErasureDataNew: the host unit, one erased storage device, its erasure and the operator.
// The values are typed as their columns (texts, unsigned ids, signed indexes, one flag).
struct WipeDataRow
{
    enum Column {
        GVer, GSID, GLotID, GUnitID, GAssetTag, GType, GManuf, GModel, GSerial, GIndex,
        SIndex, SManuf, SModel, SSerial, SType, SSize, SSpeed, STrasnport, SSMart, SSMartWarn, SSolid, SRefurb,
        WUUID, WMethod, WFunction, WPasses, WStart, WEnd, WDuration, WSize, WResult,
        UUser, UName, UEmail,
        ColumnCount
    };

    // The columns in column order; the record's "wipe" members carry the same names.
    static const std::array<JsonRecordColumn, ColumnCount> &columns();

    // The record member that holds the row's part, and the two record types that carry it.
    static constexpr const char *RecordPart = "wipe";
    static constexpr int RecordTypeA = 2;
    static constexpr int RecordTypeB = 3;

    // Every text empty, every number 0, the flag false.
    WipeDataRow();

    QVariant &operator[](Column column) { return values[std::size_t(column)]; }
    const QVariant &operator[](Column column) const { return values[std::size_t(column)]; }

    std::array<QVariant, ColumnCount> values;
};

#endif // WIPEDATAROW_H
