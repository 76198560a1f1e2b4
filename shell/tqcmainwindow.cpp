/*
 * Builds the agent's content window and keeps tabs and stacked pages in step, paired by title and
 * not by index. The constructor wires menus, router and update check, then a timer has the
 * database opened; once that succeeds, the new-session form is built and the router started. Units
 * come from the router through a signal of this window to the session views, whose decisions go
 * straight back to the router. An exit runs in stages: the intake ends, running prints get a
 * limited wait, the resources are released, and last the connection is closed.
 */
#include "shell/tqcmainwindow.h"
#include "ui_tqcmainwindow.h"

#include "agent/core/tqcagentconnection.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsessionnames.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/widgets/tqcdefprinterdlg.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcmanualunitsdlg.h"
#include "agent/widgets/tqcoperatorboxes.h"
#include "agent/widgets/tqcsessionswindow.h"
#include "agent/widgets/tqcsessionview.h"
#include "shell/tqcdebugwindow.h"
#include "shell/tqcupdatecheck.h"
#include "shell/tqxloginoptdlg.h"
#include "shell/tqxresources.h"
#include "shell/tqxsettingsdlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTime>
#include <QTimer>

#include <limits>

namespace {

// The titles are lookup keys as well as labels: a view's window title and its tab's text must both
// equal the constant, or showView(), selectTab() and the remove functions do not find them.
const QString kMainTitle = QStringLiteral("Main");
const QString kListTitle = QStringLiteral("List");
const QString kLogTitle = QStringLiteral("Log");
// sessionIndex() counts the views whose title starts with this, so the names that newSessionName()
// builds must keep starting with it.
const QString kSessionPrefix = QStringLiteral("Session");
const QString kSessionBoxTitle = QStringLiteral("Pelorin");
constexpr int kMaxSessions = 52;
constexpr int kDefaultStartMs = 100;

} // namespace

TqcMainWindow::TqcMainWindow(QMenuBar *menuBar, int &startDelay, bool restoreWithoutAsking, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TqcMainWindow>())
{
    // Comes before buildMenus(), which takes its icons from the ":/menu" resources.
    TqxResources::ensureLoaded();
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();

    ui->setupUi(this);
    // The tabs above and the status line below stay in view: only a page that the window is too low (or
    // narrow) for scrolls, between them. The pages keep their own buttons in view where they can (the
    // new-session form and the session view scroll their contents themselves), so on a scaled desktop this
    // scrolls nothing of the program's own pages; where the room suffices nothing of it shows.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("MainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // replaceWidget() hands back the layout item of the widget it took out, and the caller owns
    // that item. The delete frees the item alone; the stacked area itself lives on and becomes the
    // scroll area's child in the next step.
    delete ui->verticalLayout->replaceWidget(ui->wgt_MainArea, scroll);
    scroll->setWidget(ui->wgt_MainArea);
    // The content area's white and its border show through.
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which switches this property on for the widget it is given.
    ui->wgt_MainArea->setAutoFillBackground(false);
    m_pMenuBar = menuBar;
    m_pGlobal = new TqcGlobal(this);

    // The SQL driver plugin may ship next to the program.
    QCoreApplication::addLibraryPath(m_pGlobal->files().appDir() + QStringLiteral("plugins"));

    m_pHeaderLayout = new QHBoxLayout(ui->frm_Header);
    m_pHeaderLayout->setSpacing(1);
    m_pHeaderLayout->setContentsMargins(0, 0, 0, 0);
    m_pTabBar = new QTabBar(ui->frm_Header);
    m_pTabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTabBar->setDocumentMode(false);
    m_pTabBar->setTabsClosable(false);
    m_pTabBar->setExpanding(false);
    // The operator may drag tabs into another order, so a tab's index says nothing about the index
    // of its page in the stacked area. This is why the two are matched by title everywhere.
    m_pTabBar->setMovable(true);
    m_pHeaderLayout->addWidget(m_pTabBar);
    ui->lbl_Status->clear();

    buildMenus();
    // This connection makes a click on a tab change the page. It is made before the first tab is
    // added, and it also fires when code selects or removes a tab.
    connect(m_pTabBar, &QTabBar::currentChanged, this, &TqcMainWindow::OnCurrentTabChange);

    // The link and the units; it creates the service client now.
    m_pRouter = new TqcUnitRouter(m_pGlobal, this, restoreWithoutAsking, this);
    m_pRouter->setOperator(std::make_unique<TqcOperatorBoxes>(this));
    connect(m_pRouter, &TqcUnitRouter::statusChanged, ui->lbl_Status, &QLabel::setText);
    connect(m_pRouter, &TqcUnitRouter::updateCheckDue, this, &TqcMainWindow::OnCheckForUpdates);
    connect(m_pRouter, &TqcUnitRouter::OnReceivedDataPacket, this, &TqcMainWindow::OnReceivedDataPacket);
    connect(m_pRouter, &TqcUnitRouter::OnCreateNewSession, this, &TqcMainWindow::OnCreateNewSession);

    m_pUpdateCheck = new TqcUpdateCheck(this);
    // The overload without a parameter is chosen, so this exit ends with code 0.
    connect(m_pUpdateCheck, &TqcUpdateCheck::exitRequested, this, qOverload<>(&TqcMainWindow::OnApplExit));
    // "Check for updates": asked by the operator, a check that finds nothing says so.
    m_pUpdateCheck->checkAction()->setIcon(QIcon(QStringLiteral(":/menu/updatev.png")));
    // Needs the help menu and its About entry, so buildMenus() must have run. The check is placed
    // above About.
    m_pHelpMenu->insertAction(m_pActAbout, m_pUpdateCheck->checkAction());

    // A delay of many days must not overflow the timer's milliseconds.
    const qint64 delayMs = startDelay > 0 ? qint64(startDelay) * 1000 : kDefaultStartMs;
    // A start delay of 30 gives 30000 ms, and 0 or less gives 100 ms. A delay of 3000000 seconds
    // gives 3000000000 ms, computed in 64 bits and cut here to 2147483647, about 24.8 days. The
    // timer fires from the event loop, so the constructor returns before any view exists.
    QTimer::singleShot(int(qMin<qint64>(delayMs, std::numeric_limits<int>::max())), Qt::PreciseTimer, this,
                       &TqcMainWindow::OnInitializeViews);

    connect(qApp, &QGuiApplication::lastWindowClosed, this, qOverload<>(&TqcMainWindow::OnApplExit));
}

