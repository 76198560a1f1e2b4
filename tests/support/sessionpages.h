#ifndef SESSIONPAGES_H
#define SESSIONPAGES_H

// Header only (widgets, and the agent's session host): for the tests of the session forms, which live in
// agent/ and cannot use the shell's main window.
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsessionnames.h"

#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// A window holding pages the way the main window holds its tabs: pages are told apart by their window titles,
// session pages by titles beginning with "Session". Forms put inside it find it as their session host.
class SessionPages : public QWidget, public TqcSessionHost
{
public:
    SessionPages()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&m_stack);
    }

    QStackedWidget &stack() { return m_stack; }

    // Adds a page (the window takes it) and returns it.
    template<typename W>
    W *addPage(W *page)
    {
        m_stack.addWidget(page);
        return page;
    }
    QWidget *addPage(const QString &title)
    {
        auto *page = new QWidget;
        page->setWindowTitle(title);
        return addPage(page);
    }

    QString newSessionName() const override
    {
        for (int index = 0; index < 52; ++index) {
            const QString candidate = QStringLiteral("Session ") + TqcSessionNames::sessionLetters(index);
            if (!hasTitle(candidate))
                return candidate;
        }
        return QString();
    }

    int sessionIndex(const QString &sessionName) const override
    {
        int sessions = 0;
        for (int i = 0; i < m_stack.count(); ++i) {
            const QString title = m_stack.widget(i)->windowTitle();
            if (!title.startsWith(QLatin1String("Session")))
                continue;
            if (title == sessionName)
                return sessions;
            ++sessions;
        }
        return 0;
    }

private:
    bool hasTitle(const QString &title) const
    {
        for (int i = 0; i < m_stack.count(); ++i) {
            if (m_stack.widget(i)->windowTitle() == title)
                return true;
        }
        return false;
    }

    QStackedWidget m_stack;
};

#endif // SESSIONPAGES_H
