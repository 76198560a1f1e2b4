#ifndef TQCERSDATADDDS_H
#define TQCERSDATADDDS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"

class PXReportDef;

// Erasure rows from an outside erasure tool's report stored with each unit.
// Created by the definition reader for the id "WDErasureData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQCErsDatadDs : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit TQCErsDatadDs(PXReportDef *def);
    ~TQCErsDatadDs() override;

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

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

private:
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
};

#endif // TQCERSDATADDDS_H
