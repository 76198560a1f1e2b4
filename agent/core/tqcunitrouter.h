#ifndef PELORIN_AGENT_CORE_TQCUNITROUTER_H
#define PELORIN_AGENT_CORE_TQCUNITROUTER_H

#include "agent/core/tqclogtable.h"
#include "agent/core/tqcoperator.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxpacketqueue.h"
#include "agent/core/tqxsessionconf.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class CNSVClient;
class QThread;
class QTimer;
class TqcGlobal;
class TqcDatabaseLane;
class TqcSessionHost;
class TqcUnitResumer;
class TqcUnitWay;

// The agent's link to the Quarrix server and the road of its units, with no window of its own: it connects the
// service client, takes the server's accept answer (and restores the saved sessions after it), reconnects after
// a failure with a 15-second countdown, turns each unit packet into a unit record, acknowledges it, queues it,
// logs its receipt, hands every unit that leaves the queue on to the sessions, and feeds imported units into the
// queue one per second. It also saves the sessions. The window shows what it says (status line, log view) and
// holds the session views. GUI thread only.
//
// With a unit journal installed (TqcUnitJournal::install, by the program's start), a unit is written to it with
// the sessions open at that moment before it is acknowledged, and the acknowledgements follow the journal's
// commits in the order the units came; one still there is acknowledged again and not queued twice. While the
// journal cannot be written no unit is acknowledged (the server keeps it: the units wait in memory, up to
// kMostWaitingWhileFailing, for the journal to take them, and are acknowledged once it has; a unit of a link
// that has gone meanwhile is left for the server to announce again), and the status line, the log view and
// standard error say why, once. After the first accept answer (and the restore), the units the journal still
// held at the start are printed again before any new unit reaches the sessions.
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

    // The Quarrix database on the connection "TPX" from "dbserver/address" and "dbserver/port"; unless silent,
    // a failure to open is shown (no address is no failure to show).
    bool connectDatabase(bool silent);
    // With the database open: the DoubleAuditing flag, and the log table when it is missing.
    void prepareDatabase();
    // The packet queue's thread, the link 300 ms later, receipt logging, and the restore at each accept answer.
    void start();
    // The program ends: no unit is taken or handed on from now, imported units still waiting are dropped.
    void endIntake();
    // Tells the queue's thread to exit, closes the link and waits for the address probe (also on destruction).
    void shutDown();

    // `ok` false: the packet was cut short.
    static TqxAuditData parsePrintPacket(QByteArray fields, quint32 origin, bool *ok = nullptr);
    // `found` false: the database has no row for the unit (or could not be asked).
    TqxAuditData unitDataFromDatabase(quint32 unitId, const QString &serverId, bool *found = nullptr) const;
    // The same on that connection; `unanswered`: the database could not be asked (any thread).
    static TqxAuditData unitDataFromDatabase(const QString &connection, quint32 unitId, const QString &serverId,
                                             bool *found, bool *unanswered = nullptr);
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

    // The status line for that server id, or the countdown while one runs.
    void setStatusText(const QString &serverId);

    CNSVClient *serviceClient() const;
    // Why the link does not start; empty while nothing stops it.
    QString linkBlockedText() const { return m_sLinkBlocked; }
    // What the log view shows when it opens: why the link does not start, and what was said of the journal.
    QStringList standingNotes() const;

#ifdef PELORIN_TEST_SEAMS
    uint countdown() const { return m_nCountdown; }
    bool isReconnecting() const { return m_bReconnecting; }
    bool isProbing() const { return m_pProbeThread != nullptr; }
    int pendingManualUnits() const { return m_lstManualUnits.size(); }
    int heldUnits() const { return m_lstHeld.size(); }
    // Milliseconds of the first countdown tick and of the manual-units pace (1000 each).
    void setTickIntervals(int reconnectTickMs, int manualUnitMs);
#endif

signals:
    // A unit that left the queue, for every session (in the order they were connected).
    void OnReceivedDataPacket(TqxAuditData pData);
    // A unit taken from the link: receipt logging first (connected by start()), then the log view.
    void OnDataForDebug(TqxAuditData pData);
    // A restored session with its new name: the window creates its view before the next one is named.
    void OnCreateNewSession(TqxSessionConf pConf);
    void statusChanged(QString sText);
    // Something the operator should see beside the link's state in the status line (until it changes).
    void statusNote(QString sText);
    // For the log view: the link cannot start (the text says why), the journal cannot be written, a unit of a
    // session that is not open was printed again.
    void operatorNote(QString sText);
    // The agent's connection opened (at the start or a reconnection).
    void databaseOpened();
    // 3 s after an accept answer whose local address was found.
    void updateCheckDue();

public slots:
    void OnConnectClient();
    void OnServiceError(int nType);
    void OnServiceConnected(uint nType, uint nCount, QString sServerID);
    void OnRcnTimeout();
    void OnItemPacketPRNCL(QByteArray baData);
    void OnItemPacketPRTDX(QByteArray baData);
    void OnItemPacketPRMDM(QByteArray baData);
    void OnQueuedPacket(TqxAuditData pData);
    void OnAddUnits(QList<TqxAuditData> lstUnits);
    void OnTakeManualUnit();
    // A session's filters have decided on a unit it was handed: a unit from the units file that no session
    // takes is reported to the operator (and why, when the database does not hold it).
    void OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken);
    void OnRestoreSessions();

