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

// The forms ask the database off the GUI thread too: true once every list, check and definition they asked for
// so far has come back to them.
inline bool formsSettled(int timeoutMs = 60000)
{
    return QTest::qWaitFor([] { return TqcDatabaseLane::forms()->pending() == 0; }, timeoutMs);
}

#endif