TqcMainWindow::~TqcMainWindow()
{
    // The queue's thread told to exit and the link closed; then the views (also those taken out of the stack) go
    // while TqcGlobal still exists; the router, a child, joins the queue's thread last.
    m_pRouter->shutDown();
    // Pages that removeAllViews() took out of the stack are still children of this widget, so this
    // one delete reaches them too.
    delete ui->wgt_MainArea;
    ui->wgt_MainArea = nullptr;
}

QStackedWidget *TqcMainWindow::mainArea() const
{
    return ui->wgt_MainArea;
}

QLabel *TqcMainWindow::statusLabel() const
{
    return ui->lbl_Status;
}

void TqcMainWindow::buildMenus()
{
    // The window is the parent of each action, not the menu. One action can therefore stand in
    // several menus, as Exit does in the File menu and the tray menu.
    const auto entry = [this](QMenu *menu, const char *icon, const QString &text) {
        auto *action = new QAction(QIcon(QStringLiteral(":/menu/%1.png").arg(QLatin1String(icon))), text, this);
        menu->addAction(action);
        return action;
    };
    m_pFileMenu = new QMenu(QStringLiteral("&File"), this);
    m_pActConnectOptions = entry(m_pFileMenu, "options", QStringLiteral("Connection options"));
    m_pActOptions = entry(m_pFileMenu, "options", QStringLiteral("Options"));
    m_pActDefPrinters = entry(m_pFileMenu, "print", QStringLiteral("Assign &printers to users"));
    m_pActReload = entry(m_pFileMenu, "updatev", QStringLiteral("Reload formats && printers"));   // "&&" shows "&"
    m_pActManualUnits = entry(m_pFileMenu, "import", QStringLiteral("Manual units"));
    m_pActLogView = entry(m_pFileMenu, "log", QStringLiteral("&Log view"));
    m_pActExit = entry(m_pFileMenu, "exit", QStringLiteral("&Exit"));
    m_pHelpMenu = new QMenu(QStringLiteral("&Help"), this);
    m_pActAbout = entry(m_pHelpMenu, "abouttqm", tr("&About"));
    m_pActAboutQt = entry(m_pHelpMenu, "aboutqt", tr("About &Qt"));
    // Without a menu bar the menus and their actions still exist, as children of the window; the
    // tray menu needs the Exit action in either case.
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
    // OnRestore is a signal, not a slot: the click is only passed on, and bringing the window back
    // is up to whoever is connected to it.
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
    // The cast picks the session pages out of the stack and skips "Main", "List" and "Log". A page
    // that removeView() took out no longer counts, even while its deletion is still pending.
    QList<TqcSessionView *> views;
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i) {
        if (auto *view = qobject_cast<TqcSessionView *>(ui->wgt_MainArea->widget(i)))
            views.append(view);
    }
    return views;
}

