/*
 * Reads report formats from the database, where each row holds two blobs as hexadecimal text. A
 * column passes through fromHexColumn first, then its fields are read one after another from the
 * front of the bytes, so the order of the reads is the format itself. loadByName hands both blobs
 * to decodeFormat for one format's definition and transform number, while offeredFormats reads
 * only Params to choose the names to list. Both queries report through unanswered whether a
 * failure is one that may pass.
 */
#include "agent/core/tqcreportformats.h"

#include "agent/core/tqclogtable.h"

#include "service/fieldcodec.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QByteArray TqcReportFormats::fromHexColumn(const QByteArray &hexText)
{
    QByteArray digits;
    digits.reserve(hexText.size());
    for (const char c : hexText) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            digits.append(c);
    }
    // fromHex pairs digits from the end, so an odd count would shift every byte: "4A6F7" would
    // give 04 A6 F7. Cut to "4A6F" it gives 4A 6F.
    if (digits.size() % 2 != 0)
        digits.chop(1);   // a lone last digit makes no byte
    return QByteArray::fromHex(digits);
}

namespace {

// UTF-8 up to the first zero byte, as the field codec reads texts.
QString textUpToZero(const QByteArray &bytes)
{
    // Without a zero byte indexOf gives -1 and the whole text is taken; a zero byte at the front
    // gives an empty text.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

bool TqcReportFormats::decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                                    int &transformId)
{
    // Each read takes its bytes off the front, so a copy is used up and the caller's blob stays
    // whole.
    QByteArray data = dataBlob;
    const quint32 version = readUInt32(data);
    switch (version) {
    case 3:
        // This value and the next are dropped, but must still be read to reach the definition
        // behind them.
        readString32(data);
        readUInt32(data);
        reportDef = textUpToZero(readBytes32(data));
        break;
    case 0:
        readString16(data);
        readUInt32(data);
        reportDef = readString16(data);
        break;
    case 1: {
        readString16(data);
        readUInt32(data);
        const quint32 blocks = readUInt32(data);
        // The blocks are joined as bytes before decoding, since a UTF-8 character may be split
        // between two of them.
        QByteArray joined;
        // A count beyond what the blob holds ends with the blob: each block takes at least its length bytes.
        for (quint32 i = 0; i < blocks && !data.isEmpty(); ++i)
            joined += readBytes16(data);
        reportDef = textUpToZero(joined);
        break;
    }
    default:
        break;   // unknown layout: no definition
    }

    QByteArray params = paramsBlob;
    readUInt32(params);
    readUInt32(params);
    // The two reads above only move past the first numbers: Params holding 7, 1, 42 gives 42.
    transformId = int(readUInt32(params));
    return true;
}

bool TqcReportFormats::loadByName(const QString &name, QString &reportDef, int &transformId,
                                  const QString &connectionName, bool *unanswered)
{
    if (unanswered)
        *unanswered = false;
    // This lookup opens the connection if it is closed; the one in failed passes false, so judging
    // an error does not try to open it again.
    QSqlQuery query(QSqlDatabase::database(connectionName));
    const auto failed = [&] {
        if (unanswered)
            *unanswered = TqcLogTable::isPassingFailure(query.lastError(), QSqlDatabase::database(connectionName, false));
        return false;
    };
    if (!query.prepare(QStringLiteral("SELECT Params, Data FROM Clients_Formats WHERE Type = 1 AND Name = :name")))
        return failed();
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec())
        return failed();
    bool any = false;
    while (query.next()) {
        const QByteArray params = fromHexColumn(query.value(0).toByteArray());
        const QByteArray data = fromHexColumn(query.value(1).toByteArray());
        // decodeFormat stands before the || so that it runs for every row; with any first, the
        // rows after the first would be skipped.
        any = decodeFormat(data, params, reportDef, transformId) || any;
    }
    return any;
}

QStringList TqcReportFormats::offeredFormats(const QString &connectionName, bool *unanswered)
{
    if (unanswered)
        *unanswered = false;
    QStringList names;
    QSqlQuery query(QSqlDatabase::database(connectionName));
    if (query.exec(QStringLiteral("SELECT Name, Params FROM Clients_Formats WHERE Type = 1 ORDER BY Name DESC"))) {
        while (query.next()) {
            QByteArray params = fromHexColumn(query.value(1).toByteArray());
            readUInt32(params);
            // Rows come in descending order and each name goes to the front, so C, B, A ends as A,
            // B, C.
            if (readUInt32(params) == 1)
                names.prepend(query.value(0).toString());
        }
    } else if (unanswered) {
        *unanswered = TqcLogTable::isPassingFailure(query.lastError(), QSqlDatabase::database(connectionName, false));
    }
    names.prepend(QString());
    return names;
}
