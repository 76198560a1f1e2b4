#ifndef PELORIN_AGENT_CORE_TQCUNITINTAKE_H
#define PELORIN_AGENT_CORE_TQCUNITINTAKE_H

#include "agent/core/tqclogtable.h"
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
class QTimer;
class TqcDatabaseLane;
class TqcGlobal;
class TqcOperator;
class TqcSessionHost;
class TqcUnitWay;

// The units' way in: the service client's unit packets (PRNCL, PRTDX, PRMDM, the last looked up in the database)
// and the imported units (one a second) become unit records, are written to the unit journal with the sessions
// open at that moment, acknowledged to the client in the order they came, queued, shown and logged as received;
// every unit that leaves the queue is handed on to the sessions (OnReceivedDataPacket). An imported unit that no
// session takes is reported to the operator. It also opens the program's journal and watches its writes.
//
// States: journal waited for (no unit is taken, the status line says why); taking; journal failing (nothing is
// acknowledged: up to kMostWaitingWhileFailing units wait in memory, beyond them the server keeps what it
// announces); holding (units that leave the queue wait for the journal's units to be resumed first); ended (the
// program ends: nothing is taken or handed on).
//
// GUI thread; the packet queue has a thread of its own, the PRMDM look-ups and the untaken units' questions a lane
// of their own, the journal's writes the unit way's thread.
class TqcUnitIntake : public QObject
{
    Q_OBJECT

public:
    // `client` gets the acknowledgements (the service link's client; none: nothing is acknowledged).
    TqcUnitIntake(TqcGlobal *global, TqcSessionHost *sessions, CNSVClient *client, QObject *parent = nullptr);
    ~TqcUnitIntake() override;

    void setOperator(TqcOperator *op) { m_pOperator = op; }
    // The packet queue's thread, and the journal's failures watched.
    void start();
    // The program ends: no unit is taken or handed on from now, imported units still waiting are dropped.
    void endIntake();
    // Tells the queue's thread to exit; look-ups still waiting are dropped (the server gives those again).
    void shutDown();

    // `ok` false: the packet was cut short.
    static TqxAuditData parsePrintPacket(QByteArray fields, quint32 origin, bool *ok = nullptr);
    // `found` false: the database has no row for the unit; `unanswered`: it could not be asked (any thread).
    static TqxAuditData unitDataFromDatabase(const QString &connection, quint32 unitId, const QString &serverId,
                                             bool *found, bool *unanswered = nullptr);

    // The program's unit journal: opened now or, while it cannot be had, again every second. `opened` runs as soon
    // as it is open and installed, before any unit is taken; journalInstalled follows.
    void openJournal(TqcUnitJournal *journal, const std::function<void()> &opened);
    // What the opening of the journal had to say (it was damaged, or cannot be had); empty: nothing.
    void journalOpened(const QString &message);
    bool waitsForJournal() const { return m_pWaitedJournal != nullptr; }
    // Why no unit is taken or acknowledged now, after the time it began (for the status line); empty while units go.
    QString blockingText() const;
    // Beside the link's state in the status line: the last imported unit that no session printed, after the time
    // it was told, until a session takes a unit; empty otherwise.
    QString noteText() const { return m_sUntakenNote; }
    // "hh:mm:ss " and the text: how the status line tells what happened when.
    static QString timed(const QString &text);
    // Why the journal does not open yet; empty once it has.
    QString journalWaitingText() const { return m_sJournalWaiting; }