QList<TqcSession *> TqcMainWindow::sessions() const
{
    const QList<TqcSessionView *> views = sessionViews();
    // A list of views does not convert to a list of their base class, so a new list is built from
    // the range and each pointer is converted on the way.
    return QList<TqcSession *>(views.cbegin(), views.cend());
}

TqcSessionView *TqcMainWindow::sessionView(const QString &name) const
{
    // An unknown name gives null, and so does the title of a page that is no session, such as
    // "Main", because the cast fails for it.
    const int at = viewTitles().indexOf(name);
    return at < 0 ? nullptr : qobject_cast<TqcSessionView *>(ui->wgt_MainArea->widget(at));
}

QStringList TqcMainWindow::tabTexts() const
{
    QStringList texts;
    // The tab bar is watched and goes with releaseResources(); after that the list of texts is
    // empty, and lookups by tab text find nothing.
    for (int i = 0; m_pTabBar && i < m_pTabBar->count(); ++i)
        texts << m_pTabBar->tabText(i);
    return texts;
}

QStringList TqcMainWindow::viewTitles() const
{
    // Position i in this list is page i of the stacked area. The callers use the found position
    // directly as a page index, so no page may be skipped here, not even one without a title.
    QStringList titles;
    for (int i = 0; i < ui->wgt_MainArea->count(); ++i)
        titles << ui->wgt_MainArea->widget(i)->windowTitle();
    return titles;
}

void TqcMainWindow::showView(const QString &title)
{
    // New pages are appended, so of two with the same title the one added later is shown. An
    // unknown title leaves the current page as it is.
    const int at = viewTitles().lastIndexOf(title);
    if (at >= 0)
        ui->wgt_MainArea->setCurrentIndex(at);
}

bool TqcMainWindow::selectTab(const QString &text)
{
    const int at = tabTexts().indexOf(text);
    if (at < 0)
        return false;
    // A change of the current tab comes back through OnCurrentTabChange(), which shows the page.
    // If the tab is already current, no signal comes, so callers that need the page in front also
    // call showView().
    m_pTabBar->setCurrentIndex(at);
    return true;
}

void TqcMainWindow::removeView(const QString &title)
{
    const int at = viewTitles().indexOf(title);
    if (at < 0)
        return;
    QWidget *view = ui->wgt_MainArea->widget(at);
    // Out of the stack at once, so the title is free and lookups no longer find the page. The
    // deletion waits for the event loop, because the call often starts from a signal of this very
    // page, which must outlive its own emit.
    ui->wgt_MainArea->removeWidget(view);
    view->deleteLater();
}

void TqcMainWindow::removeTab(const QString &text)
{
    const int at = tabTexts().indexOf(text);
    if (at >= 0)
        m_pTabBar->removeTab(at);
}

void TqcMainWindow::addView(QWidget *view)
{
    // The window title must be set before this call: the tab copies it once and does not follow
    // later changes. The page goes in before its tab, because the first tab added becomes current
    // at once and its signal already looks for the page.
    ui->wgt_MainArea->addWidget(view);
    if (m_pTabBar)
        m_pTabBar->addTab(view->windowTitle());
}

void TqcMainWindow::removeAllViews()
{
    // Index 0 each time, since the remaining pages move down. The pages are only taken out, not
    // deleted: they stay children of the stacked area until the destructor deletes it.
    while (ui->wgt_MainArea->count() > 0)
        ui->wgt_MainArea->removeWidget(ui->wgt_MainArea->widget(0));
}

void TqcMainWindow::removeAllTabs()
{
    while (m_pTabBar && m_pTabBar->count() > 0)
        m_pTabBar->removeTab(0);
}

