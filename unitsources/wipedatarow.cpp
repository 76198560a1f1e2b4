/*
 * Holds the fixed table that describes the columns of a wipe row, and builds blank rows from it.
 * Each table entry gives a column's name, description, value kind and whether its value comes from
 * the record. The table and the Column enum are tied only by position, so an entry added, removed
 * or moved here needs the same change in the enum. A table shorter than ColumnCount can still
 * compile, with the gap left at the end.
 */
#include "unitsources/wipedatarow.h"

namespace {

using C = JsonRecordColumn;

// The descriptions are the ones report authors have always seen, spelling included.
const std::array<JsonRecordColumn, WipeDataRow::ColumnCount> kColumns = {{
    {"kwrGVer", "Software Version", C::Text, C::FromRecord},
    {"kwrGSID", "Main server ID", C::Text, C::NotInRecord},
    {"kwrGLotID", "Lot ID of the host machine", C::UnsignedNumber, C::NotInRecord},
    {"kwrGUnitID", "Unit ID of the host machine", C::UnsignedNumber, C::NotInRecord},
    {"kwrGAssetTag", "Asset tag of the host machine", C::Text, C::NotInRecord},
    {"kwrGType", "Product type of the host machine", C::Text, C::FromRecordIfSet},
    {"kwrGManuf", "Manufacturer of the host machine", C::Text, C::FromRecordIfSet},
    {"kwrGModel", "Model of the host machine", C::Text, C::FromRecordIfSet},
    {"kwrGSerial", "Serial of the host machine", C::Text, C::FromRecordIfSet},
    {"kwrGIndex", "Index of the device", C::Number, C::NotInRecord},
    {"kwrSIndex", "Index of the storage device", C::Number, C::FromRecord},
    {"kwrSManuf", "Manufacturer of the storage", C::Text, C::FromRecord},
    {"kwrSModel", "Model of the storage", C::Text, C::FromRecord},
    {"kwrSSerial", "Serial of the storage", C::Text, C::FromRecord},
    {"kwrSType", "Type of the storage", C::Text, C::FromRecord},
    {"kwrSSize", "Size in gigabytes of the storage", C::Text, C::FromRecord},
    {"kwrSSpeed", "Speed of the storage", C::Text, C::FromRecord},
    {"kwrSTrasnport", "Transport type of the storage", C::Text, C::FromRecord},
    {"kwrSSMart", "SMART status of the storage", C::Text, C::FromRecord},
    {"kwrSSMartWarn", "SMART warnings or erros", C::Text, C::FromRecord},
    {"kwrSSolid", "Storage is sold media", C::Flag, C::FromRecord},
    {"kwrSRefurb", "Storage refurbished", C::Number, C::NotInRecord},
    {"kwrWUUID", "Unique erasure ID", C::Text, C::FromRecord},
    {"kwrWMethod", "Method name of the erasure", C::Text, C::FromRecord},
    {"kwrWFunction", "Function name of the erasure", C::Text, C::FromRecord},
    {"kwrWPasses", "Total passes of the erasure", C::Text, C::FromRecord},
    {"kwrWStart", "Start time of the erasure", C::Text, C::FromRecord},
    {"kwrWEnd", "End time of the erasure", C::Text, C::FromRecord},
    {"kwrWDuration", "Duration of the erasure", C::Text, C::FromRecord},
    {"kwrWSize", "Size in bytes of the erasure", C::Text, C::FromRecord},
    {"kwrWResult", "Result of the erasure", C::Text, C::FromRecord},
    {"kwrUUser", "Erasure operator user name", C::Text, C::FromRecord},
    {"kwrUName", "Erasure operator full name", C::Text, C::NotInRecord},
    {"kwrUEmail", "Erasure operator e-mail", C::Text, C::NotInRecord},
}};

} // namespace

// Entry i describes values[i] of any row, so callers can walk both arrays with one index. The
// reference is to a constant shared by all rows and stays valid after a row is gone.
const std::array<JsonRecordColumn, WipeDataRow::ColumnCount> &WipeDataRow::columns()
{
    return kColumns;
}

WipeDataRow::WipeDataRow()
{
    // Without this pass the values would be invalid QVariants with no type. The kind picks the
    // blank: GLotID is 2, kColumns[2] is an UnsignedNumber, so values[2] starts as a zero rather
    // than an empty text.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = blankColumnValue(kColumns[i].kind);
}
