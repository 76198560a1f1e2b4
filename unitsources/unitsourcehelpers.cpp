/*
 * Takes a unit source from its specification text to readable device records. The text loses its
 * options, has its references replaced by quoted values and runs as a query whose rows are copied
 * out; a device row's data is then decoded to bytes, deciphered and, where it is JSON, parsed. The
 * statements sent here go through execUnitStatement, which decides between the run's statement
 * runner, the database and the list of opening statements. Failures come back as false, an empty
 * result or a RecordFault, and the caller turns them into messages.
 */
#include "unitsources/unitsourcehelpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QVector>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreporterror.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportstatementrunner.h"
#include "service/blowfishstate.h"
#include "service/fieldcodec.h"
#include "service/recordrestore.h"

namespace {

// The restore mode of every stored device record.
constexpr int kStoredRecordRestoreMode = 3;
// Container version whose blocks carry 32-bit lengths.
constexpr quint32 kContainerVersionLong = 3;

// The string that starts after the opening quote at i, its escapes undone; i ends on the closing quote
// (or at the end of a text that never closes it). rawZero tells whether it holds a zero byte not escaped.
QString readJsonString(const QByteArray &text, int &i, bool &rawZero)
{
    rawZero = false;
    QString result;
    int segment = i;
    // Copies the plain bytes since the last escape in one piece. Segments are cut only at a quote
    // or a backslash, which never occur inside a multi-byte UTF-8 character, so no character is
    // split.
    const auto flush = [&](int end) {
        if (end > segment)
            result += QString::fromUtf8(text.constData() + segment, end - segment);
    };
    while (i < text.size()) {
        const char c = text.at(i);
        if (c == '"') {
            flush(i);
            return result;
        }
        if (c != '\\') {
            rawZero = rawZero || c == '\0';
            ++i;
            continue;
        }
        flush(i);
        const char e = i + 1 < text.size() ? text.at(i + 1) : '\0';
        // Skips the backslash and the letter after it. When the backslash is the last byte, i ends
        // one past the end, the loop stops and the final flush copies nothing, because segment
        // equals i.
        i += 2;
        switch (e) {
        case 'b': result += QLatin1Char('\b'); break;
        case 'f': result += QLatin1Char('\f'); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'u': {
            bool ok = false;
            const ushort code = text.mid(i, 4).toUShort(&ok, 16);
            // Each escape adds one UTF-16 unit, so a surrogate pair forms from two escapes in a
            // row. When the digits do not read as hexadecimal nothing is added and i stays behind
            // the u, so they are taken as plain text.
            if (ok) {
                result += QChar(code);
                i += 4;
            }
            break;
        }
        default: result += QLatin1Char(e); break;
        }
        segment = i;
    }
    flush(i);
    return result;
}

// Whether an object of the JSON text repeats one of its keys as Qt's parser tells keys apart. It compares keys
// written without escapes by their length and only up to their first zero byte: "a\0b" and "a\0c" are one key
// to it, so any key holding a zero byte as it is counts as repeated (no station writes one). Text that is no
// valid JSON may give either answer; the parser refuses it anyway, but only where it finds the fault, after the
// objects before it.
bool jsonRepeatsKey(const QByteArray &text)
{
    struct Level
    {
        bool object = false;
        bool keyNext = false;
        QSet<QString> keys;
    };
    QVector<Level> levels;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            levels.append(Level{c == '{', c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!levels.isEmpty())
                levels.removeLast();
        } else if (c == ',') {
            // Only a comma directly inside an object announces a key; inside an array the top
            // level is the array, and the object around it stays unchanged.
            if (!levels.isEmpty() && levels.last().object)
                levels.last().keyNext = true;
        } else if (c == '"') {
            // Strings are read whole wherever they stand, values included, so that braces, commas
            // and quotes inside them are not taken for structure.
            ++i;
            bool rawZero = false;
            const QString string = readJsonString(text, i, rawZero);
            if (!levels.isEmpty() && levels.last().object && levels.last().keyNext) {
                Level &level = levels.last();
                if (rawZero || level.keys.contains(string))
                    return true;
                level.keys.insert(string);
                // The next string of this object is a value, until a comma sets the flag again.
                level.keyNext = false;
            }
        }
    }
    return false;
}

} // namespace

