#ifndef PXREPORTSQLSPLICE_H
#define PXREPORTSQLSPLICE_H

#include <QString>

#include "engine/datasources/pxreportsqldialect.h"

class QSqlDriver;

// How a value goes into the text of a statement, as data and never as SQL: inside a quoted literal
// escaped with the driver's rules, outside one a plain number as it is and anything else as a
// quoted literal of the driver; inside a comment it cannot end the comment.
class PXReportSqlSplice
{
public:
    // The reading the driver's quoting is made for (without a driver, every type's together).
    static PXReportSqlDialect dialectOf(const QSqlDriver *driver);
    // The text that stands for the value at a position of the query.
    static QString intoQuery(const QString &query, int position, const QString &value, const QSqlDriver *driver);
    // The same for a query already read up to the position.
    static QString intoScanned(const PXReportSqlDialect &dialect, const PXReportSqlDialect::Scan &scanned,
                               const QString &value, const QSqlDriver *driver);
};

#endif // PXREPORTSQLSPLICE_H
