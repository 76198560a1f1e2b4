/*
 * Builds the service link, the intake and the session restore as child objects and connects their
 * signals, so that packets and accept answers move between them without passing through the
 * router's own code. Most public calls go straight on to one of the three. What the router decides
 * itself is when a connection may be attempted, which text wins the status line and which notes
 * are kept. Two flags let start() and the journal's opening come in either order. Packets are
 * connected on construction, but restore and resume only in start().
 */
#include "agent/core/tqcunitrouter.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcservicelink.h"
#include "agent/core/tqcsessionrestore.h"
#include "agent/core/tqcunitintake.h"
#include "service/cnsvclient.h"

#include <QTimer>

namespace {

constexpr int kConnectDelayMs = 300;
// Notes of the journal kept for a log view opened later.
constexpr int kKeptNotes = 20;

} // namespace

TqcUnitRouter::TqcUnitRouter(TqcGlobal *global, TqcSessionHost *sessions, bool restoreWithoutAsking,
                             QObject *parent)
    : QObject(parent), m_pGlobal(global)
{
    // The link must be made first: the intake's constructor takes the service client from it. As
    // children of the router, all three are deleted with it.
    m_pLink = new TqcServiceLink(global, this);
    m_pIntake = new TqcUnitIntake(global, sessions, m_pLink->serviceClient(), this);
    m_pRestore = new TqcSessionRestore(global, sessions, restoreWithoutAsking, this);

    // The unit packets go from the client to the intake, which acknowledges them there.
    if (CNSVClient *client = m_pLink->serviceClient()) {
        connect(client, &CNSVClient::OnPacketPRNCL, m_pIntake, &TqcUnitIntake::OnItemPacketPRNCL);
        connect(client, &CNSVClient::OnPacketPRTDX, m_pIntake, &TqcUnitIntake::OnItemPacketPRTDX);
        connect(client, &CNSVClient::OnPacketPRMDM, m_pIntake, &TqcUnitIntake::OnItemPacketPRMDM);
    }
    connect(m_pLink, &TqcServiceLink::connecting, m_pIntake, &TqcUnitIntake::linkChanged);
    // Slots run in the order they were connected, so the intake hears of the opened database
    // before the router's own signal tells anyone outside.
    connect(m_pLink, &TqcServiceLink::databaseOpened, m_pIntake, &TqcUnitIntake::databaseOpened);
    connect(m_pLink, &TqcServiceLink::databaseOpened, this, &TqcUnitRouter::databaseOpened);
    connect(m_pLink, &TqcServiceLink::updateCheckDue, this, &TqcUnitRouter::updateCheckDue);
    connect(m_pLink, &TqcServiceLink::statusChanged, this, &TqcUnitRouter::statusChanged);
    // Passed on without being kept, unlike the notes of the intake and the restore, which go
    // through addNote(): standingNotes() asks the link for its current text instead.
    connect(m_pLink, &TqcServiceLink::operatorNote, this, &TqcUnitRouter::operatorNote);
    connect(m_pIntake, &TqcUnitIntake::OnReceivedDataPacket, this, &TqcUnitRouter::OnReceivedDataPacket);
    connect(m_pIntake, &TqcUnitIntake::OnDataForDebug, this, &TqcUnitRouter::OnDataForDebug);
    connect(m_pIntake, &TqcUnitIntake::statusChanged, this, &TqcUnitRouter::statusChanged);
    connect(m_pIntake, &TqcUnitIntake::statusNote, this, &TqcUnitRouter::statusNote);
    connect(m_pIntake, &TqcUnitIntake::note, this, &TqcUnitRouter::addNote);
    connect(m_pIntake, &TqcUnitIntake::journalInstalled, this, &TqcUnitRouter::journalInstalled);
    connect(m_pRestore, &TqcSessionRestore::OnCreateNewSession, this, &TqcUnitRouter::OnCreateNewSession);
    connect(m_pRestore, &TqcSessionRestore::statusChanged, this, &TqcUnitRouter::statusChanged);
    connect(m_pRestore, &TqcSessionRestore::note, this, &TqcUnitRouter::addNote);
    // The other half of holdNewUnits(): units held back since the journal's units were noted are
    // handed on when this signal comes.
    connect(m_pRestore, &TqcSessionRestore::resumedUnitsDecided, m_pIntake, &TqcUnitIntake::handOnHeld);
    connect(m_pLink, &TqcServiceLink::statusDue, this, &TqcUnitRouter::setStatusText);
    connect(m_pIntake, &TqcUnitIntake::statusDue, this, &TqcUnitRouter::setStatusText);
    connect(m_pRestore, &TqcSessionRestore::statusDue, this, &TqcUnitRouter::setStatusText);
}

