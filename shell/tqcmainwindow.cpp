#include "shell/tqcmainwindow.h"
#include "ui_tqcmainwindow.h"

#include "agent/tqccredentialstore.h"
#include "agent/tqcdefprinterdlg.h"
#include "agent/tqcglobal.h"
#include "agent/tqchomeview.h"
#include "agent/tqclogtable.h"
#include "agent/tqcmanualunitsdlg.h"
#include "agent/tqcreportformats.h"
#include "agent/tqcsessionswindow.h"
#include "agent/tqcsessionview.h"
#include "agent/tqcsessionworker.h"
#include "agent/tqxsessionstore.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"
#include "shell/tqcdebugwindow.h"
#include "shell/tqcupdatecheck.h"
#include "shell/tqxloginoptdlg.h"
#include "shell/tqxresources.h"
#include "shell/tqxsettingsdlg.h"
#include "shell/tqxtesthook.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVariant>

#include <limits>

namespace {

const QString kMainTitle = QStringLiteral("Main");
const QString kListTitle = QStringLiteral("List");
const QString kLogTitle = QStringLiteral("Log");
const QString kSessionPrefix = QStringLiteral("Session");
const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
const QString kSessionBoxTitle = QStringLiteral("Pelorin");
constexpr int kMaxSessions = 52;
constexpr uint kCountdownSeconds = 15;
constexpr int kConnectDelayMs = 300;
constexpr int kUpdateCheckDelayMs = 3000;
constexpr int kDefaultStartMs = 100;

} // namespace

TqcMainWindow::TqcMainWindow(QMenuBar *menuBar, int &startDelay, bool restoreWithoutAsking, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TqcMainWindow>())
{
    TqxResources::ensureLoaded();
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();

    ui->setupUi(this);
    m_bRestoreWithoutAsking = restoreWithoutAsking;
    m_pMenuBar = menuBar;

    m_pGlobal = new TqcGlobal(this);
    TqxTestHook::applyTo(*m_pGlobal);
    m_pHomeView = nullptr;
    m_pClient = nullptr;
    m_pDebugWindow = nullptr;
    m_pSessionsWindow = nullptr;
    m_pRcnTimer = nullptr;
    m_pManualTimer = nullptr;

    // The SQL driver plugin may ship next to the program.
    QCoreApplication::addLibraryPath(m_pGlobal->appDir() + QStringLiteral("plugins"));

    m_pHeaderLayout = new QHBoxLayout(ui->frm_Header);
    m_pHeaderLayout->setSpacing(1);
    m_pHeaderLayout->setContentsMargins(0, 0, 0, 0);
    m_pTabBar = new QTabBar(ui->frm_Header);
    m_pTabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTabBar->setDocumentMode(false);
    m_pTabBar->setTabsClosable(false);
    m_pTabBar->setExpanding(false);
    m_pTabBar->setMovable(true);
    m_pHeaderLayout->addWidget(m_pTabBar);
    ui->lbl_Status->clear();

    buildMenus();

    connect(m_pTabBar, &QTabBar::currentChanged, this, &TqcMainWindow::OnCurrentTabChange);

    createServiceClient();

    m_pUpdateCheck = new TqcUpdateCheck(this);
    connect(m_pUpdateCheck, &TqcUpdateCheck::exitRequested, this, qOverload<>(&TqcMainWindow::OnApplExit));
    // "Check for updates": asked by the operator, a check that finds nothing says so.
    m_pUpdateCheck->checkAction()->setIcon(QIcon(QStringLiteral(":/menu/updatev.png")));
    m_pHelpMenu->insertAction(m_pActAbout, m_pUpdateCheck->checkAction());

    // A delay of many days must not overflow the timer's milliseconds.
    const qint64 delayMs = startDelay > 0 ? qint64(startDelay) * 1000 : kDefaultStartMs;
    QTimer::singleShot(int(qMin<qint64>(delayMs, std::numeric_limits<int>::max())), Qt::PreciseTimer, this,
                       &TqcMainWindow::OnInitializeViews);

    connect(qApp, &QGuiApplication::lastWindowClosed, this, qOverload<>(&TqcMainWindow::OnApplExit));
}

TqcMainWindow::~TqcMainWindow()
{
    m_packetQueue.exit(0);
    destroyClient();
    // The probe reads nothing of this window, but it reports back to it.
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
    // The views (also those taken out of the stack) go while TqcGlobal still exists.
    delete ui->wgt_MainArea;
    ui->wgt_MainArea = nullptr;
    m_lstManualUnits.clear();
    // The packet queue (a member) stops and joins its thread before the remaining children go.
}

QStackedWidget *TqcMainWindow::mainArea() const
{
    return ui->wgt_MainArea;
}

QLabel *TqcMainWindow::statusLabel() const
{
    return ui->lbl_Status;
}

void TqcMainWindow::showStatus(const QString &text)
{
    ui->lbl_Status->setText(text);
    TqxTestHook::note(QStringLiteral("status"), text);
}

