// The frameless top-level window: size and place, edge bands and resizing, moving by the title bar, the look.
#include "agent/core/tqcsettings.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxmainwindow.h"
#include "shell/tqxmainwindowtitlebar.h"
#include "shell/tqxresources.h"

#include "tests/support/scaledrun.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHoverEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Never initialises its views during a test: no database, no dialog.
constexpr int kNoStart = 1000000;

} // namespace

// Each case builds a real frame with makeFrame(), feeds it events and compares its geometry,
// cursor, styles or stored size with expected numbers. The frame reads its size from the settings
// when it is built and writes it back when it is destroyed, so a case stores a size before
// makeFrame(), and init() empties the settings in between. Pointer moves go through hoverTo(),
// which carries the previous position from one call to the next in m_lastGlobal. Many of the
// numbers assume the screen size that main() arranges.
class TstTqxMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensAtStoredSizeCentred_data();
    void opensAtStoredSizeCentred();
    void fittedGeometry_data();
    void fittedGeometry();
    void opensInsideTheScreen_data();
    void opensInsideTheScreen();
    void opensInsideAScaledScreen();
    void lowWindowScrollsItsPages();
    void savesItsSizeWhenDestroyed();
    void cursorFollowsTheBands_data();
    void cursorFollowsTheBands();
    void dragEdges_data();
    void dragEdges();
    void titleBarMovesTheFrame();
    void activationKeepsTheTitleBarColour();
    void minimizeAndRestoreFromTray();
    void resourcesExist_data();
    void resourcesExist();
    void shadowFallsInTheMargin();
    void menusLandInTheTitleBar();

private:
    std::unique_ptr<TqxMainWindow> makeFrame();
    // A pointer move as the application delivers it: positions in the frame's current coordinates.
    void hoverTo(TqxMainWindow &frame, const QPoint &global);

    // One folder serves the whole run; init() clears the settings in it instead of replacing it.
    QTemporaryDir m_settings;
    // Where the pointer was at the last hoverTo(), in global coordinates. A case that hovers sets
    // it first, or its first move would start from where an earlier case ended.
    QPoint m_lastGlobal;
};

void TstTqxMainWindow::initTestCase()
{
    QVERIFY(m_settings.isValid());
    // Redirected before the first settings object is created, since objects that already exist
    // keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // No keyring is asked: the secrets are not what these tests look at.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settings.filePath(QStringLiteral("no-bus")).toUtf8());
    // Frames come and go with the cases; by default, closing the last one would ask the
    // application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Some cases open resource paths without building a frame, so the resources cannot be left for
    // a frame to load.
    TqxResources::ensureLoaded();
}

void TstTqxMainWindow::init()
{
    // Destroying a frame stores its size. Without this, the next case would open at the size the
    // last one ended with instead of the default.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
}

// The caller owns the frame, and the size is stored when the pointer lets go of it. The frame is
// shown, but nothing here waits for it to appear on the screen; cases that depend on that wait
// themselves.
std::unique_ptr<TqxMainWindow> TstTqxMainWindow::makeFrame()
{
    int delay = kNoStart;
    auto frame = std::make_unique<TqxMainWindow>(delay, false);
    frame->show();
    return frame;
}

// Turns global positions into local ones with the frame's origin at the time of the call. That
// matters when the left edge is dragged, because the frame moves between two calls. The event is
// delivered synchronously, so the result can be checked as soon as this returns.
void TstTqxMainWindow::hoverTo(TqxMainWindow &frame, const QPoint &global)
{
    const QPoint origin = frame.geometry().topLeft();
    QHoverEvent event(QEvent::HoverMove, global - origin, m_lastGlobal - origin);
    QCoreApplication::sendEvent(&frame, &event);
    // Kept in global coordinates so that it stays right when the frame moves in response to this
    // event.
    m_lastGlobal = global;
}

