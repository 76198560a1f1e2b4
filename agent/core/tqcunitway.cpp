#include "agent/core/tqcunitway.h"

#include "agent/core/tqcprintrequest.h"

#include <memory>

namespace {

std::unique_ptr<TqcUnitWay> g_way;

} // namespace

TqcUnitWay::TqcUnitWay(TqcUnitJournal *journal) : m_journal(journal)
{
}

void TqcUnitWay::install(TqcUnitJournal *journal)
{
    g_way.reset();
    if (journal)
        g_way = std::make_unique<TqcUnitWay>(journal);
}

TqcUnitWay *TqcUnitWay::instance()
{
    return g_way.get();
}

void TqcUnitWay::record(const TqxAuditData &unit, const QList<TqxSessionConf> &sessions,
                        const TqcLogTable::Row *receipt, const Recorded &done)
{
    bool receiptQueued = false;
    const TqcUnitJournal::RecordResult result = m_journal->recordUnit(unit, sessions, receipt, &receiptQueued);
    done(result, receiptQueued);
}

bool TqcUnitWay::move(const TqxAuditData &unit, const QString &journalSession, TqcUnitJournal::State state,
                      const QString &message, const QDateTime &retryAt)
{
    TqcUnitWay *way = instance();
    if (!way || journalSession.isEmpty())
        return false;
    // A journal that cannot be written holds nothing back: the print goes on, the next start may print it again.
    return way->m_journal->setState(unit, journalSession, state, message, retryAt);
}

bool TqcUnitWay::decide(const TqxAuditData &unit, const QString &journalSession, bool accepted)
{
    return move(unit, journalSession, accepted ? TqcUnitJournal::Accepted : TqcUnitJournal::Declined);
}

void TqcUnitWay::end(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                     bool printed, const QString &message)
{
    const bool logged = TqcLogTable::printLoggingOn();
    const TqcLogTable::Row row = TqcLogTable::printRow(rowSession, unit.nUnitID, false, printed, message);
    TqcUnitWay *way = instance();
    if (way && !journalSession.isEmpty()
        && way->m_journal->apply({TqcUnitJournal::Step::move(unit, journalSession,
                                                             printed ? TqcUnitJournal::Ok : TqcUnitJournal::Error,
                                                             printed ? QString() : message, QDateTime(),
                                                             logged ? &row : nullptr)}))
        return;
    // Nothing in the journal to go with (or it cannot be written): the row is not lost for it.
    if (logged)
        TqcLogTable().writePrintRow(rowSession, unit.nUnitID, false, printed, message);
}

void TqcUnitWay::endBeforeStart(const TqxAuditData &unit, const QString &journalSession, const QString &rowSession,
                                const QString &message)
{
    end(unit, journalSession, rowSession, false, message);
}

void TqcUnitWay::printStarted(const TqcPrintRequest &request)
{
    move(request.pUnit, request.sJournalSession, TqcUnitJournal::Printing);
}

void TqcUnitWay::printWaiting(const TqcPrintRequest &request, const QString &message, const QDateTime &retryAt)
{
    move(request.pUnit, request.sJournalSession, TqcUnitJournal::Waiting, message, retryAt);
}

void TqcUnitWay::printIntent(const TqcPrintRequest &request)
{
    if (TqcLogTable::printLoggingOn())
        TqcLogTable().writePrintRow(request.sSessionName, request.pUnit.nUnitID, true, true, QString());
}

void TqcUnitWay::printEnded(const TqcPrintRequest &request, bool printed, const QString &message)
{
    end(request.pUnit, request.sJournalSession, request.sSessionName, printed, message);
}

void TqcUnitWay::printStopped(const TqcPrintRequest &request, const QString &message)
{
    if (request.sJournalSession.isEmpty() && TqcLogTable::printLoggingOn())
        TqcLogTable().writePrintRow(request.sSessionName, request.pUnit.nUnitID, false, false, message);
}

void TqcUnitWay::sessionClosed(const QString &sessionName, const QString &message)
{
    if (TqcUnitWay *way = instance())
        way->m_journal->finishSession(sessionName, message);
}
