#ifndef UNITSOURCEHELPERS_H
#define UNITSOURCEHELPERS_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <vector>

#include "engine/pxreportdatafieldinfo.h"

class PXReportDataSource;
class PXReportEvaluator;

// What the unit data sources share: the options of their custom specification, the refurbishment
// cycle, the unit query and its references, the stored device records and the operator look-up.
// None of these keeps state; each runs on the calling thread, on a connection of that thread.

// Messages (untranslated; each source decides whether they pass through its tr()).
inline constexpr char kUnitSpecEmptyMessage[] =
    "Custom specification is empty\nPlease type in a valid query in datasource custom specification";
inline constexpr char kUnitNoDataMessage[] = "No data in datasource\nPlease check your parameter value";
inline constexpr char kUnitNoErasureMessage[] =
    "There is no erasure certificate data stored for this unit in the database, this would imply that the unit "
    "has not been erased.\nInformation about which devices have been erased can be found in the Erasable "
    "Devices tab in Quarrix Manager.";

// Which record of a device row a source reads.
enum class StoredRecordKind { Erasure, Test };

// One column of a unit data source: its name and its description.
struct UnitColumn
{
    const char *name;
    const char *description;
};

// The custom specification without its options: every "AuditNum=1", and every "PrintNotTested=0|1"
// (or with bTransform every "Transform=0..10"), removed; the whitespace simplified. nNumber gets the
// value of the first PrintNotTested (Transform) option, 0 when there is none.
QString stripSpecOptions(const QString &sText, int &nNumber, bool bTransform = false);

// "SELECT fRefurb()" on the named connection: nCycle gets the last row's value (0 when the
// statement fails or gives no row). False when the statement failed.
bool queryRefurbCycle(const QString &sConnectionName, int &nCycle);

// A stored device record made plain: with bRestore first restored and decompressed, then deciphered
// with the record key. Empty for an empty key or when a step fails.
QByteArray decipherStoredRecord(const QByteArray &baKey, const QByteArray &baData, bool bRestore);

// The binary erasure or test record held by a device row of Type 5, 6, 7 or 9 (decoded Data bytes);
// empty when the row holds none of that kind or it does not decipher or parse.
QByteArray extractDeviceRecord(int nRowType, const QByteArray &baDecoded, StoredRecordKind kind,
                               const QByteArray &baKey);

// The Name and Email of the Users row whose Username is sUserName (bound, never spliced); the last row
// wins, no row leaves both empty. An empty user name gives false and leaves both untouched; otherwise
// both are cleared first, and false means the statement failed.
bool lookupUserNameEmail(const QString &sConnectionName, const QString &sUserName, QString &sFullName,
                         QString &sEmail);

// The root object of a stored record's JSON text; empty when the text is no JSON object, or when an
// object in it repeats a key (no station writes that; Qt's parser would keep the last value and leak
// the ones it drops). Use it for every JSON text that comes from a stored record.
QJsonObject parseJsonObject(const QByteArray &baText);

// sFirst unless it is empty, else sSecond.
QString nonEmptyOr(const QString &sFirst, const QString &sSecond);

// Data of a Units_Devices row as bytes: base64 for Type 9, hexadecimal digits otherwise (lenient:
// characters outside the alphabet are skipped).
QByteArray decodeDeviceData(int nType, const QByteArray &baData);

// Replaces the references of one kind (PXReportEvaluator::ParameterReference, DataSourceReference) in a
// unit query by their values as SQL data, quoted and escaped for the named connection's driver. A
// reference that does not resolve leaves "N/A". No evaluator: nothing changes.
void evaluateQueryReferences(PXReportEvaluator *evaluator, QString &sQuery, int nKind,
                             const QString &sConnectionName);

// The records of a unit query on the named connection (opened when it is closed), in order. A query
// that fails, or that is not a reading statement (it is then not run), gives no records; *ok tells.
QList<QSqlRecord> selectUnitRecords(const QString &sConnectionName, const QString &sQuery, bool *ok = nullptr);

// A column of a query record read by name: a column the record lacks (or NULL) gives 0 or empty text.
quint32 recordUInt(const QSqlRecord &record, const QString &sName);
int recordInt(const QSqlRecord &record, const QString &sName);
QString recordText(const QSqlRecord &record, const QString &sName);

// The message into the source's error record with code -1 (nothing when it has no record).
void setUnitSourceError(PXReportDataSource &source, const QString &sMessage);

// The end of every open: with rows, or with none when bHonourAllowEmpty and the source allows empty
// results, the current row becomes 0, the source opened, true. Otherwise sNoDataMessage (code -1), false.
bool finishUnitOpen(PXReportDataSource &source, int nRows, bool bHonourAllowEmpty, const QString &sNoDataMessage);

// value(name) of every unit data source: the column by columnIndexByName, or ok false and an invalid value.
QVariant unitValueByName(PXReportDataSource &source, const QString &sName, bool *ok, int role);

// The column descriptions of a column table (third text empty), and the name of column i (empty
// outside the table).
std::vector<PXReportDataFieldInfo> unitFieldInfoList(const UnitColumn *columns, int nCount);
QString unitColumnName(const UnitColumn *columns, int nCount, int i);

#endif // UNITSOURCEHELPERS_H