void TstTqxMainWindow::opensAtStoredSizeCentred_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("expected");
    // An invalid variant stands for "nothing stored", and the frame takes its default size.
    QTest::newRow("first start") << QVariant() << QSize(970, 700);
    QTest::newRow("stored size") << QVariant(QSize(800, 660)) << QSize(800, 660);
    // Each side is raised on its own: 300 becomes 410 in width and 650 in height.
    QTest::newRow("below the minimum") << QVariant(QSize(300, 300)) << QSize(410, 650);
}

void TstTqxMainWindow::opensAtStoredSizeCentred()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, expected);
    // Storing the invalid variant would create the key, and the first start would not be tested.
    if (stored.isValid())
        TqcSettings::setSettingsValue(QStringLiteral("tqxmainwin/size"), stored);
    auto frame = makeFrame();
    QCOMPARE(frame->size(), expected);
    QCOMPARE(frame->minimumSize(), QSize(410, 650));
    const QRect screen = QGuiApplication::screens().first()->geometry();
    // Centred on the whole screen, not on the area left free by panels. On 1600 x 1200, the
    // default size gives (1600 - 970) / 2 = 315 and (1200 - 700) / 2 = 250.
    QCOMPARE(frame->pos(), QPoint((screen.width() - expected.width()) / 2, (screen.height() - expected.height()) / 2));
}

void TstTqxMainWindow::fittedGeometry_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const QSize first(970, 700);
    const QRect fullHd(0, 0, 1920, 1080);
    // x = (1920 - 970) / 2 = 475 and y = (1080 - 700) / 2 = 190. The height is that of the screen;
    // the free 1040 would give 170.
    QTest::newRow("room enough: centred on the screen")
        << first << fullHd << QRect(0, 0, 1920, 1040) << QRect(475, 190, 970, 700);
    // 1280 x 800 at 150%: 853 x 533 device-independent pixels.
    QTest::newRow("150% on 1280 x 800") << first << QRect(0, 0, 853, 533) << QRect(0, 0, 853, 533)
                                        << QRect(0, 0, 853, 533);
    // Both sides are cut to the free area, so the frame fills it and starts below the panel at y =
    // 27.
    QTest::newRow("150% with a panel at the top") << first << QRect(0, 0, 853, 533) << QRect(0, 27, 853, 506)
                                                  << QRect(0, 27, 853, 506);
    // Only the width is cut, from 1400 to 1280. The height fits and stays centred: (800 - 700) / 2
    // = 50.
    QTest::newRow("too wide only") << QSize(1400, 700) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 760)
                                   << QRect(0, 50, 1280, 700);
    // Centring gives y = 30 and a lower end at 770, which is 10 past the free 760, so the frame
    // moves up to 20.
    QTest::newRow("centred, it would reach below the taskbar")
        << QSize(800, 740) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 760) << QRect(240, 20, 800, 740);
    // Centring gives x = 40, which lies under the panel, so the frame moves right to 64, where its
    // 1200 still fit into 1216.
    QTest::newRow("centred, it would sit under a panel on the left")
        << QSize(1200, 700) << QRect(0, 0, 1280, 800) << QRect(64, 0, 1216, 800) << QRect(64, 50, 1200, 700);
    QTest::newRow("below the minimum") << QSize(300, 300) << fullHd << fullHd << QRect(755, 215, 410, 650);
    // The minimum height of 650 is limited to the 533 available, while the width keeps its 410. x
    // is 443 / 2, rounded down to 221.
    QTest::newRow("the minimum gives way") << QSize(300, 300) << QRect(0, 0, 853, 533) << QRect(0, 0, 853, 533)
                                           << QRect(221, 0, 410, 533);
    // Centring alone gives (1280 - 970) / 2 = 155, without the screen's own offset of 1920. That
    // is left of the free area, so x becomes its left edge.
    QTest::newRow("a first screen that does not start at 0")
        << first << QRect(1920, 0, 1280, 800) << QRect(1920, 0, 1280, 760) << QRect(1920, 50, 970, 700);
}

