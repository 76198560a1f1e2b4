#include "agent/core/tqcunitrouter.h"

#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclocaladdress.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitresumer.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"
#include "shell/tqxsettingskeys.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

namespace {

const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
const QString kSessionBoxTitle = QStringLiteral("Pelorin");
constexpr uint kCountdownSeconds = 15;
constexpr int kConnectDelayMs = 300;
constexpr int kUpdateCheckDelayMs = 3000;
// Notes of the journal kept for a log view opened later.
constexpr int kKeptNotes = 20;
// Units that wait for a journal that cannot be written: beyond them the server keeps what it announces.
constexpr int kMostWaitingWhileFailing = 1000;
constexpr int kJournalRetryMs = 1000;

} // namespace

TqcUnitRouter::TqcUnitRouter(TqcGlobal *global, TqcSessionHost *sessions, bool restoreWithoutAsking,
                             QObject *parent)
    : QObject(parent), m_pGlobal(global), m_pSessions(sessions), m_bRestoreWithoutAsking(restoreWithoutAsking)
{
    createServiceClient();
}

TqcUnitRouter::~TqcUnitRouter()
{
    shutDown();
    m_lstManualUnits.clear();
    // The packet queue (a member) stops and joins its thread last.
}

void TqcUnitRouter::setOperator(std::unique_ptr<TqcOperator> op)
{
    m_pOperator = std::move(op);
}

void TqcUnitRouter::tell(TqcOperator::Severity severity, const QString &title, const QString &text)
{
    if (m_pOperator)
        m_pOperator->tell(severity, title, text);
    else
        qWarning("%s", qPrintable(text));
}

CNSVClient *TqcUnitRouter::serviceClient() const
{
    return m_pClient;
}

QString TqcUnitRouter::connectionName() const
{
    return m_pGlobal ? m_pGlobal->database().connectionName() : QStringLiteral("TPX");
}

#ifdef PELORIN_TEST_SEAMS
void TqcUnitRouter::setTickIntervals(int reconnectTickMs, int manualUnitMs)
{
    m_nReconnectTickMs = reconnectTickMs;
    m_nManualUnitMs = manualUnitMs;
}
#endif

// --- start and end -----------------------------------------------------------------------------------------

bool TqcUnitRouter::connectDatabase(bool silent)
{
    const QString address = TqcSettings::databaseAddressSetting();
    if (address.isEmpty() || !m_pGlobal)
        return false;
    QString error;
    if (m_pGlobal->database().openDatabase(address, TqcSettings::databasePortSetting(), error)) {
        emit databaseOpened();
        return true;
    }
    if (!silent)
        tell(TqcOperator::Critical, kBoxTitle, error);
    return false;
}

void TqcUnitRouter::prepareDatabase()
{
    if (!m_pGlobal)
        return;
    bool doubleAuditing = false;
    {
        QSqlQuery query(QSqlDatabase::database(connectionName()));
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Clients_Params WHERE Name = 'DoubleAuditing' "))) {
            while (query.next())
                doubleAuditing = query.value(0).toInt() == 1;
        }
    }
    m_pGlobal->setDoubleAuditing(doubleAuditing);
    TqcLogTable(connectionName()).ensureLogTable();
}

void TqcUnitRouter::start()
{
    connect(&m_packetQueue, &TqxPacketQueue::OnQueuedPacket, this, &TqcUnitRouter::OnQueuedPacket,
            Qt::QueuedConnection);
    m_packetQueue.start(QThread::LowestPriority);
    // The database is back: the units whose filters wait for it go on at once.
    connect(this, &TqcUnitRouter::databaseOpened, TqcDatabaseLane::filters(), &TqcDatabaseLane::retryNow);
    QTimer::singleShot(kConnectDelayMs, this, &TqcUnitRouter::OnConnectClient);
    m_bStarted = true;
    noteJournalUnits();
    // After OnServiceConnected, which was connected first; the resume after the restore.
    if (m_pClient) {
        connect(m_pClient, &CNSVClient::OnConns, this, &TqcUnitRouter::OnRestoreSessions);
        connect(m_pClient, &CNSVClient::OnConns, this, &TqcUnitRouter::resumeFromJournal);
    }
}

