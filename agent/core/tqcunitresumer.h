#ifndef PELORIN_AGENT_CORE_TQCUNITRESUMER_H
#define PELORIN_AGENT_CORE_TQCUNITRESUMER_H

#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class TqcPrintRequest;
class TqcSession;

// At a start, prints again the units the unit journal still holds, each through the sessions it was taken
// for, before any new unit: a part the filters had not looked at goes through them first, the others print.
// An open session with the same configuration takes its part (its table shows the outcome, marked as resumed;
// one with the same name is preferred, as a restore may have renamed it). For a session that is not open the
// stored configuration prints it here, with its definition loaded by its format's name; its log rows are written
// with its steps (TqcUnitWay), and the outcome goes as a note to the log view. The prints that the program's end
// cut off print again one at a time before the others (TqcPrintJobs::printAloneFirst); one cut off while it was
// the only print running counts a cut-off, and after kCutOffLimit of them it is not tried again. GUI thread only;
// it must be there until its prints have ended.
class TqcUnitResumer : public QObject
{
    Q_OBJECT

public:
    explicit TqcUnitResumer(const QString &connectionName = QStringLiteral("TPX"), QObject *parent = nullptr);

    // Hands the units of the journal to their sessions among the open `sessions`, those up to the entry
    // `lastEntry` (the units it held at the start; later ones are on their way already), all when it is
    // negative. The number of units.
    int resume(TqcUnitJournal *journal, const QList<TqcSession *> &sessions, qint64 lastEntry = -1);

    // Starts of the program that found a part's print cut off (still Printing) as the only print that ran, before
    // it ends as Error with cutOffMessage instead of being printed again.
    static constexpr int kCutOffLimit = 3;
    static QString cutOffMessage(quint32 unitId);

    // Whether the view prints the part: it has the configuration the part was recorded with.
    static bool sameSession(const TqxSessionConf &open, const TqxSessionConf &recorded);

signals:
    // For the log view: the outcome of a print of a session that is not open.
    void note(QString sText);

private:
    void printHere(const TqxAuditData &unit, const TqcUnitJournal::SessionPart &part);
    // The filters took it: its definition, its printer and its print.
    void startHere(const TqxAuditData &unit, TqxSessionConf conf);
    // A print of a session that is not open that cannot start: its end in the journal and its log row.
    void endHere(const TqxAuditData &unit, const QString &session, const QString &message);
    void onPrintFinished(QObject *session, const TqcPrintRequest &request, int outcome, const QString &message);

    // Loads the definition of that format for the prints of sessions that are not open, off the GUI thread.
    void askFormat(const QString &layout);

    QString m_connectionName;
    // Definitions by format name, each loaded once a resume.
    QHash<QString, QPair<QString, int>> m_formats;
    QSet<QString> m_formatsAsked;
};

#endif