// The place of the frame: where it fits, as the window always opened; where it does not, inside the area the
// desktop leaves free, so that the title bar and the menus stay on the screen.
void TstTqxMainWindow::fittedGeometry()
{
    QFETCH(QSize, wanted);
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // The function expects a minimum that fits into the area, so it is limited first: for 853 x
    // 533 it becomes 410 x 533.
    const QSize minimum = QSize(410, 650).boundedTo(available.size());
    // Screen and free area are passed in, so layouts this machine does not have can be tried
    // without a window.
    const QRect placed = TqxMainWindowTitleBar::fittedGeometry(wanted, minimum, screen, available);
    QCOMPARE(placed, expected);
    // Holds for every row whatever its expected numbers are: no part may lie outside the free
    // area.
    QVERIFY(available.contains(placed));
}

// The rows are computed from the screen the process really has, so that they exceed it at any
// scale factor. On a free area of 1600 x 1200 they store 2000 x 1500, 500 x 1300 and 1700 x 660.
void TstTqxMainWindow::opensInsideTheScreen_data()
{
    QTest::addColumn<QVariant>("stored");
    const QSize screen = QGuiApplication::screens().first()->availableGeometry().size();
    QTest::newRow("first start") << QVariant();
    QTest::newRow("stored larger than the screen") << QVariant(screen + QSize(400, 300));
    QTest::newRow("stored taller than the screen") << QVariant(QSize(500, screen.height() + 100));
    QTest::newRow("stored wider than the screen") << QVariant(QSize(screen.width() + 100, 660));
}

// On the screen this process has: here, and (below) on a small screen at 150%.
void TstTqxMainWindow::opensInsideTheScreen()
{
    QFETCH(QVariant, stored);
    if (stored.isValid())
        TqcSettings::setSettingsValue(QStringLiteral("tqxmainwin/size"), stored);
    // The size asked for, before any limit: the stored one, or the default on a first start.
    const QSize wanted = stored.isValid() ? stored.toSize() : QSize(970, 700);
    auto frame = makeFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    const QRect available = QGuiApplication::screens().first()->availableGeometry();
    QVERIFY2(available.contains(frame->geometry()),
             qPrintable(QStringLiteral("(%1, %2) %3 x %4 on %5 x %6")
                            .arg(frame->x())
                            .arg(frame->y())
                            .arg(frame->width())
                            .arg(frame->height())
                            .arg(available.width())
                            .arg(available.height())));
    // The order of the two limits matters: raised to the minimum first, then cut to the screen, so
    // the screen wins. With 533 x 400 free, a stored 500 x 500 opens as 500 x 400.
    QCOMPARE(frame->size(), wanted.expandedTo(frame->minimumSize()).boundedTo(available.size()));
    QCOMPARE(frame->minimumSize(), QSize(410, 650).boundedTo(available.size()));
}

// The reported case: 1280 x 800 at 150% gave the restored 970 x 700 frame 1455 x 1050 device pixels at
// (-87, -124). The offscreen screen here is 800 x 600, at 150% 533 x 400.
void TstTqxMainWindow::opensInsideAScaledScreen()
{
    // Keeps a scaled run from starting a further scaled run when it reaches this case.
    if (ScaledRun::inside())
        QSKIP("already scaled");
    // The scale factor is taken up when the application object is created, so this process cannot
    // change its own. The named case runs at 1.5 instead, and its failures are reported here.
    const ScaledRun run("1.5", {QStringLiteral("opensInsideTheScreen")});
    QVERIFY2(run.passed(), qPrintable(run.failures()));
}

