#ifndef PELORIN_AGENT_WIDGETS_TQCHOMEVIEW_H
#define PELORIN_AGENT_WIDGETS_TQCHOMEVIEW_H

#include "agent/core/tqcreportformats.h"
#include "agent/core/tqxsessionconf.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QShowEvent;
class QSqlQueryModel;

namespace Ui {
class TqcHomeView;
}

// The new-session form (tab "Main"): the operator picks the output, the report format, the copies and the
// filters; the form checks the choices, loads the format's definition and emits a complete session
// configuration. It keeps no session of its own and keeps its choices for the next one. The lists come from
// the agent's connection "TPX"; the session name comes from the window holding the tabs (TqcSessionHost).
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
    // After OnReload: the formats and printers now offered, and the choices made before it, which are cleared.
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
    void updateEnabledState();
    bool checkSqlQuery();

    std::unique_ptr<Ui::TqcHomeView> ui;
    QSqlQueryModel *m_lotModel = nullptr;
};

#endif
