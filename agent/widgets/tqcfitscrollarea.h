#ifndef PELORIN_AGENT_WIDGETS_TQCFITSCROLLAREA_H
#define PELORIN_AGENT_WIDGETS_TQCFITSCROLLAREA_H

#include <QScrollArea>

class QEvent;

// The part of a form that may scroll when the window is too low for it (a scaled desktop): it asks for the
// whole of its content, so that with room nothing scrolls and nothing shows of it, and gives way down to a few
// lines, so that what stays beside it (the form's buttons) stays in view. It keeps the form's white, and the
// mouse wheel over one of its lists or spin boxes scrolls the form unless that control has the keyboard focus:
// scrolling must never change a choice.
class TqcFitScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit TqcFitScrollArea(QWidget *parent = nullptr);
    ~TqcFitScrollArea() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The least height it gives way to, in lines of its font.
    static constexpr int kLeastLines = 3;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QSize frameExtent() const;
    void guardWheel();
};

#endif