QString stripSpecOptions(const QString &sText, int &nNumber, bool bTransform)
{
    // Made per call: the sources run on worker threads of their own.
    const QRegularExpression auditNum(QStringLiteral("\\bAuditNum\\s*=\\s*1\\b"));
    // The closing word boundary keeps longer numbers out: "Transform=10" gives 10, but
    // "Transform=11" does not match at all, stays in the text and leaves nNumber at 0.
    const QRegularExpression option(bTransform ? QStringLiteral("\\bTransform\\s*=\\s*(10|[0-9])\\b")
                                               : QStringLiteral("\\bPrintNotTested\\s*=\\s*(0|1)\\b"));
    QString text = sText;
    text.remove(auditNum);
    nNumber = 0;
    const QRegularExpressionMatch match = option.match(text);
    if (match.hasMatch()) {
        nNumber = match.captured(1).toInt();
        // Removes every occurrence although only the first gave the number: "Transform=2
        // Transform=5" yields 2 and no option text is left over.
        text.remove(option);
    }
    return text.simplified();
}

namespace {

// The source whose rows the run keeps for this unit source's statements (see execUnitStatement).
const PXReportDataSource *keepingSource(const PXReportDataSource *source)
{
    const auto *own = dynamic_cast<const UnitSourceConnection *>(source);
    // A null source makes the cast null as well, so it returns here before parent() is called.
    if (!own || !source->parent())
        return source;
    const QString connection = own->unitConnectionName();
    const QObjectList siblings = source->parent()->children();
    // The children are searched in order and include the source itself, so sources that share
    // runner and connection all arrive at the same first one, and a source without such an earlier
    // sibling gets itself.
    for (const QObject *child : siblings) {
        const auto *sibling = qobject_cast<const PXReportDataSource *>(child);
        const auto *unit = dynamic_cast<const UnitSourceConnection *>(sibling);
        if (unit && sibling->statementRunner() == source->statementRunner()
            && unit->unitConnectionName() == connection)
            return sibling;
    }
    return source;
}

} // namespace

bool execUnitStatement(QSqlQuery &query, const QString &sStatement, const PXReportDataSource *source, bool bShared)
{
    PXReportStatementRunner *runner = source ? source->statementRunner() : nullptr;
    const PXReportDataSource *keptUnder = bShared ? keepingSource(source) : source;
    const auto *unit = dynamic_cast<const UnitSourceConnection *>(source);
    // The source is only telling its statements. One whose rows the runner already keeps is
    // answered from them, so that the source can go on to the statements that depend on it.
    if (QVector<PXReportDataSource::OpeningStatement> *opening = unit ? unit->openingStatements() : nullptr) {
        if (runner && runner->keeps(sStatement, keptUnder))
            return runner->exec(query, sStatement, keptUnder);
        // The connection is looked up without being opened. The entry carries keptUnder, the same
        // source the lookup above asks for, so that rows kept under it are found next time. The
        // query is not run, and the helpers here treat the false like a failed statement.
        opening->append({QSqlDatabase::database(unit->unitConnectionName(), false), sStatement, keptUnder});
        return false;
    }
    return runner ? runner->exec(query, sStatement, keptUnder) : query.exec(sStatement);
}

bool queryRefurbCycle(const QString &sConnectionName, int &nCycle, const PXReportDataSource *source)
{
    // Set before the statement, so that a failure leaves 0 and not the caller's old value.
    nCycle = 0;
    QSqlQuery query(QSqlDatabase::database(sConnectionName));
    if (!execUnitStatement(query, QStringLiteral("SELECT fRefurb()"), source))
        return false;
    while (query.next())
        nCycle = query.value(0).toInt();
    return true;
}

QString recordFaultMessage(quint32 nUnitID, const QString &sDeviceIndex, RecordFault fault)
{
    QString sReason;
    switch (fault) {
    case RecordFault::NoKey: sReason = QStringLiteral("the report was given no record key"); break;
    case RecordFault::NotRestored: sReason = QStringLiteral("it does not restore"); break;
    case RecordFault::NotDeciphered: sReason = QStringLiteral("it does not decipher with the record key"); break;
    case RecordFault::NotParsed: sReason = QStringLiteral("its contents do not parse"); break;
    case RecordFault::None: break;
    }
    // The three texts are filled in by one call, so a device index that itself contains something
    // like "%2" is not replaced again by a later argument.
    return QStringLiteral("The stored record of device %1 of unit %2 cannot be read: %3.")
        .arg(sDeviceIndex, QString::number(nUnitID), sReason);
}

