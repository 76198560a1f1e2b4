#include "agent/core/tqcunitintake.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcoperator.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcunitway.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

const QString kSessionBoxTitle = QStringLiteral("Pelorin");
// Units that wait for a journal that cannot be written: beyond them the server keeps what it announces.
constexpr int kMostWaitingWhileFailing = 1000;
constexpr int kJournalRetryMs = 1000;

} // namespace

TqcUnitIntake::TqcUnitIntake(TqcGlobal *global, TqcSessionHost *sessions, CNSVClient *client, QObject *parent)
    : QObject(parent), m_pGlobal(global), m_pSessions(sessions), m_pClient(client)
{
}

TqcUnitIntake::~TqcUnitIntake()
{
    shutDown();
    m_lstManualUnits.clear();
    // The packet queue (a member) stops and joins its thread last.
}

QString TqcUnitIntake::connectionName() const
{
    return m_pGlobal ? m_pGlobal->database().connectionName() : QStringLiteral("TPX");
}

QString TqcUnitIntake::serverId() const
{
    return m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString();
}

// --- start and end -----------------------------------------------------------------------------------------

void TqcUnitIntake::start()
{
    connect(&m_packetQueue, &TqxPacketQueue::OnQueuedPacket, this, &TqcUnitIntake::OnQueuedPacket,
            Qt::QueuedConnection);
    m_packetQueue.start(QThread::LowestPriority);
    m_bStarted = true;
    watchJournal();
}

void TqcUnitIntake::endIntake()
{
    m_bIntakeEnded = true;
    if (m_pManualTimer) {
        m_pManualTimer->stop();
        m_pManualTimer->deleteLater();
        m_pManualTimer = nullptr;
    }
}

void TqcUnitIntake::shutDown()
{
    m_packetQueue.exit(0);
    // A look-up still waiting for the database leaves its packet unacknowledged: the server gives it again.
    m_pLookups.reset();
}

// --- the journal -------------------------------------------------------------------------------------------

void TqcUnitIntake::openJournal(TqcUnitJournal *journal, const std::function<void()> &opened)
{
    m_pWaitedJournal = journal;
    m_journalOpened = opened;
    tryJournal();
}

void TqcUnitIntake::tryJournal()
{
    if (!m_pWaitedJournal)
        return;
    QString message;
    if (!m_pWaitedJournal->open(&message)) {
        if (m_sJournalWaiting.isEmpty()) {
            m_sJournalWaiting = message + QStringLiteral(" No unit is taken until it opens; Pelorin tries again every "
                                                         "second.");
            m_sJournalWaitingLine = announce(m_sJournalWaiting, true);
        }
        QTimer::singleShot(kJournalRetryMs, this, &TqcUnitIntake::tryJournal);
        return;
    }
    TqcUnitJournal *journal = m_pWaitedJournal;
    m_pWaitedJournal = nullptr;
    TqcUnitJournal::install(journal);
    if (m_journalOpened)
        m_journalOpened();
    journalOpened(message);
    if (!m_sJournalWaiting.isEmpty()) {
        m_sJournalWaiting.clear();
        m_sJournalWaitingLine.clear();
        announce(QStringLiteral("The unit journal %1 is open: Pelorin takes units again.")
                     .arg(QDir::toNativeSeparators(journal->path())),
                 false);
        if (message.isEmpty())
            emit statusDue(serverId());
    }
    if (m_bStarted)
        watchJournal();
    emit journalInstalled();
}

void TqcUnitIntake::journalOpened(const QString &message)
{
    if (!message.isEmpty())
        announce(message, true);
}

QString TqcUnitIntake::blockingText() const
{
    // What keeps the units from being acknowledged stays in view.
    if (!m_sJournalWaitingLine.isEmpty())
        return m_sJournalWaitingLine;
    return m_bJournalFailing ? m_sJournalFailing : QString();
}

void TqcUnitIntake::watchJournal()
{
    TqcUnitWay *way = TqcUnitWay::instance();
    if (!way || m_pWatchedWay == way)
        return;
    m_pWatchedWay = way;
    connect(way, &TqcUnitWay::commitFailed, this, &TqcUnitIntake::journalFailing, Qt::UniqueConnection);
    connect(way, &TqcUnitWay::commitsAgain, this, &TqcUnitIntake::journalWritesAgain, Qt::UniqueConnection);
}

