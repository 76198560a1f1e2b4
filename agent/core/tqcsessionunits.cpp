#include "agent/core/tqcsessionunits.h"

#include "agent/core/tqcsessionfilter.h"
#include "agent/core/tqcunitway.h"

namespace {

// The verdict on the part; the session is forgotten when the journal has no such part (only a session that was
// open when the unit arrived has one).
QString recordVerdict(const TqxAuditData &unit, const QString &journalSession, bool accepted)
{
    return TqcUnitWay::decide(unit, journalSession, accepted) ? journalSession : QString();
}

} // namespace

void TqcSessionUnits::filter(QObject *context, const TqxSessionConf &conf, const QString &connectionName,
                             const TqxAuditData &unit, const QString &journalSession, bool filtersFirst,
                             bool doubleAuditing, const Decided &decided)
{
    if (filtersFirst
        && TqcSessionFilter(conf, connectionName).precheck(unit, doubleAuditing) != TqcSessionFilter::Accepted) {
        decided(unit, recordVerdict(unit, journalSession, false), false);
        return;
    }
    // The rest asks the database, and again when it did not answer. Until then the journal keeps the unit as
    // Taken.
    TqcSessionFilter::decideOffThread(
        context, conf, unit, filtersFirst,
        [journalSession, filtersFirst, decided](const TqxAuditData &filtered, bool accepted) {
            decided(filtered, filtersFirst ? recordVerdict(filtered, journalSession, accepted) : journalSession,
                    accepted);
        });
}

void TqcSessionUnits::endBeforeStart(const TqxAuditData &unit, const QString &journalSession,
                                     const QString &rowSession, const QString &message)
{
    TqcUnitWay::endBeforeStart(unit, journalSession, rowSession, message);
}
