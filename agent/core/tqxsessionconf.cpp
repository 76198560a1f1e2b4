/*
 * Registers the session configuration with Qt, so queued signals can carry it.
 */
#include "agent/core/tqxsessionconf.h"

int TqxSessionConf::registerMetaType()
{
    return qRegisterMetaType<TqxSessionConf>("TqxSessionConf");
}
