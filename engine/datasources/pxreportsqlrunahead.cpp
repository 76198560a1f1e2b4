#include "engine/datasources/pxreportsqlrunahead.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqlbatch.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportsqlverdictcache.h"
#include "engine/datasources/pxreportstatementrunner.h"

namespace {

// A query on the driver with the forward-only mode and precision of the source's, for the requests.
QSqlQuery likeQuery(const QSqlQuery &query, bool forwardOnly)
{
    QSqlQuery like(query.driver()->createResult());
    like.setForwardOnly(forwardOnly);
    like.setNumericalPrecisionPolicy(query.numericalPrecisionPolicy());
    return like;
}

// The statements of the keys that only read, each text once, none the run keeps already (going to the
// database again for it would only run it twice), nor the lead.
QStringList statementsAhead(const QStringList &keys, const PXReportSqlRunAhead::StatementFor &statementFor,
                            const PXReportStatementRunner *runner, const PXReportDataSource *source,
                            const QString &lead = QString())
{
    QStringList texts;
    QSet<QString> taken;
    if (!lead.isEmpty())
        taken.insert(lead);
    for (const QString &key : keys) {
        const PXReportSqlRunAhead::Statement statement = statementFor(key);
        if (statement.readOnly && !runner->keeps(statement.text, source) && !taken.contains(statement.text)) {
            taken.insert(statement.text);
            texts.append(statement.text);
        }
    }
    return texts;
}

} // namespace

QStringList PXReportSqlRunAhead::keysAhead(QSqlQuery &query, bool forwardOnly, PXReportDataSource &source)
{
    QStringList keys;
    if (forwardOnly || !query.isActive() || !query.isSelect())
        return keys;
    const int at = query.at();
    if (at < 0)
        return keys;
    for (int row = at + 1; query.seek(row); ++row)
        keys.append(source.primaryKeyValue());
    query.seek(at);
    return keys;
}

bool PXReportSqlRunAhead::dependsOnlyOnKey(const QString &queryText)
{
    return !queryText.contains(QLatin1String("$D{"));
}

bool PXReportSqlRunAhead::possible(const QSqlQuery *query, const PXReportStatementRunner *runner,
                                   const QString &queryText)
{
    return query && query->driver() && runner && runner->keepsMore() && dependsOnlyOnKey(queryText);
}

void PXReportSqlRunAhead::run(const QSqlQuery &query, bool forwardOnly, const QStringList &keys,
                              const StatementFor &statementFor, PXReportStatementRunner *runner,
                              const PXReportDataSource *source)
{
    const QStringList texts = statementsAhead(keys, statementFor, runner, source);
    PXReportSqlBatch(likeQuery(query, forwardOnly)).run(texts, runner, source);
}

bool PXReportSqlRunAhead::runWithLead(const QSqlQuery &query, bool forwardOnly, const QString &lead,
                                      PXReportKeysAhead &ahead, const StatementFor &statementFor,
                                      PXReportStatementRunner *runner, const PXReportDataSource *source)
{
    const QSqlDriver *driver = query.driver();
    if (!PXReportSqlBatch::carries(driver) || !PXReportSqlVerdictCache::isBatchMember(lead, driver->dbmsType())
        || runner->keeps(lead, source))
        return false;
    const QStringList texts = statementsAhead(ahead.keys(), statementFor, runner, source, lead);
    if (texts.isEmpty())
        return false;
    QVector<PXReportSqlBatch::Member> members;
    members.reserve(texts.size() + 1);
    members.append({lead, source});
    for (const QString &text : texts)
        members.append({text, source});
    PXReportSqlBatch(likeQuery(query, forwardOnly)).run(members, runner, 1);
    return true;
}

void PXReportSqlRunAhead::runOpenings(const QList<PXReportDataSource *> &sources, PXReportRenderContext *context)
{
    // What went ahead already, kept or not: a statement that failed or was too large to keep is left to its
    // source's opening, which reports it or reads it as one by one.
    QSet<QPair<const PXReportDataSource *, QString>> sent;
    for (;;) {
        QVector<PXReportSqlBatch::Member> members;
        QSqlDatabase db;
        PXReportStatementRunner *runner = nullptr;
        for (PXReportDataSource *source : sources) {
            QVector<PXReportDataSource::OpeningStatement> statements;
            // Its opening may bring parameters into the run that the statements after it read.
            if (!source->statementsAtOpening(context, statements))
                break;
            for (const PXReportDataSource::OpeningStatement &statement : qAsConst(statements)) {
                const QSqlDriver *driver = statement.db.driver();
                PXReportStatementRunner *own = statement.keptUnder ? statement.keptUnder->statementRunner() : nullptr;
                if (members.isEmpty()) {
                    if (!PXReportSqlBatch::carries(driver) || !own || !own->keepsMore())
                        continue;
                    db = statement.db;
                    runner = own;
                } else if (driver != db.driver() || own != runner) {
                    continue;
                }
                const QPair<const PXReportDataSource *, QString> key(statement.keptUnder, statement.text);
                if (sent.contains(key) || runner->keeps(statement.text, statement.keptUnder)
                    || !PXReportSqlVerdictCache::isBatchMember(statement.text, driver->dbmsType()))
                    continue;
                sent.insert(key);
                members.append({statement.text, statement.keptUnder});
            }
        }
        if (members.size() < 2)
            return;
        QSqlQuery like(db);
        PXReportSqlBatch(like).run(members, runner, members.size());
        // What the rows of this request lead to goes in the next, only once all of them are there: a
        // statement that failed ends the requests, and its source runs it, and those after it, alone.
        for (const PXReportSqlBatch::Member &member : qAsConst(members)) {
            if (!runner->keeps(member.text, member.source))
                return;
        }
    }
}