void TqcMainWindow::buildMenus()
{
    m_pFileMenu = new QMenu(QStringLiteral("&File"), this);
    m_pActConnectOptions = new QAction(QIcon(QStringLiteral(":/menu/options.png")),
                                       QStringLiteral("Connection options"), this);
    m_pActOptions = new QAction(QIcon(QStringLiteral(":/menu/options.png")), QStringLiteral("Options"), this);
    m_pActDefPrinters = new QAction(QIcon(QStringLiteral(":/menu/print.png")),
                                    QStringLiteral("Assign &printers to users"), this);
    m_pActReload = new QAction(QIcon(QStringLiteral(":/menu/updatev.png")),
                               QStringLiteral("Reload formats & printers"), this);
    m_pActManualUnits = new QAction(QIcon(QStringLiteral(":/menu/import.png")), QStringLiteral("Manual units"), this);
    m_pActLogView = new QAction(QIcon(QStringLiteral(":/menu/log.png")), QStringLiteral("&Log view"), this);
    m_pActExit = new QAction(QIcon(QStringLiteral(":/menu/exit.png")), QStringLiteral("&Exit"), this);
    m_pFileMenu->addAction(m_pActConnectOptions);
    m_pFileMenu->addAction(m_pActOptions);
    m_pFileMenu->addAction(m_pActDefPrinters);
    m_pFileMenu->addAction(m_pActReload);
    m_pFileMenu->addAction(m_pActManualUnits);
    m_pFileMenu->addAction(m_pActLogView);
    m_pFileMenu->addAction(m_pActExit);

    m_pHelpMenu = new QMenu(QStringLiteral("&Help"), this);
    m_pActAbout = new QAction(QIcon(QStringLiteral(":/menu/abouttqm.png")), tr("&About"), this);
    m_pActAboutQt = new QAction(QIcon(QStringLiteral(":/menu/aboutqt.png")), tr("About &Qt"), this);
    m_pHelpMenu->addAction(m_pActAbout);
    m_pHelpMenu->addAction(m_pActAboutQt);

    if (m_pMenuBar) {
        m_pMenuBar->addMenu(m_pFileMenu);
        m_pMenuBar->addMenu(m_pHelpMenu);
    }

    connect(m_pActConnectOptions, &QAction::triggered, this, &TqcMainWindow::OnViewConnectOptions);
    connect(m_pActOptions, &QAction::triggered, this, &TqcMainWindow::OnViewOptions);
    connect(m_pActDefPrinters, &QAction::triggered, this, &TqcMainWindow::OnViewDefPrinters);
    connect(m_pActReload, &QAction::triggered, this, &TqcMainWindow::OnReloadFormats);
    connect(m_pActManualUnits, &QAction::triggered, this, &TqcMainWindow::OnManualData);
    connect(m_pActLogView, &QAction::triggered, this, &TqcMainWindow::OnShowDebugWindow);
    connect(m_pActExit, &QAction::triggered, this, qOverload<>(&TqcMainWindow::OnApplExit));
    connect(m_pActAbout, &QAction::triggered, this, &TqcMainWindow::OnViewAbout);
    connect(m_pActAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);

    m_pTrayMenu = new QMenu(this);
    m_pActRestore = new QAction(QStringLiteral("Restore"), this);
    connect(m_pActRestore, &QAction::triggered, this, &TqcMainWindow::OnRestore);
    m_pTrayMenu->addAction(m_pActRestore);
    m_pTrayMenu->addSeparator();
    m_pTrayMenu->addAction(m_pActExit);

    m_pTrayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/logo/tpxico.png")), this);
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
    m_pTrayIcon->show();
}

// --- views and tabs ----------------------------------------------------------------------------------------

QList<TqcSessionView *> TqcMainWindow::sessionViews() const
{
    QList<TqcSessionView *> views;
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i) {
        if (auto *view = qobject_cast<TqcSessionView *>(ui->wgt_MainArea->widget(i)))
            views.append(view);
    }
    return views;
}

TqcSessionView *TqcMainWindow::sessionView(const QString &name) const
{
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views) {
        if (view->windowTitle() == name)
            return view;
    }
    return nullptr;
}

QStringList TqcMainWindow::tabTexts() const
{
    QStringList texts;
    if (m_pTabBar) {
        for (int i = 0; i < m_pTabBar->count(); ++i)
            texts << m_pTabBar->tabText(i);
    }
    return texts;
}

void TqcMainWindow::showView(const QString &title)
{
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i) {
        QWidget *view = ui->wgt_MainArea->widget(i);
        if (view->windowTitle() == title)
            ui->wgt_MainArea->setCurrentWidget(view);
    }
}

