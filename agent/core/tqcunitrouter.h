#ifndef PELORIN_AGENT_CORE_TQCUNITROUTER_H
#define PELORIN_AGENT_CORE_TQCUNITROUTER_H

#include "agent/core/tqcoperator.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CNSVClient;
class TqcGlobal;
class TqcServiceLink;
class TqcSessionHost;
class TqcSessionRestore;
class TqcUnitIntake;

// The agent's link to the Quarrix server and the road of its units, with no window of its own. It wires three
// pieces: the service link (TqcServiceLink: connection, accept answer, reconnection, the database's reopening),
// the unit intake (TqcUnitIntake: the unit packets and imported units through the journal, the acknowledgement
// and the packet queue to the sessions) and the sessions' restore (TqcSessionRestore: saving, restoring, and
// the journal's units printed again after the first accept answer). The service client's unit packets go
// straight to the intake, which acknowledges them to the client itself. The router composes the status line
// and keeps the notes for the log view; the window shows what it says and holds the session views.
//
// A unit is written to the journal with the sessions open at that moment before it is acknowledged; while the
// journal waits to open the link does not start and no imported unit is queued. After the first accept answer
// (and the restore), the units the journal still held at the start are printed again before any new unit
// reaches the sessions. GUI thread only.
class TqcUnitRouter : public QObject
{
    Q_OBJECT

public:
    // `sessions` gives the names of restored sessions (the window that holds the session tabs); they are
    // created through OnCreateNewSession. `restoreWithoutAsking` is the command-line option "s".
    TqcUnitRouter(TqcGlobal *global, TqcSessionHost *sessions, bool restoreWithoutAsking, QObject *parent = nullptr);
    ~TqcUnitRouter() override;

    // Who is asked and told what waits for the operator (the window's message boxes). Without one, what is told
    // goes to standard error and a question is answered no.
    void setOperator(std::unique_ptr<TqcOperator> op);

    // The Quarrix database on the connection "TPX" from "dbserver/address" and "dbserver/port", opened off this
    // thread by the connection's owner; with `prepare`, once it is open, the DoubleAuditing flag is read and the
    // log table made when it is missing. `done` comes later with whether it opened; unless silent, a failure to
    // open is shown before it. No address is no failure to show: false, and done(false) at once.
    bool connectDatabase(bool silent, bool prepare, std::function<void(bool opened)> done);
    // The packet queue's thread, the link 300 ms later, and the restore and the resume at each accept answer.
    void start();
    // The program ends: no unit is taken or handed on from now, imported units still waiting are dropped.
    void endIntake();
    // Tells the queue's thread to exit, closes the link and waits for the address probe (also on destruction).
    void shutDown();

    // Replaces the saved sessions with these (in this order) and says whether they reached the disk.
    void saveSessions(const QList<TqxSessionConf> &sessions);
    // A session closed for good: its units still in the journal end there.
    void sessionClosed(const QString &sessionName);
    // The program's unit journal: opened now or, while it cannot be had (its folder not writable, the file held by
    // another program), again every second. Until it opens the link does not start and no imported unit is
    // queued, as no unit may go without it; the status line, the log view and standard error say why, once.
    // `opened` runs as soon as it is open and installed, before any unit is taken.
    void openJournal(TqcUnitJournal *journal, const std::function<void()> &opened);
    // What the opening of the journal had to say (it was damaged, or cannot be had); empty: nothing.
    void journalOpened(const QString &message);

    // The status line for that server id: why no unit is acknowledged (after the time it began), or the link's
    // state (the countdown while one runs, or the id) with an imported unit no session printed beside it.
    void setStatusText(const QString &serverId);

    CNSVClient *serviceClient() const;
    // Why the link does not start; empty while nothing stops it.
    QString linkBlockedText() const;
    // What the log view shows when it opens: why the link does not start, and what was said of the journal.
    QStringList standingNotes() const;

#ifdef PELORIN_TEST_SEAMS
    uint countdown() const;
    bool isReconnecting() const;
    bool isProbing() const;
    // The database opened again at the end of a countdown, and the countdowns begun again because it did not open.
    bool isReopeningDatabase() const;
    int databaseRefusals() const;
    int pendingManualUnits() const;
    int heldUnits() const;
    // Milliseconds of the first countdown tick and of the manual-units pace (1000 each).
    void setTickIntervals(int reconnectTickMs, int manualUnitMs);
#endif

signals:
    // A unit that left the queue, for every session (in the order they were connected).
    void OnReceivedDataPacket(TqxAuditData pData);
    // A unit taken from the link, once acknowledged and its receipt row written or queued: for the log view.
    void OnDataForDebug(TqxAuditData pData);
    // A restored session with its new name: the window creates its view before the next one is named.
    void OnCreateNewSession(TqxSessionConf pConf);
    void statusChanged(QString sText);
    // An imported unit that no session printed: the status line shows it beside the link's state, after the time
    // it was told, until a session takes a unit.
    void statusNote(QString sText);
    // For the log view: the link cannot start (the text says why), the journal cannot be written, a unit of a
    // session that is not open was printed again.
    void operatorNote(QString sText);
    // The agent's connection opened (at the start or a reconnection).
    void databaseOpened();
    // 3 s after an accept answer whose local address was found.
    void updateCheckDue();

public slots:
    // A connection attempt, once the journal is open.
    void OnConnectClient();
    void OnServiceError(int nType);
    void OnRcnTimeout();
    void OnAddUnits(QList<TqxAuditData> lstUnits);
    // A session's filters have decided on a unit it was handed: a unit from the units file that no session
    // takes is reported to the operator (and why, when the database does not hold it).
    void OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken);
    void OnRestoreSessions();

private:
    // The journal is open: what it holds is noted for the resume, and a connection waiting for it is made.
    void journalInstalled();
    void addNote(const QString &text);

    QPointer<TqcGlobal> m_pGlobal;   // deleted later by the window's release of its resources
    std::unique_ptr<TqcOperator> m_pOperator;
    TqcServiceLink *m_pLink = nullptr;
    TqcUnitIntake *m_pIntake = nullptr;
    TqcSessionRestore *m_pRestore = nullptr;
    bool m_bStarted = false;
    bool m_bConnectDue = false;      // the link waits for the journal
    QStringList m_lstNotes;
};

#endif
