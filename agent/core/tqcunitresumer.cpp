#include "agent/core/tqcunitresumer.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsessionunits.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqcuserprinters.h"
#include "agent/core/tqxsessionstore.h"

#include <algorithm>


namespace {

bool doubleAuditingOn()
{
    const TqcGlobal *global = TqcGlobal::instance();
    return global && global->doubleAuditing();
}

// The log view's line for a print of a session that is not open.
QString outcomeNote(quint32 unitId, const QString &session, bool printed, const QString &message)
{
    const QString head = QStringLiteral("Unit %1 of %2 (not open) from the unit journal: ")
                             .arg(QString::number(unitId), session);
    return head + (printed ? QStringLiteral("OK") : QStringLiteral("ERROR: ") + message);
}

} // namespace

TqcUnitResumer::TqcUnitResumer(const QString &connectionName, QObject *parent)
    : QObject(parent), m_connectionName(connectionName)
{
    connect(TqcPrintJobs::instance(), &TqcPrintJobs::printFinished, this, &TqcUnitResumer::onPrintFinished);
}

bool TqcUnitResumer::sameSession(const TqxSessionConf &open, const TqxSessionConf &recorded)
{
    return TqxSessionStore::keyValues(open) == TqxSessionStore::keyValues(recorded);
}

QString TqcUnitResumer::cutOffMessage(quint32 unitId)
{
    return QStringLiteral("The print of unit %1 was cut off %2 times; it is not tried again.")
        .arg(QString::number(unitId), QString::number(kCutOffLimit));
}

int TqcUnitResumer::resume(TqcUnitJournal *journal, const QList<TqcSession *> &sessions, qint64 lastEntry)
{
    if (!journal)
        return 0;
    m_formats.clear();
    m_formatsAsked.clear();
    QList<TqcUnitJournal::Unit> units = journal->pendingUnits();
    while (lastEntry >= 0 && !units.isEmpty() && units.last().entry > lastEntry)
        units.removeLast();
    QList<TqxSessionConf> open;
    for (const TqcSession *session : sessions)
        open << session->sessionConf();
    // The parts still Printing were cut off by the program's end. Only a print that ran alone can be told to have
    // ended it: several at once, as a kill from outside finds them, count nothing. They print again one at a time
    // before the rest, each back in Accepted until it runs, so that the next start finds Printing only the one
    // that ran.
    int cutOff = 0;
    for (const TqcUnitJournal::Unit &unit : qAsConst(units))
        cutOff += int(std::count_if(unit.sessions.cbegin(), unit.sessions.cend(), [](const TqcUnitJournal::SessionPart &part) {
            return part.state == TqcUnitJournal::Printing;
        }));
    const bool alone = cutOff == 1;
    QSet<QString> aloneFirst;
    for (TqcUnitJournal::Unit &unit : units) {
        for (auto part = unit.sessions.begin(); part != unit.sessions.end();) {
            if (part->state != TqcUnitJournal::Printing) {
                ++part;
                continue;
            }
            // A print that ended the program each time it ran would end it at every start.
            if (part->cutOffs + (alone ? 1 : 0) >= kCutOffLimit) {
                endHere(unit.data, part->conf.sName, cutOffMessage(unit.data.nUnitID));
                part = unit.sessions.erase(part);
                continue;
            }
            TqcUnitWay::cutOff(unit.data, part->conf.sName, alone);
            aloneFirst.insert(TqcPrintJobs::partKey(unit.data, part->conf.sName));
            part->state = TqcUnitJournal::Accepted;
            ++part;
        }
    }
    TqcPrintJobs::instance()->printAloneFirst(aloneFirst);
    for (const TqcUnitJournal::Unit &unit : qAsConst(units)) {
        // One view takes one part of a unit at most.
        QList<int> taken;
        for (const TqcUnitJournal::SessionPart &part : unit.sessions) {
            int at = -1;
            for (int pass = 0; pass < 2 && at < 0; ++pass) {
                for (int i = 0; i < open.size() && at < 0; ++i) {
                    if (!taken.contains(i) && (pass == 1 || open.at(i).sName == part.conf.sName)
                        && sameSession(open.at(i), part.conf))
                        at = i;
                }
            }
            if (at >= 0) {
                taken << at;
                sessions.at(at)->resumeUnit(unit.data, part.conf.sName, part.state == TqcUnitJournal::Taken);
            } else {
                printHere(unit.data, part);
            }
        }
    }
    return units.size();
}

