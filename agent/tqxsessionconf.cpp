/*
 * Registers TqxSessionConf with Qt's meta-type system and returns its type id.
 */
#include "agent/tqxsessionconf.h"

int TqxSessionConf::registerMetaType()
{
    return qRegisterMetaType<TqxSessionConf>("TqxSessionConf");
}
