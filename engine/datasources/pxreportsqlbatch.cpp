#include "engine/datasources/pxreportsqlbatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "engine/datasources/pxreportsqldialect.h"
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
    if (!m_driver || !runner)
        return;
    const bool together = carries(m_driver);
    QStringList request;
    int requestChars = 0;
    const auto sendRequest = [&] {
        if (request.size() == 1)
            runAlone(request.constFirst(), runner, source);
        else if (!request.isEmpty())
            runTogether(request, runner, source);
        request.clear();
        requestChars = 0;
    };
    for (const QString &text : texts) {
        if (!runner->keepsMore())
            break;
        if (!together || !PXReportSqlDialect::isBatchMember(text, m_driver->dbmsType())) {
            // In order: what was gathered before it goes first.
            sendRequest();
            if (runner->keepsMore())
                runAlone(text, runner, source);
            continue;
        }
        if (!request.isEmpty() && requestChars + text.size() > MaxRequestChars)
            sendRequest();
        request.append(text);
        requestChars += text.size() + PXReportSqlDialect::batchSeparator().size();
    }
    if (runner->keepsMore())
        sendRequest();
}

void PXReportSqlBatch::runAlone(const QString &text, PXReportStatementRunner *runner,
                                const PXReportDataSource *source)
{
    QSqlQuery query = newQuery();
    runner->exec(query, text, source);
}

void PXReportSqlBatch::runTogether(const QStringList &texts, PXReportStatementRunner *runner,
                                   const PXReportDataSource *source)
{
    const QString joined = PXReportSqlDialect::joinedBatch(texts, m_driver->dbmsType());
    if (joined.isEmpty()) {
        for (const QString &text : texts) {
            if (!runner->keepsMore())
                return;
            runAlone(text, runner, source);
        }
        return;
    }
    // Forward only: each result is read once, by the runner, and the request keeps none of its rows.
    QSqlQuery request = newQuery();
    request.setForwardOnly(true);
    // The first statement failed, or the request did not reach the server.
    if (!request.exec(joined))
        return;
    for (int i = 0; i < texts.size(); ++i) {
        // A statement that failed ended the request: it and the ones after it run in their refreshes.
        if (i > 0 && !request.nextResult())
            return;
        if (!runner->keepsMore())
            return;
        bool gaveUp = false;
        {
            QSqlQuery member(new MemberResult(request, texts.at(i), *this, gaveUp));
            runner->exec(member, texts.at(i), source);
        }
        if (gaveUp)
            return;
    }
}
