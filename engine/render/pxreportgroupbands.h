#ifndef PXREPORTGROUPBANDS_H
#define PXREPORTGROUPBANDS_H

#include <QCoreApplication>
#include <QVector>

class PXReportDirector;
class PXReportGroup;
class PXReportSection;

// The group headers and footers of the current detail as the records go by: which groups are open
// (header printed, footer due) and which wait for their header, and the printing of both when a
// group's value changes. Part of the director's loop.
class PXReportGroupBands
{
    Q_DECLARE_TR_FUNCTIONS(PXReportGroupBands)

public:
    explicit PXReportGroupBands(PXReportDirector *director);

    // The detail's groups start over: none open, all waiting, the outermost first.
    void reset(PXReportSection *detail);
    void clear();
    // Each group of the detail takes the current record's value; a group inside one that changed
    // changes too. A value that cannot be taken stops the run.
    void update(PXReportSection *detail);
    // The footers of the open groups that changed, innermost first (at the end of the data: of
    // every open group); false when one did not fit even on a fresh page.
    bool printFooters(bool all);
    // The headers of the waiting groups that changed, outermost first, each after the page break
    // it asks for; false when one did not fit even on a fresh page.
    bool printHeaders();
    // After a page break: the headers of the open groups that print again on every page.
    void reprintHeaders(PXReportSection *detail);

private:
    // A group whose footer printed: its header may print again, its variables start over.
    void closed(PXReportGroup *group);

    PXReportDirector *m_director = nullptr;
    QVector<PXReportGroup *> m_open;
    QVector<PXReportGroup *> m_waiting;
};

#endif // PXREPORTGROUPBANDS_H
