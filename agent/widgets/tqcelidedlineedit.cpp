/*
 * A line edit that shows a text too long for its width shortened with an ellipsis at the end, and
 * the full text as its tooltip. shownText derives the shortened form from the width textRect
 * leaves; painting and tooltip both compare it with the full text to tell whether anything is cut.
 * The tooltip is refreshed whenever text, width, font or style changes.
 */
#include "agent/widgets/tqcelidedlineedit.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// QLineEdit's own margins around its text.
constexpr int kHorizontalMargin = 2;

} // namespace

TqcElidedLineEdit::TqcElidedLineEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TqcElidedLineEdit::updateToolTip);
}

// A combo box with a line edit is editable, so the edit is made read-only to keep users from
// typing. The combo box owns the new edit and deletes the one it replaces.
void TqcElidedLineEdit::install(QComboBox *combo)
{
    combo->setLineEdit(new TqcElidedLineEdit(combo));
    combo->lineEdit()->setReadOnly(true);
}

QRect TqcElidedLineEdit::textRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    const int height = qMax(metrics.boundingRect(text()).height(), metrics.height());
    // Centres the text vertically, an odd spare pixel going above it: in a room 20 high, a text 15
    // high starts (20 - 15 + 1) / 2 = 3 down. A room 100 wide leaves 96 for text.
    return QRect(room.x() + kHorizontalMargin, room.y() + (room.height() - height + 1) / 2,
                 room.width() - 2 * kHorizontalMargin, height);
}

QString TqcElidedLineEdit::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void TqcElidedLineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // A text that fits, or a part of it selected, the line draws itself.
    const bool wholeSelected = hasSelectedText() && selectedText() == text();
    if (shown == text() || (hasSelectedText() && !wholeSelected)) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect line = textRect();
    // Set after the panel is drawn, so that the frame itself is not clipped.
    painter.setClipRect(style()->subElementRect(QStyle::SE_LineEditContents, &panel, this));
    const QFontMetrics metrics = fontMetrics();
    const QPalette colours = palette();
    painter.setPen(colours.text().color());
    if (wholeSelected) {
        painter.fillRect(QRect(line.topLeft(), QSize(metrics.horizontalAdvance(shown), line.height())),
                         colours.highlight());
        painter.setPen(colours.highlightedText().color());
    }
    // drawText takes the baseline at this point, hence the ascent added to the top of the line.
    painter.drawText(QPoint(line.x(), line.y() + metrics.ascent()), shown);
}

void TqcElidedLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void TqcElidedLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateToolTip();
}

void TqcElidedLineEdit::updateToolTip()
{
    // An empty tooltip shows nothing, so a text that fits gets none.
    setToolTip(shownText() == text() ? QString() : text());
}
