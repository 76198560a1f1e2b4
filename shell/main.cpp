// TormelTPX: the print agent of the Quarrix system.
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqclogwriter.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitrouter.h"
#include "agent/core/tqxauditdata.h"
#include "engine/widgets/pxreportwidgetdialogs.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxfusionproxystyle.h"
#include "shell/tqxmainwindow.h"
#include "shell/tqxresources.h"
#include "shell/tqxsettingskeys.h"
#include "shell/tqxsignalwatcher.h"
#include "shell/tqxsingleinstanceguard.h"
#include "shell/tqxstartoptions.h"
#ifdef PELORIN_TEST_SEAMS
#include "shell/tqxtesthook.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>

#include <memory>

namespace {

// Exit code with which the main window asks to be started again (a new database server was chosen).
constexpr int kRestartCode = 1000;

// The platform's diagnostic output and the program's own go nowhere.
void emptyFunction(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QString boxStyleSheet()
{
    QFile sheet(QStringLiteral(":/stls/tqcblue.qss"));
    return sheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(sheet.readAll()) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(emptyFunction);

    {
        // The application object does not exist yet: the names are given explicitly.
        QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        if (settings.value(TqxSettingsKeys::HighDpiScaling, true).toBool())
            QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    }
    // The style sheet's arrows come at 1x and 2x; without this a scaled screen gets the 1x ones enlarged.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    TqxAuditData::registerMetaType();

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(TqcSettings::settingsOrganization());
    QCoreApplication::setOrganizationDomain(QStringLiteral("tormel.example"));
    QCoreApplication::setApplicationName(TqcSettings::settingsApplication());
    TqxResources::ensureLoaded();
#ifdef PELORIN_TEST_SEAMS
    TqxTestHook::install();
#endif
    // Reports that ask for a parameter or a printer do so with the program's own dialogs.
    PXReportWidgetDialogs::install();

#ifdef PELORIN_TEST_SEAMS
    TqxSingleInstanceGuard guard(TqxTestHook::instanceKey(TqxSingleInstanceGuard::programKey()));
#else
    TqxSingleInstanceGuard guard(TqxSingleInstanceGuard::programKey());
#endif
    if (!guard.tryToRun()) {
        QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("Tormel Quarrix Pelorin is already started !"),
                        QMessageBox::Ok);
        box.setStyleSheet(boxStyleSheet());
        box.exec();
        return 0;
    }

    QApplication::setStyle(new TqxFusionProxyStyle(QStringLiteral("fusion")));

    const TqxStartOptions options = TqxStartOptions::parse(QCoreApplication::arguments());
    int delay = options.delaySeconds;

    // What the server was told was taken waits here until it is printed, and every log row until it is written:
    // a file of the program's own, read again at the next start, however this one ends. No unit is taken before
    // it opens.
    TqcUnitJournal journal;
    std::unique_ptr<TqcLogWriter> logWriter;

    TqxMainWindow window(delay, options.restoreSessions);
    TqcMainWindow *content = window.mainContent();
    TqcUnitRouter *router = content->router();
    // The system's requests to end the program end it as File > Exit does.
    TqxSignalWatcher watcher;
    QObject::connect(&watcher, &TqxSignalWatcher::terminationRequested, content,
                     qOverload<>(&TqcMainWindow::OnApplExit));
#ifdef PELORIN_TEST_SEAMS
    TqxTestHook::watch(window);
#endif
    router->openJournal(&journal, [&journal, &logWriter, router] {
        logWriter = std::make_unique<TqcLogWriter>(&journal);
        logWriter->start();
        QObject::connect(router, &TqcUnitRouter::databaseOpened, logWriter.get(), &TqcLogWriter::retryNow);
        logWriter->followDatabaseAnswers(TqcDatabaseLane::filters());
        // What a killed instance left half written goes before anything prints again.
        TqcPrintJobs::removeLeftoverFiles(&journal);
    });
    window.show();
    const int code = app.exec();
#ifdef PELORIN_TEST_SEAMS
    TqxTestHook::note(QStringLiteral("exit"), QString::number(code));
#endif
    // Rows not written yet wait in the journal for the next start, whose writer must never meet this one.
    logWriter.reset();
    TqcUnitJournal::install(nullptr);
    if (code == kRestartCode) {
        // The mark goes first: a new instance that found it would take this one for a running agent and end,
        // leaving none.
        guard.giveUp();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1),
                                QDir::currentPath());
    }
    return code;
}