// A page taller than the window (the new-session form on a low, scaled screen) keeps its height and scrolls;
// it is not laid over itself. A window with room shows no scroll bar.
void TstTqxMainWindow::lowWindowScrollsItsPages()
{
    // The smallest height a frame has on a large screen. The title bar takes 38 of the 650,
    // leaving at most 612 for the page, while the two boxes below need 600 plus spacing and
    // margins.
    TqcSettings::setSettingsValue(QStringLiteral("tqxmainwin/size"), QSize(600, 650));
    auto frame = makeFrame();
    auto *page = new QWidget;
    page->setWindowTitle(QStringLiteral("Tall"));
    auto *column = new QVBoxLayout(page);
    // Two boxes of fixed height, as the new-session form's.
    auto *top = new QFrame;
    top->setFixedSize(377, 300);
    auto *bottom = new QFrame;
    bottom->setFixedSize(377, 300);
    column->addWidget(top);
    column->addWidget(bottom);
    QStackedWidget *pages = frame->mainContent()->mainArea();
    // The stack becomes the page's parent and deletes it together with the frame.
    pages->addWidget(page);
    // Adding a page does not bring it to the front when the stack already has a current one.
    pages->setCurrentWidget(page);
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    // Layout changes are posted as events; the positions read below are final only after these
    // have been handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // QRect::bottom() is the last row inside the box, so boxes that touch pass and an overlap of a
    // single row fails.
    QVERIFY2(bottom->geometry().top() > top->geometry().bottom(),
             qPrintable(QStringLiteral("%1 over %2").arg(bottom->y()).arg(top->geometry().bottom())));
    auto *scroll = frame->findChild<QScrollArea *>(QStringLiteral("MainScroll"));
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // The lower box in the coordinates of the visible area, after scrolling to the end. It has to
    // be visible in full, so the scroll range covers the whole page.
    const QRect shown(bottom->mapTo(scroll->viewport(), QPoint(0, 0)), bottom->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));

    // 350 more than before, which is room enough for the page, so both scroll bars have to
    // disappear.
    frame->resize(900, 1000);
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
}

void TstTqxMainWindow::savesItsSizeWhenDestroyed()
{
    auto frame = makeFrame();
    // Differs from the default and is above the minimum, so the value read back can only be this
    // one.
    frame->resize(901, 677);
    // Runs the destructor at once, and with it the saving that the next line reads.
    frame.reset();
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("tqxmainwin/size")).toSize(), QSize(901, 677));
    // And the next start opens at it.
    frame = makeFrame();
    QCOMPARE(frame->size(), QSize(901, 677));
}

void TstTqxMainWindow::cursorFollowsTheBands_data()
{
    QTest::addColumn<QPoint>("fromTopLeft");       // used when x, y >= 0
    QTest::addColumn<QPoint>("fromBottomRight");   // used otherwise: offsets from (width, height)
    QTest::addColumn<int>("shape");

    // Its negative x is the mark for "not used": when fromTopLeft has it, the case takes the other
    // column.
    const QPoint none(-1, -1);
    QTest::newRow("left band") << QPoint(3, 300) << none << int(Qt::SizeHorCursor);
    // The band covers x = 0 to 10; the next row shows that 11 is outside.
    QTest::newRow("left band inner end") << QPoint(10, 300) << none << int(Qt::SizeHorCursor);
    QTest::newRow("just inside the left band") << QPoint(11, 300) << none << int(Qt::ArrowCursor);
    // y = 20 lies within the 38 of the title bar, where the side bands do not apply.
    QTest::newRow("left edge beside the title bar") << QPoint(3, 20) << none << int(Qt::ArrowCursor);
    QTest::newRow("right band") << none << QPoint(-1, -400) << int(Qt::SizeHorCursor);
    // In a width of 970 this is x = 959, so the right band covers 959 to 969, 11 columns like the
    // left one.
    QTest::newRow("right band inner end") << none << QPoint(-11, -400) << int(Qt::SizeHorCursor);
    QTest::newRow("just inside the right band") << none << QPoint(-12, -400) << int(Qt::ArrowCursor);
    QTest::newRow("right edge beside the title bar") << none << QPoint(-3, -680) << int(Qt::ArrowCursor);
    QTest::newRow("bottom band") << none << QPoint(-400, -1) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom band inner end") << none << QPoint(-400, -11) << int(Qt::SizeVerCursor);
    QTest::newRow("above the bottom band") << none << QPoint(-400, -12) << int(Qt::ArrowCursor);
    // x = 970 - 967 = 3 and y = 697 lie in the left and the bottom band at once, which selects the
    // diagonal cursor.
    QTest::newRow("lower left corner") << none << QPoint(-967, -3) << int(Qt::SizeBDiagCursor);
    QTest::newRow("lower right corner") << none << QPoint(-3, -3) << int(Qt::SizeFDiagCursor);
    // The top has no band: the frame cannot be resized from there.
    QTest::newRow("top edge") << QPoint(400, 1) << none << int(Qt::ArrowCursor);
    QTest::newRow("middle") << QPoint(400, 300) << none << int(Qt::ArrowCursor);
}

