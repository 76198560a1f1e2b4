#ifndef PELORIN_AGENT_CORE_TQCSESSION_H
#define PELORIN_AGENT_CORE_TQCSESSION_H

#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QString>

// What the router and the resumer ask of an open print session. The session view is one; the core knows it only
// by this.
class TqcSession
{
public:
    virtual ~TqcSession();

    // A copy of the configuration (with the definition of the last format reload).
    virtual TqxSessionConf sessionConf() const = 0;
    // A unit the journal still held at the start, for the session that was `journalSession` when it arrived:
    // through the filters first when they had not looked at it, else printed at once.
    virtual void resumeUnit(const TqxAuditData &unit, const QString &journalSession, bool filtersFirst) = 0;
    // The definition of its format, loaded for a restored session (which opened without it) before any of its
    // units is decided.
    virtual void takeFormat(const QString &reportDef, int transformId) = 0;
};

#endif
