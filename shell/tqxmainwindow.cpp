/*
 * Builds the frameless window and does by hand what a system frame would do: edge resizing and the
 * shadow. Hover moves reach edgeStep() through the event filter; while no button holds an edge,
 * they record which bands the pointer is in. A left press then freezes those flags and stores the
 * grip, the pointer's distance from the grabbed edge, and later moves change the geometry until
 * the release. Painting uses a cached shadow image that is renewed when the frame's size or the
 * content area changes.
 */
#include "shell/tqxmainwindow.h"

#include "agent/core/tqcsettings.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxeventfilters.h"
#include "shell/tqxmainwindowtitlebar.h"
#include "shell/tqxresources.h"
#include "shell/tqxsettingskeys.h"

#include <QColor>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

TqxMainWindow::TqxMainWindow(int &startDelay, bool restore, QWidget *parent) : QFrame(parent)
{
    TqxResources::ensureLoaded();

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    // Without this attribute Qt sends the frame no HoverMove events, and edgeStep() would not be
    // called.
    setAttribute(Qt::WA_Hover);

    setWindowIcon(QIcon(QStringLiteral(":/logo/tpxico.png")));
    setObjectName(QStringLiteral("TqxMainWindow"));

    installEventFilter(new TqxEventFilters(this));

    QFile sheet(QStringLiteral(":/stls/tqcblue_win.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));

    // The title bar comes first because the main window is given its menu bar.
    m_titleBar = new TqxMainWindowTitleBar(this);
    m_mainContent = new TqcMainWindow(m_titleBar->menuBar(), startDelay, restore, this);

    m_outerLayout = new QVBoxLayout(this);
    m_outerLayout->setSpacing(0);
    m_outerLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    connect(m_mainContent, &TqcMainWindow::OnRestore, m_titleBar, &TqxMainWindowTitleBar::OnRestore);

    m_contentWidget = new QWidget(this);
    m_contentWidget->setObjectName(QStringLiteral("ContentWidget"));
    m_contentWidget->setStyleSheet(
        QStringLiteral(" QWidget#ContentWidget { background-color: white; border: 1px solid #0063B1; }"));
    m_contentLayout = new QVBoxLayout(m_contentWidget);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addWidget(m_titleBar);
    m_contentLayout->addWidget(m_mainContent);

    // The content area's soft shadow is painted by the frame from an image made once per size (paintEvent): as
    // an effect on the content it blurred the whole window again at every change inside it.
    m_outerLayout->addWidget(m_contentWidget);

    // This must follow the layout calls: adding the title bar to the content layout makes the
    // content widget its parent, and the title bar finds this frame as its parent's parent.
    m_titleBar->OnInitialResizeWindow();
}

QImage TqxMainWindow::shadowImage(const QSize &frameSize, const QRect &content)
{
    // The drop shadow's own rendering, once: grey of alpha 50, blur radius 10, offset (2, 2).
    QGraphicsScene scene;
    // The rectangle is opaque because the effect derives the shadow from the item's own shape; the
    // white area itself is never seen, as paintEvent() clips the content out.
    QGraphicsRectItem *area = scene.addRect(QRectF(content), Qt::NoPen, QBrush(Qt::white));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(QColor(150, 150, 150, 50));
    shadow->setBlurRadius(10);
    shadow->setOffset(2, 2);
    area->setGraphicsEffect(shadow);
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF whole(QPointF(0, 0), QSizeF(frameSize));
    // Source and target are the same rectangle, so scene coordinates equal image pixels and the
    // shadow is not scaled.
    scene.render(&painter, whole, whole);
    return image;
}

void TqxMainWindow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect content = m_contentWidget->geometry();
    // The content area paints itself: only the margin around it shows the shadow.
    const QRegion margin = event->region().subtracted(content);
    // A repaint wholly inside the content needs no shadow, so the image is not even checked.
    if (margin.isEmpty())
        return;
    if (m_shadow.size() != size() || m_shadowContent != content) {
        m_shadow = shadowImage(size(), content);
        m_shadowContent = content;
    }
    QPainter painter(this);
    painter.setClipRegion(margin);
    painter.drawImage(0, 0, m_shadow);
}

TqxMainWindow::~TqxMainWindow()
{
    // OnInitialResizeWindow() reads this same key to size the next window.
    TqcSettings::setSettingsValue(TqxSettingsKeys::WindowSize, size());
}

bool TqxMainWindow::inLeftBand(const QPoint &pos) const
{
    // With a margin and reach of 5 the band covers x from 0 to 10. It starts below the title bar's
    // height, which leaves the top for dragging the window.
    return qAbs(pos.x() - kMargin) <= kBandReach && pos.y() > m_titleBar->height();
}

bool TqxMainWindow::inRightBand(const QPoint &pos) const
{
    // At a width of 970 the line lies at x = 964, so the band covers 959 to 969.
    return qAbs(pos.x() - (width() - 1 - kMargin)) <= kBandReach && pos.y() > m_titleBar->height();
}

bool TqxMainWindow::inBottomBand(const QPoint &pos) const
{
    return qAbs(pos.y() - (height() - 1 - kMargin)) <= kBandReach;
}

void TqxMainWindow::edgeStep(const QPoint &pos, const QPoint &oldPos)
{
    if (!m_resizing) {
        m_leftEdge = inLeftBand(pos);
        m_rightEdge = inRightBand(pos);
        m_bottomEdge = inBottomBand(pos);
        Qt::CursorShape shape = Qt::ArrowCursor;
        // Corners are tested before single edges, otherwise the plain horizontal cursor would hide
        // the diagonal ones.
        if (m_leftEdge && m_bottomEdge)
            shape = Qt::SizeBDiagCursor;
        else if (m_rightEdge && m_bottomEdge)
            shape = Qt::SizeFDiagCursor;
        else if (m_leftEdge || m_rightEdge)
            shape = Qt::SizeHorCursor;
        else if (m_bottomEdge)
            shape = Qt::SizeVerCursor;
        setCursor(shape);
        return;
    }

    const int x = pos.x();
    int dx = x - oldPos.x();
    int dy = pos.y() - oldPos.y();
    QRect rect = geometry();
    const QSize minimum = minimumSize();

    if (m_leftEdge) {
        // After an overshoot the edge waits until the pointer is back where it grabbed the edge.
        if (dx < 0 && oldPos.x() > m_horizontalGrip) {
            // With a grip of 5, a move from 30 to 20 gives 15 and is cut to 0; the next one, from
            // 20 to 2, gives -3, so the edge moves only 3 pixels left.
            dx = x - m_horizontalGrip;
            if (dx > 0)
                dx = 0;
        }
        // The left edge needs its own limit: setGeometry() would restore the minimum width but
        // keep the shifted left side, and the window would slide right. At width 420 and minimum
        // 410, a dx of 25 becomes 10.
        if (dx > 0 && rect.width() - dx < minimum.width())
            dx = rect.width() - minimum.width();
        rect.setLeft(rect.left() + dx);
    }
    // Measured from where the pointer came from, so that the edge never runs ahead of it: it moves only by what
    // lies beyond the grab point.
    if (m_rightEdge) {
        if (dx > 0 && width() - oldPos.x() > m_horizontalGrip) {
            // At width 410 and grip 5, a move from 380 to 400 gives 20 + 380 + 5 - 410 = -5, cut
            // to 0; going on to 408 gives 3, and the pointer is again 5 pixels from the edge.
            dx = dx + oldPos.x() + m_horizontalGrip - width();
            if (dx < 0)
                dx = 0;
        }
        rect.setRight(rect.right() + dx);
    }
    // The bottom edge follows the same rule as the right one, with the height and the vertical
    // grip.
    if (m_bottomEdge) {
        if (dy > 0 && height() - oldPos.y() > m_verticalGrip) {
            dy = dy + oldPos.y() + m_verticalGrip - height();
            if (dy < 0)
                dy = 0;
        }
        rect.setBottom(rect.bottom() + dy);
    }
    // Shrinking from the right or bottom needs no limit above, because setGeometry() raises a size
    // below the minimum while the top left corner stays.
    setGeometry(rect);
}

void TqxMainWindow::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button during a resize ends it, since the flag is set anew at every press.
    m_resizing = event->button() == Qt::LeftButton;
    if (!m_resizing)
        return;
    const QPoint pos = event->pos();
    // The grip is measured from the edge being held, so it stays valid as the frame changes size:
    // at width 970 a press at x = 966 stores 4. A corner stores both grips.
    if (m_leftEdge)
        m_horizontalGrip = pos.x();
    else if (m_rightEdge)
        m_horizontalGrip = width() - pos.x();
    if (m_bottomEdge)
        m_verticalGrip = height() - pos.y();
}

void TqxMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_resizing = false;
}