void TstTqxMainWindow::cursorFollowsTheBands()
{
    QFETCH(QPoint, fromTopLeft);
    QFETCH(QPoint, fromBottomRight);
    QFETCH(int, shape);
    auto frame = makeFrame();
    // The offsets in the rows are chosen for this size and for a title bar of 38. Checking both
    // first makes a changed default fail here and not as a puzzling wrong cursor.
    QCOMPARE(frame->size(), QSize(970, 700));
    QCOMPARE(frame->titleBar()->height(), 38);
    const QPoint local = fromTopLeft.x() >= 0 ? fromTopLeft
                                              : QPoint(frame->width(), frame->height()) + fromBottomRight;
    // The pointer starts near the middle, so the move enters the band from inside the frame.
    m_lastGlobal = frame->geometry().topLeft() + QPoint(480, 350);
    hoverTo(*frame, frame->geometry().topLeft() + local);
    QCOMPARE(int(frame->cursor().shape()), shape);
    // Hovering over a band changes the cursor only; a resize needs a pressed button.
    QVERIFY(!frame->isResizing());
}

void TstTqxMainWindow::dragEdges_data()
{
    QTest::addColumn<QPoint>("grab");       // in the frame, from its top left (negative: from its bottom right)
    // A unit step. Multiplied by a distance it moves the pointer inwards, and its sign tells the
    // case which edge is being dragged.
    QTest::addColumn<QPoint>("towards");    // direction that shrinks the frame
    QTest::addColumn<bool>("horizontal");

    QTest::newRow("left edge") << QPoint(3, 300) << QPoint(1, 0) << true;
    QTest::newRow("right edge") << QPoint(-3, 300) << QPoint(-1, 0) << true;
    QTest::newRow("bottom edge") << QPoint(400, -3) << QPoint(0, -1) << false;
}