void TqcUnitRouter::noteJournalUnits()
{
    // What the journal held at the start is printed before any new unit; new ones wait meanwhile.
    if (TqcUnitJournal *journal = TqcUnitJournal::instance()) {
        const QList<TqcUnitJournal::Unit> held = journal->pendingUnits();
        m_bResumeDue = !held.isEmpty();
        m_nResumeLastEntry = held.isEmpty() ? -1 : held.last().entry;
    }
    watchJournal();
}

void TqcUnitRouter::openJournal(TqcUnitJournal *journal, const std::function<void()> &opened)
{
    m_pWaitedJournal = journal;
    m_journalOpened = opened;
    tryJournal();
}

void TqcUnitRouter::tryJournal()
{
    if (!m_pWaitedJournal)
        return;
    QString message;
    if (!m_pWaitedJournal->open(&message)) {
        if (m_sJournalWaiting.isEmpty()) {
            m_sJournalWaiting = message + QStringLiteral(" No unit is taken until it opens; Pelorin tries again every "
                                                         "second.");
            emit statusChanged(m_sJournalWaiting);
            addNote(m_sJournalWaiting);
            sayOnStandardError(m_sJournalWaiting);
        }
        QTimer::singleShot(kJournalRetryMs, this, &TqcUnitRouter::tryJournal);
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
        const QString text = QStringLiteral("The unit journal %1 is open: Pelorin takes units again.")
                                 .arg(QDir::toNativeSeparators(journal->path()));
        addNote(text);
        sayOnStandardError(text);
        if (message.isEmpty())
            setStatusText(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
    }
    if (m_bStarted)
        noteJournalUnits();
    if (m_bConnectDue) {
        m_bConnectDue = false;
        OnConnectClient();
    }
}

void TqcUnitRouter::endIntake()
{
    m_bIntakeEnded = true;
    if (m_pManualTimer) {
        m_pManualTimer->stop();
        m_pManualTimer->deleteLater();
        m_pManualTimer = nullptr;
    }
}

void TqcUnitRouter::shutDown()
{
    m_packetQueue.exit(0);
    // A look-up still waiting for the database leaves its packet unacknowledged: the server gives it again.
    m_pLookups.reset();
    destroyClient();
    // The probes read nothing of this object, but they report back to it.
    for (QThread **probe : {&m_pProbeThread, &m_pDatabaseProbe}) {
        if (*probe) {
            (*probe)->wait();
            delete *probe;
            *probe = nullptr;
        }
    }
}

// --- the service link --------------------------------------------------------------------------------------

void TqcUnitRouter::createServiceClient()
{
    if (!m_pGlobal)
        return;
    m_pClient = new CNSVClient(CNSVPacket::kPrintAgentType, m_pGlobal->secrets(), this);
    // The Quarrix server's port; another one serves a test or demo server beside a plant's.
    bool portOk = false;
    const uint port =
        TqcSettings::settingsValue(TqxSettingsKeys::ServicePort, CNSVClient::kDefaultPort).toUInt(&portOk);
    m_pClient->setPort(portOk && port > 0 && port <= 65535 ? quint16(port) : CNSVClient::kDefaultPort);
    connect(m_pClient, &CNSVClient::OnError, this, &TqcUnitRouter::OnServiceError);
    connect(m_pClient, &CNSVClient::OnConns, this, &TqcUnitRouter::OnServiceConnected);
    connect(m_pClient, &CNSVClient::OnPacketPRNCL, this, &TqcUnitRouter::OnItemPacketPRNCL);
    connect(m_pClient, &CNSVClient::OnPacketPRTDX, this, &TqcUnitRouter::OnItemPacketPRTDX);
    connect(m_pClient, &CNSVClient::OnPacketPRMDM, this, &TqcUnitRouter::OnItemPacketPRMDM);
}

void TqcUnitRouter::destroyClient()
{
    if (!m_pClient)
        return;
    m_pClient->disconnect(this);
    m_pClient->disconnectFromServer();
    m_pClient->deleteLater();
    m_pClient = nullptr;
}

QString TqcUnitRouter::timeStamp() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

bool TqcUnitRouter::channelKeysAvailable()
{
    if (!m_pGlobal)
        return false;
    QStringList reasons;
    for (const QString &key : {TqcCredentialStore::channelSendKey(), TqcCredentialStore::channelReceiveKey()}) {
        if (m_pGlobal->secrets().hasSecret(key))
            continue;
        // Every reason names its secret (a store out of reach does not say which one was asked for).
        const QString error = m_pGlobal->secrets().secretError(key);
        const QString quoted = QLatin1Char('"') + key + QLatin1Char('"');
        reasons << (error.contains(quoted) ? error : QStringLiteral("%1: %2").arg(quoted, error));
    }
    if (reasons.isEmpty()) {
        m_sLinkBlocked.clear();
        return true;
    }
    // Without its keys the link would connect and then neither understand nor be understood.
    const QString head = QStringLiteral("The link to the Quarrix Server cannot start: its keys are not available.");
    m_sLinkBlocked = head + QLatin1Char(' ') + reasons.join(QLatin1String("; "));
    emit statusChanged(m_sLinkBlocked);
    emit operatorNote(m_sLinkBlocked);
    if (!m_bKeysReported) {
        m_bKeysReported = true;
        tell(TqcOperator::Critical, kBoxTitle, head + QLatin1Char('\n') + reasons.join(QLatin1Char('\n')));
    }
    return false;
}

void TqcUnitRouter::OnConnectClient()
{
    // No unit can be acknowledged before the journal holds it: the link waits for the journal.
    if (m_pWaitedJournal) {
        m_bConnectDue = true;
        return;
    }
    if (!m_pClient || !m_pGlobal || !channelKeysAvailable())
        return;
    ++m_nLink;
    m_pClient->connectToServer(m_pGlobal->database().dbHost(), QString(), timeStamp());
}

void TqcUnitRouter::OnServiceConnected(uint nType, uint nCount, QString sServerID)
{
    Q_UNUSED(nCount);
    if (nType != 1 || !m_pClient || !m_pGlobal)
        return;
    m_pGlobal->serverAccept().setServerId(m_pClient->serverId());
    m_pGlobal->serverAccept().setServiceText(m_pClient->serviceText());
    m_pGlobal->serverAccept().setRecordKey(m_pClient->recordKey());
    m_pGlobal->serverAccept().setServiceBlob(m_pClient->serviceBlob());
    m_pGlobal->serverAccept().setMinVersion(int(m_pClient->minVersion()));
    setStatusText(sServerID);
    startAddressProbe();
}

void TqcUnitRouter::startAddressProbe()
{
    // One at a time: a probe under way answers for the acceptance that comes while it runs.
    if (m_pProbeThread || !m_pGlobal)
        return;
    const QStringList servers = m_pGlobal->localAddress().probeServers();
    const quint16 port = m_pGlobal->localAddress().probePort();
    // Up to 3 s per name server: off the GUI thread, so the window and the link go on meanwhile. shutDown()
    // waits for it, so this object is there to hear the answer.
    m_pProbeThread = QThread::create([this, servers, port] {
        const QString found = TqcLocalAddress::probeOutgoingAddress(servers, port);
        QMetaObject::invokeMethod(this, [this, found] { addressProbed(found); }, Qt::QueuedConnection);
    });
    m_pProbeThread->start();
}

void TqcUnitRouter::addressProbed(const QString &found)
{
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
    if (found.isEmpty() || !m_pGlobal)
        return;
    m_pGlobal->localAddress().applyInterfaceLookup(found, TqcNetInterface::systemInterfaces());
    QTimer::singleShot(kUpdateCheckDelayMs, this, &TqcUnitRouter::updateCheckDue);
}

void TqcUnitRouter::setStatusText(const QString &serverId)
{
    // What keeps the units from being acknowledged stays in view.
    if (!m_sJournalWaiting.isEmpty())
        emit statusChanged(m_sJournalWaiting);
    else if (m_bJournalFailing)
        emit statusChanged(m_sJournalFailing);
    else if (m_bReconnecting || m_nCountdown > 0)
        emit statusChanged(
            QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds").arg(m_nCountdown));
    else
        emit statusChanged(QStringLiteral("SERVER ID: %1").arg(serverId));
}

void TqcUnitRouter::startReconnectTimer()
{
    m_pRcnTimer = new QTimer(this);
    connect(m_pRcnTimer, &QTimer::timeout, this, &TqcUnitRouter::OnRcnTimeout);
    m_nCountdown = kCountdownSeconds;
    m_pRcnTimer->start(m_nReconnectTickMs);
}

void TqcUnitRouter::OnServiceError(int nType)
{
    Q_UNUSED(nType);
    if (!m_bReconnecting) {
        m_bReconnecting = true;
        if (!m_pRcnTimer)
            startReconnectTimer();
    }
    setStatusText(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
}

void TqcUnitRouter::OnRcnTimeout()
{
    if (m_nCountdown > 0)
        --m_nCountdown;
    if (m_nCountdown != 0) {
        setStatusText(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
        return;
    }
    if (m_pRcnTimer) {
        m_pRcnTimer->stop();
        m_pRcnTimer->deleteLater();
        m_pRcnTimer = nullptr;
    }
    m_bReconnecting = false;
    // The units the link brings go into the journal and are acknowledged without the database: the link does not
    // wait for it. Opened again meanwhile, quietly, where a server that does not answer holds no one.
    if (!QSqlDatabase::contains(connectionName()) && !connectDatabase(true)) {
        startReconnectTimer();
        return;
    }
    if (m_pClient && m_pGlobal) {
        ++m_nLink;
        m_pClient->connectToServer(m_pGlobal->database().dbHost(), QString(), timeStamp());
    }
    reopenDatabase();
}

void TqcUnitRouter::reopenDatabase()
{
    if (m_pDatabaseProbe)
        return;
    // A copy of the agent's connection tells off the GUI thread whether the server answers; only then is the
    // agent's own opened again, at once.
    const QString source = connectionName();
    m_pDatabaseProbe = QThread::create([this, source] {
        const QString name = QStringLiteral("pelorin-database-probe");
        const bool answers = TqcDatabaseConnections::openClone(source, name, TqcDatabaseConnections::kLane);
        TqcDatabaseConnections::closeCopy(name);
        QMetaObject::invokeMethod(this, [this, answers] { databaseProbed(answers); }, Qt::QueuedConnection);
    });
    m_pDatabaseProbe->start();
}

void TqcUnitRouter::databaseProbed(bool answers)
{
    if (m_pDatabaseProbe) {
        m_pDatabaseProbe->wait();
        delete m_pDatabaseProbe;
        m_pDatabaseProbe = nullptr;
    }
    if (answers)
        connectDatabase(true);
}

// --- the road of a unit ------------------------------------------------------------------------------------
//
// packet (OnItemPacket*) -> unit record (parsePrintPacket, unitDataFromDatabase) -> takeUnit: unit journal,
// acknowledgement, packet queue, OnDataForDebug (receipt row, log view) -> queue thread -> OnQueuedPacket ->
// OnReceivedDataPacket (every session). Imported units join at the journal and the queue (OnTakeManualUnit).
// Nothing on the way to the acknowledgement waits for the database: a PRMDM packet's look-up of its unit runs on
// a lane of its own and holds back that packet alone, the journal is a local file, and the receipt row goes
// into its outbox for the log writer. The sessions' filters ask the database off the GUI thread too.

TqxAuditData TqcUnitRouter::parsePrintPacket(QByteArray fields, quint32 origin, bool *ok)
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

TqxAuditData TqcUnitRouter::unitDataFromDatabase(quint32 unitId, const QString &serverId, bool *found) const
{
    return unitDataFromDatabase(connectionName(), unitId, serverId, found);
}

TqxAuditData TqcUnitRouter::unitDataFromDatabase(const QString &connection, quint32 unitId, const QString &serverId,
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

void TqcUnitRouter::OnItemPacketPRNCL(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromServicePacket);
}

void TqcUnitRouter::OnItemPacketPRTDX(QByteArray baData)
{
    takeUnitPacket(baData, TqxAuditData::FromKavrithPacket);
}

void TqcUnitRouter::OnItemPacketPRMDM(QByteArray baData)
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

TqcDatabaseLane *TqcUnitRouter::lookups()
{
    if (!m_pLookups) {
        m_pLookups = std::make_unique<TqcDatabaseLane>(QStringLiteral("lookups"), connectionName());
        connect(this, &TqcUnitRouter::databaseOpened, m_pLookups.get(), &TqcDatabaseLane::retryNow);
    }
    return m_pLookups.get();
}

void TqcUnitRouter::takeUnitPacket(const QByteArray &baData, quint32 origin)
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

void TqcUnitRouter::takeUnit(const TqxAuditData &unit, bool queue)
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

void TqcUnitRouter::take(Taking taking, bool record, const TqcLogTable::Row *receipt)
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

void TqcUnitRouter::recorded(quint64 ticket, TqcUnitJournal::RecordResult result, bool receiptQueued)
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

void TqcUnitRouter::watchJournal()
{
    TqcUnitWay *way = TqcUnitWay::instance();
    if (!way || m_pWatchedWay == way)
        return;
    m_pWatchedWay = way;
    connect(way, &TqcUnitWay::commitFailed, this, &TqcUnitRouter::journalFailing, Qt::UniqueConnection);
    connect(way, &TqcUnitWay::commitsAgain, this, &TqcUnitRouter::journalWritesAgain, Qt::UniqueConnection);
}

void TqcUnitRouter::journalFailing(const QString &error)
{
    if (m_bJournalFailing)
        return;
    m_bJournalFailing = true;
    const QString path = m_pWatchedWay ? QDir::toNativeSeparators(m_pWatchedWay->journal()->path()) : QString();
    m_sJournalFailing = QStringLiteral("The unit journal %1 cannot be written (%2): units are not acknowledged until "
                                       "it can, the Quarrix Server keeps them meanwhile.")
                            .arg(path, error);
    emit statusChanged(m_sJournalFailing);
    addNote(m_sJournalFailing);
    sayOnStandardError(m_sJournalFailing);
}

void TqcUnitRouter::journalWritesAgain()
{
    if (!m_bJournalFailing)
        return;
    m_bJournalFailing = false;
    m_sJournalFailing.clear();
    const QString text = QStringLiteral("The unit journal is written again: the units that waited are acknowledged.");
    addNote(text);
    sayOnStandardError(text);
    setStatusText(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
}

void TqcUnitRouter::sayOnStandardError(const QString &text) const
{
    // Where a plant's service manager keeps what the program says, whoever watches the window.
    std::fprintf(stderr, "TormelTPX: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TqcUnitRouter::releaseTaken()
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

QList<TqxSessionConf> TqcUnitRouter::openSessions() const
{
    QList<TqxSessionConf> sessions;
    const QList<TqcSession *> open = m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>();
    for (const TqcSession *session : open)
        sessions << session->sessionConf();
    return sessions;
}

void TqcUnitRouter::addNote(const QString &text)
{
    m_lstNotes << text;
    while (m_lstNotes.size() > kKeptNotes)
        m_lstNotes.removeFirst();
    emit operatorNote(text);
}

QStringList TqcUnitRouter::standingNotes() const
{
    QStringList notes;
    if (!m_sLinkBlocked.isEmpty())
        notes << m_sLinkBlocked;
    if (!m_sJournalWaiting.isEmpty())
        notes << m_sJournalWaiting;
    return notes + m_lstNotes;
}

void TqcUnitRouter::journalOpened(const QString &message)
{
    if (message.isEmpty())
        return;
    emit statusChanged(message);
    addNote(message);
    sayOnStandardError(message);
}

void TqcUnitRouter::sessionClosed(const QString &sessionName)
{
    // A closed session decides nothing more.
    for (int at = m_lstHandFed.size() - 1; at >= 0; --at) {
        if (m_lstHandFed[at].waiting.remove(sessionName))
            decisionsDone(at);
    }
    TqcUnitWay::sessionClosed(sessionName, QStringLiteral("The session was closed before the unit was printed."));
}

void TqcUnitRouter::resumeFromJournal(uint nType)
{
    // A print needs the server id and the record key of an accept answer; the restored sessions come first.
    if (nType != 1 || !m_bResumeDue || m_bRestoring || m_bIntakeEnded)
        return;
    m_bResumeDue = false;
    TqcUnitJournal *journal = TqcUnitJournal::instance();
    if (journal && !m_pResumer) {
        m_pResumer = new TqcUnitResumer(connectionName(), this);
        connect(m_pResumer, &TqcUnitResumer::note, this, &TqcUnitRouter::addNote);
        connect(TqcPrintJobs::instance(), &TqcPrintJobs::printFinished, this, &TqcUnitRouter::resumedPrintEnded);
        const int units = m_pResumer->resume(
            journal, m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>(), m_nResumeLastEntry);
        if (units > 0) {
            const QString text = QStringLiteral("Resuming %1 unit(s) from the journal").arg(units);
            m_bResumeShown = true;
            emit statusChanged(text);
            addNote(text);
        }
    }
    // The resumed units' filters answer in order on their lane: the units held meanwhile follow them there.
    m_bReleasingHeld = true;
    TqcDatabaseLane::filters()->post(this, [this](const QString &) -> TqcDatabaseLane::Answer {
        return std::function<void()>([this] {
            m_bReleasingHeld = false;
            const QList<TqxAuditData> held = m_lstHeld;
            m_lstHeld.clear();
            for (const TqxAuditData &unit : held)
                OnQueuedPacket(unit);
            // The resumed prints have started by now (or ended before they could).
            resumedPrintEnded();
        });
    });
}

void TqcUnitRouter::resumedPrintEnded()
{
    // Its report is under way: the request no longer counts.
    if (!m_bResumeShown || TqcPrintJobs::instance()->resumedLeft() > 0)
        return;
    m_bResumeShown = false;
    setStatusText(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
}

void TqcUnitRouter::OnQueuedPacket(TqxAuditData pData)
{
    // While the program ends no unit starts a print (the journal keeps it for the next start).
    if (m_bIntakeEnded)
        return;
    if (m_bResumeDue || m_bReleasingHeld) {
        m_lstHeld << pData;
        return;
    }
    if (pData.nSource == TqxAuditData::FromManualFile)
        awaitDecisions(pData);
    emit OnReceivedDataPacket(pData);
}

// --- units from the units file that no session takes --------------------------------------------------------
//
// The server's units have their receipt in the log table; a unit fed by hand that every session turns down (or
// that names a unit the database does not hold, which the sessions' filters turn down) would leave no trace: the
// operator is told.

void TqcUnitRouter::awaitDecisions(const TqxAuditData &unit)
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

void TqcUnitRouter::OnSessionDecided(QString sSessionName, TqxAuditData pData, bool bTaken)
{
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

void TqcUnitRouter::decisionsDone(int at)
{
    if (!m_lstHandFed.at(at).waiting.isEmpty())
        return;
    const HandFed handFed = m_lstHandFed.takeAt(at);
    if (!handFed.taken)
        reportUntaken(handFed.unit, true);
}

void TqcUnitRouter::reportUntaken(const TqxAuditData &unit, bool sessionsOpen)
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
            emit statusNote(text);
            addNote(text);
            // One box at a time: what comes while it is open follows in the next one.
            m_lstUntold << text;
            if (m_bTelling)
                return;
            m_bTelling = true;
            while (!m_lstUntold.isEmpty()) {
                const QStringList texts = m_lstUntold;
                m_lstUntold.clear();
                tell(TqcOperator::Information, kSessionBoxTitle, texts.join(QLatin1Char('\n')));
            }
            m_bTelling = false;
        });
    });
}

void TqcUnitRouter::OnAddUnits(QList<TqxAuditData> lstUnits)
{
    m_lstManualUnits.append(lstUnits);
    if (m_lstManualUnits.isEmpty() || m_pManualTimer)
        return;
    m_pManualTimer = new QTimer(this);
    connect(m_pManualTimer, &QTimer::timeout, this, &TqcUnitRouter::OnTakeManualUnit);
    m_pManualTimer->start(m_nManualUnitMs);
}

void TqcUnitRouter::OnTakeManualUnit()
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

// --- the saved sessions ------------------------------------------------------------------------------------

void TqcUnitRouter::saveSessions(const QList<TqxSessionConf> &sessions)
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    TqxSessionStore::save(settings, sessions);
    // The store says after its sync whether the sessions reached the disk.
    if (settings.status() != QSettings::NoError) {
        tell(TqcOperator::Critical, kSessionBoxTitle,
             QStringLiteral("The sessions could not be saved: the settings file %1 cannot be written.")
                 .arg(QDir::toNativeSeparators(settings.fileName())));
        return;
    }
    tell(TqcOperator::Information, kSessionBoxTitle, QStringLiteral("Sessions saved successfully"));
}

void TqcUnitRouter::OnRestoreSessions()
{
    // The question's own event loop may see a second accept answer (a reconnection): one restore at a time.
    if (m_bRestoredOnce || m_bRestoring)
        return;
    m_bRestoring = true;
    bool complete = true;
    if (TqxSessionStore::hasSaved()) {
        bool restore = m_bRestoreWithoutAsking;
        if (!restore && m_pOperator)
            restore = m_pOperator->ask(kSessionBoxTitle,
                                       QStringLiteral("There are saved sessions. Do you want to restore them?"));
        if (restore)
            complete = restoreSaved();
    }
    m_bRestoring = false;
    // The names ran out: the next accept answer offers the restore again.
    m_bRestoredOnce = complete;
}

bool TqcUnitRouter::restoreSaved()
{
    const QList<TqxSessionConf> saved = TqxSessionStore::load();
    // An earlier offer whose names ran out brought back the first ones (the list's order is fixed): they are
    // open already.
    for (int i = m_nRestoredSaved; i < saved.size(); ++i) {
        TqxSessionConf conf = saved.at(i);
        conf.sName = m_pSessions ? m_pSessions->newSessionName() : QString();
        // No free name: the rest is not restored now.
        if (conf.sName.isEmpty())
            return false;
        if (conf.sUser.trimmed().isEmpty())
            conf.sUser = QStringLiteral("All");
        ++m_nRestoredSaved;
        // Open at once, so that the units the server announces from now on are recorded for it; its definition
        // comes from the database off the GUI thread, on the filters' lane, before any of its units is decided
        // there.
        emit OnCreateNewSession(conf);
        loadFormatOf(conf.sName, conf.sLayout);
    }
    return true;
}

void TqcUnitRouter::loadFormatOf(const QString &sessionName, const QString &layout)
{
    TqcDatabaseLane::filters()->post(this, [this, sessionName, layout](const QString &connection) -> TqcDatabaseLane::Answer {
        QString reportDef;
        int transformId = 0;
        bool unanswered = false;
        TqcReportFormats::loadByName(layout, reportDef, transformId, connection, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, sessionName, reportDef, transformId] {
            const QList<TqcSession *> open = m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>();
            for (TqcSession *session : open) {
                if (session->sessionConf().sName == sessionName)
                    session->takeFormat(reportDef, transformId);
            }
        });
    });
}
