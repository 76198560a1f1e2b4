#ifndef TQBTSTDATADS_H
#define TQBTSTDATADS_H

#include <QByteArray>
#include <QString>

#include "engine/pxreportdatasource.h"

class PXReportDef;

// Test rows of the units its query lists, from their stored binary or JSON test records.
// Created by the definition reader for the id "TestData". It copies the definition's connection
// values when it is constructed; they must be in the definition before the document is read.
class TQBTstDataDs : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit TQBTstDataDs(PXReportDef *def);
    ~TQBTstDataDs() override;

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

    // Set by each evaluation of the specification from its options.
    bool printNotTested() const { return m_printNotTested; }

private:
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
    bool m_printNotTested = false;
};

#endif // TQBTSTDATADS_H