void TqcMainWindow::releaseResources()
{
    // The list holds the addresses of the members, so that each can be set to null after its
    // deletion is scheduled. These are plain pointers that would not notice the deletion, and a
    // second call then skips them.
    for (QAction **action : {&m_pActExit, &m_pActOptions, &m_pActDefPrinters, &m_pActAbout, &m_pActAboutQt}) {
        if (*action) {
            (*action)->deleteLater();
            *action = nullptr;
        }
    }
    // Pages go before tabs: each removed tab may make another one current, and
    // OnCurrentTabChange() then finds no page to show.
    removeAllViews();
    removeAllTabs();
    const QList<QObject *> later{m_pTabBar.data(), m_pHeaderLayout.data(), m_pHomeView.data(), m_pGlobal.data()};
    // These four are watched pointers that become null by themselves once the event loop has
    // deleted the objects. Code that can still run after this, such as OnViewAbout(), has to test
    // them.
    for (QObject *object : later) {
        if (object)
            object->deleteLater();
    }
}

void TqcMainWindow::OnCurrentTabChange(int nIndex)
{
    // When the last tab goes, the index is -1; value() then gives an empty text and the page stays
    // as it is.
    const QString text = tabTexts().value(nIndex);
    if (!text.isEmpty())
        showView(text);
}

void TqcMainWindow::OnCurrentTabClose(int nIndex)
{
    const QString text = tabTexts().value(nIndex);
    if (text.isEmpty())
        return;
    removeView(text);
    m_pTabBar->removeTab(nIndex);
}

void TqcMainWindow::OnShowMainTab()
{
    OnShowSession(kMainTitle);
}

void TqcMainWindow::OnShowSession(QString sSessionName)
{
    // Both calls are needed. If the session's tab is already current, selecting it sends no
    // signal, and the page would not be brought to the front by selectTab() alone.
    showView(sSessionName);
    selectTab(sSessionName);
}

void TqcMainWindow::OnShowDebugWindow()
{
    if (!m_pDebugWindow) {
        m_pDebugWindow = new TqcDebugWindow(ui->wgt_MainArea);
        // Set before addView(), which copies the title into the tab.
        m_pDebugWindow->setWindowTitle(kLogTitle);
        connect(m_pDebugWindow, &TqcDebugWindow::closeDebugWindow, this, &TqcMainWindow::OnCloseDebugWindow);
        connect(m_pRouter, &TqcUnitRouter::OnDataForDebug, m_pDebugWindow, &TqcDebugWindow::OnReceiveData);
        connect(m_pRouter, &TqcUnitRouter::operatorNote, m_pDebugWindow, &TqcDebugWindow::appendNote);
        addView(m_pDebugWindow);
        // The connections above bring only what is sent from now on. Notes that arose earlier and
        // still stand are fetched here, so that a log opened late shows them too.
        for (const QString &note : m_pRouter->standingNotes())
            m_pDebugWindow->appendNote(note);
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
        m_pRouter->disconnect(m_pDebugWindow);
        m_pDebugWindow->deleteLater();
    }
    // removeView() has only scheduled the deletion, so the watched pointer would still be set.
    // Cleared here, it lets OnShowDebugWindow() build a new log view at once.
    m_pDebugWindow = nullptr;
}

void TqcMainWindow::OnInitBackgroundSessionsWindow()
{
    // Makes the list page once and does not bring it to the front. The "background" start-up path
    // and OnShowSessionsWindow() both come through here, and a list that exists is kept.
    if (m_pSessionsWindow)
        return;
    m_pSessionsWindow = new TqcSessionsWindow(ui->wgt_MainArea);
    m_pSessionsWindow->setWindowTitle(kListTitle);
    connect(m_pSessionsWindow, &TqcSessionsWindow::showSession, this, &TqcMainWindow::OnShowSession);
    connect(m_pSessionsWindow, &TqcSessionsWindow::closeSessionsWindow, this, &TqcMainWindow::OnCloseSessionsWindow);
    connect(this, &TqcMainWindow::OnSessionAdded, m_pSessionsWindow, &TqcSessionsWindow::OnAddSession);
    connect(this, &TqcMainWindow::OnSessionRemoved, m_pSessionsWindow, &TqcSessionsWindow::OnRemoveSession);
    addView(m_pSessionsWindow);
}