bool TqcMainWindow::selectTab(const QString &text)
{
    if (!m_pTabBar)
        return false;
    for (int i = 0; i < m_pTabBar->count(); ++i) {
        if (m_pTabBar->tabText(i) == text) {
            m_pTabBar->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void TqcMainWindow::removeView(const QString &title)
{
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i) {
        QWidget *view = ui->wgt_MainArea->widget(i);
        if (view->windowTitle() == title) {
            ui->wgt_MainArea->removeWidget(view);
            view->deleteLater();
            return;
        }
    }
}

void TqcMainWindow::removeTab(const QString &text)
{
    if (!m_pTabBar)
        return;
    for (int i = 0; i < m_pTabBar->count(); ++i) {
        if (m_pTabBar->tabText(i) == text) {
            m_pTabBar->removeTab(i);
            return;
        }
    }
}

void TqcMainWindow::removeAllViews()
{
    while (ui->wgt_MainArea->count() > 0)
        ui->wgt_MainArea->removeWidget(ui->wgt_MainArea->widget(0));
}

void TqcMainWindow::removeAllTabs()
{
    if (!m_pTabBar)
        return;
    while (m_pTabBar->count() > 0)
        m_pTabBar->removeTab(0);
}

void TqcMainWindow::releaseResources()
{
    for (QAction **action : {&m_pActExit, &m_pActOptions, &m_pActDefPrinters, &m_pActAbout, &m_pActAboutQt}) {
        if (*action) {
            (*action)->deleteLater();
            *action = nullptr;
        }
    }
    removeAllViews();
    removeAllTabs();
    if (m_pTabBar)
        m_pTabBar->deleteLater();
    if (m_pHeaderLayout)
        m_pHeaderLayout->deleteLater();
    if (m_pHomeView)
        m_pHomeView->deleteLater();
    if (m_pGlobal)
        m_pGlobal->deleteLater();
}

void TqcMainWindow::OnCurrentTabChange(int nIndex)
{
    if (!m_pTabBar)
        return;
    const QString text = m_pTabBar->tabText(nIndex);
    if (!text.isEmpty())
        showView(text);
}

void TqcMainWindow::OnCurrentTabClose(int nIndex)
{
    if (!m_pTabBar)
        return;
    const QString text = m_pTabBar->tabText(nIndex);
    if (text.isEmpty())
        return;
    removeView(text);
    m_pTabBar->removeTab(nIndex);
}

void TqcMainWindow::OnShowMainTab()
{
    showView(kMainTitle);
    selectTab(kMainTitle);
}

void TqcMainWindow::OnShowSession(QString sSessionName)
{
    showView(sSessionName);
    selectTab(sSessionName);
}

void TqcMainWindow::OnShowDebugWindow()
{
    if (!m_pDebugWindow) {
        m_pDebugWindow = new TqcDebugWindow(ui->wgt_MainArea);
        m_pDebugWindow->setWindowTitle(kLogTitle);
        connect(m_pDebugWindow, &TqcDebugWindow::closeDebugWindow, this, &TqcMainWindow::OnCloseDebugWindow);
        connect(this, &TqcMainWindow::OnDataForDebug, m_pDebugWindow, &TqcDebugWindow::OnReceiveData);
        ui->wgt_MainArea->addWidget(m_pDebugWindow);
        if (m_pTabBar)
            m_pTabBar->addTab(kLogTitle);
        if (!m_sLinkBlocked.isEmpty())
            m_pDebugWindow->appendNote(m_sLinkBlocked);
        ui->wgt_MainArea->setCurrentWidget(m_pDebugWindow);
    }
    showView(kLogTitle);
    selectTab(kLogTitle);
}

void TqcMainWindow::OnCloseDebugWindow()
{
    removeView(kLogTitle);
    removeTab(kLogTitle);
    if (m_pDebugWindow) {
        // Gone from the tabs: it shows no more units, even before its deletion.
        disconnect(this, &TqcMainWindow::OnDataForDebug, m_pDebugWindow, &TqcDebugWindow::OnReceiveData);
        m_pDebugWindow->deleteLater();
    }
    m_pDebugWindow = nullptr;
}

void TqcMainWindow::OnInitBackgroundSessionsWindow()
{
    if (m_pSessionsWindow)
        return;
    m_pSessionsWindow = new TqcSessionsWindow(ui->wgt_MainArea);
    m_pSessionsWindow->setWindowTitle(kListTitle);
    connect(m_pSessionsWindow, &TqcSessionsWindow::showSession, this, &TqcMainWindow::OnShowSession);
    connect(m_pSessionsWindow, &TqcSessionsWindow::closeSessionsWindow, this, &TqcMainWindow::OnCloseSessionsWindow);
    connect(this, &TqcMainWindow::OnSessionAdded, m_pSessionsWindow, &TqcSessionsWindow::OnAddSession);
    connect(this, &TqcMainWindow::OnSessionRemoved, m_pSessionsWindow, &TqcSessionsWindow::OnRemoveSession);
    ui->wgt_MainArea->addWidget(m_pSessionsWindow);
    if (m_pTabBar)
        m_pTabBar->addTab(kListTitle);
}

void TqcMainWindow::OnShowSessionsWindow()
{
    if (!m_pSessionsWindow) {
        OnInitBackgroundSessionsWindow();
        if (m_pTabBar) {
            const int at = tabTexts().indexOf(kListTitle);
            if (at >= 0 && at != 1 && m_pTabBar->count() > 1)
                m_pTabBar->moveTab(at, 1);
        }
        // The new list learns of the sessions already open.
        const QList<TqcSessionView *> views = sessionViews();
        for (TqcSessionView *view : views)
            emit OnSessionAdded(view->sessionConf());
    }
    showView(kListTitle);
    selectTab(kListTitle);
}

void TqcMainWindow::OnCloseSessionsWindow()
{
    removeView(kListTitle);
    removeTab(kListTitle);
    m_pSessionsWindow = nullptr;
}

// --- start-up, dialogs, exit -----------------------------------------------------------------------------

bool TqcMainWindow::connectDatabase(bool silent)
{
    const QString address = TqcGlobal::databaseAddressSetting();
    if (address.isEmpty() || !m_pGlobal)
        return false;
    const int port = TqcGlobal::databasePortSetting();
    QString error;
    if (m_pGlobal->openDatabase(address, port, error))
        return true;
    if (!silent)
        QMessageBox::critical(this, kBoxTitle, error, QMessageBox::Ok);
    return false;
}

void TqcMainWindow::ensureLogTable()
{
    TqcLogTable(m_pGlobal ? m_pGlobal->connectionName() : QStringLiteral("TPX")).ensureLogTable();
}

bool TqcMainWindow::OnInitializeViews()
{
    // The window paints before the database is contacted.
    QCoreApplication::processEvents();
    if (!connectDatabase(false)) {
        OnViewConnectOptions();
        return false;
    }

    bool doubleAuditing = false;
    {
        QSqlQuery query(QSqlDatabase::database(m_pGlobal->connectionName()));
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Clients_Params WHERE Name = 'DoubleAuditing' "))) {
            while (query.next())
                doubleAuditing = query.value(0).toInt() == 1;
        }
    }
    m_pGlobal->setDoubleAuditing(doubleAuditing);

    ensureLogTable();

    m_pHomeView = new TqcHomeView(ui->wgt_MainArea);
    ui->wgt_MainArea->addWidget(m_pHomeView);
    if (m_pTabBar)
        m_pTabBar->addTab(m_pHomeView->windowTitle());
    ui->wgt_MainArea->setCurrentWidget(m_pHomeView);
    connect(m_pHomeView, &TqcHomeView::OnCreateNewSession, this, &TqcMainWindow::OnCreateNewSession);
    connect(m_pHomeView, &TqcHomeView::OnSaveSessions, this, &TqcMainWindow::OnSaveSessions);
    connect(this, &TqcMainWindow::OnReloadFormat, m_pHomeView, &TqcHomeView::OnReload);
    connect(this, &TqcMainWindow::OnDataForDebug, this, &TqcMainWindow::OnLogReceivePacket);
    connect(&m_packetQueue, &TqxPacketQueue::OnQueuedPacket, this, &TqcMainWindow::OnQueuedPacket,
            Qt::QueuedConnection);

    m_packetQueue.start(QThread::LowestPriority);
    QTimer::singleShot(kConnectDelayMs, this, &TqcMainWindow::OnConnectClient);

    if (!m_pSessionsWindow)
        OnInitBackgroundSessionsWindow();
    if (m_pClient)
        connect(m_pClient, &CNSVClient::OnConns, this, &TqcMainWindow::OnRestoreSessions);
    return true;
}

void TqcMainWindow::OnViewOptions()
{
    auto *dialog = new TqxSettingsDlg(this);
    dialog->setModal(true);
    dialog->exec();
    delete dialog;
}

void TqcMainWindow::OnViewConnectOptions()
{
    auto *dialog = new TqxLoginOptDlg(this);
    dialog->setModal(true);
    const int result = dialog->exec();
    delete dialog;
    if (result != QDialog::Accepted)
        return;
    // A new server: the program starts afresh (start-up runs it again on exit code 1000).
    OnApplExit(1000);
}

void TqcMainWindow::OnViewDefPrinters()
{
    auto *dialog = new TqcDefPrinterDlg(this);
    dialog->setModal(true);
    if (dialog->exec() == QDialog::Accepted)
        emit OnDefaultPrintersUpdated();
    dialog->deleteLater();
}

void TqcMainWindow::OnManualData()
{
    QStringList names;
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views)
        names << view->windowTitle();
    auto *dialog = new TqcManualUnitsDlg(names, this);
    dialog->setModal(true);
    connect(dialog, &TqcManualUnitsDlg::addUnits, this, &TqcMainWindow::OnAddUnits);
    dialog->exec();
    dialog->deleteLater();
}

