/*
 * Lays out the menu bar, logo and minimize button, and acts on the outer frame for them: first
 * placement, minimizing, restoring and dragging. The frame is reached through outerFrame(), which
 * expects the title bar to sit in a content widget inside the frame, so the slots do nothing
 * before that nesting exists. A drag has two steps: the press stores the pointer's offset within
 * the frame, and each move places the frame at the global pointer position minus that offset.
 */
#include "shell/tqxmainwindowtitlebar.h"

#include "agent/core/tqcsettings.h"
#include "shell/tqxsettingskeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSpacerItem>
#include <QToolButton>

namespace {
constexpr int kHeight = 38;
}

TqxMainWindowTitleBar::TqxMainWindowTitleBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TqxMainWindowTitleBar"));
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    m_minimizeStyle = minimizeButtonStyle(QStringLiteral("a"));

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("TqxMainMenuBar"));
    m_menuBar->setMinimumSize(80, 20);
    m_menuBar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("TqxMainLogo"));
    m_logo->setPixmap(QPixmap(QStringLiteral(":/logo/qmglogo.png")));
    m_logo->setFixedSize(155, 28);

    m_btnMinimize = new QToolButton(this);
    m_btnMinimize->setObjectName(QStringLiteral("TqxBtnMin"));
    m_btnMinimize->setAutoRaise(true);
    m_btnMinimize->setIconSize(QSize(46, 38));
    m_btnMinimize->setFixedSize(46, 38);
    m_btnMinimize->setStyleSheet(m_minimizeStyle);

    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(5, 0, 0, 0);
    m_layout->addWidget(m_menuBar);
    // This spacer and the one after the logo both stretch, which keeps the button at the right end
    // and the logo between it and the menu.
    m_layout->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Fixed));
    m_layout->addWidget(m_logo);
    m_layout->addItem(new QSpacerItem(10, 5, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    m_layout->addWidget(m_btnMinimize);

    connect(m_btnMinimize, &QToolButton::clicked, this, &TqxMainWindowTitleBar::OnShowMinimized);
}

TqxMainWindowTitleBar::~TqxMainWindowTitleBar() = default;

// The single arg() call replaces %1 in all three rules: "a" yields a-minimize-normal.png,
// a-minimize-hover.png and a-minimize-pressed.png.
QString TqxMainWindowTitleBar::minimizeButtonStyle(const QString &state)
{
    return QStringLiteral("QToolButton#TqxBtnMin { border: none; image: url(:/%1-minimize-normal.png); } "
                          "QToolButton#TqxBtnMin:hover { border: none; image: url(:/%1-minimize-hover.png); } "
                          "QToolButton#TqxBtnMin:pressed { border: none; image: url(:/%1-minimize-pressed.png); }")
        .arg(state);
}

QString TqxMainWindowTitleBar::activeStyle()
{
    return QStringLiteral("QFrame#TqxMainWindowTitleBar { background-color: %1; border: 0px; }")
        .arg(QStringLiteral("#0063B1"));
}

QRect TqxMainWindowTitleBar::fittedGeometry(const QSize &wanted, const QSize &minimum, const QRect &screen,
                                            const QRect &available)
{
    // The available area is applied last, so it wins over the minimum. It also keeps the upper
    // bounds below from falling under the lower ones, as qBound() requires.
    const QSize size = wanted.expandedTo(minimum).boundedTo(available.size());
    QPoint place((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
    // Centred on the whole screen, then pushed into the available part. On a 1920 x 1080 screen
    // with 1040 rows available from 0, a 970 x 1020 frame is centred at (475, 30) and moved up to
    // y = 20, so its bottom edge stays visible.
    place.setX(qBound(available.left(), place.x(), available.left() + available.width() - size.width()));
    place.setY(qBound(available.top(), place.y(), available.top() + available.height() - size.height()));
    return QRect(place, size);
}

QWidget *TqxMainWindowTitleBar::outerFrame() const
{
    QWidget *content = parentWidget();
    return content ? content->parentWidget() : nullptr;
}

void TqxMainWindowTitleBar::OnInitialResizeWindow()
{
    QWidget *frame = outerFrame();
    if (!frame)
        return;
    const QSize minimum(410, 650);
    const QSize wanted = TqcSettings::settingsValue(TqxSettingsKeys::WindowSize, QSize(970, 700)).toSize();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Without a screen there is nothing to fit into; the stored size is applied and the position
    // is left alone.
    if (screens.isEmpty()) {
        frame->setMinimumSize(minimum);
        frame->resize(wanted);
        return;
    }
    // A scaled desktop may offer less than the minimum: the minimum gives way, so the frame can fit.
    const QScreen *screen = screens.first();
    const QRect available = screen->availableGeometry();
    // The reduced minimum must be set before the next call, which reads it back from the frame.
    // With 600 rows available it becomes 410 x 600.
    frame->setMinimumSize(minimum.boundedTo(available.size()));
    frame->setGeometry(fittedGeometry(wanted, frame->minimumSize(), screen->geometry(), available));
}

void TqxMainWindowTitleBar::OnShowMinimized()
{
    if (QWidget *frame = outerFrame())
        frame->showMinimized();
}

void TqxMainWindowTitleBar::OnRestore()
{
    if (QWidget *frame = outerFrame())
        frame->showNormal();
}

void TqxMainWindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    // Two mappings lead from the title bar through the content widget to the frame. With the bar
    // at (0, 0) in a content area at (5, 5), a press at (100, 10) stores (105, 15).
    if (QWidget *content = parentWidget())
        m_pressOffset = content->mapToParent(mapToParent(event->pos()));
    QFrame::mousePressEvent(event);
}

// The base handler passes a double click on to mousePressEvent(), so the offset is renewed and a
// drag can start from the second click.
void TqxMainWindowTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // No maximizing: a double click is only a press.
    QFrame::mouseDoubleClickEvent(event);
}

void TqxMainWindowTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // With an offset of (105, 15) and the pointer at (600, 300) on the desktop, the frame goes to
    // (495, 285), so the grabbed point stays under the pointer.
    if (QWidget *frame = outerFrame())
        frame->move(event->globalPos() - m_pressOffset);
}
