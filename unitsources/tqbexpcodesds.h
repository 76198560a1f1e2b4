#ifndef TQBEXPCODESDS_H
#define TQBEXPCODESDS_H

#include <QString>

#include "engine/pxreportdatasource.h"

class PXReportDef;

// Defect-code rows of the units its query lists, with the texts and values of the owner's error
// table. Created by the definition reader for the id "ExpCodesData"; it copies only the
// definition's connection name (it reads no stored records).
class TQBExpCodesDs : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit TQBExpCodesDs(PXReportDef *def);
    ~TQBExpCodesDs() override;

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
    // "ExpCodesWithLineBreaks" on a text: every ". " becomes a point followed by the written-out
    // escapes \u000d\u000a, which a script turns into a line break.
    QVariant userFunction(const QVariant &value, const QString &functionName) override;

    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    QString currentOwner() const { return m_currentOwner; }
    int refurbCycle() const { return m_refurbCycle; }
    int transformNumber() const { return m_transform; }

private:
    QString m_connectionName;
    QString m_query;
    QString m_currentOwner;
    int m_refurbCycle = 0;
    int m_transform = 0;
};

#endif // TQBEXPCODESDS_H
