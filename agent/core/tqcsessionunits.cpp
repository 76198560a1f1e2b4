#include "agent/core/tqcsessionunits.h"

#include "agent/core/tqcsessionfilter.h"
#include "agent/core/tqcunitjournal.h"

#include <QPointer>

namespace {

// The verdict on the part; the session is forgotten when the journal has no such part (only a session that was
// open when the unit arrived has one).
QString recordVerdict(TqcUnitJournal *journal, const TqxAuditData &unit, const QString &journalSession,
                      bool accepted)
{
    if (!journal
        || !journal->setState(unit, journalSession, accepted ? TqcUnitJournal::Accepted : TqcUnitJournal::Declined))
        return QString();
    return journalSession;
}

} // namespace

void TqcSessionUnits::filter(QObject *context, TqcUnitJournal *journal, const TqxSessionConf &conf,
                             const QString &connectionName, const TqxAuditData &unit, const QString &journalSession,
                             bool filtersFirst, bool doubleAuditing, const Decided &decided)
{
    if (filtersFirst
        && TqcSessionFilter(conf, connectionName).precheck(unit, doubleAuditing) != TqcSessionFilter::Accepted) {
        decided(unit, recordVerdict(journal, unit, journalSession, false), false);
        return;
    }
    // The rest asks the database, and again when it did not answer. Until then the journal keeps the unit as
    // Taken.
    const QPointer<TqcUnitJournal> kept(journal);
    TqcSessionFilter::decideOffThread(
        context, conf, unit, filtersFirst,
        [kept, journalSession, filtersFirst, decided](const TqxAuditData &filtered, bool accepted) {
            decided(filtered, filtersFirst ? recordVerdict(kept, filtered, journalSession, accepted) : journalSession,
                    accepted);
        });
}

void TqcSessionUnits::endBeforeStart(TqcUnitJournal *journal, const TqxAuditData &unit,
                                     const QString &journalSession, const QString &message)
{
    if (journal && !journalSession.isEmpty())
        journal->setState(unit, journalSession, TqcUnitJournal::Error, message);
}
