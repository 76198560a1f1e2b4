/*
 * Passes the frame's hover moves to edgeStep() with both the new and the previous position, since
 * a resize is computed from the difference, and has the title bar styled again when the window
 * gains or loses activation.
 */
#include "shell/tqxeventfilters.h"

#include "shell/tqxmainwindow.h"
#include "shell/tqxmainwindowtitlebar.h"

#include <QEvent>
#include <QHoverEvent>

TqxEventFilters::TqxEventFilters(QObject *parent) : QObject(parent)
{
}

TqxEventFilters::~TqxEventFilters() = default;

bool TqxEventFilters::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *frame = qobject_cast<TqxMainWindow *>(watched)) {
        switch (event->type()) {
        case QEvent::HoverMove: {
            const auto *hover = static_cast<QHoverEvent *>(event);
            frame->edgeStep(hover->pos(), hover->oldPos());
            break;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // The bar is null while the frame's constructor has not created it yet, because the
            // filter is installed first.
            if (TqxMainWindowTitleBar *bar = frame->titleBar())
                bar->setStyleSheet(TqxMainWindowTitleBar::activeStyle());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
