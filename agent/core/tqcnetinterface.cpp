/*
 * Takes a snapshot of the machine's network interfaces through Qt; a list already returned does
 * not follow later changes.
 */
#include "agent/core/tqcnetinterface.h"

#include <QNetworkInterface>

QList<TqcNetInterface> TqcNetInterface::systemInterfaces()
{
    QList<TqcNetInterface> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    // Nothing is filtered: loopback, stopped and address-less interfaces are listed too, so
    // callers check the flags and allow for empty addresses.
    for (const QNetworkInterface &iface : all) {
        TqcNetInterface entry;
        entry.name = iface.name();
        entry.isLoopBack = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        entry.isRunning = iface.flags().testFlag(QNetworkInterface::IsRunning);
        entry.hardwareAddress = iface.hardwareAddress();
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &address : entries)
            entry.addresses.append(address.ip());
        result.append(entry);
    }
    return result;
}
