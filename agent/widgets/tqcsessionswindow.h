#ifndef PELORIN_AGENT_WIDGETS_TQCSESSIONSWINDOW_H
#define PELORIN_AGENT_WIDGETS_TQCSESSIONSWINDOW_H

#include "agent/core/tqxsessionconf.h"

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <memory>

class QSortFilterProxyModel;
class TqcSessionModel;

namespace Ui {
class TqcSessionsWindow;
}

// The session list (tab "List"): a sortable table of the open sessions. A click on a row asks for that
// session's tab; the column layout the operator chose is kept in "SessionsTable/State".
class TqcSessionsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TqcSessionsWindow(QWidget *parent = nullptr);
    // Saves the header's state.
    ~TqcSessionsWindow() override;

    TqcSessionModel *model() const { return m_model; }

signals:
    void closeSessionsWindow();
    void showSession(QString sSessionName);

public slots:
    void OnAddSession(TqxSessionConf prConf);
    void OnRemoveSession(QString sName);
    void OnModelIndexClicked(QModelIndex idx);

private:
    std::unique_ptr<Ui::TqcSessionsWindow> ui;
    TqcSessionModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
};

#endif
