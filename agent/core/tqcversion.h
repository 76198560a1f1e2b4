#ifndef PELORIN_AGENT_CORE_TQCVERSION_H
#define PELORIN_AGENT_CORE_TQCVERSION_H

#include <QString>

#include "pelorinversion.h"

// The program's version as the update check and the About box use it, with the fixed values that go with it:
// the operating-system code and the update channel of the update check, and the mode of the run-time derivations
// of stored values.
class TqcVersion
{
public:
    // From the project's one version (2.2.8.2: major 228, minor 2).
    int majorVersion() const { return PELORIN_VERSION_MAJOR; }
    int minorVersion() const { return PELORIN_VERSION_MINOR; }
    int osCode() const { return 2; }
    // The update check looks in the common channel.
    int commonUpdateChannel() const { return 1; }
    int unpackParam() const { return 3; }

    // "2.2.8.2": a dot after every digit of the major version but its last, then the minor version.
    QString versionText() const;
    static QString versionText(int major, int minor);
};

#endif
