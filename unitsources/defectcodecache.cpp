/*
 * Scans the cached rows linearly and returns a pointer into their vector, which a later append may
 * invalidate.
 */
#include "unitsources/defectcodecache.h"

const DefectCode *DefectCodeCache::find(const QString &category, const QString &code, const QString &owner) const
{
    for (const DefectCode &record : m_records) {
        if (record.key == code && record.owner == owner && record.clients.contains(category, Qt::CaseSensitive))
            return &record;
    }
    return nullptr;
}
