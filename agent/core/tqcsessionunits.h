#ifndef PELORIN_AGENT_CORE_TQCSESSIONUNITS_H
#define PELORIN_AGENT_CORE_TQCSESSIONUNITS_H

#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QString>

#include <functional>

class QObject;

// A unit's way through one session before its print, for the session view and for the resumer's prints of a
// session that is not open: the session's filters (the tests without the database at once, the others off the
// GUI thread in the units' order), their verdict given to the unit's part in the journal (TqcUnitWay), and the
// part ended there when its print cannot start.
class TqcSessionUnits
{
public:
    // The filters have decided. `journalSession` is the part's session in the journal, empty when the unit has
    // no part there (or the journal is gone).
    using Decided = std::function<void(const TqxAuditData &unit, const QString &journalSession, bool accepted)>;

    // Filters the unit for the session `conf` (its part in the journal under `journalSession`), or when
    // `filtersFirst` is false (they took it before) only fills in its lot number. `decided` comes at once when
    // the tests without the database turn it down, otherwise later on the GUI thread while `context` lives.
    static void filter(QObject *context, const TqxSessionConf &conf, const QString &connectionName, const TqxAuditData &unit, const QString &journalSession,
                       bool filtersFirst, bool doubleAuditing, const Decided &decided);

    // A print that cannot start (no definition, no printer): the part's end in the journal, when it has one, with
    // the "ERROR" row of `rowSession` (print logging on).
    static void endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                               const QString &message);
};

#endif
