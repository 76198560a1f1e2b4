/*
 * Gathers what a print needs into one value that can be handed to another thread. forUnit takes
 * the session's settings and the caller's arguments, has refurbMark work out the refurbishing
 * value, and ends with copyConnection, which adds the database parameters. The print's number,
 * journal session and resumed flag keep their defaults here.
 */
#include "agent/core/tqcprintrequest.h"

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqxsessionconf.h"

#include <QSqlDatabase>

TqcPrintRequest TqcPrintRequest::forUnit(const TqxAuditData &unit, const TqxSessionConf &conf,
                                         const QString &outputName, const QString &companyName,
                                         const QString &companyLogo, quint32 nameType, const QString &serverId,
                                         const QByteArray &recordKey, bool doubleAuditing,
                                         const QString &connectionName)
{
    TqcPrintRequest request;
    request.sSessionName = conf.sName;
    request.pUnit = unit;
    request.nTransformID = conf.nTransformID;
    request.nRefurb = refurbMark(doubleAuditing, conf.nAudit);
    request.sReportDef = conf.sReportDef;
    request.sFormatName = conf.sLayout;
    request.sCompanyName = companyName;
    request.sCompanyLogo = companyLogo;
    request.sServerID = serverId;
    request.baRecordKey = recordKey;
    request.bToPrinter = conf.bIsPrinter;
    request.sOutputName = outputName;
    // A session count of 0 or -2 becomes 1, while 3 stays 3.
    request.nCopies = qMax(1, conf.nCopies);
    request.nNameType = nameType;
    request.copyConnection(connectionName);
    return request;
}

int TqcPrintRequest::refurbMark(bool doubleAuditing, quint32 sessionAudit)
{
    if (!doubleAuditing)
        return -1;
    // Only audit 1 counts as the first; any other number, 0 included, gives 1.
    return sessionAudit != 1 ? 1 : 0;
}

void TqcPrintRequest::copyConnection(const QString &connectionName)
{
    // As its owner set it (its options without the owner's own time-outs), else as it stands.
    TqcDatabaseConnections::Values values;
    if (!TqcDatabaseConnections::givenValues(connectionName, &values)) {
        // The false keeps this lookup from opening the connection, so the copying does not wait
        // for a database server. An unknown name gives an invalid object, handled below.
        const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) {
            values.host = db.hostName();
            values.port = db.port();
            values.database = db.databaseName();
            values.user = db.userName();
            values.password = db.password();
            values.options = db.connectOptions();
        } else {
            // Starts again from fresh values, so nothing the failed lookup may have written
            // reaches the request.
            values = TqcDatabaseConnections::Values();
        }
    }
    sDbHost = values.host;
    nDbPort = values.port;
    sDbName = values.database;
    sDbUser = values.user;
    sDbPassword = values.password;
    sDbOptions = values.options;
}

int TqcPrintRequest::registerMetaType()
{
    return qRegisterMetaType<TqcPrintRequest>("TqcPrintRequest");
}
