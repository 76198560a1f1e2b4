#ifndef PELORIN_AGENT_CORE_TQCUNITWAY_H
#define PELORIN_AGENT_CORE_TQCUNITWAY_H

#include "agent/core/tqclogtable.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class TqcPrintRequest;

// A unit's way through the unit journal, and the one writer of its states: the router records a unit with the
// sessions open at its arrival, the filters give each session's verdict, the print jobs mark a print's start, its
// waits for the database and its end, a print that cannot start and a closed session end their parts. Each step
// is asked for here and nowhere else. Without a journal installed the steps are nothing to write (the static
// calls do nothing then).
//
// GUI thread only.
class TqcUnitWay
{
public:
    explicit TqcUnitWay(TqcUnitJournal *journal);

    // The way of the installed journal (TqcUnitJournal::install makes it); null without one.
    static void install(TqcUnitJournal *journal);
    static TqcUnitWay *instance();
    TqcUnitJournal *journal() const { return m_journal; }

    // The unit with the sessions open now (each part Taken), before it is acknowledged; `receipt`, when given,
    // goes with it. `done` gets the outcome (and whether the receipt went along).
    using Recorded = std::function<void(TqcUnitJournal::RecordResult result, bool receiptQueued)>;
    void record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions, const TqcLogTable::Row *receipt,
                const Recorded &done);

    // The filters' verdict on the part of `journalSession`: Accepted or Declined. False when the unit has no part
    // there (a unit recorded without that session) or no journal is installed.
    static bool decide(const TqxAuditData &unit, const QString &journalSession, bool accepted);
    // A print that cannot start (no definition, no printer for the user): the part ends as Error.
    static void endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &message);

    // The steps of a print the journal holds (the request's sJournalSession; nothing for one it does not hold).
    static void printStarted(const TqcPrintRequest &request);
    static void printWaiting(const TqcPrintRequest &request, const QString &message, const QDateTime &retryAt);
    static void printEnded(const TqcPrintRequest &request, bool printed, const QString &message);

    // A session closed for good: its unfinished parts end as Error with the message.
    static void sessionClosed(const QString &sessionName, const QString &message);

private:
    static bool move(const TqxAuditData &unit, const QString &journalSession, TqcUnitJournal::State state,
                     const QString &message = QString(), const QDateTime &retryAt = QDateTime());

    TqcUnitJournal *const m_journal;
};

#endif
