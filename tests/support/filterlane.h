#ifndef PELORIN_TESTS_FILTERLANE_H
#define PELORIN_TESTS_FILTERLANE_H

#include "agent/core/tqcdatabaselane.h"

#include <QtTest>

// The session filters ask the database off the GUI thread: true once every unit handed to a session so far has
// been decided there (its answer delivered), false when that took longer than the time-out.
inline bool filtersSettled(int timeoutMs = 60000)
{
    return QTest::qWaitFor([] { return TqcDatabaseLane::filters()->pending() == 0; }, timeoutMs);
}

#endif
