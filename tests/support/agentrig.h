#ifndef PELORIN_TESTS_AGENTRIG_H
#define PELORIN_TESTS_AGENTRIG_H

// Header only (widgets and the shell): for the shell's tests, which drive the real main window.
#include "shell/tqcmainwindow.h"
#include "tests/support/routerrig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Answers every modal window a test's main window opens and keeps what each was: message boxes get their OK
// (or the answer set), other dialogs are rejected unless a handler for their class is set.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;   // message boxes only
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(5);
    }
    ModalAnswerer(const ModalAnswerer &) = delete;
    ModalAnswerer &operator=(const ModalAnswerer &) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // Called (from the dialog's event loop) for a dialog of that class instead of rejecting it; it must close the
    // dialog.
    void setHandler(const QString &className, std::function<void(QDialog *)> handler)
    {
        m_handlers[className] = std::move(handler);
    }

    QList<Seen> seen() const { return m_seen; }
    QStringList classNames() const
    {
        QStringList names;
        for (const Seen &s : m_seen)
            names << s.className;
        return names;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Seen &s : m_seen) {
            if (s.className == QLatin1String("QMessageBox"))
                texts << s.text;
        }
        return texts;
    }
    void clear() { m_seen.clear(); }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled)
            return;
        m_handled = modal;
        Seen seen;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.text = box->text();
            seen.icon = box->icon();
            m_seen.append(seen);
            QAbstractButton *button = box->button(m_answer);
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
            else
                box->reject();
            return;
        }
        m_seen.append(seen);
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            const auto handler = m_handlers.find(seen.className);
            if (handler == m_handlers.end()) {
                dialog->reject();
                return;
            }
            // From the dialog's own loop, not from inside this timer: boxes the handler opens get answered too.
            QPointer<QDialog> guarded(dialog);
            const std::function<void(QDialog *)> run = *handler;
            QTimer::singleShot(0, dialog, [guarded, run] {
                if (guarded)
                    run(guarded);
            });
        }
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    QPointer<QWidget> m_handled;
    QList<Seen> m_seen;
    QHash<QString, std::function<void(QDialog *)>> m_handlers;
};

#endif // PELORIN_TESTS_AGENTRIG_H
