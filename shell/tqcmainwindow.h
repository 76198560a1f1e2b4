#ifndef PELORIN_SHELL_TQCMAINWINDOW_H
#define PELORIN_SHELL_TQCMAINWINDOW_H

#include "agent/tqcglobal.h"
#include "agent/tqchomeview.h"
#include "agent/tqcsessionhost.h"
#include "agent/tqcsessionswindow.h"
#include "agent/tqxauditdata.h"
#include "agent/tqxpacketqueue.h"
#include "agent/tqxsessionconf.h"
#include "service/cnsvclient.h"
#include "shell/tqcdebugwindow.h"

#include <QByteArray>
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
class QThread;
class QTimer;
class TqcSessionView;
class TqcUpdateCheck;

namespace Ui {
class TqcMainWindow;
}

// The agent's content window inside the frameless frame: the tab bar and the stacked views ("Main", "List",
// "Log" and one per print session, each found by its window title), the status line, the menus and the tray
// icon, and the objects that run the agent: TqcGlobal, the packet queue and the service client. It keeps the
// link to the Quarrix server (with a visible reconnect countdown), turns unit packets into acknowledged,
// queued units, hands every unit that leaves the queue to all session views, feeds imported units in one per
// second, logs receipts, and creates, closes, saves and restores the session views. GUI thread only.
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

    // The Quarrix database on the connection "TPX" from "dbserver/address" and "dbserver/port"; unless
    // silent, a failure is shown.
    bool connectDatabase(bool silent);
    void ensureLogTable();

    // The service link.
    void createServiceClient();
    void destroyClient();
    // `ok` false: the packet was cut short.
    static TqxAuditData parsePrintPacket(QByteArray fields, quint32 origin, bool *ok = nullptr);
    // `found` false: the database has no row for the unit (or could not be asked).
    TqxAuditData unitDataFromDatabase(quint32 unitId, const QString &serverId, bool *found = nullptr) const;
    void setStatusText(const QString &serverId);

    // The update check (the work is TqcUpdateCheck's).
    bool checkForUpdates(bool manual);
    bool reportInstalledVersion();
    bool launchUpdater();

    // What tests and the frame look at.
    TqcGlobal *global() const { return m_pGlobal; }
    CNSVClient *serviceClient() const { return m_pClient; }
    QTabBar *tabBar() const { return m_pTabBar; }
    QStackedWidget *mainArea() const;
    QLabel *statusLabel() const;
    QMenuBar *menuBar() const { return m_pMenuBar; }
    QSystemTrayIcon *trayIcon() const { return m_pTrayIcon; }
    TqcHomeView *homeView() const { return m_pHomeView; }
    TqcDebugWindow *debugWindow() const { return m_pDebugWindow; }
    TqcSessionsWindow *sessionsWindow() const { return m_pSessionsWindow; }
    QList<TqcSessionView *> sessionViews() const;
    TqcSessionView *sessionView(const QString &name) const;
    QStringList tabTexts() const;
    uint countdown() const { return m_nCountdown; }
    bool isReconnecting() const { return m_bReconnecting; }
    bool isExiting() const { return m_bExiting; }
    bool isProbing() const { return m_pProbeThread != nullptr; }
    int pendingManualUnits() const { return m_lstManualUnits.size(); }
    // Milliseconds of the first countdown tick and of the manual-units pace (1000 each); a test may shorten them.
    void setTickIntervals(int reconnectTickMs, int manualUnitMs);
    // How long an exit waits at most for running prints.
    static constexpr int kExitWaitMs = 5000;

    static QString buildMark(const char *date, const char *time);
    static QString aboutText(const QString &version, const QString &build);

signals:
    void OnReceivedDataPacket(TqxAuditData pData);
    void OnSessionAdded(TqxSessionConf prConf);
    void OnSessionRemoved(QString sName);
    void OnRestore();
    void OnDataForDebug(TqxAuditData pData);
    void OnDefaultPrintersUpdated();
    void OnReloadFormat();

public slots:
    bool OnInitializeViews();
    void OnCreateNewSession(TqxSessionConf pConf);
    void OnCloseSession(QString sSessionName);
    void OnSaveSessions();
    void OnRestoreSessions();
    void OnShowMainTab();
    void OnShowDebugWindow();
    void OnCloseDebugWindow();
    void OnInitBackgroundSessionsWindow();
    void OnShowSessionsWindow();
    void OnCloseSessionsWindow();
    void OnShowSession(QString sSessionName);
    void OnManualData();
    void OnAddUnits(QList<TqxAuditData> lstUnits);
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
    void OnConnectClient();
    void OnServiceError(int nType);
    void OnServiceConnected(uint nType, uint nCount, QString sServerID);
    void OnItemPacketPRNCL(QByteArray baData);
    void OnItemPacketPRTDX(QByteArray baData);
    void OnItemPacketPRMDM(QByteArray baData);
    void OnLogReceivePacket(TqxAuditData pData);
    void OnQueuedPacket(TqxAuditData pData);
    void OnTakeManualUnit();
    void OnRcnTimeout();

private:
    void buildMenus();
    void showStatus(const QString &text);
    void takeUnitPacket(const QByteArray &baData, quint32 origin);
    // Acknowledges the unit, queues it when `queue` is set (and it is no test unit) and shows and logs it.
    void takeUnit(const TqxAuditData &unit, bool queue = true);
    void startReconnectTimer();
    // Both channel keys are there; otherwise the reason, naming the secrets, in the status line and the log view
    // (and once in a box).
    bool channelKeysAvailable();
    QString timeStamp() const;
    void createSessionView(const TqxSessionConf &conf);
    // The local-address probe on a thread of its own; the update check follows its success.
    void startAddressProbe();
    void addressProbed(const QString &found);
    void finishExitWhenIdle();

    std::unique_ptr<Ui::TqcMainWindow> ui;

    // The three below go with releaseResources() (deleted later), so they are watched.
    QPointer<TqcGlobal> m_pGlobal;
    QMenuBar *m_pMenuBar = nullptr;
    QPointer<QHBoxLayout> m_pHeaderLayout;
    QPointer<QTabBar> m_pTabBar;
    TqxPacketQueue m_packetQueue;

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
    QPointer<CNSVClient> m_pClient;
    QPointer<TqcDebugWindow> m_pDebugWindow;
    QPointer<TqcSessionsWindow> m_pSessionsWindow;

    bool m_bReconnecting = false;
    bool m_bRestoreWithoutAsking = false;
    QTimer *m_pRcnTimer = nullptr;
    uint m_nCountdown = 0;
    bool m_bRestoredOnce = false;
    bool m_bRestoring = false;

    QTimer *m_pManualTimer = nullptr;
    QList<TqxAuditData> m_lstManualUnits;

    TqcUpdateCheck *m_pUpdateCheck = nullptr;
    bool m_bKeysReported = false;
    QString m_sLinkBlocked;   // why the link does not start, for the log view
    QThread *m_pProbeThread = nullptr;
    bool m_bExiting = false;
    int m_nExitCode = 0;
    QElapsedTimer m_exitClock;
    int m_nReconnectTickMs = 1000;
    int m_nManualUnitMs = 1000;
};

#endif
