#ifndef MESSAGEBOXCATCHER_H
#define MESSAGEBOXCATCHER_H

// Header only: the test support library does not link the widgets module; tests of windows do.
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

// Answers the modal message boxes that a window shows while a test drives it, and keeps what each said.
// While it exists it looks every few milliseconds (also from inside a box's own event loop) for an active
// modal QMessageBox and presses its answer button (default: the box's OK, else its default, else its first
// button).
//
//     MessageBoxCatcher boxes;
//     QTest::mouseClick(button, Qt::LeftButton);    // the click opens a box; the catcher closes it
//     QCOMPARE(boxes.texts(), QStringList{"Please select a printer"});
class MessageBoxCatcher
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool hasParent = false;
    };

    explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerOpenBox(); });
        m_timer.start(5);
    }

    MessageBoxCatcher(const MessageBoxCatcher &) = delete;
    MessageBoxCatcher &operator=(const MessageBoxCatcher &) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    QList<Box> boxes() const { return m_boxes; }
    QStringList texts() const
    {
        QStringList result;
        for (const Box &box : m_boxes)
            result << box.text;
        return result;
    }
    void clear() { m_boxes.clear(); }

private:
    void answerOpenBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_answered)
            return;
        QAbstractButton *button = box->button(m_answer);
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (!button)
            return;
        m_answered = box;
        m_boxes.append({box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr});
        button->click();
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QPointer<QMessageBox> m_answered;
    QList<Box> m_boxes;
};

#endif // MESSAGEBOXCATCHER_H
