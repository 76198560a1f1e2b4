/*
 * Keeps each dialect scan under its prefix text; startStatement must run before a statement's
 * scans, since scan() checks neither the driver nor the bound.
 */
#include "engine/datasources/pxreportsqlprefixscans.h"

void PXReportSqlPrefixScans::startStatement(const QSqlDriver *driver)
{
    if (m_driver != driver || m_scans.size() >= MaxKept) {
        m_scans.clear();
        m_driver = driver;
    }
}

const PXReportSqlDialect::Scan &PXReportSqlPrefixScans::scan(const QString &prefix, const PXReportSqlDialect &dialect)
{
    auto scanned = m_scans.constFind(prefix);
    if (scanned == m_scans.constEnd())
        scanned = m_scans.insert(prefix, dialect.scan(prefix));
    // This reference points into the hash, so it ends when startStatement clears it.
    return scanned.value();
}
