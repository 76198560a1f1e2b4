#ifndef TESTSERVICES_H
#define TESTSERVICES_H

#include <QtTest>

// The real services the tests talk to are started by scripts/test, which passes their addresses in the
// environment. Without them a test skips, except in CI, where a missing service is a failure.
namespace TestServices {

// "mariadb", "cups" or "keyring".
bool available(const char *service);
bool inCI();
// A private folder for XDG_RUNTIME_DIR and the like; created on first use, removed at exit.
QString scratchDir();

} // namespace TestServices

#define PELORIN_REQUIRE_SERVICE(service)                                                              \
    do {                                                                                              \
        if (!TestServices::available(service)) {                                                     \
            if (TestServices::inCI())                                                                 \
                QFAIL("service " service " is not running (start the tests with scripts/test)");      \
            QSKIP("service " service " is not running (start the tests with scripts/test)");          \
        }                                                                                             \
    } while (false)

#endif // TESTSERVICES_H
