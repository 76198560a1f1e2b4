#ifndef PELORIN_AGENT_WIDGETS_TQCELIDEDLINEEDIT_H
#define PELORIN_AGENT_WIDGETS_TQCELIDEDLINEEDIT_H

#include <QLineEdit>

class QComboBox;

// The line of an editable combo box whose text the operator picks and never types: a text too long for it shows
// its start, cut short with an ellipsis, and the whole text as its tool tip. A plain line scrolls to its end,
// and two names that differ only at the end ("Demo Erasure Certificate" and "... (removed drives)") read alike.
// text() stays the whole text.
class TqcElidedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TqcElidedLineEdit(QWidget *parent = nullptr);

    // Gives the combo box a read-only line of this kind.
    static void install(QComboBox *combo);
    // The text as the line shows it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the line writes its text, as QLineEdit places it.
    QRect textRect() const;
    void updateToolTip();
};

#endif