private:
    void createServiceClient();
    void destroyClient();
    QString timeStamp() const;
    void tell(TqcOperator::Severity severity, const QString &title, const QString &text);
    // Both channel keys are there; otherwise the reason, naming the secrets, in the status line and the log view
    // (and once in a box).
    bool channelKeysAvailable();
    void startReconnectTimer();
    // The local-address probe on a thread of its own; the update check follows its success.
    void startAddressProbe();
    void addressProbed(const QString &found);
    void takeUnitPacket(const QByteArray &baData, quint32 origin);
    // Acknowledges the unit, queues it when `queue` is set (and it is no test unit) and has it shown and logged.
    void takeUnit(const TqxAuditData &unit, bool queue = true);
    // False when the names ran out before every saved session was back.
    bool restoreSaved();
    // After a reconnection: the agent's database connection opened again once a copy found the server answering.
    void reopenDatabase();
    void databaseProbed(bool answers);
    // The definition of a restored session's format, loaded on the filters' lane and handed to the session.
    void loadFormatOf(const QString &sessionName, const QString &layout);
    QString connectionName() const;
    // A unit on its way to its acknowledgement and the queue: written to the journal first (when there is one),
    // then acknowledged, in the order the units came.
    struct Taking
    {
        TqxAuditData unit;
        quint64 ticket = 0;
        quint64 link = 0;            // the link it came on
        bool acknowledge = false;    // a unit of the link (not imported)
        bool logReceipt = false;
        bool queue = false;          // for the sessions
        bool ready = false;          // the journal has answered (or is not asked)
        bool receiptQueued = false;  // its receipt row went with it into the journal
    };
    // Records the unit when `record` is set and a journal is installed (with its receipt when given).
    void take(Taking taking, bool record, const TqcLogTable::Row *receipt);
    void recorded(quint64 ticket, TqcUnitJournal::RecordResult result, bool receiptQueued);
    void tryJournal();
    // The units the journal holds at the start, to be printed before new ones.
    void noteJournalUnits();
    // The installed journal's way tells this router when it fails and writes again.
    void watchJournal();
    void journalFailing(const QString &error);
    void journalWritesAgain();
    void sayOnStandardError(const QString &text) const;
    // Acknowledges, queues and logs the units at the front whose journal has answered.
    void releaseTaken();
    QList<TqxSessionConf> openSessions() const;
    void addNote(const QString &text);
    // Once, after the first accept answer and the restore: the journal's units, then the units held meanwhile.
    void resumeFromJournal(uint nType);
    void resumedPrintEnded();
    // A unit from the units file goes to the sessions open now; each says whether it takes it.
    void awaitDecisions(const TqxAuditData &unit);
    void decisionsDone(int at);
    void reportUntaken(const TqxAuditData &unit, bool sessionsOpen);
    TqcDatabaseLane *lookups();

    QPointer<TqcGlobal> m_pGlobal;   // deleted later by the window's release of its resources
    TqcSessionHost *m_pSessions = nullptr;
    std::unique_ptr<TqcOperator> m_pOperator;
    TqxPacketQueue m_packetQueue;
    QPointer<CNSVClient> m_pClient;

    bool m_bReconnecting = false;
    QTimer *m_pRcnTimer = nullptr;
    uint m_nCountdown = 0;
    bool m_bKeysReported = false;
    QString m_sLinkBlocked;
    QThread *m_pProbeThread = nullptr;
    QThread *m_pDatabaseProbe = nullptr;   // reopenDatabase

    bool m_bRestoreWithoutAsking = false;
    bool m_bRestoredOnce = false;
    bool m_bRestoring = false;
    int m_nRestoredSaved = 0;   // saved sessions already brought back, from the first

    QTimer *m_pManualTimer = nullptr;
    QList<TqxAuditData> m_lstManualUnits;
    bool m_bIntakeEnded = false;

    bool m_bJournalFailing = false;
    QString m_sJournalFailing;       // the status line while it does
    TqcUnitJournal *m_pWaitedJournal = nullptr;   // the program's journal until it opens
    std::function<void()> m_journalOpened;
    QString m_sJournalWaiting;       // why it does not open yet
    bool m_bConnectDue = false;      // the link waits for the journal
    bool m_bStarted = false;
    QPointer<TqcUnitWay> m_pWatchedWay;
    std::deque<Taking> m_taking;
    QHash<QString, quint64> m_waitingKeys;   // units waiting for the journal, by key, and their tickets
    quint64 m_nLastTicket = 0;
    quint64 m_nLink = 0;   // counts the connection attempts
    QStringList m_lstNotes;
    bool m_bResumeDue = false;       // the journal held units at the start
    qint64 m_nResumeLastEntry = -1;  // ... up to this one
    bool m_bResumeShown = false;     // the status line says they are being printed
    QList<TqxAuditData> m_lstHeld;   // new units that left the queue before the resume
    bool m_bReleasingHeld = false;   // ... held until the resumed units' filters have answered
    TqcUnitResumer *m_pResumer = nullptr;

    std::unique_ptr<TqcDatabaseLane> m_pLookups;   // PRMDM packets' units, made with the first
    struct HandFed
    {
        TqxAuditData unit;
        QSet<QString> waiting;   // the sessions that have not decided yet
        bool taken = false;
    };
    QList<HandFed> m_lstHandFed;      // units from the units file that the sessions decide on
    QStringList m_lstUntold;          // ... that no session took, for the operator's next box
    bool m_bTelling = false;
    QSet<QPair<QString, quint32>> m_lookingUp;       // server id and unit id of those under way

    int m_nReconnectTickMs = 1000;
    int m_nManualUnitMs = 1000;
};

#endif
