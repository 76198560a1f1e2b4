#ifndef PXREPORTSQLVERDICTCACHE_H
#define PXREPORTSQLVERDICTCACHE_H

#include <QSqlDriver>
#include <QString>
#include <QStringList>

// What the checks of PXReportSqlDialect say of a statement, kept by its shape
// (PXReportSqlDialect::readingShape): a child's statement runs again for every row of its parent with
// another key, and the texts of one template differ in their values only. A value that is a number
// changes digits only, which the checks cannot tell apart; any other value gives a shape of its own and
// is checked as it stands. The last read-only verdict is the source's; the verdicts are kept for the
// thread, beyond the source and its run, since every unit runs the statements of the same few
// definitions.
class PXReportSqlVerdictCache
{
public:
    // Shapes a thread keeps: a plant prints from a few definitions with a handful of shapes each; texts
    // with values that are not numbers each make their own and would grow the cache without end.
    static constexpr int MaxKeptPerThread = 256;

    // PXReportSqlDialect::isReadOnlyStatement.
    bool isReadOnly(const QString &statement, QSqlDriver::DbmsType dbms);

    // PXReportSqlDialect::isBatchMember.
    static bool isBatchMember(const QString &statement, QSqlDriver::DbmsType dbms);
    // PXReportSqlDialect::joinedBatch; a join of texts that are each a member is not read again.
    static QString joinedBatch(const QStringList &statements, QSqlDriver::DbmsType dbms);

private:
    QString m_checkedShape;
    QSqlDriver::DbmsType m_checkedDbms = QSqlDriver::UnknownDbms;
    bool m_checkedReadOnly = false;
};

#endif // PXREPORTSQLVERDICTCACHE_H
