#include "agent/widgets/tqcfitscrollarea.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>

TqcFitScrollArea::TqcFitScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The form's own background shows through.
    viewport()->setAutoFillBackground(false);
}

TqcFitScrollArea::~TqcFitScrollArea() = default;

QSize TqcFitScrollArea::frameExtent() const
{
    const int frame = 2 * frameWidth();
    return QSize(frame, frame);
}

QSize TqcFitScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + frameExtent();
}

QSize TqcFitScrollArea::minimumSizeHint() const
{
    if (!widget())
        return QScrollArea::minimumSizeHint();
    // As wide as the content, so that only its height scrolls (with the bar beside it).
    const int width = widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width();
    const int height = qMin(widget()->sizeHint().height(), kLeastLines * fontMetrics().lineSpacing());
    return QSize(width, height) + frameExtent();
}

void TqcFitScrollArea::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    guardWheel();
}

namespace {

// A control whose value the wheel changes.
bool turnsWithTheWheel(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

} // namespace

void TqcFitScrollArea::guardWheel()
{
    if (!widget())
        return;
    widget()->setAutoFillBackground(false);
    const QList<QWidget *> controls = widget()->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        if (turnsWithTheWheel(control)) {
            // Installed once: a filter installed again only moves to the front.
            control->removeEventFilter(this);
            control->installEventFilter(this);
        }
    }
}

bool TqcFitScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area watches its own scroll bars too: only the controls are turned away from.
    if (event->type() == QEvent::Wheel && turnsWithTheWheel(watched)) {
        const auto *control = static_cast<QWidget *>(watched);
        if (!control->hasFocus()) {
            QCoreApplication::sendEvent(verticalScrollBar(), event);
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