void TqcUnitIntake::journalFailing(const QString &error)
{
    if (m_bJournalFailing)
        return;
    m_bJournalFailing = true;
    const QString path = m_pWatchedWay ? QDir::toNativeSeparators(m_pWatchedWay->journal()->path()) : QString();
    m_sJournalFailing = announce(QStringLiteral("The unit journal %1 cannot be written (%2): units are not "
                                                "acknowledged until it can, the Quarrix Server keeps them meanwhile.")
                                     .arg(path, error),
                                 true);
}

void TqcUnitIntake::journalWritesAgain()
{
    if (!m_bJournalFailing)
        return;
    m_bJournalFailing = false;
    m_sJournalFailing.clear();
    announce(QStringLiteral("The unit journal is written again: the units that waited are acknowledged."), false);
    emit statusDue(serverId());
}

QString TqcUnitIntake::timed(const QString &text)
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + text;
}

QString TqcUnitIntake::announce(const QString &text, bool statusLine)
{
    // The line keeps the time it was said, however long it stays.
    const QString line = statusLine ? timed(text) : QString();
    if (statusLine)
        emit statusChanged(line);
    emit note(text);
    // Where a plant's service manager keeps what the program says, whoever watches the window.
    std::fprintf(stderr, "TormelTPX: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    return line;
}

void TqcUnitIntake::sessionClosed(const QString &sessionName)
{
    // A closed session decides nothing more.
    for (int at = m_lstHandFed.size() - 1; at >= 0; --at) {
        if (m_lstHandFed[at].waiting.remove(sessionName))
            decisionsDone(at);
    }
    TqcUnitWay::sessionClosed(sessionName, QStringLiteral("The session was closed before the unit was printed."));
}

// --- the road of a unit ------------------------------------------------------------------------------------
//
// packet (OnItemPacket*) -> unit record (parsePrintPacket, unitDataFromDatabase) -> takeUnit: unit journal,
// acknowledgement, packet queue, OnDataForDebug (receipt row, log view) -> queue thread -> OnQueuedPacket ->
// OnReceivedDataPacket (every session). Imported units join at the journal and the queue (OnTakeManualUnit).
// Nothing on the way to the acknowledgement waits for the database: a PRMDM packet's look-up of its unit runs on
// a lane of its own and holds back that packet alone, the journal is a local file, and the receipt row goes
// into its outbox for the log writer. The sessions' filters ask the database off the GUI thread too.

TqxAuditData TqcUnitIntake::parsePrintPacket(QByteArray fields, quint32 origin, bool *ok)
{
    CNSVPacket::UnitPacket packet;
    const bool parsed = CNSVPacket::parseUnitPacket(fields, packet);
    if (ok)
        *ok = parsed;
    TqxAuditData unit;
    if (!parsed)
        return unit;
    unit.sTarget = packet.sTarget;
    unit.sServerID = packet.sServerId;
    unit.sHwID = packet.sHwId;
    unit.sUser = packet.sUser;
    unit.sLotNumber.clear();
    unit.nLotID = packet.nLotId;
    unit.nUnitID = packet.nUnitId;
    unit.nAuditNumber = packet.nAuditNumber;
    unit.nOverwrite = packet.nOverwrite;
    unit.nAuditStat = packet.nAuditStatus;
    unit.nAuditType = packet.nAuditType;
    unit.nSource = origin;
    return unit;
}

TqxAuditData TqcUnitIntake::unitDataFromDatabase(const QString &connection, quint32 unitId, const QString &serverId,
                                                 bool *found, bool *unanswered)
{
    TqxAuditData unit;
    if (found)
        *found = false;
    if (unanswered)
        *unanswered = false;
    QSqlQuery query(QSqlDatabase::database(connection));
    const QString statement =
        QStringLiteral("select  if(RAudited = '2001-01-01 00:00:00', User, RUser) as User,  "
                       "if(RAudited = '2001-01-01 00:00:00', 1, 2) as AuditNumber,  HwID,  Lots.LotID, Lots.Number  "
                       "from Units inner join Lots on Units.LotID = Lots.LotID where Units.UnitID = %1 ")
            .arg(unitId);
    if (!query.exec(statement)) {
        if (unanswered)
            *unanswered = TqcLogTable::isPassingFailure(query.lastError(), QSqlDatabase::database(connection, false));
        return unit;
    }
    while (query.next()) {
        unit.sTarget.clear();
        unit.sServerID = serverId;
        unit.sHwID = query.value(QStringLiteral("HwID")).toString();
        unit.sUser = query.value(QStringLiteral("User")).toString();
        unit.sLotNumber = query.value(QStringLiteral("Number")).toString();
        unit.nLotID = query.value(QStringLiteral("LotID")).toUInt();
        unit.nUnitID = unitId;
        unit.nAuditNumber = query.value(QStringLiteral("AuditNumber")).toUInt();
        unit.nOverwrite = 0;
        unit.nAuditStat = 0;
        unit.nAuditType = 0;
        unit.nSource = 0;
        if (found)
            *found = true;
    }
    return unit;
}

void TqcUnitIntake::OnItemPacketPRNCL(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromServicePacket);
}