void TqcMainWindow::OnShowSessionsWindow()
{
    if (!m_pSessionsWindow) {
        OnInitBackgroundSessionsWindow();
        // The list belongs right after the first tab. Opened again with the tabs Main, Session A,
        // Session B, it is added at index 3 and moved to 1, giving Main, List, Session A, Session
        // B. Only the tab moves; its page keeps its place in the stack.
        const int at = tabTexts().indexOf(kListTitle);
        if (at >= 0 && at != 1 && m_pTabBar->count() > 1)
            m_pTabBar->moveTab(at, 1);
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
    // Cleared at once, because the old window still exists until the event loop deletes it.
    // Otherwise the next OnShowSessionsWindow() could take it for an open list and build none.
    m_pSessionsWindow = nullptr;
}

// --- start-up, dialogs, exit -----------------------------------------------------------------------------

bool TqcMainWindow::OnInitializeViews()
{
    // The window paints before the database is contacted.
    QCoreApplication::processEvents();
    // Opened and prepared off this thread: the window goes on meanwhile, and the views follow once it opened.
    // Nothing starts without the database; a server that does not answer is told in a box first.
    return m_pRouter->connectDatabase(false, true, [this](bool opened) {
        // The answer comes later, and an exit may have begun in the meantime. Views built now
        // would use objects that releaseResources() has given up.
        if (m_bExiting)
            return;
        if (!opened) {
            // If the operator accepts other settings, the program exits with code 1000. If the
            // dialog is cancelled, the window stays open without views and the router is not
            // started.
            OnViewConnectOptions();
            return;
        }
        initializeViews();
    });
}

void TqcMainWindow::initializeViews()
{
    // The form is added first, so its tab stands at the left, and its signals are connected before
    // the router starts.
    m_pHomeView = new TqcHomeView(ui->wgt_MainArea);
    addView(m_pHomeView);
    ui->wgt_MainArea->setCurrentWidget(m_pHomeView);
    connect(m_pHomeView, &TqcHomeView::OnCreateNewSession, this, &TqcMainWindow::OnCreateNewSession);
    connect(m_pHomeView, &TqcHomeView::OnSaveSessions, this, &TqcMainWindow::OnSaveSessions);
    connect(this, &TqcMainWindow::OnReloadFormat, m_pHomeView, &TqcHomeView::OnReload);

    // The queue's thread, the link 300 ms later, receipt rows and the restore at each accept answer.
    m_pRouter->start();

    if (!m_pSessionsWindow)
        OnInitBackgroundSessionsWindow();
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
    // The dialog is already deleted here; only its result is used. A cancelled dialog leaves the
    // program running as it was.
    if (result != QDialog::Accepted)
        return;
    // A new server: the program starts afresh (start-up runs it again on exit code 1000).
    OnApplExit(1000);
}

void TqcMainWindow::OnViewDefPrinters()
{
    auto *dialog = new TqcDefPrinterDlg(this);
    dialog->setModal(true);
    // Open sessions load the default printers again on this signal, so it is sent only after the
    // dialog was accepted.
    if (dialog->exec() == QDialog::Accepted)
        emit OnDefaultPrintersUpdated();
    dialog->deleteLater();
}

void TqcMainWindow::OnManualData()
{
    // The names are a snapshot of the sessions open at this moment. The units entered go to the
    // router, not to a session view, so they take the same road as received ones.
    QStringList names;
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views)
        names << view->windowTitle();
    auto *dialog = new TqcManualUnitsDlg(names, this);
    dialog->setModal(true);
    connect(dialog, &TqcManualUnitsDlg::addUnits, m_pRouter, &TqcUnitRouter::OnAddUnits);
    dialog->exec();
    dialog->deleteLater();
}

void TqcMainWindow::OnReloadFormats()
{
    // The status line stays the link's: the lists show what they offer now.
    emit OnReloadFormat();
}

QString TqcMainWindow::buildMark(const char *date, const char *time)
{
    // The C locale reads the English month names whatever language the desktop uses. simplified()
    // turns the double space before a one-digit day into a single one, as the pattern "MMM d yyyy"
    // expects. A time of 14:05:09 becomes 140509 at the end of the mark.
    const QLocale c = QLocale::c();
    const QDate buildDate =
        c.toDate(QString::fromLatin1(date).simplified(), QStringLiteral("MMM d yyyy"));
    const QTime buildTime = c.toTime(QString::fromLatin1(time).simplified(), QStringLiteral("hh:mm:ss"));
    return buildDate.toString(QStringLiteral("MM-dd-yy")) + QLatin1Char('-')
           + buildTime.toString(QStringLiteral("hhmmss"));
}

