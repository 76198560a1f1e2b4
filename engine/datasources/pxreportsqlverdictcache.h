#ifndef PXREPORTSQLVERDICTCACHE_H
#define PXREPORTSQLVERDICTCACHE_H

#include <QSqlDriver>
#include <QString>

// Whether a statement is one that only reads (PXReportSqlDialect::isReadOnlyStatement), kept by its
// shape (PXReportSqlDialect::readingShape): a child's statement runs again for every row of its parent
// with another key, and the texts of one template differ in their values only. A value that is a
// number changes digits only, which the check cannot tell apart; any other value gives a shape of its
// own and is checked as it stands. The last verdict is the source's; the others are kept for the
// thread, beyond the source and its run, since every unit runs the statements of the same few
// definitions.
class PXReportSqlVerdictCache
{
public:
    // Shapes a thread keeps: a plant prints from a few definitions with a handful of shapes each; texts
    // with values that are not numbers each make their own and would grow the cache without end.
    static constexpr int MaxKeptPerThread = 256;

    bool isReadOnly(const QString &statement, QSqlDriver::DbmsType dbms);

private:
    QString m_checkedShape;
    QSqlDriver::DbmsType m_checkedDbms = QSqlDriver::UnknownDbms;
    bool m_checkedReadOnly = false;
};

#endif // PXREPORTSQLVERDICTCACHE_H
