#ifndef PELORIN_AGENT_CORE_TQCSESSIONHOST_H
#define PELORIN_AGENT_CORE_TQCSESSIONHOST_H

#include <QList>
#include <QString>

class QObject;
class TqcSession;

// What the session forms and the unit router ask of the window that holds the session tabs: the next free session
// name, a session's position among the session views and the open sessions. The main window implements it; the
// new-session form and the session views find it among their ancestors, so they need no pointer of their own.
class TqcSessionHost
{
public:
    virtual ~TqcSessionHost();

    // The first free name of "Session A" to "Session AZ"; empty when all 52 are in use.
    virtual QString newSessionName() const = 0;
    // The 0-based position of the named session among the session views, in the order of the pages;
    // 0 when no session has that name.
    virtual int sessionIndex(const QString &sessionName) const = 0;
    // The open sessions in the order of the pages (none by default).
    virtual QList<TqcSession *> sessions() const;

    // The object itself or its nearest ancestor that is a host; null when there is none.
    static TqcSessionHost *find(const QObject *object);
};

#endif
