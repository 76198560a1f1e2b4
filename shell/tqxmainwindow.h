#ifndef PELORIN_SHELL_TQXMAINWINDOW_H
#define PELORIN_SHELL_TQXMAINWINDOW_H

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QPaintEvent;
class QVBoxLayout;
class QWidget;
class TqcMainWindow;
class TqxMainWindowTitleBar;

// The program's top-level window, drawn by the program instead of the system's frame: a translucent 5-pixel
// margin around a white, blue-bordered content area with a soft shadow, holding the title bar and the main
// window. Moved by its title bar, resized by its left, right and bottom edges; its size is kept in
// "tqxmainwin/size".
class TqxMainWindow : public QFrame
{
    Q_OBJECT

public:
    // `startDelay` (seconds, from the command line) and `restore` go on to the main window unchanged.
    TqxMainWindow(int &startDelay, bool restore, QWidget *parent = nullptr);
    // Saves the size.
    ~TqxMainWindow() override;

    TqxMainWindowTitleBar *titleBar() const { return m_titleBar; }
    TqcMainWindow *mainContent() const { return m_mainContent; }
    QWidget *contentWidget() const { return m_contentWidget; }

    // One pointer move in the frame's coordinates (the event filter calls it for every hover move): outside a
    // resize it finds the edge bands under the pointer and sets the cursor; during one it moves the edges.
    void edgeStep(const QPoint &pos, const QPoint &oldPos);

    bool isResizing() const { return m_resizing; }

    // Width of the bands along the edges, on both sides of the line 5 pixels inside the frame.
    static constexpr int kBandReach = 5;
    static constexpr int kMargin = 5;

    // The margin's shadow for a frame of that size around that content area, as the drop-shadow effect draws it.
    static QImage shadowImage(const QSize &frameSize, const QRect &content);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool inLeftBand(const QPoint &pos) const;
    bool inRightBand(const QPoint &pos) const;
    bool inBottomBand(const QPoint &pos) const;

    TqxMainWindowTitleBar *m_titleBar = nullptr;
    QWidget *m_contentWidget = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    TqcMainWindow *m_mainContent = nullptr;
    QVBoxLayout *m_outerLayout = nullptr;
    int m_horizontalGrip = 0;
    int m_verticalGrip = 0;
    bool m_resizing = false;
    bool m_leftEdge = false;
    bool m_rightEdge = false;
    bool m_bottomEdge = false;
    QImage m_shadow;          // for the size and content area it was made for
    QRect m_shadowContent;
};

#endif
