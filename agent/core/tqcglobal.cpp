#include "agent/core/tqcglobal.h"

#include "agent/core/tqccredentialstore.h"
#include "unitsources/unitdatasourcefactory.h"

#include <QAtomicPointer>

namespace {

QAtomicPointer<TqcGlobal> g_instance;

} // namespace

TqcGlobal::TqcGlobal(QObject *parent) : TqcGlobal(TqcCredentialStore::defaultService(), parent)
{
}

TqcGlobal::TqcGlobal(const QString &credentialService, QObject *parent)
    : QObject(parent), m_secrets(credentialService), m_database(m_secrets)
{
    // The report definitions the sessions read create the unit data sources by their ids.
    UnitDataSourceFactory::install();
    g_instance.storeRelease(this);
}

TqcGlobal::~TqcGlobal()
{
    // Code that runs after the main window (sizes saved at shutdown, workers finishing) must see no object
    // rather than a deleted one.
    g_instance.testAndSetOrdered(this, nullptr);
}

TqcGlobal *TqcGlobal::instance()
{
    return g_instance.loadAcquire();
}

void TqcGlobal::setDoubleAuditing(bool on)
{
    m_doubleAuditing.store(on);
}
