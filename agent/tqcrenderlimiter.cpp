#include "agent/tqcrenderlimiter.h"

#include "agent/tqcglobal.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

struct Waiting
{
    QPointer<QObject> ticket;
    std::function<void()> start;
};

std::atomic<int> g_running{0};

// Application's thread only.
QList<Waiting> &waitingStarts()
{
    static QList<Waiting> starts;
    return starts;
}

void startWhileRoom()
{
    QList<Waiting> &starts = waitingStarts();
    // The setting is read only when someone waits, so that a change applies from the next start on.
    if (starts.isEmpty())
        return;
    const int bound = TqcRenderLimiter::limit();
    while (!starts.isEmpty() && g_running.load() < bound) {
        const Waiting next = starts.takeFirst();
        if (!next.ticket)
            continue;
        ++g_running;
        next.start();
    }
}

} // namespace

QString TqcRenderLimiter::settingKey()
{
    return QStringLiteral("SessionOpts/maxRenders");
}

int TqcRenderLimiter::defaultLimit()
{
    return std::max(2, 2 * QThread::idealThreadCount());
}

int TqcRenderLimiter::limit()
{
    bool ok = false;
    const int value = TqcGlobal::settingsValue(settingKey(), QVariant()).toInt(&ok);
    return ok && value >= 1 ? value : defaultLimit();
}

void TqcRenderLimiter::request(QObject *ticket, std::function<void()> start)
{
    waitingStarts().append({ticket, std::move(start)});
    startWhileRoom();
}

void TqcRenderLimiter::finished()
{
    --g_running;
    // Called on the render's own thread as it ends: the next one starts on the application's thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, startWhileRoom, Qt::QueuedConnection);
}

int TqcRenderLimiter::running()
{
    return g_running.load();
}

int TqcRenderLimiter::waiting()
{
    const QList<Waiting> &starts = waitingStarts();
    return int(std::count_if(starts.cbegin(), starts.cend(), [](const Waiting &w) { return !w.ticket.isNull(); }));
}
