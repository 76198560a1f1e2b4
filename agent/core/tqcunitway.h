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
// is asked for here and nowhere else, and the print row of the log table that tells of a step (with print logging
// on) is written with it: a part's final state and its "OK" or "ERROR" row are one commit, so that no end of the
// program can leave one without the other. Without a journal installed there are no states to write, and the
// rows go to the log table as TqcLogTable writes them.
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
    // A print that cannot start (no definition, no printer for the user): the part ends as Error, with the
    // "ERROR" row of the session `rowSession` (the name it has now).
    static void endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                               const QString &message);

    // The steps of a print: the journal's for a print it holds (the request's sJournalSession), and the rows of
    // every print, of the request's session (sSessionName). Started: Printing. Intent: the "PRINT" row. Waiting:
    // the time of its next try. Ended: Ok or Error with the "OK" or "ERROR" row. Stopped at the program's end:
    // the journal keeps its part for the next start; a print it does not hold gets its "ERROR" row.
    static void printStarted(const TqcPrintRequest &request);
    static void printIntent(const TqcPrintRequest &request);
    static void printWaiting(const TqcPrintRequest &request, const QString &message, const QDateTime &retryAt);
    static void printEnded(const TqcPrintRequest &request, bool printed, const QString &message);
    static void printStopped(const TqcPrintRequest &request, const QString &message);

    // A session closed for good: its unfinished parts end as Error with the message.
    static void sessionClosed(const QString &sessionName, const QString &message);

private:
    static bool move(const TqxAuditData &unit, const QString &journalSession, TqcUnitJournal::State state,
                     const QString &message = QString(), const QDateTime &retryAt = QDateTime());
    // The part's final state and its row (with print logging on) in one commit; the row alone for a print the
    // journal does not hold.
    static void end(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession, bool printed,
                    const QString &message);

    TqcUnitJournal *const m_journal;
};

#endif