void TqcMainWindow::OnReloadFormats()
{
    emit OnReloadFormat();
}

QString TqcMainWindow::buildMark(const char *date, const char *time)
{
    const QLocale c = QLocale::c();
    const QDate buildDate =
        c.toDate(QString::fromLatin1(date).simplified(), QStringLiteral("MMM d yyyy"));
    const QTime buildTime = c.toTime(QString::fromLatin1(time).simplified(), QStringLiteral("hh:mm:ss"));
    return buildDate.toString(QStringLiteral("MM-dd-yy")) + QLatin1Char('-')
           + buildTime.toString(QStringLiteral("hhmmss"));
}

QString TqcMainWindow::aboutText(const QString &version, const QString &build)
{
    return QStringLiteral("<h3>%1</h3><p>Version: %2</p><p>Build: %3</p><h3>%4</h3>"
                          "<p><a href=\"https://www.tormel.example\">www.tormel.example</a></p><p>%5</p>")
        .arg(QStringLiteral("%1 %2").arg(QStringLiteral("Tormel"), QStringLiteral("Pelorin")), version, build,
             QStringLiteral("Tormel"),
             QStringLiteral("The print agent of the Quarrix refurbishing and data-erasure system."));
}

void TqcMainWindow::OnViewAbout()
{
    const QString version = m_pGlobal ? m_pGlobal->versionText() : QString();
    QMessageBox::about(this, tr("About"), aboutText(version, buildMark(__DATE__, __TIME__)));
}

