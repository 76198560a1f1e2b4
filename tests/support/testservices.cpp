#include "tests/support/testservices.h"

#include <QTemporaryDir>

namespace TestServices {

bool available(const char *service)
{
    const QByteArray name(service);
    if (name == "mariadb")
        return !qEnvironmentVariableIsEmpty("PELORIN_TEST_DB_PORT");
    if (name == "cups")
        return !qEnvironmentVariableIsEmpty("PELORIN_TEST_PRINTER") && !qEnvironmentVariableIsEmpty("CUPS_SERVER");
    if (name == "keyring")
        return qgetenv("PELORIN_TEST_KEYRING") == "1" && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    return false;
}

bool inCI()
{
    return qgetenv("CI") == "true";
}

QString scratchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace TestServices
