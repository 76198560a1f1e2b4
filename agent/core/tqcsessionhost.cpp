/*
 * Finds the host by climbing the QObject parents, starting at the object itself.
 */
#include "agent/core/tqcsessionhost.h"

#include <QObject>

TqcSessionHost::~TqcSessionHost() = default;

QList<TqcSession *> TqcSessionHost::sessions() const
{
    return {};
}

TqcSessionHost *TqcSessionHost::find(const QObject *object)
{
    for (QObject *o = const_cast<QObject *>(object); o; o = o->parent()) {
        // The host class is no QObject, so dynamic_cast crosses over to it by RTTI.
        if (auto *host = dynamic_cast<TqcSessionHost *>(o))
            return host;
    }
    return nullptr;
}