void TqcMainWindow::OnApplExit(int nExitCode)
{
    if (m_bExiting)
        return;
    m_bExiting = true;
    m_nExitCode = nExitCode;
    // No new print starts: units stay in the queue, imports and delayed prints are dropped.
    if (m_pManualTimer) {
        m_pManualTimer->stop();
        m_pManualTimer->deleteLater();
        m_pManualTimer = nullptr;
    }
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views)
        view->cancelPendingPrints();
    m_exitClock.start();
    finishExitWhenIdle();
}

void TqcMainWindow::finishExitWhenIdle()
{
    // Prints that run finish (their rows and log rows included) unless they take longer than the wait.
    const int running = TqcSessionWorker::runningWorkers();
    if (running > 0 && m_exitClock.elapsed() < kExitWaitMs) {
        showStatus(QStringLiteral("Closing: waiting for %1 running print(s) to finish").arg(running));
        QTimer::singleShot(50, this, &TqcMainWindow::finishExitWhenIdle);
        return;
    }
    releaseResources();
    TqcGlobal::closeDatabase(QStringLiteral("TPX"));
    QCoreApplication::exit(m_nExitCode);
}

void TqcMainWindow::OnApplExit()
{
    OnApplExit(0);
}

// --- update check ------------------------------------------------------------------------------------------

bool TqcMainWindow::checkForUpdates(bool manual)
{
    return m_pUpdateCheck ? m_pUpdateCheck->checkForUpdates(manual) : false;
}

bool TqcMainWindow::reportInstalledVersion()
{
    return m_pUpdateCheck ? m_pUpdateCheck->reportInstalledVersion() : true;
}

bool TqcMainWindow::launchUpdater()
{
    return m_pUpdateCheck ? m_pUpdateCheck->launchUpdater() : false;
}

void TqcMainWindow::OnCheckUpdates()
{
    if (m_pUpdateCheck)
        m_pUpdateCheck->checkUpdates();
}

void TqcMainWindow::OnCheckForUpdates()
{
    checkForUpdates(false);
}

void TqcMainWindow::OnCheckForOldVersion()
{
    if (m_pUpdateCheck)
        m_pUpdateCheck->checkForOldVersion();
}

// --- service link ------------------------------------------------------------------------------------------

void TqcMainWindow::createServiceClient()
{
    m_pClient = new CNSVClient(CNSVPacket::kPrintAgentType, *m_pGlobal, this);
    // The Quarrix server's port; another one serves a test or demo server beside a plant's.
    bool portOk = false;
    const uint port =
        TqcGlobal::settingsValue(QStringLiteral("service/port"), CNSVClient::kDefaultPort).toUInt(&portOk);
    m_pClient->setPort(portOk && port > 0 && port <= 65535 ? quint16(port) : CNSVClient::kDefaultPort);
    connect(m_pClient, &CNSVClient::OnError, this, &TqcMainWindow::OnServiceError);
    connect(m_pClient, &CNSVClient::OnConns, this, &TqcMainWindow::OnServiceConnected);
    connect(m_pClient, &CNSVClient::OnPacketPRNCL, this, &TqcMainWindow::OnItemPacketPRNCL);
    connect(m_pClient, &CNSVClient::OnPacketPRTDX, this, &TqcMainWindow::OnItemPacketPRTDX);
    connect(m_pClient, &CNSVClient::OnPacketPRMDM, this, &TqcMainWindow::OnItemPacketPRMDM);
}

void TqcMainWindow::destroyClient()
{
    if (!m_pClient)
        return;
    m_pClient->disconnect(this);
    m_pClient->disconnectFromServer();
    m_pClient->deleteLater();
    m_pClient = nullptr;
}

QString TqcMainWindow::timeStamp() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

bool TqcMainWindow::channelKeysAvailable()
{
    if (!m_pGlobal)
        return false;
    QStringList reasons;
    for (const QString &key : {TqcCredentialStore::channelSendKey(), TqcCredentialStore::channelReceiveKey()}) {
        if (m_pGlobal->hasSecret(key))
            continue;
        // Every reason names its secret (a store out of reach does not say which one was asked for).
        const QString error = m_pGlobal->secretError(key);
        const QString quoted = QLatin1Char('"') + key + QLatin1Char('"');
        reasons << (error.contains(quoted) ? error : QStringLiteral("%1: %2").arg(quoted, error));
    }
    if (reasons.isEmpty()) {
        m_sLinkBlocked.clear();
        return true;
    }
    // Without its keys the link would connect and then neither understand nor be understood.
    const QString head = QStringLiteral("The link to the Quarrix Server cannot start: its keys are not available.");
    m_sLinkBlocked = head + QLatin1Char(' ') + reasons.join(QLatin1String("; "));
    showStatus(m_sLinkBlocked);
    if (m_pDebugWindow)
        m_pDebugWindow->appendNote(m_sLinkBlocked);
    if (!m_bKeysReported) {
        m_bKeysReported = true;
        QMessageBox::critical(this, kBoxTitle, head + QLatin1Char('\n') + reasons.join(QLatin1Char('\n')),
                              QMessageBox::Ok);
    }
    return false;
}

