#include "agent/core/tqcservicelink.h"

#include "agent/core/tqcagentconnection.h"
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclocaladdress.h"
#include "agent/core/tqcoperator.h"
#include "agent/core/tqcsettings.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"
#include "shell/tqxsettingskeys.h"

#include <QDateTime>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

namespace {

const QString kBoxTitle = QStringLiteral("Tormel Quarrix");
constexpr uint kCountdownSeconds = 15;
constexpr int kUpdateCheckDelayMs = 3000;

} // namespace

TqcServiceLink::TqcServiceLink(TqcGlobal *global, QObject *parent) : QObject(parent), m_pGlobal(global)
{
    createServiceClient();
}

TqcServiceLink::~TqcServiceLink()
{
    shutDown();
}

CNSVClient *TqcServiceLink::serviceClient() const
{
    return m_pClient;
}

QString TqcServiceLink::serverId() const
{
    return m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString();
}

// --- the database ------------------------------------------------------------------------------------------

bool TqcServiceLink::connectDatabase(bool silent, bool prepare, std::function<void(bool)> done)
{
    const QString address = TqcSettings::databaseAddressSetting();
    if (address.isEmpty() || !m_pGlobal) {
        if (done)
            done(false);
        return false;
    }
    TqcDatabaseConnections::Values values;
    QString error;
    if (!m_pGlobal->database().agentValues(address, TqcSettings::databasePortSetting(), &values, error)) {
        databaseAnswered(false, error, silent, done);
        return true;
    }
    // Its owner opens it off this thread: a server that does not answer holds the owner, not the window.
    TqcAgentConnection::instance()->open(
        values, prepare, this, [this, address, prepare, silent, done](const TqcAgentConnection::Opened &outcome) {
            if (m_bShutDown)
                return;
            if (outcome.opened && m_pGlobal) {
                m_pGlobal->database().setDbHost(address);
                if (prepare)
                    m_pGlobal->setDoubleAuditing(outcome.doubleAuditing);
            }
            databaseAnswered(outcome.opened, outcome.errorText, silent, done);
        });
    return true;
}

void TqcServiceLink::databaseAnswered(bool opened, const QString &error, bool silent,
                                      const std::function<void(bool)> &done)
{
    if (opened)
        emit databaseOpened();
    else if (!silent)
        TqcOperator::tellOrWarn(m_pOperator, TqcOperator::Critical, kBoxTitle, error);
    if (done)
        done(opened);
}

void TqcServiceLink::shutDown()
{
    m_bShutDown = true;
    destroyClient();
    // The probe reads nothing of this object, but it reports back to it. The agent connection's owner drops
    // what it answers this object once it has gone.
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
}

// --- the service client ------------------------------------------------------------------------------------

void TqcServiceLink::createServiceClient()
{
    if (!m_pGlobal)
        return;
    m_pClient = new CNSVClient(CNSVPacket::kPrintAgentType, m_pGlobal->secrets(), this);
    // The Quarrix server's port; another one serves a test or demo server beside a plant's.
    bool portOk = false;
    const uint port =
        TqcSettings::settingsValue(TqxSettingsKeys::ServicePort, CNSVClient::kDefaultPort).toUInt(&portOk);
    m_pClient->setPort(portOk && port > 0 && port <= 65535 ? quint16(port) : CNSVClient::kDefaultPort);
    connect(m_pClient, &CNSVClient::OnError, this, &TqcServiceLink::OnServiceError);
    connect(m_pClient, &CNSVClient::OnConns, this, &TqcServiceLink::OnServiceConnected);
}

void TqcServiceLink::destroyClient()
{
    if (!m_pClient)
        return;
    m_pClient->disconnect(this);
    m_pClient->disconnectFromServer();
    m_pClient->deleteLater();
    m_pClient = nullptr;
}

bool TqcServiceLink::channelKeysAvailable()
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
        TqcOperator::tellOrWarn(m_pOperator, TqcOperator::Critical, kBoxTitle,
                                head + QLatin1Char('\n') + reasons.join(QLatin1Char('\n')));
    }
    return false;
}

