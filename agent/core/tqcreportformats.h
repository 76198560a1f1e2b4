#ifndef PELORIN_AGENT_CORE_TQCREPORTFORMATS_H
#define PELORIN_AGENT_CORE_TQCREPORTFORMATS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The report formats stored in the Quarrix database (Clients_Formats rows of Type 1), read on the agent's
// connection.
class TqcReportFormats
{
public:
    // Two hex digits a byte; characters that are not hex digits are skipped.
    static QByteArray fromHexColumn(const QByteArray &hexText);

    // Decodes a stored report format's Data and Params blobs (already turned from hexadecimal into bytes).
    // The definition text is set for Data versions 0, 1 and 3 only (otherwise left as it was); the transform
    // number is always set from the third number of Params. Always true.
    static bool decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                             int &transformId);

    // Loads the format of that name into the out values; with several rows of the name the last one read wins.
    // A failed query or no row leaves them as they were. True when at least one row was decoded. unanswered:
    // the query failed because the database did not answer (asking again later may load it).
    static bool loadByName(const QString &name, QString &reportDef, int &transformId,
                           const QString &connectionName = QStringLiteral("TPX"), bool *unanswered = nullptr);

    // The list the new-session form offers: an empty entry first, then the names of the formats whose offered
    // flag (second number of Params) is 1, in ascending order. A failed query gives only the empty entry.
    // unanswered: the query failed because the database did not answer (asking again later may list them).
    static QStringList offeredFormats(const QString &connectionName = QStringLiteral("TPX"),
                                      bool *unanswered = nullptr);
};

#endif
