#include "shell/tqxresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initPelorinResources()
{
    Q_INIT_RESOURCE(pelorin);
}

void TqxResources::ensureLoaded()
{
    static const bool loaded = (initPelorinResources(), true);
    Q_UNUSED(loaded);
}
