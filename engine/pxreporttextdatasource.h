#ifndef PXREPORTTEXTDATASOURCE_H
#define PXREPORTTEXTDATASOURCE_H

#include "engine/pxreportdatasource.h"

// Rows of delimited text: inline, from a parameter, a file or a URL.
// Until its own reading and navigation exist it offers no rows: open fails.
class PXReportTextDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportTextDataSource(QObject *parent = nullptr);
    ~PXReportTextDataSource() override;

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

#endif // PXREPORTTEXTDATASOURCE_H
