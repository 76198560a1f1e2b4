#ifndef PXREPORTROWREPLAY_H
#define PXREPORTROWREPLAY_H

#include <QHash>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include "engine/datasources/pxreportstatementrunner.h"

// The rows a report run has read, per data source and statement, read again from memory: every
// statement runs once per run, so the counting pass and the second pass of a double-pass report,
// a step back at a page break and the copies of a run all see the same rows, and the database is
// asked once. A result that would take the run past its limit of kept values is not kept: it is
// read from the database each time, as without the replay.
class PXReportRowReplay : public PXReportStatementRunner
{
public:
    // Values (rows times columns) one run keeps at most.
    static constexpr int DefaultLimit = 100000;
    // The rows of one statement as the database gave them.
    struct Rows;

    explicit PXReportRowReplay(int limit = DefaultLimit);
    ~PXReportRowReplay() override;

    PXReportRowReplay(const PXReportRowReplay &) = delete;
    PXReportRowReplay &operator=(const PXReportRowReplay &) = delete;

    bool exec(QSqlQuery &query, const QString &statement, const PXReportDataSource *source) override;
    bool execAhead(QSqlQuery &query, const QString &statement, const PXReportDataSource *source) override;
    bool keepsMore() const override { return m_keptValues < m_limit; }
    bool keeps(const QString &statement, const PXReportDataSource *source) const override
    {
        return m_rows.contains(Key(source, statement));
    }

    int limit() const { return m_limit; }
    int keptValues() const { return m_keptValues; }
    // How often a statement went to the database.
    int statementsRun() const { return m_statementsRun; }

private:
    using Key = QPair<const PXReportDataSource *, QString>;

    // readAgain: a result too large to keep is run again for the query to read it from the start.
    bool run(QSqlQuery &query, const QString &statement, const PXReportDataSource *source, bool readAgain);

    int m_limit;
    int m_keptValues = 0;
    int m_statementsRun = 0;
    QHash<Key, QSharedPointer<const Rows>> m_rows;
    // Results past the limit: read from the database every time without trying to keep them.
    QSet<Key> m_tooLarge;
};

#endif // PXREPORTROWREPLAY_H