QByteArray decipherStoredRecord(const QByteArray &baKey, const QByteArray &baData, bool bRestore, RecordFault *fault)
{
    // Writes the fault only on failure. Success leaves *fault as it was, so a caller that tells
    // the cases apart must pass it in as None.
    const auto failed = [fault](RecordFault why) {
        if (fault)
            *fault = why;
        return QByteArray();
    };
    // Checked first, so without a key the reason is NoKey even for data that would not restore
    // either.
    if (baKey.isEmpty())
        return failed(RecordFault::NoKey);
    QByteArray baRecord = baData;
    if (bRestore) {
        baRecord = restoreAndUncompress(baData, kStoredRecordRestoreMode);
        if (baRecord.isEmpty())
            return failed(RecordFault::NotRestored);
    }
    BlowfishState cipher(baKey);
    const QByteArray baPlain = cipher.decrypt(baRecord);
    // An empty result is the only sign of failure looked at, so a record with empty plain text
    // also counts as not deciphered.
    return baPlain.isEmpty() ? failed(RecordFault::NotDeciphered) : baPlain;
}

QByteArray extractDeviceRecord(int nRowType, const QByteArray &baDecoded, StoredRecordKind kind,
                               const QByteArray &baKey, RecordFault *fault)
{
    // A device row without data is no fault: nothing is stored, and *fault stays untouched.
    if (baDecoded.isEmpty())
        return QByteArray();
    const bool bErasure = kind == StoredRecordKind::Erasure;
    switch (nRowType) {
    // Type 5 rows carry only an erasure record and Type 6 rows only a test record; a source asking
    // for the other kind gets empty bytes without a fault.
    case 5:
        return bErasure ? decipherStoredRecord(baKey, baDecoded, true, fault) : QByteArray();
    case 6:
        return bErasure ? QByteArray() : decipherStoredRecord(baKey, baDecoded, true, fault);
    case 7: {
        QByteArray baContainer = baDecoded;
        bool bComplete = false;
        // The reads consume baContainer from the front, so their order is fixed: version, test
        // block, erasure block. Version 3 selects 32-bit block lengths, any other value 16-bit
        // ones.
        const bool bLong = readUInt32(baContainer, &bComplete) == kContainerVersionLong;
        const auto block = [&baContainer, &bComplete, bLong] {
            bool bRead = false;
            const QByteArray baBlock = bLong ? readBytes32(baContainer, &bRead) : readBytes16(baContainer, &bRead);
            // Once a read has failed, the version's included, bComplete stays false whatever the
            // later reads give.
            bComplete = bComplete && bRead;
            return baBlock;
        };
        const QByteArray baTest = block();
        // The test block has to be read even for an erasure record, because the erasure block lies
        // behind it. For a test record the second block is not read, so a container cut short
        // there still gives its test record.
        const QByteArray baBlock = bErasure ? block() : baTest;
        if (!bComplete) {
            if (fault)
                *fault = RecordFault::NotParsed;
            return QByteArray();
        }
        // A container may hold one of its two records only.
        if (baBlock.isEmpty())
            return QByteArray();
        // Blocks hold hexadecimal text, unlike the data of Types 5 and 6, which the caller has
        // already decoded to bytes.
        return decipherStoredRecord(baKey, QByteArray::fromHex(baBlock), true, fault);
    }
    case 9: {
        // The envelope is deciphered without the restore step that the other types go through.
        const QByteArray baPlain = decipherStoredRecord(baKey, baDecoded, false, fault);
        if (baPlain.isEmpty())
            return QByteArray();
        bool bParsed = false;
        const QJsonObject envelope = parseJsonObject(baPlain, &bParsed);
        // Refused text also comes back as an empty object, so the next check returns for it; an
        // envelope that is a valid but empty object returns there too, without a fault.
        if (!bParsed && fault)
            *fault = RecordFault::NotParsed;
        if (envelope.isEmpty() || envelope.value(QLatin1String("vers")).toInt(0) != 1)
            return QByteArray();
        // The number tells which records the envelope carries: 1 the test record, 2 the erasure
        // record, 3 both. With 1 an erasure source gets empty bytes and no fault; with 3 each kind
        // reads its own field. A missing number counts as 0 and matches neither.
        const int nCarried = envelope.value(QLatin1String("otpe")).toInt(0);
        if (bErasure && (nCarried == 2 || nCarried == 3))
            return QByteArray::fromBase64(envelope.value(QLatin1String("oers")).toString().toUtf8());
        if (!bErasure && (nCarried == 1 || nCarried == 3))
            return QByteArray::fromBase64(envelope.value(QLatin1String("otst")).toString().toUtf8());
        return QByteArray();
    }
    default:
        return QByteArray();
    }
}