// Shrinking stops at the minimum without the frame wandering; after the pointer overshot, the edge waits until
// the pointer is back where it grabbed it, then follows it again; the release ends the resize.
void TstTqxMainWindow::dragEdges()
{
    QFETCH(QPoint, grab);
    QFETCH(QPoint, towards);
    QFETCH(bool, horizontal);
    // Leaves 190 to shrink in width (600 to 410) and 150 in height (800 to 650).
    TqcSettings::setSettingsValue(QStringLiteral("tqxmainwin/size"), QSize(600, 800));
    auto frame = makeFrame();
    const QRect start = frame->geometry();
    // Each coordinate is converted separately: for the right edge, -3 becomes 597 and 300 stays as
    // it is.
    const QPoint local(grab.x() >= 0 ? grab.x() : start.width() + grab.x(),
                       grab.y() >= 0 ? grab.y() : start.height() + grab.y());
    QPoint pointer = start.topLeft() + local;
    m_lastGlobal = start.center();
    // The pointer enters the band before the button goes down, as it would with a real mouse.
    hoverTo(*frame, pointer);
    QTest::mousePress(frame.get(), Qt::LeftButton, Qt::NoModifier, local);
    QVERIFY(frame->isResizing());

    // Edges that must never move while this one is dragged.
    const auto fixedEdges = [&](const QRect &r) {
        // Shrinking to the right means that the left edge is dragged, so the other three have to
        // stay. This is the edge where frame position and size both change, and where the frame
        // could start to wander.
        if (towards.x() > 0)
            return r.right() == start.right() && r.top() == start.top() && r.bottom() == start.bottom();
        if (towards.x() < 0)
            return r.left() == start.left() && r.top() == start.top() && r.bottom() == start.bottom();
        return r.left() == start.left() && r.right() == start.right() && r.top() == start.top();
    };

    // 40 px inwards: the frame follows.
    pointer += towards * 40;
    hoverTo(*frame, pointer);
    QCOMPARE(horizontal ? frame->width() : frame->height(), (horizontal ? start.width() : start.height()) - 40);
    QVERIFY(fixedEdges(frame->geometry()));

    // Far beyond the minimum, in steps: it stops there and stays.
    const int minimum = horizontal ? 410 : 650;
    // Ten steps of 50 are 500, while at most 150 are left before the minimum. The edges are
    // checked at each step, since a frame that moves on at its minimum width would show it only
    // there.
    for (int i = 0; i < 10; ++i) {
        pointer += towards * 50;
        hoverTo(*frame, pointer);
        QVERIFY(fixedEdges(frame->geometry()));
    }
    QCOMPARE(horizontal ? frame->width() : frame->height(), minimum);

    // Back out, but not yet to the grab point: nothing grows.
    const QPoint grabPoint = (towards.x() > 0   ? QPoint(frame->geometry().left() + local.x(), pointer.y())
                              : towards.x() < 0 ? QPoint(frame->geometry().right() + 1 + grab.x(), pointer.y())
                                                : QPoint(pointer.x(), frame->geometry().bottom() + 1 + grab.y()));
    // The product is the distance to the grab point, measured inwards. For the side edges the
    // pointer is 540 in and the edge 190, so it starts at 350, and the loop stops with 10 left.
    // The pointer therefore never reaches the grab point here.
    while (QPoint::dotProduct(pointer - grabPoint, towards) > 10) {
        pointer -= towards * 10;
        hoverTo(*frame, pointer);
        QCOMPARE(horizontal ? frame->width() : frame->height(), minimum);
        QVERIFY(fixedEdges(frame->geometry()));
    }
    // Past the grab point, outwards by 25: it follows again by what lies beyond the grab point.
    const int beyond = 25 - QPoint::dotProduct(pointer - grabPoint, towards);
    pointer -= towards * 25;
    hoverTo(*frame, pointer);
    QCOMPARE(horizontal ? frame->width() : frame->height(), minimum + beyond);
    QVERIFY(fixedEdges(frame->geometry()));

    // The release position is local to the frame, whose origin has moved if the left edge was
    // dragged, so it is computed from the current geometry.
    QTest::mouseRelease(frame.get(), Qt::LeftButton, Qt::NoModifier, pointer - frame->geometry().topLeft());
    QVERIFY(!frame->isResizing());
    const QRect released = frame->geometry();
    // With the button up, a move of another 60 outwards must change nothing.
    hoverTo(*frame, pointer - towards * 60);
    QCOMPARE(frame->geometry(), released);
}

void TstTqxMainWindow::titleBarMovesTheFrame()
{
    auto frame = makeFrame();
    TqxMainWindowTitleBar *bar = frame->titleBar();
    const QRect before = frame->geometry();
    const QPoint press(250, 12);   // in the title bar, left of the logo
    // The press is given in the title bar's coordinates; mapping it to the frame and adding the
    // frame's corner gives the global position for the move below.
    const QPoint pressGlobal = before.topLeft() + bar->mapTo(frame.get(), press);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, press);
    // Built by hand to state both positions and the held button. In a move event no button is the
    // cause, so NoButton comes first and the left button appears in the held state.
    QMouseEvent move(QEvent::MouseMove, press + QPoint(30, 20), pressGlobal + QPoint(30, 20), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    // The frame moves by exactly the pointer's way and keeps its size.
    QCOMPARE(frame->geometry(), before.translated(30, 20));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, press + QPoint(30, 20));

    // A double click neither maximizes nor restores.
    const QRect moved = frame->geometry();
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(frame->geometry(), moved);
    QVERIFY(!(frame->windowState() & Qt::WindowMaximized));
}

