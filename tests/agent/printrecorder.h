#ifndef PRINTRECORDER_H
#define PRINTRECORDER_H

// Header only: the tests of the session worker and of the print owner share it.
#include "agent/tqcprintjobs.h"
#include "agent/tqcprintrequest.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// What TqcPrintJobs tells of the requests a test hands it through start(): lives on the test's thread, as a
// session view does, so the outcomes arrive the way they reach a view.
class PrintRecorder : public QObject
{
public:
    struct Result
    {
        quint64 id;
        uint unitId, overwrite, auditStat, auditType;
        int outcome;
        bool success;
        QString message;
    };

    explicit PrintRecorder(TqcPrintJobs *jobs = TqcPrintJobs::instance()) : m_jobs(jobs)
    {
        // A start without a delay is told from within start(), before the id is known here.
        connect(jobs, &TqcPrintJobs::printStarted, this,
                [this](QObject *, const TqcPrintRequest &request) { m_started.append(request.nId); });
        connect(jobs, &TqcPrintJobs::printIntent, this, [this](QObject *, const TqcPrintRequest &request) {
            if (m_ids.contains(request.nId))
                preIntents.append(request.pUnit.nUnitID);
        });
        connect(jobs, &TqcPrintJobs::printFinished, this,
                [this](QObject *, const TqcPrintRequest &request, int outcome, const QString &message) {
                    if (!m_ids.contains(request.nId))
                        return;
                    ++finishedCount;
                    if (outcome == TqcPrintJobs::NotStarted) {
                        notStarted.append(request.nId);
                        return;
                    }
                    const TqxAuditData &unit = request.pUnit;
                    results.append({request.nId, unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType,
                                    outcome, outcome == TqcPrintJobs::Printed, message});
                });
    }

    // Hands the request over for the session (the recorder itself when none) and follows it.
    quint64 start(const TqcPrintRequest &request, quint32 delayMs = 0, QObject *session = nullptr)
    {
        const quint64 id = m_jobs->start(request, session ? session : this, delayMs);
        m_ids.insert(id);
        return id;
    }

    // Every request followed has been reported.
    bool allReported() const { return finishedCount >= m_ids.size(); }

    // Ids in the order their threads started.
    QList<quint64> started() const
    {
        QList<quint64> ids;
        for (quint64 id : m_started) {
            if (m_ids.contains(id))
                ids.append(id);
        }
        return ids;
    }

    QList<Result> results;       // printed, failed or stopped, in the order reported
    QList<quint64> notStarted;   // dropped before they started
    QList<uint> preIntents;      // unit ids of the "PRINT" intents
    int finishedCount = 0;       // reports of any kind

private:
    TqcPrintJobs *m_jobs;
    QSet<quint64> m_ids;
    QList<quint64> m_started;
};

#endif // PRINTRECORDER_H