TqcUnitRouter::~TqcUnitRouter()
{
    // Runs while the three pieces still exist, as QObject deletes the children only after this
    // body.
    shutDown();
    // The intake's packet queue stops and joins its thread with the intake, a child.
}

void TqcUnitRouter::setOperator(std::unique_ptr<TqcOperator> op)
{
    // The router owns the operator and the pieces get plain pointers. An earlier operator is
    // destroyed here, so each piece must be given the new pointer before it asks or tells anything
    // again.
    m_pOperator = std::move(op);
    m_pLink->setOperator(m_pOperator.get());
    m_pIntake->setOperator(m_pOperator.get());
    m_pRestore->setOperator(m_pOperator.get());
}

CNSVClient *TqcUnitRouter::serviceClient() const
{
    return m_pLink->serviceClient();
}

QString TqcUnitRouter::linkBlockedText() const
{
    return m_pLink->blockedText();
}

#ifdef PELORIN_TEST_SEAMS
uint TqcUnitRouter::countdown() const
{
    return m_pLink->countdown();
}

bool TqcUnitRouter::isReconnecting() const
{
    return m_pLink->isReconnecting();
}

bool TqcUnitRouter::isProbing() const
{
    return m_pLink->isProbing();
}

bool TqcUnitRouter::isReopeningDatabase() const
{
    return m_pLink->isReopening();
}

int TqcUnitRouter::databaseRefusals() const
{
    return m_pLink->databaseRefusals();
}

int TqcUnitRouter::pendingManualUnits() const
{
    return m_pIntake->pendingManualUnits();
}

int TqcUnitRouter::heldUnits() const
{
    return m_pIntake->heldUnits();
}

void TqcUnitRouter::setTickIntervals(int reconnectTickMs, int manualUnitMs)
{
    m_pLink->setReconnectTickMs(reconnectTickMs);
    m_pIntake->setManualUnitMs(manualUnitMs);
}
#endif

// --- start and end -----------------------------------------------------------------------------------------

bool TqcUnitRouter::connectDatabase(bool silent, bool prepare, std::function<void(bool)> done)
{
    return m_pLink->connectDatabase(silent, prepare, std::move(done));
}

void TqcUnitRouter::start()
{
    m_pIntake->start();
    // The database is back: the units whose filters wait for it go on at once.
    connect(m_pLink, &TqcServiceLink::databaseOpened, TqcDatabaseLane::filters(), &TqcDatabaseLane::retryNow);
    // The timer fires from the event loop, so the attempt comes after start() has returned, with
    // the accept answer's connections below already made.
    QTimer::singleShot(kConnectDelayMs, this, &TqcUnitRouter::OnConnectClient);
    // From here on journalInstalled() notes the journal's units itself, which covers a journal
    // that opens after the start.
    m_bStarted = true;
    if (m_pRestore->noteJournalUnits())
        m_pIntake->holdNewUnits();
    // After the link's own answer to it, which was connected first; the resume after the restore.
    if (CNSVClient *client = m_pLink->serviceClient()) {
        // Restore is connected before resume so that restored sessions can be open when the
        // journal's units look for theirs. Call start() once: a second call would connect both
        // again and run them twice for each accept answer.
        connect(client, &CNSVClient::OnConns, m_pRestore, &TqcSessionRestore::OnRestoreSessions);
        connect(client, &CNSVClient::OnConns, m_pRestore, &TqcSessionRestore::resumeFromJournal);
    }
}