void TqcUnitResumer::askFormat(const QString &layout)
{
    if (m_formats.contains(layout) || m_formatsAsked.contains(layout))
        return;
    m_formatsAsked.insert(layout);
    // On the filters' lane, ahead of the filters of the units that print with it: it is there when they are.
    TqcDatabaseLane::filters()->post(this, [this, layout](const QString &connection) -> TqcDatabaseLane::Answer {
        QPair<QString, int> format(QString(), 0);
        bool unanswered = false;
        TqcReportFormats::loadByName(layout, format.first, format.second, connection, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, layout, format] {
            m_formatsAsked.remove(layout);
            m_formats.insert(layout, format);
        });
    });
}

void TqcUnitResumer::printHere(const TqxAuditData &unit, const TqcUnitJournal::SessionPart &part)
{
    const TqxSessionConf conf = part.conf;
    askFormat(conf.sLayout);
    // The queries wait for the database off the GUI thread, as a session's filters do.
    TqcSessionUnits::filter(this, conf, m_connectionName, unit, conf.sName, part.state == TqcUnitJournal::Taken,
                            doubleAuditingOn(),
                            [this, conf](const TqxAuditData &filtered, const QString &, bool accepted) {
                                if (accepted)
                                    startHere(filtered, conf);
                            });
}

void TqcUnitResumer::startHere(const TqxAuditData &unit, TqxSessionConf conf)
{
    const QString session = conf.sName;
    // The saved form of a session keeps no definition: it was loaded by the format's name (askFormat), as a
    // restore does.
    conf.sReportDef = m_formats.value(conf.sLayout).first;
    conf.nTransformID = m_formats.value(conf.sLayout).second;
    if (conf.sReportDef.isEmpty()) {
        endHere(unit, session, QStringLiteral("Report document source is empty"));
        return;
    }

    QString outputName = conf.sPrinter;
    const TqcGlobal *global = TqcGlobal::instance();
    if (conf.bIsPrinter && conf.sPrinter == TqcUserPrinters::assignedToUsersText()) {
        QString error;
        outputName = TqcUserPrinters::printerForUnit(TqcUserPrinters::load(), unit,
                                                     TqcUserPrinters::availablePrinters(), &error);
        if (outputName.isEmpty()) {
            endHere(unit, session, error);
            return;
        }
    }

    const TqcServerAccept accept = global ? global->serverAccept() : TqcServerAccept();
    TqcPrintRequest request = TqcPrintRequest::forUnit(
        unit, conf, outputName, TqcSettings::settingsValue(TqcSettingsKeys::CompanyName, QString()).toString(),
        TqcSettings::settingsValue(TqcSettingsKeys::CompanyLogo, QString()).toString(),
        TqcSettings::settingsValue(TqcSettingsKeys::PdfNameType, 1).toUInt(), accept.serverId(), accept.recordKey(),
        doubleAuditingOn(), m_connectionName);
    request.sJournalSession = session;
    request.bResumed = true;
    TqcPrintJobs::instance()->start(request, this);
}

void TqcUnitResumer::endHere(const TqxAuditData &unit, const QString &session, const QString &message)
{
    TqcSessionUnits::endBeforeStart(unit, session, session, message);
    emit note(outcomeNote(unit.nUnitID, session, false, message));
}

void TqcUnitResumer::onPrintFinished(QObject *session, const TqcPrintRequest &request, int outcome,
                                     const QString &message)
{
    // Dropped or stopped at the program's end: still in the journal, for the next start.
    if (session != this || outcome == TqcPrintJobs::NotStarted || outcome == TqcPrintJobs::Stopped)
        return;
    emit note(outcomeNote(request.pUnit.nUnitID, request.sJournalSession, outcome == TqcPrintJobs::Printed, message));
}
