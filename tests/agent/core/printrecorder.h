#ifndef PRINTRECORDER_H
#define PRINTRECORDER_H

// Header only: the tests of the session worker and of the print owner share it.
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcprintrequest.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// What TqcPrintJobs tells of the requests a test hands it through start(): lives on the test's thread, as a
// session view does, so the outcomes arrive the way they reach a view. Everything the owner tells is kept and
// sorted out when read: some of it is told from within start(), before its id is known here.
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
        connect(jobs, &TqcPrintJobs::printStarted, this,
                [this](QObject *, const TqcPrintRequest &request) { m_started.append(request.nId); });
        connect(jobs, &TqcPrintJobs::printIntent, this, [this](QObject *, const TqcPrintRequest &request) {
            m_intents.append({request.nId, request.pUnit.nUnitID});
        });
        connect(jobs, &TqcPrintJobs::printFinished, this,
                [this](QObject *, const TqcPrintRequest &request, int outcome, const QString &message) {
                    const TqxAuditData &unit = request.pUnit;
                    m_reports.append({request.nId, unit.nUnitID, unit.nOverwrite, unit.nAuditStat, unit.nAuditType,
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

    // Printed, failed or stopped, in the order reported.
    QList<Result> results() const
    {
        QList<Result> found;
        for (const Result &report : m_reports) {
            if (m_ids.contains(report.id) && report.outcome != TqcPrintJobs::NotStarted)
                found.append(report);
        }
        return found;
    }
    // Ids of those dropped before they started.
    QList<quint64> notStarted() const
    {
        QList<quint64> ids;
        for (const Result &report : m_reports) {
            if (m_ids.contains(report.id) && report.outcome == TqcPrintJobs::NotStarted)
                ids.append(report.id);
        }
        return ids;
    }
    // Reports of any kind.
    int finishedCount() const
    {
        int count = 0;
        for (const Result &report : m_reports)
            count += m_ids.contains(report.id) ? 1 : 0;
        return count;
    }
    // Every request followed has been reported.
    bool allReported() const { return finishedCount() >= m_ids.size(); }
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
    // Unit ids of the "PRINT" intents.
    QList<uint> preIntents() const
    {
        QList<uint> units;
        for (const auto &intent : m_intents) {
            if (m_ids.contains(intent.first))
                units.append(intent.second);
        }
        return units;
    }

private:
    TqcPrintJobs *m_jobs;
    QSet<quint64> m_ids;
    QList<quint64> m_started;
    QList<QPair<quint64, uint>> m_intents;
    QList<Result> m_reports;
};

#endif // PRINTRECORDER_H