void TqcMainWindow::OnConnectClient()
{
    if (!m_pClient || !m_pGlobal || !channelKeysAvailable())
        return;
    m_pClient->connectToServer(m_pGlobal->dbHost(), QString(), timeStamp());
}

void TqcMainWindow::OnServiceConnected(uint nType, uint nCount, QString sServerID)
{
    Q_UNUSED(nCount);
    if (nType != 1 || !m_pClient || !m_pGlobal)
        return;
    m_pGlobal->setServerId(m_pClient->serverId());
    m_pGlobal->setServiceText(m_pClient->serviceText());
    m_pGlobal->setRecordKey(m_pClient->recordKey());
    m_pGlobal->setServiceBlob(m_pClient->serviceBlob());
    m_pGlobal->setMinVersion(int(m_pClient->minVersion()));
    setStatusText(sServerID);
    startAddressProbe();
}

void TqcMainWindow::startAddressProbe()
{
    // One at a time: a probe under way answers for the acceptance that comes while it runs.
    if (m_pProbeThread || !m_pGlobal)
        return;
    const QStringList servers = m_pGlobal->probeServers();
    const quint16 port = m_pGlobal->probePort();
    // Up to 3 s per name server: off the GUI thread, so the window and the link go on meanwhile. The
    // destructor waits for it, so the window is there to hear the answer.
    m_pProbeThread = QThread::create([this, servers, port] {
        const QString found = TqcGlobal::probeOutgoingAddress(servers, port);
        QMetaObject::invokeMethod(this, [this, found] { addressProbed(found); }, Qt::QueuedConnection);
    });
    m_pProbeThread->start();
}

void TqcMainWindow::addressProbed(const QString &found)
{
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
    if (found.isEmpty() || !m_pGlobal)
        return;
    m_pGlobal->applyInterfaceLookup(found, TqcNetInterface::systemInterfaces());
    QTimer::singleShot(kUpdateCheckDelayMs, this, &TqcMainWindow::OnCheckForUpdates);
}

void TqcMainWindow::setStatusText(const QString &serverId)
{
    if (m_bReconnecting || m_nCountdown > 0)
        showStatus(QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds").arg(m_nCountdown));
    else
        showStatus(QStringLiteral("SERVER ID: %1").arg(serverId));
}

void TqcMainWindow::setTickIntervals(int reconnectTickMs, int manualUnitMs)
{
    m_nReconnectTickMs = reconnectTickMs;
    m_nManualUnitMs = manualUnitMs;
}

void TqcMainWindow::startReconnectTimer()
{
    m_pRcnTimer = new QTimer(this);
    connect(m_pRcnTimer, &QTimer::timeout, this, &TqcMainWindow::OnRcnTimeout);
    m_nCountdown = kCountdownSeconds;
    m_pRcnTimer->start(m_nReconnectTickMs);
}

void TqcMainWindow::OnServiceError(int nType)
{
    Q_UNUSED(nType);
    if (!m_bReconnecting) {
        m_bReconnecting = true;
        if (!m_pRcnTimer)
            startReconnectTimer();
    }
    setStatusText(m_pGlobal ? m_pGlobal->serverId() : QString());
}

void TqcMainWindow::OnRcnTimeout()
{
    if (m_nCountdown > 0)
        --m_nCountdown;
    if (m_nCountdown != 0) {
        setStatusText(m_pGlobal ? m_pGlobal->serverId() : QString());
        return;
    }
    if (m_pRcnTimer) {
        m_pRcnTimer->stop();
        m_pRcnTimer->deleteLater();
        m_pRcnTimer = nullptr;
    }
    m_bReconnecting = false;
    if (connectDatabase(true)) {
        if (m_pClient && m_pGlobal)
            m_pClient->connectToServer(m_pGlobal->dbHost(), QString(), timeStamp());
    } else {
        startReconnectTimer();
    }
}

TqxAuditData TqcMainWindow::parsePrintPacket(QByteArray fields, quint32 origin, bool *ok)
{
    CNSVPacket::UnitPacket packet;
    const bool parsed = CNSVPacket::parseUnitPacket(fields, packet);
    if (ok)
        *ok = parsed;
    TqxAuditData unit;
    if (!parsed)
        return unit;
    unit.sTarget = packet.sTarget;
    unit.sServerID = packet.sServerId;
    unit.sHwID = packet.sHwId;
    unit.sUser = packet.sUser;
    unit.sLotNumber.clear();
    unit.nLotID = packet.nLotId;
    unit.nUnitID = packet.nUnitId;
    unit.nAuditNumber = packet.nAuditNumber;
    unit.nOverwrite = packet.nOverwrite;
    unit.nAuditStat = packet.nAuditStatus;
    unit.nAuditType = packet.nAuditType;
    unit.nSource = origin;
    return unit;
}

void TqcMainWindow::takeUnit(const TqxAuditData &unit, bool queue)
{
    // An ending program takes no unit: unacknowledged, the server still has it to give.
    if (m_bExiting)
        return;
    if (m_pClient)
        m_pClient->sendAcknowledge(unit.sTarget, unit.nUnitID);
    if (queue && !unit.isTestUnit())
        m_packetQueue.enqueue(unit);
    emit OnDataForDebug(unit);
}

void TqcMainWindow::takeUnitPacket(const QByteArray &baData, quint32 origin)
{
    if (baData.isEmpty())
        return;
    bool ok = false;
    const TqxAuditData unit = parsePrintPacket(baData, origin, &ok);
    // A packet cut short is no unit: it is neither acknowledged as unit 0 nor printed.
    if (!ok)
        return;
    takeUnit(unit);
}

void TqcMainWindow::OnItemPacketPRNCL(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromServicePacket);
}