void TqcUnitRouter::openJournal(TqcUnitJournal *journal, const std::function<void()> &opened)
{
    m_pIntake->openJournal(journal, opened);
}

void TqcUnitRouter::journalOpened(const QString &message)
{
    m_pIntake->journalOpened(message);
}

void TqcUnitRouter::journalInstalled()
{
    // Before start() nothing is noted here, as start() does it for a journal that is already open.
    if (m_bStarted && m_pRestore->noteJournalUnits())
        m_pIntake->holdNewUnits();
    if (m_bConnectDue) {
        // Cleared before the attempt, because OnConnectClient() sets it again if the intake still
        // waits; clearing it afterwards would lose that request. With a journal that opens 5 s
        // after the start, the attempt at 300 ms only sets the flag and the real one is made here.
        m_bConnectDue = false;
        OnConnectClient();
    }
}

void TqcUnitRouter::endIntake()
{
    m_pIntake->endIntake();
    m_pRestore->endIntake();
}

void TqcUnitRouter::shutDown()
{
    if (CNSVClient *client = m_pLink->serviceClient()) {
        // Cuts every connection from the client to these two, so nothing that arrives while the
        // link closes reaches them. The packet connections are made only in the constructor, so a
        // shutdown is final for this router.
        client->disconnect(m_pIntake);
        client->disconnect(m_pRestore);
    }
    m_pIntake->shutDown();
    m_pLink->shutDown();
}

// --- the link ----------------------------------------------------------------------------------------------

void TqcUnitRouter::OnConnectClient()
{
    // No unit can be acknowledged before the journal holds it: the link waits for the journal.
    if (m_pIntake->waitsForJournal()) {
        m_bConnectDue = true;
        return;
    }
    m_pLink->OnConnectClient();
}

void TqcUnitRouter::OnServiceError(int nType)
{
    m_pLink->OnServiceError(nType);
}

void TqcUnitRouter::OnRcnTimeout()
{
    m_pLink->OnRcnTimeout();
}

void TqcUnitRouter::setStatusText(const QString &serverId)
{
    // What keeps units from being taken stands alone; an imported unit left unprinted stands beside the link's
    // state until a session takes a unit.
    QString line = m_pIntake->blockingText();
    if (line.isEmpty())
        line = m_pLink->blockedText();
    if (line.isEmpty()) {
        line = m_pLink->statusText(serverId);
        const QString note = m_pIntake->noteText();
        if (!note.isEmpty())
            line += QStringLiteral("   |   ") + note;
    }
    emit statusChanged(line);
}

// --- the units and the sessions ----------------------------------------------------------------------------

void TqcUnitRouter::OnAddUnits(QList<TqxAuditData> lstUnits)
{
    m_pIntake->OnAddUnits(lstUnits);
}

void TqcUnitRouter::OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken)
{
    m_pIntake->OnSessionDecided(sSessionName, pData, bTaken);
}

void TqcUnitRouter::sessionClosed(const QString &sessionName)
{
    m_pIntake->sessionClosed(sessionName);
}

void TqcUnitRouter::OnRestoreSessions()
{
    m_pRestore->OnRestoreSessions();
}

void TqcUnitRouter::saveSessions(const QList<TqxSessionConf> &sessions)
{
    m_pRestore->saveSessions(sessions);
}

// --- the log view's notes ----------------------------------------------------------------------------------

void TqcUnitRouter::addNote(const QString &text)
{
    m_lstNotes << text;
    // The oldest go first: the 21st note pushes out the first. An open log view still gets every
    // note through the signal below.
    while (m_lstNotes.size() > kKeptNotes)
        m_lstNotes.removeFirst();
    emit operatorNote(text);
}

QStringList TqcUnitRouter::standingNotes() const
{
    // The two reasons are asked for afresh, so one that no longer holds is not shown. They stand
    // before the kept notes, which run from oldest to newest: at most 2 + 20 = 22 entries.
    QStringList notes;
    if (!m_pLink->blockedText().isEmpty())
        notes << m_pLink->blockedText();
    if (!m_pIntake->journalWaitingText().isEmpty())
        notes << m_pIntake->journalWaitingText();
    return notes + m_lstNotes;
}
