#ifndef UNITSOURCEHELPERS_H
#define UNITSOURCEHELPERS_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include "engine/datasources/pxreportdatasource.h"

class PXReportRenderContext;
class QSqlQuery;

// What the unit data sources share: the options of their custom specification, the refurbishment
// cycle, the unit query and its references, the stored device records and the operator look-up.
// None of these keeps state; each runs on the calling thread, on a connection of that thread.
//
// The helpers that run a statement take the source it is run for (or none): a source of a report run
// has the run's statement runner, which reads each statement once per run and gives the second pass
// of a double-pass report the rows the first pass read.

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

// The custom specification without its options: every "AuditNum=1", and every "PrintNotTested=0|1"
// (or with bTransform every "Transform=0..10"), removed; the whitespace simplified. nNumber gets the
// value of the first PrintNotTested (Transform) option, 0 when there is none.
QString stripSpecOptions(const QString &sText, int &nNumber, bool bTransform = false);

// What a unit source tells the other sources of its definition: the connection it reads.
class UnitSourceConnection
{
public:
    virtual ~UnitSourceConnection() = default;
    virtual QString unitConnectionName() const = 0;

    // While the source only tells the statements of its opening, where those the run's runner does not keep
    // yet go instead of the database (null otherwise): each runs as if it failed.
    QVector<PXReportDataSource::OpeningStatement> *openingStatements() const { return m_openingStatements; }

protected:
    void setOpeningStatements(QVector<PXReportDataSource::OpeningStatement> *statements)
    {
        m_openingStatements = statements;
    }

private:
    QVector<PXReportDataSource::OpeningStatement> *m_openingStatements = nullptr;
};

// The statement on query, through the source's statement runner when it has one, else directly.
// False, with the error on query, when the statement failed. With bShared the runner keeps a unit
// source's rows under the first unit source of its definition on the same connection in the same run:
// a statement that several of them send (fRefurb(), one unit query, one operator) goes to the database
// once per run, and each of them reads all of its rows; else under the source itself.
bool execUnitStatement(QSqlQuery &query, const QString &sStatement, const PXReportDataSource *source,
                       bool bShared = true);

// "SELECT fRefurb()" on the named connection: nCycle gets the last row's value (0 when the
// statement fails or gives no row). False when the statement failed.
bool queryRefurbCycle(const QString &sConnectionName, int &nCycle, const PXReportDataSource *source = nullptr);

// Why a device's stored record, which is there, could not be read. A record of a kind or version that
// a source does not read is no fault: the source simply has nothing to show for that device.
enum class RecordFault { None, NoKey, NotRestored, NotDeciphered, NotParsed };

// The message of a device whose stored record cannot be read, naming the unit and the device index.
QString recordFaultMessage(quint32 nUnitID, const QString &sDeviceIndex, RecordFault fault);

// A stored device record made plain: with bRestore first restored and decompressed, then deciphered
// with the record key. Empty for an empty key or when a step fails; *fault (when given) says which.
QByteArray decipherStoredRecord(const QByteArray &baKey, const QByteArray &baData, bool bRestore,
                                RecordFault *fault = nullptr);

// The binary erasure or test record held by a device row of Type 5, 6, 7 or 9 (decoded Data bytes);
// empty when the row holds none of that kind or it does not decipher or parse. *fault (when given)
// tells a record that is there but cannot be read (a container cut short, a JSON envelope that does
// not parse) from one of another kind or version (RecordFault::None).
QByteArray extractDeviceRecord(int nRowType, const QByteArray &baDecoded, StoredRecordKind kind,
                               const QByteArray &baKey, RecordFault *fault = nullptr);

// The Name and Email of the Users row whose Username is sUserName; the last row wins, no row leaves
// both empty. An empty user name gives false and leaves both untouched; otherwise both are cleared
// first, and false means the statement failed. The name enters the statement only as a string literal
// quoted by the connection's driver: a statement runner keeps rows by statement text and takes no
// bound values.
bool lookupUserNameEmail(const QString &sConnectionName, const QString &sUserName, QString &sFullName,
                         QString &sEmail, const PXReportDataSource *source = nullptr);

// The root object of a stored record's JSON text; empty when the text is no JSON object, or when an
// object in it repeats a key, or has a key holding a zero byte not escaped (no station writes either; Qt's
// parser would keep the last value of keys it takes for one and leak the ones it drops, and it takes keys
// of one length that agree up to such a byte for one). Use it for every JSON text that comes from a stored
// record.
// *ok (when given) is false for a text that is refused, true for one that is a JSON object, even an
// empty one.
QJsonObject parseJsonObject(const QByteArray &baText, bool *ok = nullptr);

// sFirst unless it is empty, else sSecond.
QString nonEmptyOr(const QString &sFirst, const QString &sSecond);

// Data of a Units_Devices row as bytes: base64 for Type 9, hexadecimal digits otherwise (lenient:
// characters outside the alphabet are skipped).
QByteArray decodeDeviceData(int nType, const QByteArray &baData);

// Replaces the references of one kind (PXReportEvaluator::ParameterReference, DataSourceReference) in a
// unit query by their values as SQL data, quoted and escaped for the named connection's driver. A
// reference that does not resolve leaves "N/A". No evaluator: nothing changes.
void evaluateQueryReferences(PXReportRenderContext *evaluator, QString &sQuery, int nKind,
                             const QString &sConnectionName);

// The records of a unit query on the named connection (opened when it is closed), in order. A query
// that fails, or that is not a reading statement (it is then not run), gives no records; *ok tells.
QList<QSqlRecord> selectUnitRecords(const QString &sConnectionName, const QString &sQuery, bool *ok = nullptr,
                                    const PXReportDataSource *source = nullptr);

// A column of a query record read by name: a column the record lacks (or NULL) gives 0 or empty text.
quint32 recordUInt(const QSqlRecord &record, const QString &sName);
int recordInt(const QSqlRecord &record, const QString &sName);
QString recordText(const QSqlRecord &record, const QString &sName);

// The message into the source's error record with code -1 (nothing when it has no record).
void setUnitSourceError(PXReportDataSource &source, const QString &sMessage);

// The text of a device's test state (the Tested column of Units_Devices): empty outside 0 to 4.
QString deviceTestStateText(quint32 nTested);

#endif // UNITSOURCEHELPERS_H