void TqcUnitIntake::OnItemPacketPRTDX(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromKavrithPacket);
}

void TqcUnitIntake::OnItemPacketPRMDM(QByteArray baData)
{
    CNSVPacket::MdmPacket packet;
    if (!CNSVPacket::parseMdmPacket(baData, packet))
        return;
    if (!m_pGlobal || packet.sServerId != m_pGlobal->serverAccept().serverId() || packet.nFlag == 0)
        return;
    // The server gives a packet again while it waits for its acknowledgement: one look-up answers them all.
    const QPair<QString, quint32> key(packet.sServerId, packet.nUnitId);
    if (m_lookingUp.contains(key))
        return;
    m_lookingUp.insert(key);
    // Its unit is in the database alone: looked up off the GUI thread, and acknowledged when the database
    // answers (when it does not, the look-up waits for it), while the packets after it go on.
    const QString serverId = packet.sServerId;
    const quint32 unitId = packet.nUnitId;
    lookups()->post(this, [this, key, serverId, unitId](const QString &connection) -> TqcDatabaseLane::Answer {
        bool found = false;
        bool unanswered = false;
        TqxAuditData unit = unitDataFromDatabase(connection, unitId, serverId, &found, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, key, unit, found, serverId, unitId]() mutable {
            m_lookingUp.remove(key);
            if (!found) {
                // A unit the database does not know: acknowledged as the server named it, and printed nowhere
                // (an empty record would be unit 0 of every "All" session).
                unit.sServerID = serverId;
                unit.nUnitID = unitId;
                takeUnit(unit, false);
                return;
            }
            takeUnit(unit);
        });
    });
}

TqcDatabaseLane *TqcUnitIntake::lookups()
{
    if (!m_pLookups)
        m_pLookups = std::make_unique<TqcDatabaseLane>(QStringLiteral("lookups"), connectionName());
    return m_pLookups.get();
}

void TqcUnitIntake::databaseOpened()
{
    if (m_pLookups)
        m_pLookups->retryNow();
}

void TqcUnitIntake::linkChanged()
{
    ++m_nLink;
}

void TqcUnitIntake::takeUnitPacket(const QByteArray &baData, quint32 origin)
{
    if (baData.isEmpty())
        return;
    bool ok = false;
    const TqxAuditData unit = parsePrintPacket(baData, origin, &ok);
    // A packet cut short is no unit: it is neither acknowledged as unit 0 nor printed.
    if (!ok)
        return;
    takeUnit(unit);
}

void TqcUnitIntake::takeUnit(const TqxAuditData &unit, bool queue)
{
    // An ending program takes no unit: unacknowledged, the server still has it to give.
    if (m_bIntakeEnded)
        return;
    Taking taking;
    taking.unit = unit;
    taking.acknowledge = true;
    taking.logReceipt = TqcLogTable::receiptLoggingOn();
    taking.link = m_nLink;
    // Pelorin's to deliver from the acknowledgement on: written down before it, with its receipt row.
    const TqcLogTable::Row receipt = TqcLogTable::receiptRow(unit);
    const TqcLogTable::Row *withUnit = taking.logReceipt ? &receipt : nullptr;
    take(std::move(taking), queue && !unit.isTestUnit(), withUnit);
}

