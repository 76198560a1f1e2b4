#ifndef PXREPORTRUNSOURCES_H
#define PXREPORTRUNSOURCES_H

#include <QCoreApplication>
#include <memory>

class PXReportDataSource;
class PXReportDataSourceRelation;
class PXReportDirector;
class PXReportRowReplay;

// The data sources of a director's run: opened with their relation tree before the first page,
// given the run's row replay, evaluated again for each repetition of a sub source, and closed at
// the end of every rendering.
class PXReportRunSources
{
    Q_DECLARE_TR_FUNCTIONS(PXReportRunSources)

public:
    // Results of up to replayLimit values are read again rather than run again (0: none).
    PXReportRunSources(PXReportDirector *director, int replayLimit);
    ~PXReportRunSources();

    PXReportRunSources(const PXReportRunSources &) = delete;
    PXReportRunSources &operator=(const PXReportRunSources &) = delete;

    // Every source reads its statements' rows through the run's replay, or again from the database.
    void lendRowReplay(bool on);
    // The sub sources, then the relation tree with every source it reaches; false with the error
    // recorded.
    bool open();
    // One source, for the run: evaluated, opened, its parameters taken into the definition, and on
    // its first record. False, with the error recorded, when it cannot be opened or a source that
    // begins the report has no rows.
    bool open(PXReportDataSource *dataSource);
    // The next repetition of the sub source: every other source (but those of groups) evaluated
    // again and on its first record.
    void refresh();
    // Closes every source and forgets the tree.
    void close();

    // The tree of the open sources (none before open() and after close()).
    PXReportDataSourceRelation *relation() const { return m_relation.get(); }
    // The source whose records each repeat the whole report, if one was opened.
    PXReportDataSource *subDataSource() const { return m_subDataSource; }

private:
    PXReportDirector *m_director = nullptr;
    std::unique_ptr<PXReportDataSourceRelation> m_relation;
    PXReportDataSource *m_subDataSource = nullptr;
    // The rows the run's statements gave, read again by both passes and every copy.
    std::unique_ptr<PXReportRowReplay> m_rowReplay;
};

#endif // PXREPORTRUNSOURCES_H
