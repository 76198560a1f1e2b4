#ifndef PELORIN_SHELL_TQCMAINWINDOW_H
#define PELORIN_SHELL_TQCMAINWINDOW_H

#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcsessionswindow.h"
#include "shell/tqcdebugwindow.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QSystemTrayIcon;
class TqcSessionView;
class TqcUpdateCheck;

namespace Ui {
class TqcMainWindow;
}

// The agent's content window inside the frameless frame: the tab bar and the stacked views ("Main", "List",
// "Log" and one per print session, each found by its window title), the status line, the menus and the tray
// icon, and TqcGlobal. The link to the Quarrix server and the road of the units are its unit router's; the
// window shows what the router says and creates, closes and saves the session views, which take the units the
// router hands on. GUI thread only.
class TqcMainWindow : public QWidget, public TqcSessionHost
{
    Q_OBJECT

public:
    // `startDelay` in seconds; 0 or less means 100 ms.
    TqcMainWindow(QMenuBar *menuBar, int &startDelay, bool restoreWithoutAsking, QWidget *parent = nullptr);
    ~TqcMainWindow() override;

    // Session tabs.
    QString newSessionName() const override;
    int sessionIndex(const QString &sessionName) const override;
    // Whether an open PDF session writes into that folder: the same folder however it is written ("out",
    // "out/", a link to it; without regard to case on Windows).
    bool isPdfFolderUsed(const QString &folder) const;
    static QString folderKey(const QString &folder);

    // Views and tabs, found by their titles.
    void showView(const QString &title);
    bool selectTab(const QString &text);
    void removeView(const QString &title);
    void removeTab(const QString &text);
    void removeAllViews();
    void removeAllTabs();
    void releaseResources();

    // What tests and the frame look at.
    TqcGlobal *global() const { return m_pGlobal; }
    TqcUnitRouter *router() const { return m_pRouter; }
    QTabBar *tabBar() const { return m_pTabBar; }
    QStackedWidget *mainArea() const;
    QLabel *statusLabel() const;
    QMenuBar *menuBar() const { return m_pMenuBar; }
    QSystemTrayIcon *trayIcon() const { return m_pTrayIcon; }
    TqcHomeView *homeView() const { return m_pHomeView; }
    TqcDebugWindow *debugWindow() const { return m_pDebugWindow; }
    TqcSessionsWindow *sessionsWindow() const { return m_pSessionsWindow; }
    QList<TqcSessionView *> sessionViews() const;
    QList<TqcSession *> sessions() const override;
    TqcSessionView *sessionView(const QString &name) const;
    QStringList tabTexts() const;
    // How long an exit waits at most for running prints.
    static constexpr int kExitWaitMs = 5000;

    static QString buildMark(const char *date, const char *time);
    static QString aboutText(const QString &version, const QString &build);

signals:
    void OnReceivedDataPacket(TqxAuditData pData);
    void OnSessionAdded(TqxSessionConf prConf);
    void OnSessionRemoved(QString sName);
    void OnRestore();
    void OnDefaultPrintersUpdated();
    void OnReloadFormat();

public slots:
    // The start: the database is asked for, and the views follow once it opened (true: it is being opened).
    bool OnInitializeViews();
    void OnCreateNewSession(TqxSessionConf pConf);
    void OnCloseSession(QString sSessionName);
    void OnSaveSessions();
    void OnShowMainTab();
    void OnShowDebugWindow();
    void OnCloseDebugWindow();
    void OnInitBackgroundSessionsWindow();
    void OnShowSessionsWindow();
    void OnCloseSessionsWindow();
    void OnShowSession(QString sSessionName);
    void OnManualData();
    void OnReloadFormats();
    void OnCurrentTabChange(int nIndex);
    void OnCurrentTabClose(int nIndex);
    void OnApplExit(int nExitCode);
    void OnApplExit();
    void OnViewOptions();
    void OnViewConnectOptions();
    void OnViewDefPrinters();
    void OnViewAbout();
    void OnCheckUpdates();
    void OnCheckForUpdates();
    void OnCheckForOldVersion();

private:
    void buildMenus();
    // Once the database opened at the start: the new-session form, the session list, the queue and the link.
    void initializeViews();
    // Into the stacked area, with a tab of its title.
    void addView(QWidget *view);
    // The window titles of the views, in the order of the stacked area.
    QStringList viewTitles() const;
    void finishExitWhenIdle();

    std::unique_ptr<Ui::TqcMainWindow> ui;

    // The three below go with releaseResources() (deleted later), so they are watched.
    QPointer<TqcGlobal> m_pGlobal;
    QMenuBar *m_pMenuBar = nullptr;
    QPointer<QHBoxLayout> m_pHeaderLayout;
    QPointer<QTabBar> m_pTabBar;
    TqcUnitRouter *m_pRouter = nullptr;

    QMenu *m_pFileMenu = nullptr;
    QAction *m_pActExit = nullptr;
    QAction *m_pActConnectOptions = nullptr;
    QAction *m_pActOptions = nullptr;
    QAction *m_pActDefPrinters = nullptr;
    QAction *m_pActManualUnits = nullptr;
    QAction *m_pActReload = nullptr;
    QAction *m_pActLogView = nullptr;
    QMenu *m_pHelpMenu = nullptr;
    QAction *m_pActAbout = nullptr;
    QAction *m_pActAboutQt = nullptr;
    QMenu *m_pTrayMenu = nullptr;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    QAction *m_pActRestore = nullptr;

    QPointer<TqcHomeView> m_pHomeView;
    QPointer<TqcDebugWindow> m_pDebugWindow;
    QPointer<TqcSessionsWindow> m_pSessionsWindow;

    TqcUpdateCheck *m_pUpdateCheck = nullptr;
    bool m_bExiting = false;
    int m_nExitCode = 0;
    QElapsedTimer m_exitClock;
};

#endif
