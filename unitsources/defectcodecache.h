#ifndef DEFECTCODECACHE_H
#define DEFECTCODECACHE_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "unitsources/defectcode.h"

// The error-table rows of every owner read so far, in load order, and the owners whose table was
// read successfully (each at most once per data source).
class DefectCodeCache
{
public:
    bool hasOwner(const QString &owner) const { return m_owners.contains(owner); }
    void addOwner(const QString &owner) { m_owners.append(owner); }
    void append(const DefectCode &code) { m_records.append(code); }
    const QVector<DefectCode> &records() const { return m_records; }
    const QStringList &owners() const { return m_owners; }

    // The first record, in load order, of that owner whose key is the code and whose Clients text
    // contains the category; null when there is none.
    const DefectCode *find(const QString &category, const QString &code, const QString &owner) const;

private:
    QVector<DefectCode> m_records;
    QStringList m_owners;
};

#endif // DEFECTCODECACHE_H
