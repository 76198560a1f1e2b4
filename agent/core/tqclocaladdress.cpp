/*
 * Finds the address this machine uses for outgoing traffic by connecting to probe servers in turn
 * and reading the socket's local end. detectLocalAddress() then has applyInterfaceLookup() search
 * the network interfaces for that address and store it with the hardware address. A true result
 * means that a probe connected; the stored values change only if an interface matched.
 */
#include "agent/core/tqclocaladdress.h"

#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Public resolvers; the probe only opens a connection, it never sends a query.
QStringList defaultProbeServers()
{
    return {QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9"),
            QStringLiteral("208.67.222.222")};
}

// For each server, and the wait blocks the caller: four silent servers take about 12 s.
constexpr int kProbeTimeoutMs = 3000;

} // namespace

TqcLocalAddress::TqcLocalAddress()
    : m_probeServers(TqcSettings::settingsValue(TqcSettingsKeys::ProbeServers, defaultProbeServers()).toStringList())
{
}

void TqcLocalAddress::setLocalIp(const QString &ip) { m_localIp = ip; }
// "00:1A:2B:3C:4D:5E" is kept as "001A2B3C4D5E".
void TqcLocalAddress::setMacAddress(const QString &mac) { m_macAddress = QString(mac).remove(QLatin1Char(':')); }
void TqcLocalAddress::setProbeServers(const QStringList &servers) { m_probeServers = servers; }
void TqcLocalAddress::setProbePort(quint16 port) { m_probePort = port; }

QString TqcLocalAddress::probeOutgoingAddress() const
{
    return probeOutgoingAddress(m_probeServers, m_probePort);
}

QString TqcLocalAddress::probeOutgoingAddress(const QStringList &servers, quint16 port)
{
    const QString none = QStringLiteral("0.0.0.0");
    for (const QString &server : servers) {
        QString candidate = none;
        {
            QTcpSocket socket;
            socket.connectToHost(server.trimmed(), port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
            if (socket.waitForConnected(kProbeTimeoutMs))
                candidate = socket.localAddress().toString();
            // The address is read before this, as closing the socket clears it.
            socket.abort();
        }
        if (candidate != none && !candidate.isEmpty())
            return candidate;
    }
    return QString();
}

void TqcLocalAddress::applyInterfaceLookup(const QString &foundAddress, const QList<TqcNetInterface> &interfaces)
{
    for (const TqcNetInterface &iface : interfaces) {
        if (iface.name == QLatin1String("lo") || iface.isLoopBack || !iface.isRunning)
            continue;
        for (const QHostAddress &address : iface.addresses) {
            // An IPv6 address found by the probe therefore matches nothing, and the stored values
            // stay as they were.
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (address.toString() == foundAddress) {
                setLocalIp(foundAddress);
                setMacAddress(iface.hardwareAddress);
                // Leaves only the inner loop: if a later interface has the same address, its
                // hardware address replaces this one.
                break;
            }
        }
    }
}

bool TqcLocalAddress::detectLocalAddress()
{
    const QString found = probeOutgoingAddress();
    if (found.isEmpty())
        return false;
    applyInterfaceLookup(found, TqcNetInterface::systemInterfaces());
    return true;
}

bool TqcLocalAddress::detectLocalAddress(const QList<TqcNetInterface> &interfaces)
{
    const QString found = probeOutgoingAddress();
    if (found.isEmpty())
        return false;
    applyInterfaceLookup(found, interfaces);
    return true;
}
