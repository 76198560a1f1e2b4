#ifndef PXREPORTITEMMODELDATASOURCE_H
#define PXREPORTITEMMODELDATASOURCE_H

#include "engine/pxreportdatasource.h"

// Rows of an item model registered in the definition.
// Until its own reading and navigation exist it offers no rows: open fails.
class PXReportItemModelDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportItemModelDataSource(QObject *parent = nullptr);
    ~PXReportItemModelDataSource() override;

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

#endif // PXREPORTITEMMODELDATASOURCE_H