    // From now on units that leave the queue wait, until handOnHeld() sends them on in order.
    void holdNewUnits() { m_bHolding = true; }
    void handOnHeld();
    // A session closed for good: it decides nothing more, and its units still in the journal end there.
    void sessionClosed(const QString &sessionName);

#ifdef PELORIN_TEST_SEAMS
    int pendingManualUnits() const { return m_lstManualUnits.size(); }
    int heldUnits() const { return m_lstHeld.size(); }
    void setManualUnitMs(int ms) { m_nManualUnitMs = ms; }
#endif

signals:
    // A unit that left the queue, for every session.
    void OnReceivedDataPacket(TqxAuditData pData);
    // A unit taken from the link, once acknowledged and its receipt row written or queued: for the log view.
    void OnDataForDebug(TqxAuditData pData);
    void statusChanged(QString sText);
    // The status line is to be shown again for that server id.
    void statusDue(QString sServerId);
    // An imported unit that no session printed (noteText() has it for the status line).
    void statusNote(QString sText);
    // For the log view, and kept for one opened later.
    void note(QString sText);
    // The journal is open and installed: units may be taken.
    void journalInstalled();

public slots:
    void OnItemPacketPRNCL(QByteArray baData);
    void OnItemPacketPRTDX(QByteArray baData);
    void OnItemPacketPRMDM(QByteArray baData);
    void OnQueuedPacket(TqxAuditData pData);
    void OnAddUnits(QList<TqxAuditData> lstUnits);
    void OnTakeManualUnit();
    // A session's filters have decided on a unit it was handed: a unit from the units file that no session
    // takes is reported to the operator (and why, when the database does not hold it).
    void OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken);
    // A new connection attempt: acknowledgements of units taken before it are not sent.
    void linkChanged();
    // The database is back: a look-up waiting for it goes on at once.
    void databaseOpened();

private:
    void takeUnitPacket(const QByteArray &baData, quint32 origin);
    // Acknowledges the unit, queues it when `queue` is set (and it is no test unit) and has it shown and logged.
    void takeUnit(const TqxAuditData &unit, bool queue = true);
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
    // Acknowledges, queues and logs the units at the front whose journal has answered.
    void releaseTaken();
    void tryJournal();
    // The installed journal's way tells this intake when it fails and writes again.
    void watchJournal();
    void journalFailing(const QString &error);
    void journalWritesAgain();
    // The log view, standard error (where a plant's service manager keeps it) and, when set, the status line;
    // returns what the line shows (empty when not set).
    QString announce(const QString &text, bool statusLine);
    QList<TqxSessionConf> openSessions() const;
    // A unit from the units file goes to the sessions open now; each says whether it takes it.
    void awaitDecisions(const TqxAuditData &unit);
    void decisionsDone(int at);
    void reportUntaken(const TqxAuditData &unit, bool sessionsOpen);
    TqcDatabaseLane *lookups();
    QString connectionName() const;
    QString serverId() const;

    QPointer<TqcGlobal> m_pGlobal;   // deleted later by the window's release of its resources
    TqcSessionHost *m_pSessions = nullptr;
    TqcOperator *m_pOperator = nullptr;
    QPointer<CNSVClient> m_pClient;
    TqxPacketQueue m_packetQueue;

    QTimer *m_pManualTimer = nullptr;
    QList<TqxAuditData> m_lstManualUnits;
    bool m_bIntakeEnded = false;
    bool m_bStarted = false;

    bool m_bJournalFailing = false;
    QString m_sJournalFailing;       // the status line while it does
    TqcUnitJournal *m_pWaitedJournal = nullptr;   // the program's journal until it opens
    std::function<void()> m_journalOpened;
    QString m_sJournalWaiting;       // why it does not open yet
    QString m_sJournalWaitingLine;   // ... in the status line
    QPointer<TqcUnitWay> m_pWatchedWay;
    std::deque<Taking> m_taking;
    QHash<QString, quint64> m_waitingKeys;   // units waiting for the journal, by key, and their tickets
    quint64 m_nLastTicket = 0;
    quint64 m_nLink = 0;   // counts the connection attempts
    bool m_bHolding = false;
    QList<TqxAuditData> m_lstHeld;   // units that left the queue while holding

    std::unique_ptr<TqcDatabaseLane> m_pLookups;   // PRMDM packets' units, made with the first
    struct HandFed
    {
        TqxAuditData unit;
        QSet<QString> waiting;   // the sessions that have not decided yet
        bool taken = false;
    };
    QList<HandFed> m_lstHandFed;      // units from the units file that the sessions decide on
    QStringList m_lstUntold;          // ... that no session took, for the operator's next box
    QString m_sUntakenNote;           // the last of them, for the status line
    bool m_bTelling = false;
    QSet<QPair<QString, quint32>> m_lookingUp;       // server id and unit id of those under way

    int m_nManualUnitMs = 1000;
};

#endif
