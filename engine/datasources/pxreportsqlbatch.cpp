#include "engine/datasources/pxreportsqlbatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "engine/datasources/pxreportsqldialect.h"
#include "engine/datasources/pxreportsqlverdictcache.h"
#include "engine/datasources/pxreportstatementrunner.h"

namespace {

const char *const AllowedMark = "PXReportSqlBatch.allowed";

} // namespace

// One result of a request, as the result of a query that ran its statement alone: the runner runs the
// statement on it and gets the request's result for it. Asked to run any other text, or the same once
// more, it gives the request up (its results are read off, so that the connection is free) and runs the
// text alone on the driver.
class PXReportSqlBatch::MemberResult : public QSqlResult
{
public:
    // gaveUp becomes true when the request is given up: the texts after this one get no result from it.
    MemberResult(QSqlQuery &request, const QString &statement, const PXReportSqlBatch &batch, bool &gaveUp)
        : QSqlResult(batch.m_driver)
        , m_request(request)
        , m_statement(statement)
        , m_batch(batch)
        , m_gaveUp(gaveUp)
    {
        setForwardOnly(batch.m_forwardOnly);
        QSqlResult::setNumericalPrecisionPolicy(batch.m_precision);
    }

protected:
    bool reset(const QString &text) override
    {
        if (!m_taken && text == m_statement) {
            m_taken = true;
            m_rows = &m_request;
        } else {
            m_gaveUp = true;
            m_request.clear();
            m_own = m_batch.newQuery();
            m_own.exec(text);
            setLastError(m_own.lastError());
            m_rows = &m_own;
        }
        setSelect(m_rows->isSelect());
        setActive(m_rows->isActive());
        setAt(QSql::BeforeFirstRow);
        return m_rows->isActive();
    }
    QVariant data(int column) override { return m_rows ? m_rows->value(column) : QVariant(); }
    bool isNull(int column) override { return !m_rows || m_rows->isNull(column); }
    bool fetch(int row) override { return moved(m_rows && m_rows->seek(row)); }
    bool fetchNext() override { return moved(m_rows && m_rows->next()); }
    bool fetchPrevious() override { return moved(m_rows && m_rows->previous()); }
    bool fetchFirst() override { return moved(m_rows && m_rows->first()); }
    bool fetchLast() override { return moved(m_rows && m_rows->last()); }
    int size() override { return m_rows ? m_rows->size() : -1; }
    int numRowsAffected() override { return m_rows ? m_rows->numRowsAffected() : -1; }
    QSqlRecord record() const override { return m_rows ? m_rows->record() : QSqlRecord(); }

private:
    bool moved(bool ok)
    {
        if (ok)
            setAt(m_rows->at());
        return ok;
    }

    QSqlQuery &m_request;
    const QString m_statement;
    const PXReportSqlBatch &m_batch;
    QSqlQuery m_own;
    bool &m_gaveUp;
    QSqlQuery *m_rows = nullptr;
    bool m_taken = false;
};

void PXReportSqlBatch::allowOn(const QSqlDatabase &db)
{
    if (QSqlDriver *driver = db.driver())
        driver->setProperty(AllowedMark, true);
}

bool PXReportSqlBatch::carries(const QSqlDriver *driver)
{
    return driver && driver->isOpen() && driver->dbmsType() == QSqlDriver::MySqlServer
           && driver->hasFeature(QSqlDriver::MultipleResultSets) && driver->property(AllowedMark).toBool();
}

PXReportSqlBatch::PXReportSqlBatch(const QSqlQuery &like)
    : m_driver(like.driver())
    , m_forwardOnly(like.isForwardOnly())
    , m_precision(like.numericalPrecisionPolicy())
{
}

QSqlQuery PXReportSqlBatch::newQuery() const
{
    QSqlQuery query(m_driver->createResult());
    query.setForwardOnly(m_forwardOnly);
    query.setNumericalPrecisionPolicy(m_precision);
    return query;
}

void PXReportSqlBatch::run(const QStringList &texts, PXReportStatementRunner *runner,
                           const PXReportDataSource *source)
{
    QVector<Member> members;
    members.reserve(texts.size());
    for (const QString &text : texts)
        members.append({text, source});
    run(members, runner);
}

void PXReportSqlBatch::run(const QVector<Member> &members, PXReportStatementRunner *runner, int leads)
{
    if (!m_driver || !runner)
        return;
    const bool together = carries(m_driver);
    QVector<Member> request;
    int requestStart = 0;
    int requestChars = 0;
    bool goOn = true;
    const auto sendRequest = [&] {
        const int leadsInRequest = qBound(0, leads - requestStart, request.size());
        if (request.size() == 1)
            goOn = runAlone(request.constFirst(), runner) || leadsInRequest == 0;
        else if (!request.isEmpty())
            goOn = runTogether(request, leadsInRequest, runner);
        request.clear();
        requestChars = 0;
    };
    for (int i = 0; i < members.size() && goOn; ++i) {
        if (!runner->keepsMore())
            break;
        const Member &member = members.at(i);
        if (!together || !PXReportSqlVerdictCache::isBatchMember(member.text, m_driver->dbmsType())) {
            // In order: what was gathered before it goes first.
            sendRequest();
            if (goOn && runner->keepsMore())
                goOn = runAlone(member, runner) || i >= leads;
            continue;
        }
        if (!request.isEmpty() && requestChars + member.text.size() > MaxRequestChars) {
            sendRequest();
            if (!goOn)
                break;
        }
        if (request.isEmpty())
            requestStart = i;
        request.append(member);
        requestChars += member.text.size() + PXReportSqlDialect::batchSeparator().size();
    }
    if (goOn && runner->keepsMore())
        sendRequest();
}

bool PXReportSqlBatch::runAlone(const Member &member, PXReportStatementRunner *runner)
{
    QSqlQuery query = newQuery();
    return runner->execAhead(query, member.text, member.source);
}

bool PXReportSqlBatch::runTogether(const QVector<Member> &members, int leads, PXReportStatementRunner *runner)
{
    QStringList texts;
    texts.reserve(members.size());
    for (const Member &member : members)
        texts.append(member.text);
    const QString joined = PXReportSqlVerdictCache::joinedBatch(texts, m_driver->dbmsType());
    if (joined.isEmpty()) {
        for (int i = 0; i < members.size(); ++i) {
            if (!runner->keepsMore())
                return true;
            if (!runAlone(members.at(i), runner) && i < leads)
                return false;
        }
        return true;
    }
    // Forward only: each result is read once, by the runner, and the request keeps none of its rows.
    QSqlQuery request = newQuery();
    request.setForwardOnly(true);
    // The first statement failed, or the request did not reach the server.
    if (!request.exec(joined))
        return leads == 0;
    for (int i = 0; i < members.size(); ++i) {
        // A statement that failed ended the request: it and the ones after it run in their refreshes.
        if (i > 0 && !request.nextResult())
            return i >= leads;
        if (!runner->keepsMore())
            return true;
        bool gaveUp = false;
        bool ran = false;
        {
            QSqlQuery member(new MemberResult(request, texts.at(i), *this, gaveUp));
            ran = runner->execAhead(member, texts.at(i), members.at(i).source);
        }
        if (!ran && i < leads)
            return false;
        if (gaveUp)
            return true;
    }
    return true;
}
