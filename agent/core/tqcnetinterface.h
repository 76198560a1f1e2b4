#ifndef PELORIN_AGENT_CORE_TQCNETINTERFACE_H
#define PELORIN_AGENT_CORE_TQCNETINTERFACE_H

#include <QHostAddress>
#include <QList>
#include <QString>

// What the local-address probe needs to know of one network interface. The probe takes a list of these
// so that the interface rules can be given interfaces of the caller's own.
class TqcNetInterface
{
public:
    QString name;
    bool isLoopBack = false;
    bool isRunning = false;
    QString hardwareAddress;            // as the platform writes it, e.g. "00:1A:2B:3C:4D:5E"
    QList<QHostAddress> addresses;      // in the platform's order, IPv4 and IPv6 mixed

    // The machine's interfaces in the platform's order.
    static QList<TqcNetInterface> systemInterfaces();
};

#endif
