#ifndef PELORIN_SHELL_TQXMAINWINDOWTITLEBAR_H
#define PELORIN_SHELL_TQXMAINWINDOWTITLEBAR_H

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QHBoxLayout;
class QLabel;
class QMenuBar;
class QMouseEvent;
class QToolButton;

// The title bar the frameless window draws itself: the menu bar, the product logo and a minimize button (no
// close and no maximize button). Dragging it moves the outer frame, which is its parent's parent once the
// frame has laid it out.
class TqxMainWindowTitleBar : public QFrame
{
    Q_OBJECT

public:
    explicit TqxMainWindowTitleBar(QWidget *parent = nullptr);
    ~TqxMainWindowTitleBar() override;

    QMenuBar *menuBar() const { return m_menuBar; }
    QToolButton *minimizeButton() const { return m_btnMinimize; }

    // The minimize button's style sheet for a state letter ("a": the active window).
    static QString minimizeButtonStyle(const QString &state);
    // The title bar's own style sheet, set whenever the window is activated or deactivated.
    static QString activeStyle();
    // Where the outer frame opens: the wanted size, not below the minimum, centred on the screen (whose origin
    // is not added), then fitted into the screen's available area, size and place, so that the title bar and
    // the menus can always be reached.
    static QRect fittedGeometry(const QSize &wanted, const QSize &minimum, const QRect &screen,
                                const QRect &available);

public slots:
    void OnInitialResizeWindow();
    void OnShowMinimized();
    void OnRestore();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QWidget *outerFrame() const;

    QHBoxLayout *m_layout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QLabel *m_logo = nullptr;
    QToolButton *m_btnMinimize = nullptr;
    QString m_minimizeStyle;
    QPoint m_pressOffset;
};

#endif
