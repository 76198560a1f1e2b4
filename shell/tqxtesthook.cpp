/*
 * Runs the program unattended from within, steered by environment variables. What happens is
 * reported through note(), which looks up the trace path and opens the file anew for each line, so
 * callers share no open file. install() polls for modal windows with a timer and hands each new
 * one to answer(), while watch() listens to the event dispatcher and to the print owner. What the
 * lambdas must remember between calls lives in shared pointers they capture.
 */
#include "shell/tqxtesthook.h"

#include "agent/core/tqcglobal.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcunitrouter.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxmainwindow.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

const char kTraceVariable[] = "TORMELTPX_TEST_TRACE";

QString environment(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// Presses Yes or OK of a box (else its default, else its first button) and accepts any other dialog.
void answer(QWidget *modal)
{
    // A QMessageBox is a QDialog too, so it is tested first; the branch below would accept it
    // without clicking a button.
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        TqxTestHook::note(QStringLiteral("box"), box->text());
        // Lookups of buttons the box lacks give null, so the nulls are removed before the first
        // choice is taken. A box with just No and Cancel and no default comes down to buttons().
        QList<QAbstractButton *> choices{box->button(QMessageBox::Yes), box->button(QMessageBox::Ok),
                                         box->defaultButton()};
        choices.append(box->buttons());
        choices.removeAll(nullptr);
        if (choices.isEmpty())
            box->accept();
        else
            choices.first()->click();
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        TqxTestHook::note(QStringLiteral("dialog"), dialog->objectName());
        dialog->accept();
    }
}

} // namespace

bool TqxTestHook::isActive()
{
    return !environment(kTraceVariable).isEmpty();
}

void TqxTestHook::install()
{
    if (!isActive() || !qApp)
        return;
    note(QStringLiteral("start"), QString::number(QCoreApplication::applicationPid()));
    auto *timer = new QTimer(qApp);
    // The window answered last, so one still open at the next tick is not answered twice. The
    // QPointer turns null once that window is destroyed, so a later window at the same address
    // counts as new.
    auto handled = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, timer, [handled] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == handled->data())
            return;
        *handled = modal;
        answer(modal);
    });
    timer->start(20);
}

void TqxTestHook::watch(TqxMainWindow &frame)
{
    TqcMainWindow *window = frame.mainContent();
    if (!isActive() || !window)
        return;
    if (window->global())
        applyTo(*window->global());
    bool tickOk = false;
    // Unset or non-numeric text leaves tickOk false, and the router keeps its intervals. "50"
    // leads to setTickIntervals(50, 1000).
    const int tickMs = environment("TORMELTPX_TEST_RECONNECT_TICK_MS").toInt(&tickOk);
    if (tickOk && tickMs > 0)
        window->router()->setTickIntervals(tickMs, 1000);
    // The status line as the operator sees it: a new text is noted when the program next waits with it shown.
    QPointer<QLabel> label = window->statusLabel();
    // Starts empty, so an empty first status leaves no line. Texts replaced before the event loop
    // next blocks are not noted either.
    auto shown = std::make_shared<QString>();
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, label,
                     [label, shown] {
                         if (!label || label->text() == *shown)
                             return;
                         *shown = label->text();
                         note(QStringLiteral("status"), *shown);
                     });
    // Each print's start and end, by its unit.
    QObject::connect(TqcPrintJobs::instance(), &TqcPrintJobs::printStarted, [](QObject *, const TqcPrintRequest &request) {
        note(QStringLiteral("print"), QString::number(request.pUnit.nUnitID));
    });
    QObject::connect(TqcPrintJobs::instance(), &TqcPrintJobs::printFinished,
                     [](QObject *, const TqcPrintRequest &request, int, const QString &) {
                         note(QStringLiteral("printed"), QString::number(request.pUnit.nUnitID));
                     });
}

void TqxTestHook::note(const QString &kind, const QString &text)
{
    const QString path = environment(kTraceVariable);
    if (path.isEmpty())
        return;
    QFile trace(path);
    if (!trace.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    trace.write((kind + QLatin1Char('\t') + line + QLatin1Char('\n')).toUtf8());
}

QString TqxTestHook::instanceKey(const QString &key)
{
    // With the hook active, "app" and the folder /tmp/t1 give "app@/tmp/t1".
    return isActive() ? key + QLatin1Char('@') + QDir::tempPath() : key;
}

void TqxTestHook::applyTo(TqcGlobal &global)
{
    if (!isActive())
        return;
    const QString database = environment("TORMELTPX_TEST_DATABASE");
    if (!database.isEmpty())
        global.database().setDatabaseName(database);
    const QString user = environment("TORMELTPX_TEST_DATABASE_USER");
    if (!user.isEmpty())
        global.database().setDatabaseUser(user);
    bool ok = false;
    // The range is checked before narrowing: 70000 parses as a uint but would wrap to 4464 as a
    // quint16.
    const uint port = environment("TORMELTPX_TEST_PROBE_PORT").toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        global.localAddress().setProbePort(quint16(port));
}