void TqcMainWindow::OnItemPacketPRTDX(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromKavrithPacket);
}

void TqcMainWindow::OnItemPacketPRMDM(QByteArray baData)
{
    CNSVPacket::MdmPacket packet;
    if (!CNSVPacket::parseMdmPacket(baData, packet))
        return;
    if (!m_pGlobal || packet.sServerId != m_pGlobal->serverId() || packet.nFlag == 0)
        return;
    bool found = false;
    TqxAuditData unit = unitDataFromDatabase(packet.nUnitId, packet.sServerId, &found);
    if (!found) {
        // A unit the database does not know: acknowledged as the server named it, and printed nowhere (an empty
        // record would be unit 0 of every "All" session).
        unit.sServerID = packet.sServerId;
        unit.nUnitID = packet.nUnitId;
        takeUnit(unit, false);
        return;
    }
    takeUnit(unit);
}

TqxAuditData TqcMainWindow::unitDataFromDatabase(quint32 unitId, const QString &serverId, bool *found) const
{
    TqxAuditData unit;
    if (found)
        *found = false;
    const QString connection = m_pGlobal ? m_pGlobal->connectionName() : QStringLiteral("TPX");
    QSqlQuery query(QSqlDatabase::database(connection));
    const QString statement =
        QStringLiteral("select  if(RAudited = '2001-01-01 00:00:00', User, RUser) as User,  "
                       "if(RAudited = '2001-01-01 00:00:00', 1, 2) as AuditNumber,  HwID,  Lots.LotID, Lots.Number  "
                       "from Units inner join Lots on Units.LotID = Lots.LotID where Units.UnitID = %1 ")
            .arg(unitId);
    if (!query.exec(statement))
        return unit;
    while (query.next()) {
        unit.sTarget.clear();
        unit.sServerID = serverId;
        unit.sHwID = query.value(QStringLiteral("HwID")).toString();
        unit.sUser = query.value(QStringLiteral("User")).toString();
        unit.sLotNumber = query.value(QStringLiteral("Number")).toString();
        unit.nLotID = query.value(QStringLiteral("LotID")).toUInt();
        unit.nUnitID = unitId;
        unit.nAuditNumber = query.value(QStringLiteral("AuditNumber")).toUInt();
        unit.nOverwrite = 0;
        unit.nAuditStat = 0;
        unit.nAuditType = 0;
        unit.nSource = 0;
        if (found)
            *found = true;
    }
    return unit;
}

void TqcMainWindow::OnQueuedPacket(TqxAuditData pData)
{
    // While the program ends no unit starts a print.
    if (m_bExiting)
        return;
    emit OnReceivedDataPacket(pData);
}

void TqcMainWindow::OnAddUnits(QList<TqxAuditData> lstUnits)
{
    m_lstManualUnits.append(lstUnits);
    if (m_lstManualUnits.isEmpty() || m_pManualTimer)
        return;
    m_pManualTimer = new QTimer(this);
    connect(m_pManualTimer, &QTimer::timeout, this, &TqcMainWindow::OnTakeManualUnit);
    m_pManualTimer->start(m_nManualUnitMs);
}

void TqcMainWindow::OnTakeManualUnit()
{
    if (m_lstManualUnits.isEmpty())
        return;
    m_packetQueue.enqueue(m_lstManualUnits.takeFirst());
    if (m_lstManualUnits.isEmpty() && m_pManualTimer) {
        m_pManualTimer->stop();
        m_pManualTimer->deleteLater();
        m_pManualTimer = nullptr;
    }
}

void TqcMainWindow::OnLogReceivePacket(TqxAuditData pData)
{
    TqcLogTable(m_pGlobal ? m_pGlobal->connectionName() : QStringLiteral("TPX")).logReceipt(pData);
}

// --- session tabs ------------------------------------------------------------------------------------------