QString TqcMainWindow::aboutText(const QString &version, const QString &build)
{
    // The five values are filled in by one call, so a "%4" inside the version or the build text
    // would be shown as it is and not replaced.
    return QStringLiteral("<h3>%1</h3><p>Version: %2</p><p>Build: %3</p><h3>%4</h3>"
                          "<p><a href=\"https://www.tormel.example\">www.tormel.example</a></p><p>%5</p>")
        .arg(QStringLiteral("%1 %2").arg(QStringLiteral("Tormel"), QStringLiteral("Pelorin")), version, build,
             QStringLiteral("Tormel"),
             QStringLiteral("The print agent of the Quarrix refurbishing and data-erasure system."));
}

void TqcMainWindow::OnViewAbout()
{
    // During an exit TqcGlobal may be gone already; the box then shows an empty version.
    const QString version = m_pGlobal ? m_pGlobal->version().versionText() : QString();
    QMessageBox::about(this, tr("About"), aboutText(version, buildMark(PELORIN_BUILD_DATE, PELORIN_BUILD_TIME)));
}

void TqcMainWindow::OnApplExit(int nExitCode)
{
    // The first exit wins. After a restart was asked for with code 1000, the closing of the last
    // window calls this again with 0, and without this test that would overwrite the code.
    if (m_bExiting)
        return;
    m_bExiting = true;
    m_nExitCode = nExitCode;
    // No new print starts: units stay in the queue (and the journal), imports and delayed prints are dropped.
    m_pRouter->endIntake();
    TqcPrintJobs::instance()->dropWaiting();
    // Started once per exit, after the intake has ended, so the wait in finishExitWhenIdle() is
    // measured from here over all its rounds.
    m_exitClock.start();
    finishExitWhenIdle();
}

void TqcMainWindow::finishExitWhenIdle()
{
    // Prints that run finish unless they outlast the wait; the rest stop, joined while "TPX" is still there.
    const int running = TqcPrintJobs::instance()->running();
    // Looks again every 50 ms until nothing runs or 5000 ms have passed. A print that ends after
    // 120 ms is noticed at the look near 150 ms, and with nothing running the exit goes on at
    // once. A timer is used instead of a blocking wait, so the event loop keeps running and the
    // window stays alive.
    if (running > 0 && m_exitClock.elapsed() < kExitWaitMs) {
        ui->lbl_Status->setText(QStringLiteral("Closing: waiting for %1 running print(s) to finish").arg(running));
        QTimer::singleShot(50, this, &TqcMainWindow::finishExitWhenIdle);
        return;
    }
    // Must come before releaseResources(), which gives up TqcGlobal and the pages.
    TqcPrintJobs::instance()->stopAndJoin(0);
    releaseResources();
    // The agent's connection is closed by its owner; the loop ends once it is (the window goes on meanwhile).
    const int code = m_nExitCode;
    // The code is captured by value, so the callback reads nothing from the window when it ends
    // the event loop.
    TqcAgentConnection::instance()->close(this, [code] { QCoreApplication::exit(code); });
}

void TqcMainWindow::OnApplExit()
{
    OnApplExit(0);
}

// --- update check ------------------------------------------------------------------------------------------

void TqcMainWindow::OnCheckUpdates()
{
    m_pUpdateCheck->checkUpdates();
}

void TqcMainWindow::OnCheckForUpdates()
{
    // Reached through the router's updateCheckDue signal; the operator's own request goes through
    // the action in the help menu.
    m_pUpdateCheck->checkForUpdates(false);
}

void TqcMainWindow::OnCheckForOldVersion()
{
    m_pUpdateCheck->checkForOldVersion();
}

// --- session tabs ------------------------------------------------------------------------------------------

QString TqcMainWindow::newSessionName() const
{
    const QStringList titles = viewTitles();
    // Takes the first name that no page carries, so the name of a closed session is given out
    // again before a new one is used. With all 52 names taken the result is empty, and the caller
    // has to expect that.
    for (int index = 0; index < kMaxSessions; ++index) {
        const QString candidate = QStringLiteral("Session ") + TqcSessionNames::sessionLetters(index);
        if (!titles.contains(candidate))
            return candidate;
    }
    return QString();
}

