#ifndef PELORIN_AGENT_CORE_TQCPRINTREQUEST_H
#define PELORIN_AGENT_CORE_TQCPRINTREQUEST_H

#include "agent/core/tqxauditdata.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

class TqxSessionConf;

// One print of one unit for one session: everything its worker needs, copied in on the GUI thread before the
// print is handed to TqcPrintJobs. The worker then shares nothing with the GUI thread but this copy and the
// settings store. A plain value: copied whole, nothing in it points into another object.
class TqcPrintRequest
{
public:
    // The request for a unit of a session: copies at least 1, the refurbishing mark of the session's audit, and
    // the parameters of the named connection (the agent's "TPX") as they are at this moment.
    static TqcPrintRequest forUnit(const TqxAuditData &unit, const TqxSessionConf &conf, const QString &outputName,
                                   const QString &companyName, const QString &companyLogo, quint32 nameType,
                                   const QString &serverId, const QByteArray &recordKey, bool doubleAuditing,
                                   const QString &connectionName);

    // -1 (leave @pRefurb alone) without double auditing; else 1 for a second-audit session, 0 for the first.
    static int refurbMark(bool doubleAuditing, quint32 sessionAudit);

    // Host, port, database, user, password and options of the named connection as its owner set them
    // (TqcDatabaseConnections::givenValues), else as it stands; all empty when there is none.
    void copyConnection(const QString &connectionName);

    // Registers the type under its own name for queued connections; safe to call more than once.
    static int registerMetaType();

    quint64 nId = 0;            // given by TqcPrintJobs::start, unique in the process
    QString sSessionName;
    TqxAuditData pUnit;         // the unit as the session accepted it
    qint32 nTransformID = 0;
    int nRefurb = -1;           // value for @pRefurb; -1: not set
    QString sReportDef;
    QString sFormatName;
    QString sCompanyName;
    QString sCompanyLogo;
    QString sServerID;          // of the server's accept answer
    QByteArray baRecordKey;
    bool bToPrinter = true;
    QString sOutputName;        // printer name, or the PDF folder
    int nCopies = 1;
    quint32 nNameType = 1;      // PDF file named by 1 unit id, 2 serial number, 3 asset tag
    QString sDbHost;
    int nDbPort = 0;
    QString sDbName;
    QString sDbUser;
    QString sDbPassword;
    QString sDbOptions;
    // The session under which the unit journal keeps this print (the name the session had when the unit
    // arrived); empty for a print the journal does not hold, such as a reprint.
    QString sJournalSession;
    bool bResumed = false;      // printed again from the journal at a start
};

Q_DECLARE_METATYPE(TqcPrintRequest)

#endif
