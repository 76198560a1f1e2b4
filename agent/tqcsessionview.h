#ifndef PELORIN_AGENT_TQCSESSIONVIEW_H
#define PELORIN_AGENT_TQCSESSIONVIEW_H

#include "agent/tqxauditdata.h"
#include "agent/tqxsessionconf.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QMessageBox;
class QShowEvent;
class QTableWidgetItem;
class TqcPrintJobs;
class TqcPrintRequest;

namespace Ui {
class TqcSessionView;
}

// The page of one print session: takes every released unit, keeps those its filters accept, resolves the
// printer, hands one print request per print to TqcPrintJobs with the session's start delay, and lists the
// outcome of each print (newest first). With print logging on it writes the print rows of the agent's log
// table. All of it runs on the GUI thread. A plant runs for weeks: the table and the accepted units keep the
// newest kKeptUnits each.
class TqcSessionView : public QWidget
{
    Q_OBJECT

public:
    // Rows of the table, and accepted units, that a session keeps (as the log view keeps its lines).
    static constexpr int kKeptUnits = 10000;

    explicit TqcSessionView(TqxSessionConf conf, QWidget *parent = nullptr);
    ~TqcSessionView() override;

    // A copy of the configuration (with the definition of the last format reload).
    TqxSessionConf sessionConf() const { return m_conf; }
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

    // Prints of this session that have not started (waiting for their delay or their turn) are dropped;
    // running ones go on (TqcPrintJobs::dropWaiting).
    void cancelPendingPrints();

    // The start delay of a session page at that position, in milliseconds; settings in seconds.
    static quint32 startDelayFor(int position, double startDelay, double fixedStartDelay);

signals:
    void closeSession(QString sSessionName);
    void gotoMain();
    void gotoSessionList();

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

private:
    class AcceptedUnits;

    void initView();
    // The outcome of one of this session's prints, from TqcPrintJobs.
    void onPrintIntent(QObject *session, const TqcPrintRequest &request);
    void onPrintFinished(QObject *session, const TqcPrintRequest &request, int outcome, const QString &message);
    // The critical box of an empty definition: one at a time, and never holding up the units' delivery.
    void showEmptySourceBox(const QString &text);
    void addResultRow(uint nUnitID, uint nOverwrite, uint nAuditStat, uint nAuditType, bool bSuccess,
                      const QString &sErrorMsg);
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
    quint32 m_startDelayMs = 0;
    quint32 m_nameType = 1;
    QString m_companyName;
    QString m_companyLogo;
    QString m_serverId;
    QString m_lastError;
    bool m_firstShown = false;
    QPointer<QMessageBox> m_emptySourceBox;
    QPointer<TqcPrintJobs> m_printJobs;
};

#endif
