#ifndef PELORIN_AGENT_CORE_TQCSESSIONWORKER_H
#define PELORIN_AGENT_CORE_TQCSESSIONWORKER_H

#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcprintconnection.h"
#include "agent/core/tqcprintrequest.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class PXReport;
class PXReportPrinterOutput;
class QSqlError;

// Runs the report of one print request on a thread of its own, with a database connection of its own, and
// reports the outcome once: reportFinished, then finished. TqcPrintJobs makes it, gives it its thread and
// hears the outcome. It works only on its copy of the request and the settings store; when asked to stop it
// cancels its run at the next step of the report, removes the file it was writing and reports the print as
// stopped. A unit without its Units row fails before anything is rendered. A print that failed because the
// database could not be reached (its connection did not open, or the link broke during the run) says so with
// databaseUnreachable, just before reportFinished: trying again later may print it.
class TqcSessionWorker : public QObject
{
    Q_OBJECT

public:
    // Name types of the PDF files.
    enum NameType : quint32 { NameByUnitId = 1, NameBySerialNumber = 2, NameByAssetTag = 3 };

    // stopRequest, when given, is set from another thread to stop the print.
    explicit TqcSessionWorker(const TqcPrintRequest &request,
                              std::shared_ptr<const std::atomic<bool>> stopRequest = nullptr,
                              QObject *parent = nullptr);
    ~TqcSessionWorker() override;

    // The message of a print stopped before it had printed.
    static QString stoppedMessage();
    // The message of a run whose link was lost in one of its statements, although the report ended.
    static QString linkLostMessage();

    // The connection values of the request: the agent's connection as it was when the print was asked for.
    static TqcDatabaseConnections::Values connectionValues(const TqcPrintRequest &request);

    // A base name that stays a single file name in the PDF folder on every platform: characters a file name
    // cannot hold become '_', a name ending in a dot or blank and a device name of Windows ("CON", "lpt1.x")
    // get a '_'; empty or blank names give the unit id.
    static QString pdfBaseName(const QString &name, quint32 unitId);
    // Renames an existing file at the path to the first free "<base>_N.pdf" (N from 1 to 100); true when no
    // file is there or the rename succeeded. movedTo gets the new name of the file (empty when none was there).
    static bool moveExistingPdfAside(const QString &path, QString *movedTo = nullptr);
    // The connection options of the agent's connection as a worker uses them: without MYSQL_OPT_RECONNECT. The
    // audit cycle lives in the session; a link the driver silently opened again would have lost it.
    static QString workerConnectOptions(const QString &options);
    // The failure of a print for a unit the database does not know.
    static QString unknownUnitMessage(quint32 unitId);
    // Opens the connection of the request under that name as a print does (its options, time-outs and
    // character set), trying that often while stopRequested gives false; a refusal for too many connections
    // closes the process's spare connections and tries again at once. unreachable tells whether a failure may
    // pass. A connection that did not open is removed again.
    static bool openDatabase(const TqcPrintRequest &request, const QString &name, int attempts,
                             const std::function<bool()> &stopRequested, bool *unreachable);
    // Gives the report the request's definition, its parameters and the connection by that name: the report
    // of the request as a print runs it, before its output is set.
    static void prepareReport(PXReport *report, const TqcPrintRequest &request, const QString &connectionName);

    const TqcPrintRequest &request() const { return m_request; }
    QString connectionName() const { return m_connection.name(); }

signals:
    void logPreIntent(uint nUnitID, bool bPreIntent, bool bSuccess, QString sMsg);
    void reportFinished(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                        QString sErrMsg);
    void databaseUnreachable();
    void finished();

public slots:
    void OnRunReport();
    void OnReportEnds();

private:
    bool stopRequested() const;
    // Called at each step of the run: cancels it once a stop was asked for.
    void cancelWhenStopped();
    // The thread's connection when it fits the request, else one of the print's own.
    bool openConnection();
    void closeConnection();
    // Done with the connection: kept for the thread's next print when it answered, else closed.
    void releaseConnection();
    // After a failed statement: whether the link itself is gone (or never came), so that the failure is the
    // database's absence rather than the print's.
    bool linkLost(const QSqlError &error) const;
    bool linkAlive() const;
    // The unit's Units row exists; false with the message when it does not or cannot be read.
    bool unitIsKnown(QString *error);
    // The column of the unit's row as text; unchanged when the query fails.
    void unitColumnValue(const QString &column, QString &value) const;
    // The refurbishing mark for the unit sources; false with the driver's text when the statement fails.
    bool markAuditCycle(QString *error);
    QString pdfFilePath() const;
    void runToPrinter();
    void runToPdf();
    // The new file takes the unit's name, the older one moved aside; false when a name cannot be had.
    bool commitPdf();
    // After runReport: reports the outcome, also of a run that ended without its end signal. A PDF file that
    // was written is put in place only when the run succeeded.
    void afterRun(bool result);
    void finish(bool success, const QString &message);

    const TqcPrintRequest m_request;
    const std::shared_ptr<const std::atomic<bool>> m_stopRequest;

    PXReport *m_report = nullptr;
    std::unique_ptr<PXReportPrinterOutput> m_printerOutput;
    TqcPrintConnection::Lease m_connection;
    // The PDF file of the unit, and the file the run writes until it has succeeded.
    QString m_pdfPath;
    QString m_partPath;
    bool m_reportEnded = false;
    bool m_finished = false;
    bool m_unreachable = false;
};

#endif