void TstTqxMainWindow::activationKeepsTheTitleBarColour()
{
    auto frame = makeFrame();
    const QString expected =
        QStringLiteral("QFrame#TqxMainWindowTitleBar { background-color: #0063B1; border: 0px; }");
    // Starts and ends with the loss of activation, so both directions of the change are covered.
    // The events are sent directly and need no second window.
    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate, QEvent::WindowDeactivate}) {
        QEvent event(type);
        QCoreApplication::sendEvent(frame.get(), &event);
        QCOMPARE(frame->titleBar()->styleSheet(), expected);
        // The minimize button has to keep its normal picture as well as the bar its colour.
        QVERIFY(frame->titleBar()->minimizeButton()->styleSheet().contains(":/a-minimize-normal.png"));
    }
}

void TstTqxMainWindow::minimizeAndRestoreFromTray()
{
    auto frame = makeFrame();
    QTest::mouseClick(frame->titleBar()->minimizeButton(), Qt::LeftButton);
    // The window system may report the new state later, so the check repeats until it holds or
    // times out.
    QTRY_VERIFY(frame->windowState() & Qt::WindowMinimized);

    QSystemTrayIcon *tray = frame->mainContent()->trayIcon();
    QVERIFY(tray && tray->contextMenu());
    const QList<QAction *> entries = tray->contextMenu()->actions();
    // Checked before the entries are taken by position, because at() requires a valid index.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("Restore"));
    QVERIFY(entries.at(1)->isSeparator());
    QCOMPARE(entries.at(2)->text(), QStringLiteral("&Exit"));
    // Has the same effect as choosing the entry in the menu, without opening it.
    entries.at(0)->trigger();
    QTRY_VERIFY(!(frame->windowState() & Qt::WindowMinimized));
}

void TstTqxMainWindow::resourcesExist_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : {":/logo/tpxico.png", ":/logo/qmglogo.png", ":/menu/options.png", ":/menu/print.png",
                             ":/menu/updatev.png", ":/menu/import.png", ":/menu/log.png", ":/menu/exit.png",
                             ":/menu/abouttqm.png", ":/menu/aboutqt.png", ":/btns/print.png",
                             ":/a-minimize-normal.png", ":/a-minimize-hover.png", ":/a-minimize-pressed.png",
                             ":/tabs/left.png", ":/tabs/right.png", ":/stls/tqcblue_win.qss", ":/stls/tqcblue.qss"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TstTqxMainWindow::resourcesExist()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // A style sheet is no image: it has only to contain something besides white space, and its row
    // ends here.
    if (path.endsWith(QLatin1String(".qss"))) {
        QVERIFY(!file.readAll().trimmed().isEmpty());
        return;
    }
    const QImage image(path);
    QVERIFY(!image.isNull());
    // The three states of the button share one size, whose height of 38 is that of the title bar.
    if (path.contains(QLatin1String("minimize")))
        QCOMPARE(image.size(), QSize(46, 38));
    if (path.endsWith(QLatin1String("qmglogo.png")))
        QCOMPARE(image.size(), QSize(155, 28));
}

