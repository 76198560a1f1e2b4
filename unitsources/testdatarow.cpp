/*
 * Holds the constant description of the test row's columns and creates rows whose values start
 * blank in the type of their column. The table and the Column enum are tied together by position
 * alone: GIndex is 9 and "ktrGIndex" is the entry at index 9. A column that is added, moved or
 * removed must therefore change at the same place in both, or values appear under another column's
 * name and kind. The constructor reads the kinds from the same table that columns() hands out.
 */
#include "unitsources/testdatarow.h"

namespace {

using C = JsonRecordColumn;

// The descriptions are the ones report authors have always seen, blanks included.
const std::array<JsonRecordColumn, TestDataRow::ColumnCount> kColumns = {{
    {"ktrGVer", "Software Version", C::Text, C::FromRecord},
    {"ktrGSID", "Main server ID", C::Text, C::NotInRecord},
    {"ktrGLotID", "Lot ID of the host machine", C::UnsignedNumber, C::NotInRecord},
    {"ktrGUnitID", "Unit ID of the host machine", C::UnsignedNumber, C::NotInRecord},
    {"ktrGAssetTag", "Asset tag of the host machine", C::Text, C::NotInRecord},
    {"ktrGType", "Product type of the host machine", C::Text, C::FromRecordIfSet},
    {"ktrGManuf", "Manufacturer of the host machine", C::Text, C::FromRecordIfSet},
    {"ktrGModel", "Model of the host machine", C::Text, C::FromRecordIfSet},
    {"ktrGSerial", "Serial of the host machine", C::Text, C::FromRecordIfSet},
    {"ktrGIndex", "Index of the device", C::Number, C::NotInRecord},
    {"ktrDIndex", "Device index", C::Number, C::FromRecord},
    {"ktrDCategory", "Category of the device", C::Text, C::FromRecordIfSet},
    {"ktrDManuf", "Manufacturer of the device", C::Text, C::FromRecord},
    {"ktrDModel", "Model of the device", C::Text, C::FromRecord},
    {"ktrDSerial", "Serial of the device", C::Text, C::FromRecord},
    {"ktrDType", "Type of the device", C::Text, C::FromRecord},
    {"ktrDSize", "Size  of the device", C::Text, C::FromRecordIfSet},
    {"ktrDSpeed", "Speed of the device", C::Text, C::FromRecordIfSet},
    {"ktrDInfo1", "Info1 of the device", C::Text, C::FromRecordIfSet},
    {"ktrDInfo2", "Info2 of the device", C::Text, C::FromRecordIfSet},
    {"ktrDInfo3", "Info3 of the device", C::Text, C::FromRecordIfSet},
    {"ktrDMobile", "Is mobile device", C::Flag, C::FromRecord},
    {"ktrDRefurb", "Device is refurbished", C::Number, C::NotInRecord},
    {"ktrTComment", "User comment of the test", C::Text, C::FromRecord},
    {"ktrTExtra", "Extra test info", C::Text, C::FromRecord},
    {"ktrTTime", "Time of test", C::Text, C::FromRecord},
    {"ktrTResult", "Test result", C::Text, C::FromRecordIfSet},
    {"ktrUUser", "Testing operator user name", C::Text, C::FromRecord},
    {"ktrUName", "Testing operator full name", C::Text, C::NotInRecord},
    {"ktrUEmail", "Testing operator e-mail", C::Text, C::NotInRecord},
}};

} // namespace

// The reference is to a constant with static storage, so callers may keep it and no copy is made.
const std::array<JsonRecordColumn, TestDataRow::ColumnCount> &TestDataRow::columns()
{
    return kColumns;
}

TestDataRow::TestDataRow()
{
    // Starting from typed blanks means that a column no later step writes still holds a value of
    // its own kind, not an invalid QVariant.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = blankColumnValue(kColumns[i].kind);
}
