#ifndef PELORIN_AGENT_CORE_TQCLOCALADDRESS_H
#define PELORIN_AGENT_CORE_TQCLOCALADDRESS_H

#include "agent/core/tqcnetinterface.h"

#include <QList>
#include <QString>
#include <QStringList>

// The local-address probe and what it found: the address this machine reaches the outside from, and the hardware
// address of its interface (the update check sends both). The name servers it connects to come from the setting
// "network/probeservers"; it only opens a connection, it never sends a query.
class TqcLocalAddress
{
public:
    TqcLocalAddress();

    QString macAddress() const { return m_macAddress; }
    QString localIp() const { return m_localIp; }
    void setLocalIp(const QString &ip);
    void setMacAddress(const QString &mac);   // stored without its colons

    QStringList probeServers() const { return m_probeServers; }
    quint16 probePort() const { return m_probePort; }
    // The port is 53 unless changed here.
    void setProbeServers(const QStringList &servers);
    void setProbePort(quint16 port);

    // Connects to each probe server in turn and, on the first success, looks the socket's local address up among
    // the interfaces. False when no server could be reached; then the earlier values stay.
    bool detectLocalAddress();
    bool detectLocalAddress(const QList<TqcNetInterface> &interfaces);
    // The local address of the first probe server that accepts, or an empty text.
    QString probeOutgoingAddress() const;
    // The same for servers and a port given: touches no object, so it may run on a thread of its own.
    static QString probeOutgoingAddress(const QStringList &servers, quint16 port);
    // Stores ip and hardware address of every running, non-loopback interface with an IPv4 entry of that text
    // (a later one overwrites an earlier one).
    void applyInterfaceLookup(const QString &foundAddress, const QList<TqcNetInterface> &interfaces);

private:
    QString m_macAddress;
    QString m_localIp;
    QStringList m_probeServers;
    quint16 m_probePort = 53;
};

#endif
