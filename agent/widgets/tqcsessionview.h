#ifndef PELORIN_AGENT_WIDGETS_TQCSESSIONVIEW_H
#define PELORIN_AGENT_WIDGETS_TQCSESSIONVIEW_H

#include "agent/core/tqcsession.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QDateTime;
class QHideEvent;
class QMessageBox;
class QShowEvent;
class QTableWidgetItem;
class TqcPrintJobs;
class TqcPrintRequest;

namespace Ui {
class TqcSessionView;
}

// The page of one print session: takes every released unit, keeps those its filters accept (their queries run
// off the GUI thread, TqcDatabaseLane::filters, and the answer comes back in the units' order), resolves the
// printer, hands one print request per print to TqcPrintJobs with the session's start delay, and lists the
// outcome of each print (newest first). With print logging on, the print rows of the agent's log table are
// written with each print's steps (TqcUnitWay); OnLogIntent writes one when called. All of it runs on the GUI
// thread. A plant runs for weeks: the table and the accepted units keep the
// newest kKeptUnits each.
//
// With a unit journal installed, a unit whose part for this session is in the journal is marked there Declined
// or Accepted after the filters (and Error when its print cannot start); TqcPrintJobs marks the rest. A print
// waiting for the database shows as "WAITING" until its end replaces the row; one stopped at the program's end
// as "STOPPED" (the journal keeps it). Units printed again from the journal at a start (resumeUnit) end as
// "OK (resumed)" or "ERROR (resumed)".
class TqcSessionView : public QWidget, public TqcSession
{
    Q_OBJECT

public:
    // Rows of the table, and accepted units, that a session keeps (as the log view keeps its lines).
    static constexpr int kKeptUnits = 10000;
    // Rows the table shows however low the window.
    static constexpr int kLeastRows = 4;

    explicit TqcSessionView(TqxSessionConf conf, QWidget *parent = nullptr);
    ~TqcSessionView() override;

    // A copy of the configuration (with the definition of the last format reload).
    TqxSessionConf sessionConf() const override { return m_conf; }
    QString sessionName() const { return m_conf.sName; }

    // Once, after the view was added to the pages: the fixed start delay plus one "SessionOpts/startDelay"
    // per session page before this one (TqcSessionHost::sessionIndex).
    void computeStartDelay();
    quint32 startDelayMs() const { return m_startDelayMs; }

    // The units the filters accepted, the newest kKeptUnits of them in order, with their lot numbers.
    QList<TqxAuditData> acceptedUnits() const;
    // The message of the last print start that failed.
    QString lastError() const { return m_lastError; }
    // The server id the last print was handed.
    QString serverId() const { return m_serverId; }
    // Units whose filters wait for the database's answer.
    int filtering() const { return m_filtering; }

    void resumeUnit(const TqxAuditData &unit, const QString &journalSession, bool filtersFirst) override;
    void takeFormat(const QString &reportDef, int transformId) override;

    // What a result row and a reprint look a unit up by.
    struct ResultKey
    {
        quint32 unitId, overwrite, auditStat, auditType;
        bool operator==(const ResultKey &other) const
        {
            return unitId == other.unitId && overwrite == other.overwrite && auditStat == other.auditStat
                   && auditType == other.auditType;
        }
    };

    // The start delay of a session page at that position, in milliseconds; settings in seconds.
    static quint32 startDelayFor(int position, double startDelay, double fixedStartDelay);

signals:
    void closeSession(QString sSessionName);
    void gotoMain();
    void gotoSessionList();
    // The filters have decided whether this session takes a unit it was handed.
    void unitDecided(QString sSessionName, TqxAuditData pData, bool bTaken);

public slots:
    void OnReceiveDataPacket(TqxAuditData pData);
    void OnPrintSession(TqxAuditData pData);
    void OnReportResult(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                        QString sErrorMsg);
    void OnLogIntent(uint nUnitID, bool bPreAction, bool bSuccess, QString sErrorMsg);
    void OnLoadDefaultPrinters();
    void OnReloadFormat();
    void OnCloseSessionClicked();
    void OnTableUnitsItemClicked(QTableWidgetItem *item);
    void OnCellClicked(int nRow, int nCol);
    void OnPrintSelectedItem();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class AcceptedUnits;
    enum RowKind { OkRow, ErrorRow, ResumedOkRow, ResumedErrorRow, WaitingRow, StoppedRow };

