#ifndef PXREPORTRUNVARIABLES_H
#define PXREPORTRUNVARIABLES_H

#include <QCoreApplication>

class PXReportDataSource;
class PXReportDirector;

// The report variables through a director's run: they start over with the run, with every page (those
// of page scope) and with a detail's data (those read from its source), take every record, and give
// the current record's value back while a section prints that must not contain it yet (a lock).
class PXReportRunVariables
{
    Q_DECLARE_TR_FUNCTIONS(PXReportDirector)

public:
    explicit PXReportRunVariables(PXReportDirector *director);

    void resetAll();
    void resetPageScope();
    // Those that the source's records fill.
    void resetReadFrom(const PXReportDataSource *dataSource);
    // Every variable takes the current record; one that cannot stops the run when the options say
    // varErrorAlert.
    void update();
    // With no lock held, only on acts; with one held, only off with the same id: nested sections do
    // not give a value back twice. Acting, the variables of the current detail's source give their
    // last value back (on) or take it again (off).
    void lock(bool on, int lockId);
    // A new rendering holds no lock.
    void clearLock() { m_lock = NoLock; }

private:
    static constexpr int NoLock = -1;

    PXReportDirector *m_director = nullptr;
    int m_lock = NoLock;
};

#endif // PXREPORTRUNVARIABLES_H
