#ifndef PELORIN_AGENT_CORE_TQXSESSIONCONF_H
#define PELORIN_AGENT_CORE_TQXSESSIONCONF_H

#include <QMetaType>
#include <QString>

// One print session's configuration. A plain value: the form builds it, each session view and the session
// list keep copies of their own. Its saved form lives in TqxSessionStore.
class TqxSessionConf
{
public:
    static int registerMetaType();

    QString sName;
    bool bIsPrinter = true;
    QString sPrinter;          // printer name, "<Assigned to users>", or the PDF folder
    QString sLayout;           // report format name
    qint32 nCopies = 1;
    bool bPrintForRemoved = false;
    quint32 nLotID = 0;        // 0: all lots
    QString sLotNumber;
    QString sUser = QStringLiteral("All");
    quint32 nAudit = 1;
    QString sReportDef;        // never saved: reloaded by the format name
    qint32 nTransformID = 0;   // never saved
    QString sSQLQuery;
    bool bTDXSession = false;
    QString sTDXPluginName;
};

Q_DECLARE_METATYPE(TqxSessionConf)

#endif
