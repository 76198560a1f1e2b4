#ifndef PXREPORTSQLDATASOURCE_H
#define PXREPORTSQLDATASOURCE_H

#include "engine/pxreportdatasource.h"

// Rows of an SQL query on a named database connection.
// Until its own reading and navigation exist it offers no rows: open fails.
class PXReportSQLDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportSQLDataSource(QObject *parent = nullptr);
    ~PXReportSQLDataSource() override;

    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
};

#endif // PXREPORTSQLDATASOURCE_H
