#ifndef PELORIN_AGENT_TQCSESSIONWORKER_H
#define PELORIN_AGENT_TQCSESSIONWORKER_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class PXReport;
class PXReportPrinterOutput;
class QThread;
class TqxAuditData;
class TqxSessionConf;

// Runs the report of one unit for one session on a thread of its own, with a database connection of its own,
// and reports the outcome once: reportFinished, then finished. Everything it needs is copied in before the
// thread starts; it shares nothing with the GUI thread but those copies, the DoubleAuditing flag and the
// settings store.
class TqcSessionWorker : public QObject
{
    Q_OBJECT

public:
    // Name types of the PDF files.
    enum NameType : quint32 { NameByUnitId = 1, NameBySerialNumber = 2, NameByAssetTag = 3 };

    TqcSessionWorker(quint32 nUnitID, quint32 nLotID, int nTransformID, quint32 nOverwrite, quint32 nAuditStat,
                     quint32 nAuditType, int nRefurb, const QString &sReportDef, const QString &sFormatName,
                     const QString &sCompanyName, const QString &sCompanyLogo, const QString &sServerID,
                     const QByteArray &baRecordKey, bool bToPrinter, const QString &sOutputName, int nCopies,
                     quint32 nNameType, const QString &sHost, int nPort, const QString &sDatabaseName,
                     const QString &sUser, const QString &sPassword, const QString &sConnectOptions,
                     QObject *parent = nullptr);
    ~TqcSessionWorker() override;

    // The worker for one unit of a session: copies at least 1, the refurbishing mark of the session's audit,
    // and the parameters of the named connection (the agent's "TPX") as they are at this moment.
    static TqcSessionWorker *forUnit(const TqxAuditData &unit, const TqxSessionConf &conf, const QString &outputName,
                                     const QString &companyName, const QString &companyLogo, quint32 nameType,
                                     const QString &serverId, const QByteArray &recordKey, bool doubleAuditing,
                                     const QString &connectionName);

    // -1 (leave @pRefurb alone) without double auditing; else 1 for a second-audit session, 0 for the first.
    static int refurbMark(bool doubleAuditing, quint32 sessionAudit);

    // Moves the worker to a new thread and starts it after delayMs (timed in the context object's thread) and its
    // turn among the renders of the process (TqcRenderLimiter). The thread quits and the worker and the thread
    // are deleted once the worker has finished. When the context is destroyed before the start, the worker and
    // the thread are deleted unstarted. Without a context there is no delay. Call it on the application's
    // thread, after connecting the result signals.
    static QThread *startOnThread(TqcSessionWorker *worker, QObject *context, quint32 delayMs);
    // Drops the workers of that context that have not started yet (waiting for their delay or their turn): they
    // and their threads are deleted unstarted.
    static void cancelPendingStarts(QObject *context);
    // Workers of every session whose thread has started and not yet ended.
    static int runningWorkers();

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

    QString connectionName() const { return m_connectionName; }

signals:
    void logPreIntent(uint nUnitID, bool bPreIntent, bool bSuccess, QString sMsg);
    void reportFinished(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                        QString sErrMsg);
    void finished();

public slots:
    void OnRunReport();
    void OnReportEnds();

private:
    bool openConnection();
    void closeConnection();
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

    quint32 m_unitId;
    quint32 m_lotId;
    int m_transformId;
    quint32 m_overwrite;
    quint32 m_auditStat;
    quint32 m_auditType;
    int m_refurb;
    QString m_reportDef;
    QString m_formatName;
    QString m_companyName;
    QString m_companyLogo;
    QString m_serverId;
    QByteArray m_recordKey;
    bool m_toPrinter;
    QString m_outputName;
    int m_copies;
    quint32 m_nameType;
    QString m_host;
    int m_port;
    QString m_databaseName;
    QString m_user;
    QString m_password;
    QString m_connectOptions;

    PXReport *m_report = nullptr;
    std::unique_ptr<PXReportPrinterOutput> m_printerOutput;
    QString m_connectionName;
    // The PDF file of the unit, and the file the run writes until it has succeeded.
    QString m_pdfPath;
    QString m_partPath;
    bool m_reportEnded = false;
    bool m_finished = false;
};

#endif
