#ifndef PXREPORTSYSTEMVARIABLES_H
#define PXREPORTSYSTEMVARIABLES_H

#include <QDateTime>
#include <QString>
#include <QVariant>

class PXReportDef;
class PXReportDirector;

// The system variables of report texts ("$V{pageno}", "$V{date}", "$V{appname}", ...): the run's
// page, report, copy and row numbers, the clock, the application's and the engine's own texts.
class PXReportSystemVariables
{
public:
    // Every name resolves: one that is no system variable gives "#VAR#". Without a director the
    // run's numbers are 0.
    static QVariant value(const QString &name, const PXReportDirector *director, const PXReportDef *def);

    // The engine's own texts that the system variables show; process-wide.
    static QString engineText(const QString &name);
    static void setEngineText(const QString &name, const QString &text);

#ifdef PELORIN_TEST_SEAMS
    // Test builds: the clock the date and time variables read, so that a document reads the same
    // on any day; an invalid value gives the system's clock again.
    static void setFixedNow(const QDateTime &now);
#endif
};

#endif // PXREPORTSYSTEMVARIABLES_H
