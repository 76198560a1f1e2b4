#ifndef PXREPORTSQLPREFIXSCANS_H
#define PXREPORTSQLPREFIXSCANS_H

#include <QHash>
#include <QString>

#include "engine/datasources/pxreportsqldialect.h"

class QSqlDriver;

// How the text before a value of a statement reads, by that text, for the driver that reads it: a
// child's statements differ after the values of its key only, so the text before each value but the
// key's is the same for every key, and would be read again for each.
class PXReportSqlPrefixScans
{
public:
    // A text that stands after the key holds the key: one for each key of the parent, as many as the
    // statements kept (PXReportSqlStatementCache); past them a text is only read again.
    static constexpr int MaxKept = 1024;

    // Before a statement is made: texts read for another driver are forgotten, and so is all once
    // the bound is reached.
    void startStatement(const QSqlDriver *driver);
    const PXReportSqlDialect::Scan &scan(const QString &prefix, const PXReportSqlDialect &dialect);

private:
    QHash<QString, PXReportSqlDialect::Scan> m_scans;
    const QSqlDriver *m_driver = nullptr;
};

#endif // PXREPORTSQLPREFIXSCANS_H
