#include "engine/datasources/pxreportsqlverdictcache.h"

#include <QHash>
#include <QPair>

#include "engine/datasources/pxreportsqldialect.h"

namespace {

enum class Verdict : signed char { Unknown, No, Yes };

struct Verdicts
{
    Verdict readOnly = Verdict::Unknown;
    Verdict batchMember = Verdict::Unknown;
};

// The verdict of one check for the shape, the check run on the text when the thread has none yet.
template<typename Check>
bool kept(Verdict Verdicts::*which, const QString &shape, QSqlDriver::DbmsType dbms, Check check)
{
    thread_local QHash<QPair<int, QString>, Verdicts> verdicts;
    const QPair<int, QString> key(int(dbms), shape);
    auto known = verdicts.find(key);
    if (known != verdicts.end() && (*known).*which != Verdict::Unknown)
        return (*known).*which == Verdict::Yes;
    const bool says = check();
    if (known == verdicts.end()) {
        if (verdicts.size() >= PXReportSqlVerdictCache::MaxKeptPerThread)
            verdicts.clear();
        known = verdicts.insert(key, Verdicts());
    }
    (*known).*which = says ? Verdict::Yes : Verdict::No;
    return says;
}

} // namespace

bool PXReportSqlVerdictCache::isReadOnly(const QString &statement, QSqlDriver::DbmsType dbms)
{
    const QString shape = PXReportSqlDialect::readingShape(statement, dbms);
    if (!m_checkedShape.isNull() && m_checkedDbms == dbms && m_checkedShape == shape)
        return m_checkedReadOnly;
    m_checkedReadOnly = kept(&Verdicts::readOnly, shape, dbms,
                             [&] { return PXReportSqlDialect::isReadOnlyStatement(statement, dbms); });
    m_checkedShape = shape;
    m_checkedDbms = dbms;
    return m_checkedReadOnly;
}

bool PXReportSqlVerdictCache::isBatchMember(const QString &statement, QSqlDriver::DbmsType dbms)
{
    return kept(&Verdicts::batchMember, PXReportSqlDialect::readingShape(statement, dbms), dbms,
                [&] { return PXReportSqlDialect::isBatchMember(statement, dbms); });
}

QString PXReportSqlVerdictCache::joinedBatch(const QStringList &statements, QSqlDriver::DbmsType dbms)
{
    // Every reading scans a text from left to right, and a member's scan ends as it began: outside every
    // literal, quoted name, block and executable comment (a line comment, which the separator's line
    // break ends), with no ";" and nothing unsure. Where its scan looks past its end (a "--" or a "/" at
    // the end, a quote's doubling, a "$" tag, the digits of an executable comment), the separator's line
    // break decides as the end of the text does. So in the join each member is read as it is alone, from
    // the same state, and the separators' ";" are the only ones in code: the join's own scan could only
    // say the same again. A text that is no member leaves the proof to that scan.
    for (const QString &statement : statements) {
        if (!isBatchMember(statement, dbms))
            return PXReportSqlDialect::joinedBatch(statements, dbms);
    }
    return statements.isEmpty() ? QString() : statements.join(PXReportSqlDialect::batchSeparator());
}