    void initView();
    // The lot number column takes the table's width that the other visible columns leave.
    void fitColumns();
    // A released or resumed unit: filtered (or its lot number filled in), kept and printed.
    void takeUnit(TqxAuditData unit, QString journalSession, bool filtersFirst, bool resumed);
    // The filters have decided (`filtered`), or the lot number is there: into the journal, kept and printed.
    void decided(const TqxAuditData &unit, const QString &journalSession, bool filtered, bool accepted,
                 bool resumed);
    void startPrint(const TqxAuditData &unit, const QString &journalSession, bool resumed);
    // A print that cannot start (no definition, no printer): its row, and its end in the journal with its log row.
    void endBeforeStart(const TqxAuditData &unit, const QString &journalSession, bool resumed,
                        const QString &message);
    // The outcome of one of this session's prints, from TqcPrintJobs.
    void onPrintWaiting(QObject *session, const TqcPrintRequest &request, const QString &message,
                        const QDateTime &retryAt);
    void onPrintFinished(QObject *session, const TqcPrintRequest &request, int outcome, const QString &message);
    // The critical box of an empty definition: one at a time, and never holding up the units' delivery.
    void showEmptySourceBox(const QString &text);
    static QString statusText(RowKind kind);
    void addResultRow(const ResultKey &key, RowKind kind, const QString &message, quint64 requestId);
    // `reprint`: the row of a print the operator asked for with "Print selected unit", brought into view.
    void placeResultRow(const ResultKey &key, RowKind kind, const QString &message, quint64 requestId,
                        bool reprint);
    // The rows that waited while the pointer was over the table, in order; the note of how many wait.
    void releaseHeldRows();
    void showHeldRows();
    // The unit of that table row is the selected one.
    void rememberSelected(int row);
    // The row of a print that waits or was stopped; -1 when none.
    int rowOfRequest(quint64 requestId) const;
    // The first accepted unit with that id; false (and an empty record) when there is none.
    bool findUnit(quint32 unitId, TqxAuditData *unit) const;

    std::unique_ptr<Ui::TqcSessionView> ui;
    TqxSessionConf m_conf;
    std::unique_ptr<AcceptedUnits> m_acceptedUnits;
    bool m_usesUserPrinters = false;
    QMap<QString, QString> m_userPrinters;
    QString m_userFilter;
    quint32 m_lotFilter = 0;
    quint32 m_selectedUnitID = 0;
    ResultKey m_selectedKey{0, 0, 0, 0};
    struct HeldRow
    {
        ResultKey key;
        RowKind kind;
        QString message;
        quint64 requestId;
        bool reprint;
    };
    QList<HeldRow> m_heldRows;
    bool m_pointerOverRows = false;
    quint32 m_startDelayMs = 0;
    quint32 m_nameType = 1;
    QString m_companyName;
    QString m_companyLogo;
    QString m_serverId;
    QString m_lastError;
    bool m_firstShown = false;
    int m_filtering = 0;
    QPointer<QMessageBox> m_emptySourceBox;
    QPointer<TqcPrintJobs> m_printJobs;
    QSet<quint64> m_rowedRequests;   // prints with a WAITING or STOPPED row
    QSet<quint64> m_reprints;        // prints asked for with "Print selected unit", until their end
    bool m_reprinting = false;       // while such a print is handed on
};

uint qHash(const TqcSessionView::ResultKey &key, uint seed = 0);

#endif
