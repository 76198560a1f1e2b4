#ifndef PELORIN_AGENT_WIDGETS_TQCHOMEVIEW_H
#define PELORIN_AGENT_WIDGETS_TQCHOMEVIEW_H

#include "agent/core/tqcreportformats.h"
#include "agent/core/tqxsessionconf.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QShowEvent;
class QStandardItemModel;

namespace Ui {
class TqcHomeView;
}

// The new-session form (tab "Main"): the operator picks the output, the report format, the copies and the
// filters; the form checks the choices, loads the format's definition and emits a complete session
// configuration. It keeps no session of its own and keeps its choices for the next one. The session name comes
// from the window holding the tabs (TqcSessionHost).
//
// The form never waits for the database: its lists, the check of an SQL condition and the format's definition
// are asked on the forms' lane (TqcDatabaseLane::forms), which asks again for as long as the database does not
// answer. A list shows its fixed entry until its answer comes. "Create new session" waits for its answer
// (disabled, saying after a moment that it waits for the database), and a press meanwhile makes no second
// session.
class TqcHomeView : public QWidget
{
    Q_OBJECT

public:
    explicit TqcHomeView(QWidget *parent = nullptr);
    ~TqcHomeView() override;

    // The new-session form decodes the formats it offers with TqcReportFormats::decodeFormat.
    static bool decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                             int &transformId)
    {
        return TqcReportFormats::decodeFormat(dataBlob, paramsBlob, reportDef, transformId);
    }

signals:
    void OnCreateNewSession(TqxSessionConf pConf);
    void OnSaveSessions();
    // After OnReload, once the format list is there: the formats and printers now offered, and the choices made
    // before it, which are cleared.
    void OnReloaded(int nFormats, int nPrinters, QStringList lstGone);

public slots:
    void OnCreateNewSessionClicked();
    void OnSelectPdfDir();
    void OnToggleDestination(bool bToggleOn);
    void OnToggleTDX(bool bToggleOn);
    void OnReload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initView();
    // Each open list as wide as its widest entry.
    void widenLists();
    void loadPrinters();
    void loadFormats();
    void loadUsers();
    void loadLots();
    void updateEnabledState();
    // The statement that tells whether the SQL condition as typed is valid; empty (and the box shown) when the
    // condition may not even be tried.
    QString checkSqlQuery();
    // The condition's check and the format's definition have come back: the session, or the check's box.
    void sessionChecked(TqxSessionConf conf, bool conditionValid, const QString &error);
    // "Create new session" waits for the database, or no longer.
    void setCreating(bool creating);
    // A box titled "Pelorin", critical or informing, then the focus to the widget concerned.
    void refuse(bool critical, const QString &text, QWidget *focus);
    void refuseCondition(const QString &error);

    std::unique_ptr<Ui::TqcHomeView> ui;
    QStandardItemModel *m_lotModel = nullptr;
    quint64 m_formatsAsked = 0;     // the latest fill of the format list; an older answer is dropped
    bool m_reloadTold = true;       // OnReloaded was emitted for the latest reload
    QStringList m_reloadGone;
    bool m_creating = false;
    QTimer m_waitingCue;            // says that the button waits for the database
    QString m_newSessionText;
    QString m_newSessionToolTip;
};

#endif