void TqcUnitIntake::take(Taking taking, bool record, const TqcLogTable::Row *receipt)
{
    TqcUnitWay *way = TqcUnitWay::instance();
    const QString key = record && way ? TqcUnitJournal::unitKey(taking.unit) : QString();
    const auto waiting = key.isEmpty() ? m_waitingKeys.constEnd() : m_waitingKeys.constFind(key);
    if (waiting != m_waitingKeys.constEnd()) {
        // Announced again while it waits for the journal: the one written answers for both, on the link of now.
        for (Taking &earlier : m_taking) {
            if (earlier.ticket == waiting.value())
                earlier.link = taking.link;
        }
        record = false;
    } else if (!key.isEmpty() && m_bJournalFailing && m_waitingKeys.size() >= kMostWaitingWhileFailing) {
        // Not taken: unacknowledged, the server keeps it until the journal writes again.
        return;
    }
    taking.queue = record;
    taking.ready = !record || !way;
    taking.ticket = ++m_nLastTicket;
    const quint64 ticket = taking.ticket;
    const TqxAuditData unit = taking.unit;
    m_taking.push_back(std::move(taking));
    if (!m_taking.back().ready) {
        m_waitingKeys.insert(key, ticket);
        way->record(unit, openSessions(), receipt, this,
                    [this, ticket, key](TqcUnitJournal::RecordResult result, bool receiptQueued) {
                        m_waitingKeys.remove(key);
                        recorded(ticket, result, receiptQueued);
                    });
    }
    releaseTaken();
}

void TqcUnitIntake::recorded(quint64 ticket, TqcUnitJournal::RecordResult result, bool receiptQueued)
{
    // The way answers in the order it was asked, and only once the unit is on the disk.
    const auto it = std::find_if(m_taking.begin(), m_taking.end(),
                                 [ticket](const Taking &taking) { return taking.ticket == ticket; });
    if (it == m_taking.end())
        return;
    it->ready = true;
    it->receiptQueued = receiptQueued;
    // Announced again while its print is still in the journal: it is not queued twice.
    if (result != TqcUnitJournal::Recorded)
        it->queue = false;
    releaseTaken();
}

void TqcUnitIntake::releaseTaken()
{
    // In the order the units came: the acknowledgements of a burst follow its commit in order.
    while (!m_taking.empty() && m_taking.front().ready) {
        const Taking taking = std::move(m_taking.front());
        m_taking.pop_front();
        const TqxAuditData &unit = taking.unit;
        // A unit of a link that has gone is the server's to announce again: its acknowledgement would go to another.
        if (taking.acknowledge && m_pClient && taking.link == m_nLink)
            m_pClient->sendAcknowledge(unit.sTarget, unit.nUnitID);
        if (taking.queue && !m_bIntakeEnded)
            m_packetQueue.enqueue(unit);
        if (!taking.acknowledge)
            continue;
        // Every announcement has its row, also one that was not recorded (a duplicate, a test unit).
        if (taking.logReceipt && !taking.receiptQueued)
            TqcLogTable(connectionName()).writeReceiptRow(unit);
        emit OnDataForDebug(unit);
    }
}

QList<TqxSessionConf> TqcUnitIntake::openSessions() const
{
    QList<TqxSessionConf> sessions;
    const QList<TqcSession *> open = m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>();
    for (const TqcSession *session : open)
        sessions << session->sessionConf();
    return sessions;
}

void TqcUnitIntake::OnQueuedPacket(TqxAuditData pData)
{
    // While the program ends no unit starts a print (the journal keeps it for the next start).
    if (m_bIntakeEnded)
        return;
    if (m_bHolding) {
        m_lstHeld << pData;
        return;
    }
    if (pData.nSource == TqxAuditData::FromManualFile)
        awaitDecisions(pData);
    emit OnReceivedDataPacket(pData);
}

void TqcUnitIntake::handOnHeld()
{
    m_bHolding = false;
    const QList<TqxAuditData> held = m_lstHeld;
    m_lstHeld.clear();
    for (const TqxAuditData &unit : held)
        OnQueuedPacket(unit);
}

// --- units from the units file -----------------------------------------------------------------------------
//
// The server's units have their receipt in the log table; a unit fed by hand that every session turns down (or
// that names a unit the database does not hold, which the sessions' filters turn down) would leave no trace: the
// operator is told.