bool lookupUserNameEmail(const QString &sConnectionName, const QString &sUserName, QString &sFullName,
                         QString &sEmail, const PXReportDataSource *source)
{
    if (sUserName.isEmpty())
        return false;
    sFullName.clear();
    sEmail.clear();
    // Looked up before the statement is built, because its driver decides how the name is quoted.
    const QSqlDatabase database = QSqlDatabase::database(sConnectionName);
    QString statement = QStringLiteral("SELECT Name, Email FROM Users WHERE Username = '");
    // The opening quote must already be in the text: the splice is given the statement and the
    // position right behind that quote. The closing quote follows only afterwards.
    statement += PXReportSQLDataSource::spliceIntoQuery(statement, statement.size(), sUserName, database.driver());
    statement += QLatin1Char('\'');
    QSqlQuery query(database);
    if (!execUnitStatement(query, statement, source))
        return false;
    while (query.next()) {
        sFullName = query.value(0).toString();
        sEmail = query.value(1).toString();
    }
    return true;
}

QJsonObject parseJsonObject(const QByteArray &baText, bool *ok)
{
    // The key check runs before Qt's parser sees the text. A refused text becomes a null document,
    // which is no object and gives an empty one below.
    const QJsonDocument document = jsonRepeatsKey(baText) ? QJsonDocument() : QJsonDocument::fromJson(baText);
    if (ok)
        *ok = document.isObject();
    return document.object();
}

QString nonEmptyOr(const QString &sFirst, const QString &sSecond)
{
    return sFirst.isEmpty() ? sSecond : sFirst;
}

QByteArray decodeDeviceData(int nType, const QByteArray &baData)
{
    // The bytes "AB" are stored as "QUI=" in a Type 9 row and as "4142" in one of another type.
    return nType == 9 ? QByteArray::fromBase64(baData) : QByteArray::fromHex(baData);
}

void evaluateQueryReferences(PXReportRenderContext *evaluator, QString &sQuery, int nKind,
                             const QString &sConnectionName)
{
    if (!evaluator)
        return;
    // Only the driver is needed for quoting, so a closed connection is not opened for it; an
    // unknown name gives an invalid one.
    const QSqlDatabase db = QSqlDatabase::database(sConnectionName, false);
    // Without a connection the values are quoted the standard way (backslashes doubled as well).
    const QSqlDriver *driver = db.isValid() ? db.driver() : nullptr;
    // Called with the query text, the position and the value, so quoting can depend on where in
    // the statement a value lands. The lambda holds a bare driver pointer, which db keeps valid
    // until this function returns.
    evaluator->evaluateReferences(sQuery, nKind, [driver](const QString &text, int position, const QString &value) {
        return PXReportSQLDataSource::spliceIntoQuery(text, position, value, driver);
    });
}

QList<QSqlRecord> selectUnitRecords(const QString &sConnectionName, const QString &sQuery, bool *ok,
                                    const PXReportDataSource *source)
{
    QList<QSqlRecord> records;
    // Set to false first, so that each early return below reports failure without setting it
    // again.
    if (ok)
        *ok = false;
    // The unit query only reads; anything else is not run.
    if (!PXReportSQLDataSource::isReadOnlyStatement(sQuery))
        return records;
    QSqlQuery query(QSqlDatabase::database(sConnectionName));
    // Must be set before the statement runs. The rows are read once from front to back, so the
    // driver need not cache them.
    query.setForwardOnly(true);
    if (!execUnitStatement(query, sQuery, source))
        return records;
    // Each record is a copy of the row's fields and values, so the list stays usable after the
    // query is gone.
    while (query.next())
        records.append(query.record());
    if (ok)
        *ok = true;
    return records;
}

quint32 recordUInt(const QSqlRecord &record, const QString &sName)
{
    // QSqlRecord matches the name without regard to letter case and takes the first such field,
    // which matters when a joined query returns a name twice. Text that is not a number gives 0.
    return record.value(sName).toUInt();
}

int recordInt(const QSqlRecord &record, const QString &sName)
{
    return record.value(sName).toInt();
}

QString recordText(const QSqlRecord &record, const QString &sName)
{
    return record.value(sName).toString();
}

void setUnitSourceError(PXReportDataSource &source, const QString &sMessage)
{
    // A source without an error record loses the message silently, so callers cannot rely on it
    // alone to signal a failure.
    if (PXReportError *error = source.errorRecord())
        error->setError(sMessage, -1);
}

QString deviceTestStateText(quint32 nTested)
{
    switch (nTested) {
    // A missing or NULL state read through recordUInt is also 0 and therefore shows as "N/A", not
    // as empty text.
    case 0: return QStringLiteral("N/A");
    case 1: return QStringLiteral("Not tested");
    case 2: return QStringLiteral("Pass");
    case 3: return QStringLiteral("Fail");
    case 4: return QStringLiteral("No driver");
    default: return QString();
    }
}