void TqcServiceLink::attemptConnection()
{
    emit connecting();
    m_pClient->connectToServer(m_pGlobal->database().dbHost(), QString(),
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
}

void TqcServiceLink::OnConnectClient()
{
    if (!m_pClient || !m_pGlobal || !channelKeysAvailable())
        return;
    attemptConnection();
}

void TqcServiceLink::OnServiceConnected(uint nType, uint nCount, QString sServerID)
{
    Q_UNUSED(nCount);
    if (nType != 1 || !m_pClient || !m_pGlobal)
        return;
    m_pGlobal->serverAccept().setServerId(m_pClient->serverId());
    m_pGlobal->serverAccept().setServiceText(m_pClient->serviceText());
    m_pGlobal->serverAccept().setRecordKey(m_pClient->recordKey());
    m_pGlobal->serverAccept().setServiceBlob(m_pClient->serviceBlob());
    m_pGlobal->serverAccept().setMinVersion(int(m_pClient->minVersion()));
    m_bDown = false;
    emit statusDue(sServerID);
    startAddressProbe();
}

QString TqcServiceLink::statusText(const QString &serverId) const
{
    // From the countdown's last tick to the next accept answer or error the line keeps its last second.
    if (m_bReconnecting || m_nCountdown > 0 || m_bDown)
        return QStringLiteral("Unable to connect to the Quarrix Server. Retrying in %1 seconds")
            .arg(qMax(m_nCountdown, 1u));
    return QStringLiteral("SERVER ID: %1").arg(serverId);
}

// --- the local address -------------------------------------------------------------------------------------

void TqcServiceLink::startAddressProbe()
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

void TqcServiceLink::addressProbed(const QString &found)
{
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
    if (found.isEmpty() || !m_pGlobal)
        return;
    m_pGlobal->localAddress().applyInterfaceLookup(found, TqcNetInterface::systemInterfaces());
    QTimer::singleShot(kUpdateCheckDelayMs, this, &TqcServiceLink::updateCheckDue);
}

// --- the reconnection and the database's reopening ---------------------------------------------------------

void TqcServiceLink::startReconnectTimer()
{
    m_pRcnTimer = new QTimer(this);
    connect(m_pRcnTimer, &QTimer::timeout, this, &TqcServiceLink::OnRcnTimeout);
    m_nCountdown = kCountdownSeconds;
    m_pRcnTimer->start(m_nReconnectTickMs);
}

void TqcServiceLink::OnServiceError(int nType)
{
    Q_UNUSED(nType);
    m_bDown = true;
    if (!m_bReconnecting) {
        m_bReconnecting = true;
        if (!m_pRcnTimer)
            startReconnectTimer();
    }
    emit statusDue(serverId());
}

void TqcServiceLink::OnRcnTimeout()
{
    if (m_nCountdown > 0)
        --m_nCountdown;
    if (m_nCountdown != 0) {
        emit statusDue(serverId());
        return;
    }
    if (m_pRcnTimer) {
        m_pRcnTimer->stop();
        m_pRcnTimer->deleteLater();
        m_pRcnTimer = nullptr;
    }
    m_bReconnecting = false;
    // The database first: the server routes units to the agents connected to it, and one that cannot reach its
    // database is not to be one of them. The line keeps its last second meanwhile.
    reopenDatabase();
}

void TqcServiceLink::reopenDatabase()
{
    if (m_bReopening || m_bShutDown)
        return;
    m_bReopening = true;
    // One open by the connection's owner, off this thread: a server that does not answer holds no one here.
    connectDatabase(true, false, [this](bool opened) { databaseReopened(opened); });
}

void TqcServiceLink::databaseReopened(bool opened)
{
    m_bReopening = false;
    // A countdown begun meanwhile (an error of the client) decides at its own end.
    if (m_bShutDown || m_pRcnTimer)
        return;
    if (opened) {
        if (m_pClient && m_pGlobal)
            attemptConnection();
        return;
    }
    // No message, and the reconnecting flag stays clear: an error during this countdown starts no other.
    ++m_nDatabaseRefusals;
    startReconnectTimer();
}