void TstTqxMainWindow::shadowFallsInTheMargin()
{
    auto frame = makeFrame();
    frame->resize(600, 700);
    const QRect content = frame->contentWidget()->geometry();
    // Makes sure that the column and the row sampled below, each 4 from the frame's end, lie
    // outside the content. At 600 x 700 these are x = 596 and y = 696.
    QVERIFY(content.right() < frame->width() - 4 && content.bottom() < frame->height() - 4);
    // Computed from the two sizes alone, so the expected pixels are known before the frame paints
    // anything.
    const QImage shadow = TqxMainWindow::shadowImage(frame->size(), content);
    // Soft grey to the lower right, as the drop shadow (offset 2, 2) draws it; nothing in the far upper left.
    const QRgb right = shadow.pixel(frame->width() - 4, frame->height() / 2);
    const QRgb below = shadow.pixel(frame->width() / 2, frame->height() - 4);
    for (const QRgb pixel : {right, below}) {
        // Visible, but faint: an alpha of 0 would mean no shadow there, and more than 50 of 255
        // too dark a one.
        QVERIFY2(qAlpha(pixel) > 0 && qAlpha(pixel) <= 50, qPrintable(QString::number(qAlpha(pixel))));
        QCOMPARE(qRed(pixel), qBlue(pixel));
    }
    QCOMPARE(qAlpha(shadow.pixel(0, 0)), 0);
    // The frame paints it there.
    QImage painted(frame->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; filled with transparency, a spot the frame does not
    // paint cannot pass for shadow.
    painted.fill(Qt::transparent);
    frame->render(&painted);
    // render() draws the child widgets too, but this spot is outside the content, so only the
    // frame's own painting shows there.
    QCOMPARE(painted.pixel(frame->width() - 4, frame->height() / 2), right);
}

void TstTqxMainWindow::menusLandInTheTitleBar()
{
    auto frame = makeFrame();
    QFile sheet(QStringLiteral(":/stls/tqcblue_win.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    // The whole text is compared, so the frame has to use this sheet with nothing added.
    QCOMPARE(frame->styleSheet(), QString::fromUtf8(sheet.readAll()));
    // The mask leaves out the other window flags, which may differ without harm to this case.
    QCOMPARE(frame->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
             Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    // The content's shadow is the frame's: no effect renders the whole content again at every change in it.
    QVERIFY(!frame->contentWidget()->graphicsEffect());

    QMenuBar *bar = frame->titleBar()->menuBar();
    QCOMPARE(bar->objectName(), QStringLiteral("TqxMainMenuBar"));
    // Both accessors have to give the same object: the content's menu bar itself sits in the title
    // bar, not a second one.
    QCOMPARE(bar, frame->mainContent()->menuBar());
    const QList<QAction *> menus = bar->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("&Help"));
    QStringList fileEntries;
    const QList<QAction *> fileActions = menus.at(0)->menu()->actions();
    for (const QAction *action : fileActions) {
        fileEntries << action->text();
        // Every entry needs an icon. A separator has none, so this loop also shows that the File
        // menu contains no separators.
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
    }
    // A single & marks the shortcut letter, and && stands for a visible ampersand; text() returns
    // both unchanged.
    QCOMPARE(fileEntries, (QStringList{"Connection options", "Options", "Assign &printers to users",
                                       "Reload formats && printers", "Manual units", "&Log view", "&Exit"}));
    QStringList helpEntries;
    const QList<QAction *> helpActions = menus.at(1)->menu()->actions();
    for (const QAction *action : helpActions)
        helpEntries << action->text();
    QCOMPARE(helpEntries, (QStringList{"Check for updates", "&About", "About &Qt"}));
}

// Written out instead of using QTEST_MAIN, because the scale factor has to be in the environment
// before the QApplication is created.
int main(int argc, char *argv[])
{
    // The offscreen screen is 800 x 600, smaller than the sizes these cases open; at half scale it offers
    // 1600 x 1200 device-independent pixels. A scaled run brings its own factor.
    if (!ScaledRun::inside())
        qputenv("QT_SCALE_FACTOR", "0.5");
    QApplication app(argc, argv);
    TstTqxMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tqxmainwindow.moc"