int TqcMainWindow::sessionIndex(const QString &sessionName) const
{
    QStringList sessions;
    const QStringList titles = viewTitles();
    for (const QString &title : titles) {
        if (title.startsWith(kSessionPrefix))
            sessions << title;
    }
    // The position counts session pages only, in the order of the stack and not of the tabs. With
    // the pages Main, List, Session A, Session B, the name "Session B" gives 1. An unknown name
    // gives 0, the same as the first session, so 0 does not prove that the session exists.
    return qMax(0, sessions.indexOf(sessionName));
}

QString TqcMainWindow::folderKey(const QString &folder)
{
    const QFileInfo info(folder);
    // A folder that does not exist (yet) has no canonical path; its clean absolute one stands in.
    QString key = info.canonicalFilePath();
    // cleanPath() makes the spelling uniform: a missing "/data/x/../out/" becomes "/data/out".
    if (key.isEmpty())
        key = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    key = key.toCaseFolded();
#endif
    return key;
}

bool TqcMainWindow::isPdfFolderUsed(const QString &folder) const
{
    // The keys are computed anew at each call and not stored, because a folder created in the
    // meantime, or a changed link, can give another key.
    const QString key = folderKey(folder);
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views) {
        const TqxSessionConf conf = view->sessionConf();
        // For a PDF session sPrinter holds the output folder; for a printer session it is no
        // folder and must not be compared.
        if (!conf.bIsPrinter && folderKey(conf.sPrinter) == key)
            return true;
    }
    return false;
}

void TqcMainWindow::OnCreateNewSession(TqxSessionConf pConf)
{
    // Tested before the view exists: once in the stack, the new session would be found as the user
    // of its own folder.
    if (!pConf.bIsPrinter && isPdfFolderUsed(pConf.sPrinter)) {
        QMessageBox::information(this, kSessionBoxTitle,
                                 QStringLiteral("Another session uses this PDF destination output folder. \n"
                                                "Please choose a different folder"),
                                 QMessageBox::Ok);
        return;
    }
    auto *view = new TqcSessionView(pConf, ui->wgt_MainArea);
    addView(view);
    ui->wgt_MainArea->setCurrentWidget(view);
    showView(pConf.sName);
    selectTab(pConf.sName);
    // By now the page is in the stack, so sessionViews() counts the new session too.
    view->computeStartDelay();

    connect(this, &TqcMainWindow::OnReloadFormat, view, &TqcSessionView::OnReloadFormat);
    connect(view, &TqcSessionView::gotoSessionList, this, &TqcMainWindow::OnShowSessionsWindow);
    connect(view, &TqcSessionView::gotoMain, this, &TqcMainWindow::OnShowMainTab);
    connect(this, &TqcMainWindow::OnDefaultPrintersUpdated, view, &TqcSessionView::OnLoadDefaultPrinters);
    connect(view, &TqcSessionView::closeSession, this, &TqcMainWindow::OnCloseSession);
    // Each unit handed on by the router reaches every open session view through this one signal.
    // What a view decides goes back to the router through unitDecided, connected next, and not
    // through this window.
    connect(this, &TqcMainWindow::OnReceivedDataPacket, view, &TqcSessionView::OnReceiveDataPacket);
    connect(view, &TqcSessionView::unitDecided, m_pRouter, &TqcUnitRouter::OnSessionDecided);

    // Sent last, when the view is wired and in the stack. An open session list adds its row from
    // this signal; one opened later asks sessionViews() instead.
    emit OnSessionAdded(pConf);
}

void TqcMainWindow::OnCloseSession(QString sSessionName)
{
    // The router and the list are told while the page is still in the stack. The name is taken by
    // value, so it stays valid whatever becomes of the view that sent it.
    m_pRouter->sessionClosed(sSessionName);
    emit OnSessionRemoved(sSessionName);
    removeView(sSessionName);
    removeTab(sSessionName);
}

void TqcMainWindow::OnSaveSessions()
{
    // Saves the sessions open now, in the order of the stack. With none open, an empty list is
    // passed on as well.
    QList<TqxSessionConf> sessions;
    const QList<TqcSessionView *> views = sessionViews();
    for (TqcSessionView *view : views)
        sessions.append(view->sessionConf());
    m_pRouter->saveSessions(sessions);
}