void TqcUnitIntake::OnAddUnits(QList<TqxAuditData> lstUnits)
{
    m_lstManualUnits.append(lstUnits);
    if (m_lstManualUnits.isEmpty() || m_pManualTimer)
        return;
    m_pManualTimer = new QTimer(this);
    connect(m_pManualTimer, &QTimer::timeout, this, &TqcUnitIntake::OnTakeManualUnit);
    m_pManualTimer->start(m_nManualUnitMs);
}

void TqcUnitIntake::OnTakeManualUnit()
{
    if (m_lstManualUnits.isEmpty() || m_pWaitedJournal)
        return;
    // Neither acknowledged nor logged as received; queued in turn with the units of the link.
    Taking taking;
    taking.unit = m_lstManualUnits.takeFirst();
    take(std::move(taking), true, nullptr);
    if (m_lstManualUnits.isEmpty() && m_pManualTimer) {
        m_pManualTimer->stop();
        m_pManualTimer->deleteLater();
        m_pManualTimer = nullptr;
    }
}

void TqcUnitIntake::awaitDecisions(const TqxAuditData &unit)
{
    HandFed handFed{unit, {}, false};
    const QList<TqcSession *> open = m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>();
    for (const TqcSession *session : open)
        handFed.waiting.insert(session->sessionConf().sName);
    if (handFed.waiting.isEmpty()) {
        reportUntaken(unit, false);
        return;
    }
    m_lstHandFed << handFed;
}

void TqcUnitIntake::OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken)
{
    // Units are printed again: what was said of one that was not gives way.
    if (bTaken && !m_sUntakenNote.isEmpty()) {
        m_sUntakenNote.clear();
        emit statusDue(serverId());
    }
    const QString key = TqcUnitJournal::unitKey(pData);
    for (int at = 0; at < m_lstHandFed.size(); ++at) {
        HandFed &handFed = m_lstHandFed[at];
        // The oldest of that unit that waits for this session (a file may name a unit twice).
        if (!handFed.waiting.contains(sSessionName) || TqcUnitJournal::unitKey(handFed.unit) != key)
            continue;
        handFed.waiting.remove(sSessionName);
        handFed.taken = handFed.taken || bTaken;
        decisionsDone(at);
        return;
    }
}

void TqcUnitIntake::decisionsDone(int at)
{
    if (!m_lstHandFed.at(at).waiting.isEmpty())
        return;
    const HandFed handFed = m_lstHandFed.takeAt(at);
    if (!handFed.taken)
        reportUntaken(handFed.unit, true);
}

void TqcUnitIntake::reportUntaken(const TqxAuditData &unit, bool sessionsOpen)
{
    // Whether the database holds the unit says why; asked off the GUI thread.
    lookups()->post(this, [this, unit, sessionsOpen](const QString &connection) -> TqcDatabaseLane::Answer {
        bool found = false;
        bool unanswered = false;
        unitDataFromDatabase(connection, unit.nUnitID, QString(), &found, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, unit, sessionsOpen, found] {
            QString why = QStringLiteral("the filters of every open session turn it down");
            if (!sessionsOpen)
                why = QStringLiteral("no session is open");
            else if (!found)
                why = QStringLiteral("the database holds no unit %1").arg(unit.nUnitID);
            const QString text =
                QStringLiteral("Unit %1 from the units file (user %2, lot id %3, audit %4) was printed by no "
                               "session: %5.")
                    .arg(unit.nUnitID)
                    .arg(unit.sUser)
                    .arg(unit.nLotID)
                    .arg(unit.nAuditNumber)
                    .arg(why);
            m_sUntakenNote = timed(text);
            emit statusNote(text);
            emit statusDue(serverId());
            emit note(text);
            // One box at a time: what comes while it is open follows in the next one.
            m_lstUntold << text;
            if (m_bTelling)
                return;
            m_bTelling = true;
            while (!m_lstUntold.isEmpty()) {
                const QStringList texts = m_lstUntold;
                m_lstUntold.clear();
                TqcOperator::tellOrWarn(m_pOperator, TqcOperator::Information, kSessionBoxTitle,
                                        texts.join(QLatin1Char('\n')));
            }
            m_bTelling = false;
        });
    });
}