QString TqcMainWindow::newSessionName() const
{
    for (int index = 0; index < kMaxSessions; ++index) {
        const QString candidate = QStringLiteral("Session ") + TqcGlobal::sessionLetters(index);
        bool taken = false;
        for (int i = 0; i < ui->wgt_MainArea->count() && !taken; ++i)
            taken = ui->wgt_MainArea->widget(i)->windowTitle() == candidate;
        if (!taken)
            return candidate;
    }
    return QString();
}

int TqcMainWindow::sessionIndex(const QString &sessionName) const
{
    int sessions = 0;
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i) {
        const QString title = ui->wgt_MainArea->widget(i)->windowTitle();
        if (!title.startsWith(kSessionPrefix))
            continue;
        if (title == sessionName)
            return sessions;
        ++sessions;
    }
    return 0;
}

QString TqcMainWindow::folderKey(const QString &folder)
{
    const QFileInfo info(folder);
    // A folder that does not exist (yet) has no canonical path; its clean absolute one stands in.
    QString key = info.canonicalFilePath();
    if (key.isEmpty())
        key = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    key = key.toCaseFolded();
#endif
    return key;
}

bool TqcMainWindow::isPdfFolderUsed(const QString &folder) const
{
    const QString key = folderKey(folder);
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views) {
        const TqxSessionConf conf = view->sessionConf();
        if (!conf.bIsPrinter && folderKey(conf.sPrinter) == key)
            return true;
    }
    return false;
}

void TqcMainWindow::OnCreateNewSession(TqxSessionConf pConf)
{
    if (!pConf.bIsPrinter && isPdfFolderUsed(pConf.sPrinter)) {
        QMessageBox::information(this, kSessionBoxTitle,
                                 QStringLiteral("Another session uses this PDF destination output folder. \n"
                                                "Please choose a different folder"),
                                 QMessageBox::Ok);
        return;
    }
    createSessionView(pConf);
}

void TqcMainWindow::createSessionView(const TqxSessionConf &conf)
{
    auto *view = new TqcSessionView(conf, ui->wgt_MainArea);
    ui->wgt_MainArea->addWidget(view);
    if (m_pTabBar)
        m_pTabBar->addTab(conf.sName);
    ui->wgt_MainArea->setCurrentWidget(view);
    showView(conf.sName);
    selectTab(conf.sName);
    view->computeStartDelay();

    connect(this, &TqcMainWindow::OnReloadFormat, view, &TqcSessionView::OnReloadFormat);
    connect(view, &TqcSessionView::gotoSessionList, this, &TqcMainWindow::OnShowSessionsWindow);
    connect(view, &TqcSessionView::gotoMain, this, &TqcMainWindow::OnShowMainTab);
    connect(this, &TqcMainWindow::OnDefaultPrintersUpdated, view, &TqcSessionView::OnLoadDefaultPrinters);
    connect(view, &TqcSessionView::closeSession, this, &TqcMainWindow::OnCloseSession);
    connect(this, &TqcMainWindow::OnReceivedDataPacket, view, &TqcSessionView::OnReceiveDataPacket);

    emit OnSessionAdded(conf);
}

void TqcMainWindow::OnCloseSession(QString sSessionName)
{
    emit OnSessionRemoved(sSessionName);
    removeView(sSessionName);
    removeTab(sSessionName);
}

void TqcMainWindow::OnSaveSessions()
{
    QList<TqxSessionConf> sessions;
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views)
        sessions.append(view->sessionConf());
    QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
    TqxSessionStore::save(settings, sessions);
    // The store says after its sync whether the sessions reached the disk.
    if (settings.status() != QSettings::NoError) {
        QMessageBox::critical(this, kSessionBoxTitle,
                              QStringLiteral("The sessions could not be saved: the settings file %1 cannot be "
                                             "written.")
                                  .arg(QDir::toNativeSeparators(settings.fileName())),
                              QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, kSessionBoxTitle, QStringLiteral("Sessions saved successfully"), QMessageBox::Ok);
}

void TqcMainWindow::OnRestoreSessions()
{
    // The question's own event loop may see a second accept answer (a reconnection): one restore at a time.
    if (m_bRestoredOnce || m_bRestoring)
        return;
    m_bRestoring = true;
    if (TqxSessionStore::hasSaved()) {
        bool restore = m_bRestoreWithoutAsking;
        if (!restore)
            restore = QMessageBox::question(this, kSessionBoxTitle,
                                            QStringLiteral("There are saved sessions. Do you want to restore them?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
                      == QMessageBox::Yes;
        if (restore) {
            const QList<TqxSessionConf> saved = TqxSessionStore::load();
            for (TqxSessionConf conf : saved) {
                conf.sName = newSessionName();
                // No free name: the rest stays saved, and is not offered again in this run.
                if (conf.sName.isEmpty())
                    break;
                if (conf.sUser.trimmed().isEmpty())
                    conf.sUser = QStringLiteral("All");
                TqcReportFormats::loadByName(conf.sLayout, conf.sReportDef, conf.nTransformID,
                                             m_pGlobal ? m_pGlobal->connectionName() : QStringLiteral("TPX"));
                OnCreateNewSession(conf);
            }
        }
    }
    m_bRestoring = false;
    m_bRestoredOnce = true;
}
